#pragma once

// Failed logons counted per logon name, per logon name from a client
// address, and per client address. Once an address has failed too often
// within the window, every logon from it is refused until the lock-out has
// passed. Once a name has failed too often from one address, it is refused
// from that address only (in-process clients count as one address), so
// that guesses from elsewhere never shut its owner out of a new address.
// A name's failures from all addresses together have a much higher
// ceiling: past it the name is refused, whatever password comes, from
// every address but those it has logged on from that have not failed it
// since its current run of failures began. A guesser with many addresses
// thus gets at most the ceiling of tries per lock-out, and one more only
// from an address the name's owner has logged on from. An IPv6 address
// counts as its /64 network, which one host commonly holds whole. Every
// check and every failure costs a few look-ups in ordered maps, whatever
// the number of entries kept.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "appserver/security/stalest_first_table.h"
#include "platform/mutex.h"

namespace kov::core {
class TCustomIniFile;
}

namespace kov::appserver {

struct LogonThrottleSettings {
  // [Logon] MaxFailuresPerUser: failures of one logon name (any case) from
  // one address that lock the name out at that address; 0 never locks.
  int32_t maxFailuresPerUser = 5;
  // [Logon] MaxFailuresPerUserTotal: failures of one logon name from all
  // addresses together that lock it out at every address its owner has not
  // logged on from; 0 never locks.
  int32_t maxFailuresPerUserTotal = 50;
  // [Logon] MaxFailuresPerAddress: failures from one client address that
  // lock it out; 0 never locks. In-process clients have no address.
  int32_t maxFailuresPerAddress = 20;
  // [Logon] FailureWindowSeconds: a run of failures is forgotten once its
  // first is older than this (unless it locks).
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
  // The address is one the name has logged on from from now on.
  void RecordSuccess(const std::string& logonName, const std::string& address);

  // Whether the name is locked out anywhere: at an address that failed it
  // too often, or past its ceiling.
  bool NameLocked(const std::string& logonName);
  // A password maintainer's unlock: forgets every failure of the name, from
  // every address. The addresses' own counts stay.
  void Unlock(const std::string& logonName);

  // The entries kept by the fullest of its tables (names, addresses, names
  // from addresses, and the addresses names logged on from), for tests and
  // bounds.
  size_t Tracked();
  // How many password checks Check has run.
  int64_t Checked();

  // The most entries of each kind of failure kept at once; beyond it the stalest
  // entries that lock nothing out are forgotten, so that guessing many names
  // cannot grow the server. Locked names and addresses are kept until their
  // lock-out has passed: forgetting them would hand a guesser fresh tries.
  static constexpr size_t kMaxTracked = 10000;
  // The addresses kept per name that it logged on from, the latest ones:
  // the table of them grows only with names whose password was right.
  static constexpr size_t kKnownPerName = 16;

  // What an address is counted as: an IPv6 address (not one mapped from
  // IPv4) as its /64 network ("2001:db8:1:2::/64"), an IPv4-mapped one as
  // the IPv4 address, anything else as it is.
  static std::string AddressGroup(const std::string& address);

 private:
  using TimePoint = std::chrono::steady_clock::time_point;

  struct Failures {
    int32_t count = 0;
    // The last failure (or, for a name, a logon that unlocked it).
    TimePoint last;
    // When the current run of counted failures began.
    TimePoint since;
  };
  using Table = TStalestFirstTable<Failures>;

  // An address a name logged on from: when it last did, and when it last
  // failed the name since.
  struct Known {
    TimePoint last;
    bool failed = false;
    TimePoint failedAt;
  };

  // The same as the public calls, for the upper-cased name and the
  // address's group, under the lock.
  bool IsLockedOut(const std::string& name, const std::string& group, TimePoint now)
      REQUIRES(lock_);
  void CountFailure(const std::string& name, const std::string& group, TimePoint now)
      REQUIRES(lock_);
  void Forgive(const std::string& name, const std::string& group, TimePoint now) REQUIRES(lock_);

  // Whether the entry of the table locks out now; one whose lock-out has
  // passed is forgotten (the next failure counts from one again).
  bool Locked(Table& table, const std::string& key, TimePoint now) REQUIRES(lock_);
  void Count(Table& table, const std::string& key, int32_t limit, TimePoint now) REQUIRES(lock_);
  // Drops a few entries whose lock-out has passed or whose failures are
  // all older than the window and the lock-out.
  void DropStale(TimePoint now) REQUIRES(lock_);

  LogonThrottleSettings settings_;
  Clock clock_;
  platform::Mutex lock_;
  Table byName_ GUARDED_BY(lock_);
  Table byAddress_ GUARDED_BY(lock_);
  // Keyed by the upper-cased name, a NUL and the address's group, as is
  // known_.
  Table byNameFromAddress_ GUARDED_BY(lock_);
  TStalestFirstTable<Known> known_ GUARDED_BY(lock_);
  int64_t checked_ GUARDED_BY(lock_) = 0;
};

}  // namespace kov::appserver
