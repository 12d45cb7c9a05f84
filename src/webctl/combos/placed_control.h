#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "web/control.h"

namespace kov::webctl {

// A portal control whose browser object is told where it sits and how wide
// it is (the drop-downs and the calendar are placed from these), with the
// change event a page hooks to it.
class TPlacedControl : public web::Control {
 public:
  using TNotifyEvent = std::function<void(TPlacedControl& sender)>;
  using web::Control::Control;

  int32_t Left() const { return left_; }
  int32_t Top() const { return top_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t ZIndex() const { return zIndex_; }
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
  }
  void SetZIndex(int32_t zIndex) { zIndex_ = zIndex; }

  // Raised when the browser posts the page on behalf of this control.
  void SetOnChange(TNotifyEvent onChange) { onChange_ = std::move(onChange); }
  bool HasOnChange() const { return static_cast<bool>(onChange_); }
  void Submit(std::string_view /*param*/) override {
    if (onChange_) onChange_(*this);
  }

 private:
  int32_t left_ = 0;
  int32_t top_ = 0;
  int32_t width_ = 121;
  int32_t height_ = 21;
  int32_t zIndex_ = 0;
  TNotifyEvent onChange_;
};

// The whole decimal number of the text, or -1 when it is none (empty,
// blanks, other characters, out of range).
int32_t IdOrMinusOne(std::string_view text);

// "true" or "false".
inline const char* JsBool(bool value) { return value ? "true" : "false"; }

// The lines joined by carriage returns, as the controls write their
// multi-line statements.
std::string JoinCr(std::initializer_list<std::string_view> lines);

// The texts one after another, in one allocation: the controls build their
// statements from many short pieces, whose temporaries would cost more
// than the statements themselves.
template <class... Texts>
std::string Cat(const Texts&... texts) {
  const std::string_view views[] = {std::string_view(texts)...};
  size_t size = 0;
  for (std::string_view v : views) size += v.size();
  std::string out;
  out.reserve(size);
  for (std::string_view v : views) out.append(v);
  return out;
}


}  // namespace kov::webctl
