/*
 * Writes the HTML of the button, link and image controls. The button and link get their click
 * script from SubmitClickScript; only the button asks for the field check and passes a confirm
 * text.
 */
#include "web/controls/action_controls.h"

#include "web/controls/submit_script.h"
#include "web/html_writer.h"

namespace kov::web {

void Button::RenderHtml(HtmlWriter& out, PageContext& /*page*/) const {
  out.Void("input").Attr("type", "button").Attr("name", HtmlName()).Attr("id", HtmlName());
  out.Attr("value", caption_).Attr("onclick", SubmitClickScript(*this, "", true, confirm_));
  if (!Enabled()) out.Flag("disabled");
}

void Link::RenderHtml(HtmlWriter& out, PageContext& /*page*/) const {
  out.Open("a").Attr("id", HtmlName()).Attr("href", "#");
  // An anchor has no disabled attribute, so a disabled link is drawn without its click script.
  if (Enabled()) out.Attr("onclick", SubmitClickScript(*this, "", false, ""));
  out.Text(caption_).End("a");
}

void Image::RenderHtml(HtmlWriter& out, PageContext& /*page*/) const {
  out.Void("img").Attr("id", HtmlName()).Attr("src", source_).Attr("alt", alt_);
}

}  // namespace kov::web
