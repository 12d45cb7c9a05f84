/*
 * Writes the check box and the drop-down list, and checks a posted choice against the offered
 * items. The values written here are the ones Accepts later compares with, so both must change
 * together.
 */
#include "web/controls/choice_controls.h"

#include "web/html_writer.h"

namespace kov::web {

void CheckBox::RenderHtml(HtmlWriter& out, PageContext& /*page*/) const {
  out.Void("input")
      .Attr("type", "checkbox")
      .Attr("name", HtmlName())
      .Attr("id", HtmlName())
      .Attr("value", "on");
  if (checked_) out.Flag("checked");
  if (!Enabled()) out.Flag("disabled");
  out.Open("label").Attr("for", HtmlName()).Text(caption_).End("label");
}

// The comparison is exact, case included, and a list without items accepts nothing.
bool Combo::Accepts(std::string_view posted) const {
  for (const Item& item : items_)
    if (item.value == posted) return true;
  return false;
}

void Combo::RenderHtml(HtmlWriter& out, PageContext& /*page*/) const {
  out.Open("select").Attr("name", HtmlName()).Attr("id", HtmlName());
  if (!Enabled()) out.Flag("disabled");
  for (const Item& item : items_) {
    out.Open("option").Attr("value", item.value);
    // When the selected value matches no item, no option is flagged.
    if (item.value == selected_) out.Flag("selected");
    out.Text(item.text).End("option");
  }
  out.End("select");
}

}  // namespace kov::web
