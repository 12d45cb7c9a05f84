/*
 * Sends each trace line to the innermost live capture and, if the environment asks for it, to
 * standard error; one mutex guards the capture chain and the collected text.
 */
#include "schema/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace kov::schema {

namespace {

std::mutex& CaptureLock() {
  static std::mutex lock;
  return lock;
}

TDebugOutputCapture*& CurrentCapture() {
  static TDebugOutputCapture* capture = nullptr;
  return capture;
}

bool ToStandardError() {
  // The environment is read once, at the first trace line; later changes to the variable have no
  // effect.
  static const bool on = [] {
    const char* value = std::getenv("KOVANI_DEBUG_OUTPUT");
    return value != nullptr && *value != '\0';
  }();
  return on;
}

}  // namespace

void Q3DSBreakableOutputDebugString(const std::string& AString) {
  {
    std::lock_guard guard(CaptureLock());
    if (TDebugOutputCapture* capture = CurrentCapture()) capture->text_ += AString + "\n";
  }
  if (ToStandardError()) std::fprintf(stderr, "%s\n", AString.c_str());
}

TDebugOutputCapture::TDebugOutputCapture() {
  std::lock_guard guard(CaptureLock());
  // Captures form a stack through previous_, so they must end in reverse order of their creation.
  previous_ = CurrentCapture();
  CurrentCapture() = this;
}

TDebugOutputCapture::~TDebugOutputCapture() {
  std::lock_guard guard(CaptureLock());
  CurrentCapture() = previous_;
}

std::string TDebugOutputCapture::Text() const {
  std::lock_guard guard(CaptureLock());
  return text_;
}

}  // namespace kov::schema
