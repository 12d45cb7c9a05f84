/*
 * Runs scope-end cleanups and holds two process-wide settings: an atomic flag for debugger
 * reporting and a mutex-guarded hook that tagged allocations pass through.
 */
#include "core/sync/scope_guard.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

namespace kov::core {

namespace {

std::atomic<bool> reportToDebugger{true};

struct TagHook {
  std::mutex lock;
  TTagfn fn{&DefaultTagPointer};
};

TagHook& Hook() {
  static TagHook hook;
  return hook;
}

}  // namespace

TCleaner::~TCleaner() noexcept(false) {
  std::exception_ptr first;
  for (auto& free : frees_) {
    try {
      free();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  // A count above the one saved at construction means this scope is unwinding, where a second
  // exception would terminate the process.
  if (first && std::uncaught_exceptions() <= uncaught_) std::rethrow_exception(first);
}

// A nested guard saves false and puts false back, so reporting resumes only when the outermost
// ends.
TDontReportExceptions::TDontReportExceptions()
    : fOldExceptionClass(reportToDebugger.exchange(false)) {}

TDontReportExceptions::~TDontReportExceptions() { reportToDebugger = fOldExceptionClass; }

std::unique_ptr<TDontReportExceptions> DontShowExceptions() {
  return std::make_unique<TDontReportExceptions>();
}

bool ReportExceptionsToDebugger() { return reportToDebugger; }

void DefaultTagPointer(void*&, uint32_t) {}

void SetTFn(TTagfn fn) {
  std::lock_guard guard(Hook().lock);
  Hook().fn = fn ? std::move(fn) : TTagfn(&DefaultTagPointer);
}

void TaggedGetMem(void*& P, int32_t Size, uint32_t Tag) {
  if (Size <= 0) {
    P = nullptr;
    return;
  }
  P = std::malloc(static_cast<size_t>(Size));
  if (!P) throw std::bad_alloc();
  // Copied under the lock but called outside it, so a hook may call SetTFn without deadlocking.
  TTagfn fn;
  {
    std::lock_guard guard(Hook().lock);
    fn = Hook().fn;
  }
  fn(P, Tag);
}

}  // namespace kov::core
