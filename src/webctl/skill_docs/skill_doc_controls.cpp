/*
 * Renders the link and the file chooser of a skills tree document cell as hidden, absolutely
 * placed elements that carry the control's HTML name as id.
 */
#include "webctl/skill_docs/skill_doc_controls.h"

#include "web/controls/submit_script.h"
#include "web/html_writer.h"

namespace kov::webctl {

std::string GetSklStyle() {
  return "position:absolute;font-family:Arial;font-style:normal;text-decoration: none;"
         "font-size: 10px;visibility:hidden;";
}

std::string TsklIWLink::RenderStyle() const { return "position:absolute;font: Arial;visibility:hidden;"; }

void TsklIWLink::RenderHtml(web::HtmlWriter& out, web::PageContext& /*page*/) const {
  out.Open("a").Attr("id", HtmlName()).Attr("href", "#").Attr("style", RenderStyle());
  // A disabled link is still drawn, but without the handler a click submits nothing.
  if (Enabled()) out.Attr("onclick", web::SubmitClickScript(*this, "", false, ""));
  out.Text(Caption).End("a");
}

std::string TsklIWFile::RenderStyle() const {
  // Relies on the shared style ending in a semicolon.
  return GetSklStyle() + "width: " + std::to_string(Width) + ";height:25;";
}

void TsklIWFile::RenderHtml(web::HtmlWriter& out, web::PageContext& /*page*/) const {
  // Browsers post a file input only if it has a name.
  out.Void("input").Attr("type", "file").Attr("name", HtmlName()).Attr("id", HtmlName());
  out.Attr("style", RenderStyle());
  if (!Enabled()) out.Flag("disabled");
}

}  // namespace kov::webctl
