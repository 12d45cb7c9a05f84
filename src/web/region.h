#pragma once

#include "web/component.h"

namespace kov::web {

// A block of a page holding components, rendered by whoever owns it (a form
// or a frame). Its OnRender runs before any HTML of the page is written, so
// it may fill or hide its components.
class Region : public Component {
 public:
  explicit Region(std::string stem = "Region") : Component(std::move(stem)) {}
  virtual void OnRender(PageContext& /*page*/) {}
  void RenderHtml(HtmlWriter& out, PageContext& page) const override { RenderBlock(out, page); }
};

}  // namespace kov::web
