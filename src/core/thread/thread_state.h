#pragma once

// The pieces of state a thread holds for the request it serves (the current
// session, its connection and user, the reason stack, ...), each kept by its
// own subsystem in a thread_local. Every such piece registers itself here as
// a part, so that one request scope can put all of them aside and back, and
// a thread pool can check after each task that its thread was left clean,
// without this layer knowing the parts. A part added later (the prompt
// handler, the HTTP request and reply) only registers; the request scope and
// the check then cover it.
//
// Thread safety: registration is for start-up (static registrars) and
// locked; every other call works on the calling thread's own state.

#include <any>
#include <string>
#include <utility>
#include <vector>

namespace kov::core {

// One piece of per-thread state. Implementations keep no state of their
// own: each call works on the calling thread's value.
class IThreadStatePart {
 public:
  virtual ~IThreadStatePart() = default;
  // For the report of a thread left unclean, e.g. "current session".
  virtual const char* Name() const = 0;
  // Whether the calling thread holds none of this state.
  virtual bool IsClean() const = 0;
  // Moves the calling thread's state out, leaving the thread clean.
  virtual std::any Take() = 0;
  // Puts back a state Take returned, replacing the thread's.
  virtual void Restore(std::any state) = 0;
  // Whether a thread found holding it after a request or task is a fault to
  // report (ThreadStateLeftovers, CleanUpThread). False for a diagnostic
  // value every thread sets as it goes (the last exception's trace): still
  // put aside by request scopes and cleared after each request or task,
  // but never reported.
  virtual bool Reported() const { return true; }
};

// A part over one thread_local value, reached through Slot(), whose
// default-constructed value is the clean state (a container: when empty).
template <class T, T& (*Slot)()>
class TThreadLocalPart final : public IThreadStatePart {
 public:
  explicit TThreadLocalPart(const char* name) : name_(name) {}
  const char* Name() const override { return name_; }
  bool IsClean() const override {
    if constexpr (requires(const T& value) { value.empty(); })
      return Slot().empty();
    else
      return Slot() == T{};
  }
  std::any Take() override { return std::exchange(Slot(), T{}); }
  void Restore(std::any state) override { Slot() = std::any_cast<T>(std::move(state)); }

 private:
  const char* name_;
};

// Registers a part for the life of the process; the part must outlive
// every thread. Answers true, so that a registrar can be a static bool.
bool RegisterThreadStatePart(IThreadStatePart& part);

// The names of the reported parts the calling thread holds state of.
std::vector<std::string> ThreadStateLeftovers();
// Leaves the calling thread clean in every part.
void ClearThreadState();
// The check after each request or task: clears whatever the calling thread
// still holds and answers the names of the reported parts it held, joined
// by ", "; empty when the thread was clean.
std::string CleanUpThread();

// Every part's state of the calling thread, taken away when it is made (the
// thread is then clean) and put back by Restore.
// Not thread-safe: made and restored on one thread.
class TThreadStateSnapshot {
 public:
  static TThreadStateSnapshot Take();
  // Puts every part's state back; at most once.
  void Restore();

 private:
  struct Saved {
    IThreadStatePart* part;
    std::any state;
  };
  std::vector<Saved> saved_;
};

}  // namespace kov::core
