/*
 * Keeps a row of named tabs, draws them as links and turns a posted click back into a selected
 * tab. A tab is addressed by its name or by a key built from its position, and GetLinkByName
 * resolves both forms. Rendering writes the keys through ClickScript; Submit splits the posted
 * text at "::::", resolves the key and raises OnClick. AcceptsParam runs the same parsing without
 * touching the control, and belongs before Submit, which changes its state as it goes and lets
 * parse errors escape. Tabs are only appended here, which keeps the positions in a drawn page's
 * keys valid.
 */
#include "webctl/link_tabs/link_tabs.h"

#include <charconv>
#include <stdexcept>

#include "core/text/form_parser.h"
#include "core/text/string_utils.h"
#include "core/text/text_utils.h"
#include "platform/utf16.h"
#include "web/escaping.h"
#include "web/html_writer.h"
#include "web/page_context.h"
#include "webctl/script_helpers/script_helpers.h"

namespace kov::webctl {
namespace {

constexpr std::string_view kLinkKeyPrefix = "LINKINDEX";
constexpr std::string_view kParamsSeparator = "::::";
// What the page script puts in place of an apostrophe of a parameter.
constexpr std::string_view kQuotePlaceholder = "xxwowaquotexx";

// The number of a "LINKINDEX<n>" key; raises std::invalid_argument when it
// is not a whole number.
long LinkKeyNumber(std::string_view key) {
  // The caller must have checked the prefix, since substr raises std::out_of_range for a text
  // shorter than it.
  const std::string_view digits = key.substr(kLinkKeyPrefix.size());
  long number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // from_chars stops at the first character it cannot use, so the end check is what refuses "3x",
  // which would otherwise read as 3. "-1" passes here and is turned down by the range check in
  // GetLinkByName.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
    throw std::invalid_argument("\"" + std::string(digits) + "\" is not a valid integer value");
  return number;
}

// The posted parameters: comma-separated name=value pairs, the
// apostrophe's placeholder undone, each value that is not blank decoded
// from its URL encoding as UTF-8 (bytes that are no UTF-8 become U+FFFD,
// so the page never holds text it cannot write or store).
void ReadLinkParams(std::string_view text, core::TStringList& params) {
  params.Clear();
  params.SetDelimiter(u',');
  params.SetStrictDelimiter(true);
  params.SetDelimitedText(core::ReplaceAll(text, kQuotePlaceholder, "'"));
  for (int32_t i = 0; i < params.Count(); ++i) {
    // Decoding comes after splitting, so an encoded comma stays inside its value: "a=1%2C2,b=3"
    // gives a the value "1,2" and b the value "3".
    const std::string value = params.ValueFromIndex(i);
    if (!core::Trim(value).empty())
      params.SetValueFromIndex(i, kov::ToValidUtf8(core::UTF8HTTPDecode(value)));
  }
}

}  // namespace

TLinkTabs::TLinkTabs() : web::Control("LinkTabs") {
  params_.SetDelimiter(u',');
  params_.SetStrictDelimiter(true);
}

// The new tab's position becomes its key number. A true selected neither clears the other tabs'
// marks nor sets selected_link_; SetSelected does both.
void TLinkTabs::AddLink(std::string name, bool selected, bool alignRight) {
  auto tab = std::make_unique<TLinkTab>();
  tab->Name = std::move(name);
  tab->Selected = selected;
  tab->AlignRight = alignRight;
  tabs_.push_back(std::move(tab));
}

// Matches plain names only, not keys, and changes every tab of that name, whereas GetLinkByName
// stops at the first.
void TLinkTabs::SetLinkVisible(std::string_view name, bool visible) {
  for (const auto& tab : tabs_)
    if (tab->Name == name) tab->Visible = visible;
}

bool TLinkTabs::IsLinkVisible(std::string_view keyOrName) const {
  const TLinkTab* tab = GetLinkByName(keyOrName);
  return tab != nullptr && tab->Visible;
}

void TLinkTabs::SetSelected(std::string_view keyOrName) {
  const TLinkTab* found = GetLinkByName(keyOrName);
  // Comparing pointers marks at most one tab even when names repeat. If nothing was found, every
  // tab loses its mark while selected_link_ keeps its former value.
  for (const auto& tab : tabs_) tab->Selected = tab.get() == found;
  if (found != nullptr) selected_link_ = found->Name;
}

void TLinkTabs::SetJsFunction(std::string_view keyOrName, std::string script) {
  if (TLinkTab* tab = GetLinkByName(keyOrName)) tab->JSFunction = std::move(script);
}

TLinkTab* TLinkTabs::GetLinkByName(std::string_view keyOrName) const {
  // Text with the prefix is always read as a key, never as a name. With three tabs, "LINKINDEX2"
  // gives the third, while "LINKINDEX3" and "LINKINDEX-1" give null.
  if (keyOrName.substr(0, kLinkKeyPrefix.size()) == kLinkKeyPrefix) {
    const long index = LinkKeyNumber(keyOrName);
    if (index < 0 || index >= static_cast<long>(tabs_.size())) return nullptr;
    return tabs_[static_cast<size_t>(index)].get();
  }
  for (const auto& tab : tabs_)
    if (tab->Name == keyOrName) return tab.get();
  return nullptr;
}

// The reverse of the key lookup: the second tab's name gives "LINKINDEX1". A name that matches no
// tab comes back unchanged.
std::string TLinkTabs::GetASCICompatibleTabName(std::string_view name) const {
  for (size_t i = 0; i < tabs_.size(); ++i)
    if (tabs_[i]->Name == name) return std::string(kLinkKeyPrefix) + std::to_string(i);
  return std::string(name);
}

std::string TLinkTabs::GetFirstVisibleTabName() const {
  for (const auto& tab : tabs_)
    if (tab->Visible) return tab->Name;
  return "";
}

void TLinkTabs::RemoveParam(std::string_view name) {
  const int32_t index = params_.IndexOfName(name);
  if (index >= 0) params_.Delete(index);
}

std::string TLinkTabs::ClickScript(size_t index) const {
  // The index must be a valid position in tabs_, as it is in RenderHtml's loop.
  const TLinkTab& tab = *tabs_[index];
  // A tab's own script replaces the whole click, including the prompt for unsaved changes.
  if (!tab.JSFunction.empty()) return tab.JSFunction;
  const std::string name = GetJSString(HtmlName());
  const std::string param =
      GetJSString(std::string(kLinkKeyPrefix) + std::to_string(index) + "::::cleartrail=1");
  if (CheckChanges) return "saveChangesPrompt(" + name + ", " + param + ")";
  return "SubmitClickConfirm(" + name + ", " + param + ", false, '')";
}

void TLinkTabs::RenderHtml(web::HtmlWriter& out, web::PageContext& page) const {
  const std::string n = HtmlName();
  out.Open("div").Attr("name", n).Attr("id", n).Attr("class", "kovLinkTabs");
  if (TopOffset != 0) out.Attr("style", "position:absolute;top:" + std::to_string(TopOffset) + "px;");
  out.Open("span").Open("ul");
  for (size_t i = 0; i < tabs_.size(); ++i) {
    const TLinkTab& tab = *tabs_[i];
    // Hidden tabs are skipped but still counted, so i stays the position that GetLinkByName
    // expects.
    if (!tab.Visible) continue;
    out.Open("li");
    if (tab.AlignRight) out.Attr("style", "float:right; ");
    if (tab.Selected) out.Attr("id", "current");
    out.Open("a").Attr("href", "#");
    out.Attr("id", std::string(kLinkKeyPrefix) + std::to_string(i) + "_" + n);
    // The click script's texts are script literals; the attribute encodes
    // them once more for HTML, and the caption is encoded as text.
    out.Attr("onclick", ClickScript(i) + "; return false;").Text(tab.Name).End("a");
    out.End("li");
  }
  out.End("ul").End("span");
  if (UseNavLink) out.Open("span").Attr("style", "position:absolute;text-align:right;").Text("test").End("span");
  out.End("div");
  page.AddScriptFile(ClientScriptUrl("KovLinkTabs", "kov_linktabs.js"));
  page.AddStyleSheet(ControlsStyleSheetUrl());
}

bool TLinkTabs::AcceptsParam(std::string_view posted) const {
  const size_t split = posted.find(kParamsSeparator);
  const std::string_view key = posted.substr(0, split);
  try {
    if (key.substr(0, kLinkKeyPrefix.size()) == kLinkKeyPrefix) LinkKeyNumber(key);
    if (split != std::string_view::npos) {
      // The scratch list is thrown away; only whether reading the parameters raises matters, and
      // params_ stays untouched.
      core::TStringList params;
      ReadLinkParams(posted.substr(split + kParamsSeparator.size()), params);
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void TLinkTabs::Submit(std::string_view posted) {
  const size_t split = posted.find(kParamsSeparator);
  if (split == std::string_view::npos) {
    // A click without parameters drops those of the click before, so Params() does not show stale
    // ones.
    params_.Clear();
    selected_link_ = std::string(posted);
  } else {
    selected_link_ = std::string(posted.substr(0, split));
    ReadLinkParams(posted.substr(split + kParamsSeparator.size()), params_);
  }
  // selected_link_ holds the posted key up to here and the tab's name afterwards, so an OnClick
  // handler sees the name. A text that names no tab stays as posted.
  const TLinkTab* found = GetLinkByName(selected_link_);
  if (found != nullptr) selected_link_ = found->Name;
  if ((found != nullptr && found->Visible) || selected_link_ == "backbtn" ||
      AllowSelectNonVisible) {
    // found can be null here, by way of "backbtn" or AllowSelectNonVisible, and then no tab stays
    // marked.
    for (const auto& tab : tabs_) tab->Selected = tab.get() == found;
    InvokeIfSet(OnClick, *this);
    return;
  }
  // A hidden tab's click is ignored; a text that names no tab is the
  // page's own to act on.
  if (found == nullptr) InvokeIfSet(OnClick, *this);
}

}  // namespace kov::webctl
