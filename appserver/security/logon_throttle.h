#pragma once

// Failed logons counted per logon name and per client address: once an
// address has failed too often within the window, every logon from it is
// refused until the lock-out has passed. Once a name has failed too often,
// it is refused, whatever password comes, from each address that failed it
// (in-process clients count as one address); any other address may still
// try it, so that guesses cannot lock its owner out, but each such address
// that fails it once is refused in turn. A guesser thus gets at most the
// name's limit of tries, and one more for each address it adds, per
// lock-out, whether the name exists or not.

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

  // Whether a logon of the name from the address ("" in process) is
  // refused now.
  bool LockedOut(const std::string& logonName, const std::string& address);
  // Counts a failed password check of the name from the address.
  void RecordFailure(const std::string& logonName, const std::string& address);
  // Forgets the failures of the name from the address after it logged on
  // from there: they were its owner's own. Those from other addresses
  // still count, so that the owner's logons give a guesser no new tries.
  void RecordSuccess(const std::string& logonName, const std::string& address);

  // The entries with failures kept by the fullest of the three kinds (names,
  // addresses, names from addresses), for tests and bounds.
  size_t Tracked();

  // The most entries of each kind kept at once; beyond it the stalest are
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

  // Whether the address failed the name within the window or lock-out.
  bool Failed(const std::string& nameFromAddress, std::chrono::steady_clock::time_point now)
      REQUIRES(lock_);

  LogonThrottleSettings settings_;
  Clock clock_;
  platform::Mutex lock_;
  Table byName_ GUARDED_BY(lock_);
  Table byAddress_ GUARDED_BY(lock_);
  // The upper-cased name, a NUL and the address.
  Table byNameFromAddress_ GUARDED_BY(lock_);
};

}  // namespace kov::appserver
