#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/control.h"

namespace kov::web {

// A check box with its caption: posts "on" when checked, nothing otherwise.
class CheckBox : public Control {
 public:
  CheckBox() : Control("CheckBox") {}
  bool Checked() const { return checked_; }
  void SetChecked(bool checked) { checked_ = checked; }
  void SetCaption(std::string caption) { caption_ = std::move(caption); }
  bool Accepts(std::string_view posted) const override { return posted == "on"; }
  void SetValue(std::string_view /*posted*/) override { checked_ = true; }
  void SetValueAbsent() override { checked_ = false; }
  void RenderHtml(HtmlWriter& out, PageContext& page) const override;

 private:
  bool checked_ = false;
  std::string caption_;
};

// A drop-down list (<select>) of items, each a value and the text shown;
// posts the chosen item's value, and takes only the values it offers.
class Combo : public Control {
 public:
  struct Item {
    std::string value;
    std::string text;
  };
  Combo() : Control("Combo") {}
  void AddItem(std::string value, std::string text) {
    items_.push_back({std::move(value), std::move(text)});
  }
  const std::vector<Item>& Items() const { return items_; }
  const std::string& Selected() const { return selected_; }
  void SetSelected(std::string value) { selected_ = std::move(value); }
  bool Accepts(std::string_view posted) const override;
  void SetValue(std::string_view posted) override { selected_ = posted; }
  void RenderHtml(HtmlWriter& out, PageContext& page) const override;

 private:
  std::vector<Item> items_;
  std::string selected_;
};

}  // namespace kov::web
