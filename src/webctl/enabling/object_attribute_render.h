#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kov::web {
class PageContext;
}  // namespace kov::web

namespace kov::webctl {

// The client functions the written script calls (kovSetObjectEnabled and
// its kin), among the page's script files; a page that adds the result of
// GetResultJavascript adds this once.
void AddObjectEnablingScriptFile(web::PageContext& page);

enum class TObjectAttribute { oaEnabled };

inline constexpr char GET_OBJECT_ENABLE_FUNC__PREFIX[] = "funcGetObjectEnabled_";
inline constexpr char SET_OBJECT_ENABLE_FUNC__PREFIX[] = "funcSetObjectEnabled_";

// Writes two script functions for one page element: one that tells whether
// all conditions hold, and one that enables or disables the element, to a
// given Boolean or, called without one, by the conditions. The element
// expression, its name and the conditions are the page's own script text.
class TJavascriptUpdateObjectAttributeRender {
 public:
  explicit TJavascriptUpdateObjectAttributeRender(
      TObjectAttribute attribute = TObjectAttribute::oaEnabled)
      : attribute_(attribute) {}

  void Clear();
  void ClearConditions() { conditions_.clear(); }
  // The element as a script expression (empty: found by name) and its
  // name or id, which must hold no double quote.
  void SetObject(std::string object, std::string nameId);
  // Appends the texts that are not empty, in order.
  void AddConditions(std::initializer_list<std::string_view> conditions);
  bool FIsObjectSet() const { return !object_.empty() || !name_id_.empty(); }
  bool FIsConditionsSet() const { return !conditions_.empty(); }
  const std::string& GetAttributeFunctionName() const { return get_name_; }
  const std::string& SetAttributeFunctionName() const { return set_name_; }
  // The condition function and the setting function; with addCall, a call
  // of the setting function after them, which applies the conditions.
  std::string GetResultJavascript(bool addCall) const;

 private:
  TObjectAttribute attribute_;
  std::string object_;
  std::string name_id_;
  std::vector<std::string> conditions_;
  std::string get_name_;
  std::string set_name_;
};

}  // namespace kov::webctl
