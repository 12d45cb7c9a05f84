#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "web/control.h"

namespace kov::web {

// A one-line text box: <input type="text"> posting its text.
class Edit : public Control {
 public:
  Edit() : Control("Edit") {}
  const std::string& Text() const { return text_; }
  void SetText(std::string text) { text_ = std::move(text); }
  // 0: no limit.
  void SetMaxLength(int max_length) { max_length_ = max_length; }
  void SetValue(std::string_view posted) override { text_ = posted; }
  void RenderHtml(HtmlWriter& out, PageContext& page) const override;

 private:
  std::string text_;
  int max_length_ = 0;
};

// A field the page posts but does not show: <input type="hidden">.
class HiddenField : public Control {
 public:
  HiddenField() : Control("HiddenField") {}
  const std::string& Value() const { return value_; }
  void SetValueText(std::string value) { value_ = std::move(value); }
  void SetValue(std::string_view posted) override { value_ = posted; }
  void RenderHtml(HtmlWriter& out, PageContext& page) const override;

 private:
  std::string value_;
};

// Text shown as it is: <span>.
class Label : public Control {
 public:
  Label() : Control("Label") {}
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption) { caption_ = std::move(caption); }
  void RenderHtml(HtmlWriter& out, PageContext& page) const override;

 private:
  std::string caption_;
};

}  // namespace kov::web
