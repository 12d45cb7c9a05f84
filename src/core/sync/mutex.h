#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/callback.h"
#include "platform/exception.h"

namespace kov::core {

enum class TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

// The lock interface. The plain base blocks nothing.
class TSynchroObject {
 public:
  virtual ~TSynchroObject() = default;
  virtual void Acquire() {}
  virtual void Release() {}
  virtual TWaitResult WaitFor(uint32_t /*Timeout*/) { return TWaitResult::wrSignaled; }
};

// A re-entrant in-process lock without time-out.
// Thread-safe.
class TCriticalSection : public TSynchroObject {
 public:
  void Acquire() override { lock_.lock(); }
  void Release() override { lock_.unlock(); }
  TWaitResult WaitFor(uint32_t) override {
    lock_.lock();
    return TWaitResult::wrSignaled;
  }

 private:
  std::recursive_mutex lock_;
};

// A lock named system-wide: it keeps apart the threads and processes of this
// machine that use the same name, and is re-entrant for its owning thread. A
// name whose holder ended without releasing it is acquired normally.
// Requires: each thread releases only what it acquired; then threads may share one object.
class TMutex : public TSynchroObject {
 public:
  // Raises "Exception.Couldn't Create Mutex" when the lock cannot be made.
  TMutex(const std::string& Ident, int32_t TimeOut);
  // Gives back what this object still holds.
  ~TMutex() override;
  TMutex(const TMutex&) = delete;
  TMutex& operator=(const TMutex&) = delete;

  // Waits at most the time-out; "Mutex Could not be locked" when it runs out.
  void Acquire() override;
  // Only after a matching Acquire; otherwise nothing.
  void Release() override;

  int32_t Lockcount() const { return fLockCount; }
  const std::string& Name() const { return fName; }

 private:
  std::string fName;
  int32_t fTimeOut;
  int32_t fLockCount = 0;
};

// OrigMN with every "\" replaced by "_".
std::string MutexCompatName(const std::string& OrigMN);

using TMutexCreatorFN = Callback<std::unique_ptr<TSynchroObject>(const std::string& Ident)>;

// Registers (or replaces) the creator of a kind code; codes are upper-cased.
void registermutexcreator(const std::string& Code, TMutexCreatorFN AMutexCreatorFN);
// A new lock of the kind Code ("MTX" named mutex, "DMY" none, "FBM" file
// mutex) on Ident; any other code gives a critical section.
std::unique_ptr<TSynchroObject> GenericCreateMutex(const std::string& Code,
                                                   const std::string& Ident);

std::unique_ptr<TSynchroObject> MutexCreate(const std::string& Ident);
std::unique_ptr<TSynchroObject> DummyMutexCreate(const std::string& Ident);
std::unique_ptr<TSynchroObject> FBMutexCreate(const std::string& Ident);

}  // namespace kov::core
