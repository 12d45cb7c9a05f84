/*
 * Builds JavaScript that enables or disables one page element by a set of conditions. SetObject
 * and AddConditions only store text; GetResultJavascript puts it together as a function that
 * returns whether the conditions hold and a setter that refers to it. SetObject also derives both
 * function names, so it must come before the names are read.
 */
#include "webctl/enabling/object_attribute_render.h"

#include "web/page_context.h"
#include "webctl/script_helpers/script_helpers.h"

namespace kov::webctl {

void AddObjectEnablingScriptFile(web::PageContext& page) {
  page.AddScriptFile(ClientScriptUrl("KovEnabling", "kov_enabling.js"));
}

void TJavascriptUpdateObjectAttributeRender::Clear() {
  object_.clear();
  name_id_.clear();
  get_name_.clear();
  set_name_.clear();
  conditions_.clear();
}

// An empty object with the name "btnOk" gives funcGetObjectEnabled_btnOk and
// funcSetObjectEnabled_btnOk. Both texts become part of the function names, so two elements with
// the same pair would define the same functions.
void TJavascriptUpdateObjectAttributeRender::SetObject(std::string object, std::string nameId) {
  object_ = std::move(object);
  name_id_ = std::move(nameId);
  get_name_ = GET_OBJECT_ENABLE_FUNC__PREFIX + object_ + name_id_;
  set_name_ = SET_OBJECT_ENABLE_FUNC__PREFIX + object_ + name_id_;
}

void TJavascriptUpdateObjectAttributeRender::AddConditions(
    std::initializer_list<std::string_view> conditions) {
  for (std::string_view condition : conditions)
    if (!condition.empty()) conditions_.emplace_back(condition);
}

std::string TJavascriptUpdateObjectAttributeRender::GetResultJavascript(bool addCall) const {
  static constexpr char kEol[] = "\r\n";
  std::string s;
  if (FIsObjectSet() && FIsConditionsSet() && !get_name_.empty()) {
    s += "function " + get_name_ + "(){" + kEol;
    s += std::string("  var res = false;") + kEol;
    s += std::string("  if ( ") + kEol;
    for (size_t i = 0; i < conditions_.size(); ++i) {
      if (i > 0) s += std::string(" && ") + kEol;
      // The parentheses keep an || inside one condition from mixing with the && between
      // conditions.
      s += "    ( " + conditions_[i] + " )";
    }
    s += std::string(kEol) + "       ) {" + kEol;
    s += std::string("    res = true;") + kEol + "  }" + kEol + "  return res;" + kEol + "}" + kEol +
         kEol;
  }
  if (FIsObjectSet() && !get_name_.empty() && !set_name_.empty()) {
    s += "function " + set_name_ + "(manualValue){" + kEol;
    s += "  var obj = kovGetObjectByObject_NameID(" + (object_.empty() ? "null" : object_) +
         ", \"" + name_id_ + "\");" + kEol;
    if (attribute_ == TObjectAttribute::oaEnabled) {
      // A call without an argument passes undefined, which equals neither true nor false, so the
      // else branch goes by the condition function.
      s += std::string("  if((manualValue == true) || (manualValue == false)){") + kEol;
      s += std::string("    kovSetObjectEnabled(obj, manualValue);") + kEol + "  }" + kEol;
      s += std::string("  else{ ") + kEol;
      s += "    kovSetObjectEnabled_byFunction(obj, " + get_name_ + ");" + kEol + "  }" + kEol;
    }
    s += std::string("}") + kEol;
  }
  if (addCall && !s.empty() && !set_name_.empty()) s += kEol + set_name_ + "();" + kEol;
  return s;
}

}  // namespace kov::webctl
