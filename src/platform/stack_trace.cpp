/*
 * Records a thread's call stack as bare return addresses and turns them into text only when asked.
 * An exception being built goes through CaptureExceptionStackTrace, which puts its trace in a
 * thread-local slot. Readers get a shared pointer, so a trace they hold stays valid after a later
 * exception replaces it in the slot.
 */
#include "platform/stack_trace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdio>
#include <cstdlib>

#include "platform/exception_trace_slot.h"

namespace kov::platform {

namespace {

// The limit counts the skipped frames too: with skip 2, at most 45 remain. A deeper stack loses
// its outermost callers.
constexpr int kMaxFrames = 48;

thread_local std::shared_ptr<const StackTrace> lastExceptionTrace;

std::string Demangle(const char* name) {
  int status = 0;
  // __cxa_demangle allocates its result with malloc, hence std::free; a name it cannot demangle,
  // such as a plain C one, is returned unchanged.
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(name);
}

}  // namespace

std::shared_ptr<const StackTrace> StackTrace::Capture(int skip) {
  void* frames[kMaxFrames];
  const int count = backtrace(frames, kMaxFrames);
  auto trace = std::make_shared<StackTrace>();
  // Frame 0 is Capture itself, so skip 2 starts at frame 3; a negative skip counts as 0.
  for (int i = 1 + (skip > 0 ? skip : 0); i < count; ++i) trace->frames_.push_back(frames[i]);
  return trace;
}

std::vector<std::string> StackTrace::Lines() const {
  std::vector<std::string> lines;
  lines.reserve(frames_.size());
  for (void* address : frames_) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "[%p] ", address);
    std::string line = buffer;
    Dl_info info{};
    if (dladdr(address, &info) != 0 && info.dli_fname != nullptr) {
      // Unlike the address, the offset from the module's load base stays the same when the module
      // is loaded elsewhere.
      const auto moduleOffset =
          reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_fbase);
      std::snprintf(buffer, sizeof buffer, "(+0x%zx)", static_cast<size_t>(moduleOffset));
      line += info.dli_fname;
      line += buffer;
      if (info.dli_sname != nullptr) {
        const auto routineOffset =
            reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_saddr);
        std::snprintf(buffer, sizeof buffer, "+0x%zx", static_cast<size_t>(routineOffset));
        line += ' ';
        line += Demangle(info.dli_sname);
        line += buffer;
      }
    } else {
      line += "??";
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::shared_ptr<const StackTrace> LastExceptionStackTrace() { return lastExceptionTrace; }

std::shared_ptr<const StackTrace>& LastExceptionStackTraceSlot() { return lastExceptionTrace; }

std::shared_ptr<const StackTrace> CaptureExceptionStackTrace() {
  // Leaves out this function and the exception's constructor.
  lastExceptionTrace = StackTrace::Capture(2);
  return lastExceptionTrace;
}

}  // namespace kov::platform
