#pragma once

#include <memory>
#include <string>
#include <vector>

// Stack traces of the calling thread. Capture records return addresses only
// (cheap enough for every raised exception); names are looked up when the
// lines are asked for.
namespace kov::platform {

// Thread-safe. Immutable once captured.
class StackTrace {
 public:
  // The calling thread's stack, leaving out the innermost `skip` frames
  // besides Capture itself.
  static std::shared_ptr<const StackTrace> Capture(int skip = 0);

  size_t FrameCount() const { return frames_.size(); }
  // One line per frame: the virtual address, the module with the address's
  // offset in it, and the routine with the offset from its start when known.
  std::vector<std::string> Lines() const;

 private:
  std::vector<void*> frames_;
};

// The trace recorded when the calling thread last built a kov::Exception;
// null before the first.
std::shared_ptr<const StackTrace> LastExceptionStackTrace();
// Captures the current stack for an exception being built and records it as
// the thread's last exception trace.
std::shared_ptr<const StackTrace> CaptureExceptionStackTrace();

}  // namespace kov::platform
