/*
 * Renders a select whose options sit under sorted headings and turns the posted text back into a
 * position of the flat Items list. RenderHtml and IndexOf must agree on what an option's value is:
 * the part after the equals sign when items have values, the position in Items otherwise, and -1
 * for no selection. Items must therefore stay the same between the render and the post that
 * answers it.
 */
#include "webctl/combos/grouped_combo.h"

#include <algorithm>
#include <charconv>

#include "core/text/ascii_case.h"
#include "web/controls/submit_script.h"
#include "web/escaping.h"
#include "web/html_writer.h"
#include "web/page_context.h"

namespace kov::webctl {
namespace {

// "text=value" as its text and value (the whole entry when items have no
// values).
std::pair<std::string_view, std::string_view> TextAndValue(std::string_view entry,
                                                           bool itemsHaveValues) {
  // Only the first equals sign splits: "a=b=c" gives the text "a" and the value "b=c". An entry
  // without one serves as both text and value.
  const size_t eq = itemsHaveValues ? entry.find('=') : std::string_view::npos;
  if (eq == std::string_view::npos) return {entry, entry};
  return {entry.substr(0, eq), entry.substr(eq + 1)};
}

}  // namespace

void TIWGroupedCombo::SetGroupsAndItems(const std::vector<TGroup>& groups) {
  // Copies the headings but only the pointers to the entry lists, so later changes to those lists
  // show in the next render.
  groups_ = groups;
  std::stable_sort(groups_.begin(), groups_.end(), [](const TGroup& a, const TGroup& b) {
    return core::UpperAscii(a.first) < core::UpperAscii(b.first);
  });
}

int32_t TIWGroupedCombo::IndexOf(std::string_view posted) const {
  // Tested before the items, so an item whose own value is "-1" can't be chosen by a post.
  if (posted == "-1") return -1;
  if (ItemsHaveValues) {
    for (size_t i = 0; i < Items.size(); ++i)
      if (TextAndValue(Items[i], true).second == posted) return static_cast<int32_t>(i);
    return -2;
  }
  int32_t index = -2;
  const char* end = posted.data() + posted.size();
  const auto [at, ec] = std::from_chars(posted.data(), end, index);
  // The whole text must be one number within the list: with three items "2" is taken, while "3",
  // "2x" and an empty text give -2.
  if (ec != std::errc() || at != end || index < 0 || index >= static_cast<int32_t>(Items.size()))
    return -2;
  return index;
}

void TIWGroupedCombo::RenderHtml(web::HtmlWriter& out, web::PageContext& page) const {
  const std::string n = HtmlName();
  out.Open("select").Attr("name", n).Attr("id", n).Attr("size", "1");
  if (HasOnChange()) out.Attr("onchange", web::SubmitClickScript(*this, "", false, ""));
  if (!Enabled()) out.Flag("disabled");
  out.Attr("style", Cat("width:", std::to_string(Width()), "px"));
  if (Required)
    page.AddToInitProc(Cat("kovAddValidation(", web::JsLiteral(n), ", function () { return ", n,
                           "IWCL != null && ", n, "IWCL.value == '-1'; }, ",
                           web::JsLiteral(Cat(FriendlyName.empty() ? n : FriendlyName,
                                              " is required")),
                           ")"));
  if (!Items.empty()) {
    // Once an item is selected in a combo that requires a selection, the way back to none is no
    // longer offered.
    if (ItemIndex == -1 || !RequireSelection) {
      out.Open("option").Attr("value", "-1");
      if (ItemIndex == -1) out.Flag("selected");
      out.Text(NoSelectionText).End("option");
    }
    // Each group's entry stands for its own item of the flat list, found by
    // its text (equal entries take equal items in turn), whatever order the
    // page filled Items in; an entry that is no item is not offered.
    std::vector<bool> used(Items.size(), false);
    for (const TGroup& group : groups_) {
      if (!group.first.empty()) out.Open("optgroup").Attr("label", group.first);
      if (group.second != nullptr)
        for (const std::string& entry : *group.second) {
          int32_t index = -1;
          // Takes the first equal item not used yet. With Items "A", "B", "A" and two groups that
          // each hold "A", the first group's option gets position 0 and the second's gets 2.
          for (size_t i = 0; i < Items.size() && index < 0; ++i)
            if (!used[i] && Items[i] == entry) index = static_cast<int32_t>(i);
          if (index < 0) continue;
          used[static_cast<size_t>(index)] = true;
          const auto [text, value] = TextAndValue(entry, ItemsHaveValues);
          out.Open("option").Attr("value", ItemsHaveValues ? std::string(value)
                                                           : std::to_string(index));
          if (ItemIndex == index) out.Flag("selected");
          out.Text(text).End("option");
        }
      if (!group.first.empty()) out.End("optgroup");
    }
  }
  out.End("select");
}

}  // namespace kov::webctl
