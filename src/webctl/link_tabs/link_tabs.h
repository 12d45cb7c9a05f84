#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/string_list.h"
#include "platform/callback.h"
#include "web/control.h"

namespace kov::webctl {

// One tab of a row of link tabs.
struct TLinkTab {
  std::string Name;
  bool Selected = false;
  bool Visible = true;
  bool AlignRight = false;
  // A script run by the tab's link in place of posting its key.
  std::string JSFunction;
};

// A row of tabs drawn as a list of links. A click posts the tab's key
// ("LINKINDEX" and its position) with parameters, "key::::name=value,...",
// as the control's parameter; Submit selects the tab and raises OnClick.
class TLinkTabs : public web::Control {
 public:
  TLinkTabs();

  void AddLink(std::string name, bool selected, bool alignRight);
  void SetLinkVisible(std::string_view name, bool visible);
  bool IsLinkVisible(std::string_view keyOrName) const;
  void SetSelected(std::string_view keyOrName);
  void SetJsFunction(std::string_view keyOrName, std::string script);
  // A "LINKINDEX<n>" key names the tab at position n (none outside the
  // list); any other text the first tab of that name. Raises
  // std::invalid_argument when the key's number is not a whole number.
  TLinkTab* GetLinkByName(std::string_view keyOrName) const;
  std::string GetASCICompatibleTabName(std::string_view name) const;
  std::string GetFirstVisibleTabName() const;
  void RemoveParam(std::string_view name);

  const std::vector<std::unique_ptr<TLinkTab>>& Tabs() const { return tabs_; }
  const std::string& SelectedLink() const { return selected_link_; }
  // The name=value parameters posted with the last click.
  const core::TStringList& Params() const { return params_; }

  int TopOffset = 0;
  bool UseNavLink = false;
  // Clicks ask about unsaved changes first (saveChangesPrompt).
  bool CheckChanges = true;
  bool AllowSelectNonVisible = false;
  Callback<void(TLinkTabs&)> OnClick;

  // The click script of the tab at position index.
  std::string ClickScript(size_t index) const;
  // Refuses a key whose number is not a whole number and parameters that
  // are not valid URL encoding, before anything changes.
  bool AcceptsParam(std::string_view posted) const override;
  void Submit(std::string_view posted) override;
  void RenderHtml(web::HtmlWriter& out, web::PageContext& page) const override;

 private:
  std::vector<std::unique_ptr<TLinkTab>> tabs_;
  std::string selected_link_;
  core::TStringList params_;
};

}  // namespace kov::webctl
