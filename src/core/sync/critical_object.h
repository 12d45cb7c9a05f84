#pragma once

#include <atomic>
#include <mutex>

namespace kov::core {

// A base object that carries its own re-entrant lock, made on first use so
// that the many objects never locked cost nothing. Lock and UnLock pair up on
// one thread; UnLock is only valid after a Lock by the same thread.
// Thread-safe.
class TCriticalObject {
 public:
  TCriticalObject() = default;
  TCriticalObject(const TCriticalObject&) : TCriticalObject() {}  // a copy gets its own lock
  TCriticalObject& operator=(const TCriticalObject&) { return *this; }
  virtual ~TCriticalObject();

  void Lock();
  void UnLock();

 private:
  std::recursive_mutex* Section();

  std::atomic<std::recursive_mutex*> CriticalSection{nullptr};
};

}  // namespace kov::core
