#pragma once

// The text of a structured reply as it is written: a buffer with a cursor.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace kov::gateway {

// The reply's text, written through a cursor into room made ahead in large
// steps: a reply is thousands of short pieces (tags, names, values), each
// then one bounds check and one copy instead of a call into the string's
// append. The room is a buffer of its own, grown without being filled first
// (a string can only grow by writing every new character), and the text is
// copied out once at the end.
class TTextSink {
 public:
  explicit TTextSink(std::string_view start) { Append(start); }
  TTextSink(const TTextSink&) = delete;
  TTextSink& operator=(const TTextSink&) = delete;
  ~TTextSink() { std::free(data_); }

  std::string Text() const { return std::string(View()); }
  std::string_view View() const {
    return data_ == nullptr ? std::string_view() : std::string_view(data_, used_);
  }

  [[gnu::always_inline]] void Append(char c) {
    if (used_ == size_) Grow(1);
    data_[used_++] = c;
  }
  [[gnu::always_inline]] void Append(std::string_view text) {
    const size_t n = text.size();
    if (size_ - used_ < n) Grow(n);
    CopyText(data_ + used_, text.data(), n);
    used_ += n;
  }
  // Room for n more characters at once: the pieces written after it up to
  // n characters in all go through AppendUnchecked.
  [[gnu::always_inline]] void Reserve(size_t n) {
    if (size_ - used_ < n) Grow(n);
  }
  [[gnu::always_inline]] void AppendUnchecked(char c) { data_[used_++] = c; }
  [[gnu::always_inline]] void AppendUnchecked(std::string_view text) {
    CopyText(data_ + used_, text.data(), text.size());
    used_ += text.size();
  }
  // A piece of at most kMaxShort characters written by `write` into the
  // room it is given; `write` answers how many it wrote.
  static constexpr size_t kMaxShort = 32;
  template <typename Write>
  void AppendShort(Write write) {
    if (size_ - used_ < kMaxShort) Grow(kMaxShort);
    used_ += write(data_ + used_);
  }

 private:
  // Most pieces are a few characters (tags, names, numbers): copied as two
  // overlapping words rather than through a call.
  [[gnu::always_inline]] static void CopyText(char* to, const char* from, size_t n) {
    if (n >= 8 && n <= 16) {
      uint64_t head, tail;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, from + n - 8, 8);
      std::memcpy(to, &head, 8);
      std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4 && n < 8) {
      uint32_t head, tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + n - 4, 4);
      std::memcpy(to, &head, 4);
      std::memcpy(to + n - 4, &tail, 4);
    } else if (n < 4) {
      for (size_t i = 0; i < n; ++i) to[i] = from[i];
    } else {
      CopyLong(to, from, n);
    }
  }
  // Kept out of line: inlined where a short literal is appended, GCC at -Og
  // (which folds no branch on the literal's length) took this copy for one
  // of the literal's size and warned of an over-read.
  [[gnu::noinline]] static void CopyLong(char* to, const char* from, size_t n) {
    std::memcpy(to, from, n);
  }
  [[gnu::noinline]] void Grow(size_t n) {
    const size_t size = std::max(size_ * 2, used_ + n + 4096);
    void* grown = std::realloc(data_, size);
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<char*>(grown);
    size_ = size;
  }

  char* data_ = nullptr;
  size_t used_ = 0;
  size_t size_ = 0;
};

}  // namespace kov::gateway
