/*
 * Ties one iconv descriptor to one object; the value -1 marks an object that owns none, as a
 * moved-from one does, and is neither closed nor reset.
 */
#include "platform/text/iconv_handle.h"

#include <string>
#include <utility>

#include "platform/exception.h"

namespace kov::platform {

namespace {
const iconv_t kInvalid = reinterpret_cast<iconv_t>(-1);
}

IconvHandle::IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {
  if (cd_ == kInvalid) {
    throw Exception(std::string("No conversion from ") + from + " to " + to);
  }
}

IconvHandle::~IconvHandle() {
  if (cd_ != kInvalid) iconv_close(cd_);
}

IconvHandle::IconvHandle(IconvHandle&& other) noexcept : cd_(std::exchange(other.cd_, kInvalid)) {}

IconvHandle& IconvHandle::operator=(IconvHandle&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed first, as overwriting cd_ would leak it.
    if (cd_ != kInvalid) iconv_close(cd_);
    cd_ = std::exchange(other.cd_, kInvalid);
  }
  return *this;
}

void IconvHandle::Reset() {
  if (cd_ != kInvalid) iconv(cd_, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace kov::platform
