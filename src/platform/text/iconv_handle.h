#pragma once

#include <iconv.h>

namespace kov::platform {

// Owns one iconv conversion descriptor and closes it on destruction.
// Not thread-safe: one thread at a time.
class IconvHandle {
 public:
  // Opens a conversion from `from` to `to` (iconv charset names); raises
  // kov::Exception when the system has no such conversion.
  IconvHandle(const char* to, const char* from);
  ~IconvHandle();

  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  IconvHandle(IconvHandle&& other) noexcept;
  IconvHandle& operator=(IconvHandle&& other) noexcept;

  iconv_t get() const { return cd_; }

  // Back to the initial shift state, dropping any half-read input.
  void Reset();

 private:
  iconv_t cd_;
};

}  // namespace kov::platform
