#pragma once

// Failed logons counted per logon name and per client address: once a name
// or an address has failed too often within the window, further logons
// through it are refused until the lock-out has passed, whether the name
// exists or not and whatever password comes. Guessing a password then
// costs the lock-out time for every few tries.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/mutex.h"

namespace kov::core {
class TCustomIniFile;
}

namespace kov::appserver {

struct LogonThrottleSettings {
  // [Logon] MaxFailuresPerUser: failures of one logon name (any case) that
  // lock it out; 0 never locks.
  int32_t maxFailuresPerUser = 5;
  // [Logon] MaxFailuresPerAddress: failures from one client address that
  // lock it out; 0 never locks. In-process clients have no address.
  int32_t maxFailuresPerAddress = 20;
  // [Logon] FailureWindowSeconds: a failure older than this is forgotten.
  int32_t failureWindowSeconds = 900;
  // [Logon] LockoutSeconds: how long a locked name or address is refused
  // after its last failure.
  int32_t lockoutSeconds = 300;

  static LogonThrottleSettings FromIni(core::TCustomIniFile& ini);
};

// Thread-safe: one lock around the counts, which every client's logon
// shares.
class TLogonThrottle {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // The clock is the steady clock unless a test gives its own.
  explicit TLogonThrottle(LogonThrottleSettings settings = {}, Clock clock = {});

  // Whether a logon of the name from the address is refused now.
  bool LockedOut(const std::string& logonName, const std::string& address);
  // Counts a failed password check of the name from the address.
  void RecordFailure(const std::string& logonName, const std::string& address);
  // Forgets the name's failures after it logged on.
  void RecordSuccess(const std::string& logonName);

  // The names and addresses with failures kept (for tests and bounds).
  size_t Tracked();

  // The most names and addresses kept at once; beyond it the stalest are
  // forgotten, so that guessing many names cannot grow the server.
  static constexpr size_t kMaxTracked = 10000;

 private:
  struct Failures {
    int32_t count = 0;
    std::chrono::steady_clock::time_point last;
  };
  using Table = std::map<std::string, Failures>;

  bool Locked(Table& table, const std::string& key, int32_t limit,
              std::chrono::steady_clock::time_point now) REQUIRES(lock_);
  void Count(Table& table, const std::string& key, std::chrono::steady_clock::time_point now)
      REQUIRES(lock_);
  void Prune(Table& table, std::chrono::steady_clock::time_point now) REQUIRES(lock_);

  LogonThrottleSettings settings_;
  Clock clock_;
  platform::Mutex lock_;
  Table byName_ GUARDED_BY(lock_);
  Table byAddress_ GUARDED_BY(lock_);
};

}  // namespace kov::appserver
