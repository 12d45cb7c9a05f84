#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/callback.h"
#include "web/control.h"

namespace kov::web {

// What a button or link runs when the user acts on it; the parameter is the
// one the page posted with it.
using SubmitHandler = Callback<void(std::string_view param)>;

// A push button that posts the page with itself acting, after the required
// fields are checked and, when it has a confirm text, the user agreed.
class Button : public Control {
 public:
  Button() : Control("Button") {}
  void SetCaption(std::string caption) { caption_ = std::move(caption); }
  void SetConfirm(std::string confirm) { confirm_ = std::move(confirm); }
  void SetOnClick(SubmitHandler handler) { on_click_ = std::move(handler); }
  void Submit(std::string_view param) override { InvokeIfSet(on_click_, param); }
  void RenderHtml(HtmlWriter& out, PageContext& page) const override;

 private:
  std::string caption_;
  std::string confirm_;
  SubmitHandler on_click_;
};

// A link that posts the page with itself acting (no field check).
class Link : public Control {
 public:
  Link() : Control("Link") {}
  void SetCaption(std::string caption) { caption_ = std::move(caption); }
  void SetOnClick(SubmitHandler handler) { on_click_ = std::move(handler); }
  void Submit(std::string_view param) override { InvokeIfSet(on_click_, param); }
  void RenderHtml(HtmlWriter& out, PageContext& page) const override;

 private:
  std::string caption_;
  SubmitHandler on_click_;
};

// A picture: <img> with its source and alternative text.
class Image : public Control {
 public:
  Image() : Control("Image") {}
  void SetSource(std::string url) { source_ = std::move(url); }
  void SetAltText(std::string text) { alt_ = std::move(text); }
  void RenderHtml(HtmlWriter& out, PageContext& page) const override;

 private:
  std::string source_;
  std::string alt_;
};

}  // namespace kov::web
