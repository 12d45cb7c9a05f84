#pragma once

// The data layers' trace lines (the schema load, the driven-link selection
// and the stored-function step write them): one routine, so that a debugger
// can stop on it. Like a debugger channel they go nowhere unless someone
// listens: to standard error when the environment variable
// KOVANI_DEBUG_OUTPUT is set to a non-empty value, and to a
// TDebugOutputCapture while one is alive.

#include <string>

namespace kov::schema {

// Thread-safe.
void Q3DSBreakableOutputDebugString(const std::string& AString);

// Collects every trace line written while it lives (by any thread), each
// ended by "\n". One capture at a time; the previous one, if any, is
// restored when it ends.
class TDebugOutputCapture {
 public:
  TDebugOutputCapture();
  ~TDebugOutputCapture();
  TDebugOutputCapture(const TDebugOutputCapture&) = delete;
  TDebugOutputCapture& operator=(const TDebugOutputCapture&) = delete;

  std::string Text() const;

 private:
  friend void Q3DSBreakableOutputDebugString(const std::string& AString);
  std::string text_;
  TDebugOutputCapture* previous_;
};

}  // namespace kov::schema
