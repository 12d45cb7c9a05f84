/*
 * Writes the text box, hidden field and label. The two inputs carry their HTML name as both name
 * and id, so the browser posts their value; the label is a span with an id only and posts nothing.
 */
#include "web/controls/text_controls.h"

#include "web/html_writer.h"

namespace kov::web {

void Edit::RenderHtml(HtmlWriter& out, PageContext& /*page*/) const {
  const std::string name = HtmlName();
  out.Void("input")
      .Attr("type", "text")
      .Attr("name", name)
      .Attr("id", name)
      .Attr("value", text_);
  // A maximum length of 0 or less means no limit, so the attribute is left out.
  if (max_length_ > 0) out.Attr("maxlength", std::to_string(max_length_));
  if (!Enabled()) out.Flag("disabled");
}

void HiddenField::RenderHtml(HtmlWriter& out, PageContext& /*page*/) const {
  const std::string name = HtmlName();
  out.Void("input")
      .Attr("type", "hidden")
      .Attr("name", name)
      .Attr("id", name)
      .Attr("value", value_);
}

void Label::RenderHtml(HtmlWriter& out, PageContext& /*page*/) const {
  out.Open("span").Attr("id", HtmlName()).Text(caption_).End("span");
}

}  // namespace kov::web
