/*
 * Draws the file chooser; its HTML name is the field name the browser posts the file under.
 */
#include "web/controls/file_upload.h"

#include "web/html_writer.h"

namespace kov::web {

void FileUpload::RenderHtml(HtmlWriter& out, PageContext& /*page*/) const {
  out.Void("input").Attr("type", "file").Attr("name", HtmlName()).Attr("id", HtmlName());
  if (!Enabled()) out.Flag("disabled");
}

}  // namespace kov::web
