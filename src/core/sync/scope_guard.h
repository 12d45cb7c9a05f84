#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/callback.h"

namespace kov::core {

// A class that chooses its own way of being released: SafeFree calls
// AlternateFree, which by default deletes the object.
class TAlternateFreeClass {
 public:
  virtual ~TAlternateFreeClass() = default;
  virtual void AlternateFree() { delete this; }
};

// Frees what V holds and leaves V empty. An object that chooses its own
// release is handed to AlternateFree (V is emptied afterwards); any other is
// taken out of V first and then destroyed.
template <class T, class D>
void SafeFree(std::unique_ptr<T, D>& V) {
  if (!V) return;
  if constexpr (std::is_polymorphic_v<T>) {
    if (auto* alternate = dynamic_cast<TAlternateFreeClass*>(V.get())) {
      // The object has released itself, or failed to: either way V must
      // not keep it.
      struct Forget {
        std::unique_ptr<T, D>& v;
        ~Forget() { (void)v.release(); }
      } forget{V};
      alternate->AlternateFree();
      return;
    }
  }
  std::unique_ptr<T, D> object = std::move(V);
  object.reset();
}

// Frees the variables given to ClearAndEnsureFreed when it goes out of scope,
// in the order given. When freeing one raises, the later ones are still
// freed (their failures dropped) and the first failure is raised again,
// unless the scope is already being left through an exception.
class TCleaner {
 public:
  explicit TCleaner(std::vector<std::function<void()>> frees)
      : frees_(std::move(frees)), uncaught_(std::uncaught_exceptions()) {}
  TCleaner(TCleaner&& other) noexcept
      : frees_(std::move(other.frees_)), uncaught_(other.uncaught_) {
    other.frees_.clear();
  }
  TCleaner(const TCleaner&) = delete;
  TCleaner& operator=(const TCleaner&) = delete;
  TCleaner& operator=(TCleaner&&) = delete;
  ~TCleaner() noexcept(false);

 private:
  std::vector<std::function<void()>> frees_;
  int uncaught_;
};

// Empties every variable now and returns the guard that frees them at the
// end of the caller's scope; keep it in a local.
template <class... Ptrs>
[[nodiscard]] TCleaner ClearAndEnsureFreed(Ptrs&... V) {
  (V.reset(), ...);
  return TCleaner({std::function<void()>([&V] { SafeFree(V); })...});
}

// Keeps raised exceptions from being reported to an attached debugger while
// it lives; nested guards restore in reverse order.
class TDontReportExceptions {
 public:
  TDontReportExceptions();
  ~TDontReportExceptions();
  TDontReportExceptions(const TDontReportExceptions&) = delete;
  TDontReportExceptions& operator=(const TDontReportExceptions&) = delete;

 private:
  bool fOldExceptionClass;
};
[[nodiscard]] std::unique_ptr<TDontReportExceptions> DontShowExceptions();
// Whether raised exceptions are reported to a debugger now.
bool ReportExceptionsToDebugger();

// Memory tagging: the hook called with each tagged block.
using TTagfn = Callback<void(void*& P, uint32_t Tag)>;
void DefaultTagPointer(void*& P, uint32_t Tag);
void SetTFn(TTagfn fn);
// P := a new block of Size bytes (free it with std::free) and the hook is
// called; a Size of 0 or less gives null without calling the hook.
void TaggedGetMem(void*& P, int32_t Size, uint32_t Tag);

}  // namespace kov::core
