#pragma once

// Failed logons counted per logon name and per client address: once an
// address has failed too often within the window, every logon from it is
// refused until the lock-out has passed. Once a name has failed too often,
// it is refused, whatever password comes, from each address that failed it
// (in-process clients count as one address); any other address may still
// try it, so that guesses cannot lock its owner out, but each such address
// that fails it once is refused in turn. A guesser thus gets at most the
// name's limit of tries, and one more for each address it adds, per
// lock-out, whether the name exists or not. An IPv6 address counts as its
// /64 network, which one host commonly holds whole.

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

  enum class Outcome { Accepted, Refused, LockedOut };

  // Whether a logon of the name from the address ("" in process) is
  // refused now.
  bool LockedOut(const std::string& logonName, const std::string& address);
  // The password check of a logon, decided and counted under the one lock,
  // so that tries running at once cannot all pass the lock-out before any
  // of them is counted: a try that is locked out is counted as a failure
  // without its check running; otherwise the check runs and its failure is
  // counted, or its success forgives as RecordSuccess does. The check runs
  // under the lock that every logon takes, so it must be quick (a digest
  // comparison).
  Outcome Check(const std::string& logonName, const std::string& address,
                const std::function<bool()>& passwordMatches);
  // Counts a failed password check of the name from the address.
  void RecordFailure(const std::string& logonName, const std::string& address);
  // Forgets the failures of the name from the address after it logged on
  // from there: they were its owner's own. Those from other addresses
  // still count, so that the owner's logons give a guesser no new tries.
  void RecordSuccess(const std::string& logonName, const std::string& address);

  // Whether the name has failed often enough to be locked out from the
  // addresses that failed it.
  bool NameLocked(const std::string& logonName);
  // A password maintainer's unlock: forgets every failure of the name, from
  // every address. The addresses' own counts stay.
  void Unlock(const std::string& logonName);

  // The entries with failures kept by the fullest of the three kinds (names,
  // addresses, names from addresses), for tests and bounds.
  size_t Tracked();
  // How many password checks Check has run.
  int64_t Checked();

  // The most entries of each kind kept at once; beyond it the stalest
  // entries that lock nothing out are forgotten, so that guessing many names
  // cannot grow the server. Locked names and addresses, and the addresses
  // that failed a locked name, are kept until their lock-out has passed:
  // forgetting them would hand a guesser fresh tries.
  static constexpr size_t kMaxTracked = 10000;

  // What an address is counted as: an IPv6 address (not one mapped from
  // IPv4) as its /64 network ("2001:db8:1:2::/64"), an IPv4-mapped one as
  // the IPv4 address, anything else as it is.
  static std::string AddressGroup(const std::string& address);

 private:
  struct Failures {
    int32_t count = 0;
    std::chrono::steady_clock::time_point last;
    // When the current run of counted failures began.
    std::chrono::steady_clock::time_point since;
  };
  using Table = std::map<std::string, Failures>;

  using TimePoint = std::chrono::steady_clock::time_point;

  // The same as the public calls, for the upper-cased name and the
  // address's group, under the lock.
  bool IsLockedOut(const std::string& name, const std::string& group, TimePoint now)
      REQUIRES(lock_);
  void CountFailure(const std::string& name, const std::string& group, TimePoint now)
      REQUIRES(lock_);
  void Forgive(const std::string& name, const std::string& group) REQUIRES(lock_);

  bool Locked(Table& table, const std::string& key, int32_t limit, TimePoint now) REQUIRES(lock_);
  // Whether the entry locks out now, without forgetting one whose lock-out
  // has passed.
  bool Locking(const Failures& failures, int32_t limit, TimePoint now) const;
  void Count(Table& table, const std::string& key, TimePoint now) REQUIRES(lock_);
  void Prune(Table& table, TimePoint now) REQUIRES(lock_);
  // Whether pruning must keep the entry of the table.
  bool Keeps(const Table& table, const Table::value_type& entry, TimePoint now) const
      REQUIRES(lock_);

  // Whether the address failed the name within the window or lock-out.
  bool Failed(const std::string& nameFromAddress, TimePoint now) REQUIRES(lock_);

  LogonThrottleSettings settings_;
  Clock clock_;
  platform::Mutex lock_;
  Table byName_ GUARDED_BY(lock_);
  Table byAddress_ GUARDED_BY(lock_);
  // The upper-cased name, a NUL and the address's group.
  Table byNameFromAddress_ GUARDED_BY(lock_);
  int64_t checked_ GUARDED_BY(lock_) = 0;
};

}  // namespace kov::appserver
