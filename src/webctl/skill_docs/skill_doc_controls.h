#pragma once

#include <string>

#include "web/controls/action_controls.h"
#include "web/controls/file_upload.h"

namespace kov::webctl {

// The style of the skills tree's document controls: absolutely placed and
// hidden until the tree's script moves and shows them.
std::string GetSklStyle();

// A link of a document cell of the skills tree ("Download /", "View as
// HTML"), placed and shown by the tree's script.
class TsklIWLink : public web::Link {
 public:
  // The tree column whose cell the link belongs to.
  int FColID = 0;
  std::string Caption;
  // The same whatever the link's own size, font or place.
  std::string RenderStyle() const;
  void RenderHtml(web::HtmlWriter& out, web::PageContext& page) const override;
};

// A file chooser of a document cell of the skills tree.
class TsklIWFile : public web::FileUpload {
 public:
  int Width = 0;
  // GetSklStyle, then the width as a plain number and the height.
  std::string RenderStyle() const;
  void RenderHtml(web::HtmlWriter& out, web::PageContext& page) const override;
};

}  // namespace kov::webctl
