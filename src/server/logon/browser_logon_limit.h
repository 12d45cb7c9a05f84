#pragma once

// The portal's own limit on failed log-ons at "/$/start" per browser
// address: once an address has failed too often within the window, its
// log-ons are refused without asking the application server until the
// lock-out has passed. The application server counts per name and per
// address too; this keeps a guesser from spending the server's work (and
// the names' counts) at all.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/mutex.h"

namespace kov::server {

struct TBrowserLogonLimitSettings {
  // Failures from one address that lock it out; 0: no limit.
  int32_t maxFailures = 20;
  // A run of failures is forgotten once its first is older than this.
  int32_t windowSeconds = 900;
  // How long a locked address is refused after its last failure.
  int32_t lockoutSeconds = 300;
};

// Thread-safe: one lock around the counts.
class TBrowserLogonLimit {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // The steady clock unless a test gives its own.
  explicit TBrowserLogonLimit(TBrowserLogonLimitSettings settings, Clock clock = {});

  // Whether a log-on from the address (counted as platform::AddressGroup)
  // is refused now.
  bool LockedOut(const std::string& address);
  // Counts a failed log-on from the address.
  void RecordFailure(const std::string& address);
  // Starts a log-on from the address: false when it is refused, because
  // the address is locked or its failures and the attempts still in
  // flight from it reach the limit. An attempt in flight counts as a
  // failure until it ends, so that attempts sent at once cannot all pass
  // before any of them fails. `counted` says whether End must take it off;
  // on a refusal `retryAfter` is the whole seconds, at least 1, until a
  // log-on may pass again: the rest of the lock-out, or for a refusal over
  // attempts in flight, one second (they end within a log-on's time).
  // `busy` tells a refusal over attempts in flight from one over failures.
  bool Begin(const std::string& address, bool& counted, int32_t& retryAfter, bool& busy);
  // Ends an attempt that Begin let through, counting it when it failed.
  void End(const std::string& address, bool counted, bool failed);
  // The addresses kept.
  size_t Tracked();

  // The most addresses kept; beyond it the stalest ones that lock nothing
  // out are forgotten, so that failures from many addresses cannot grow the
  // portal.
  static constexpr size_t kMaxTracked = 10000;

 private:
  using TimePoint = std::chrono::steady_clock::time_point;
  struct Failures {
    int32_t count = 0;
    TimePoint since;
    TimePoint last;
    bool locked = false;
    // Attempts begun and not yet ended.
    int32_t inFlight = 0;
  };
  bool Locked(const std::string& group, TimePoint now) REQUIRES(lock_);
  // Whole seconds, rounded up and at least 1, until the locked entry's
  // lock-out passes.
  int32_t LockoutLeft(const Failures& f, TimePoint now) const;
  // The address's entry, made when there is room; nullptr when every
  // entry kept is still needed.
  Failures* EntryFor(const std::string& group, TimePoint now) REQUIRES(lock_);
  // Counts a failure on the entry; failures older than the window go first.
  void CountFailure(Failures& f, TimePoint now) REQUIRES(lock_);
  // Forgets a run of failures whose window has passed.
  void Age(Failures& f, TimePoint now) REQUIRES(lock_);
  void Prune(TimePoint now) REQUIRES(lock_);

  TBrowserLogonLimitSettings settings_;
  Clock clock_;
  platform::Mutex lock_;
  std::map<std::string, Failures> byAddress_ GUARDED_BY(lock_);
};

// One log-on attempt at the portal's limit: begun when made, ended (counted
// as a failure unless Succeeded was called) when destroyed.
// Not thread-safe: one request's.
class TBrowserLogonAttempt {
 public:
  // No limit: nothing is counted and nothing refused.
  TBrowserLogonAttempt(TBrowserLogonLimit* limit, std::string address);
  ~TBrowserLogonAttempt();
  TBrowserLogonAttempt(const TBrowserLogonAttempt&) = delete;
  TBrowserLogonAttempt& operator=(const TBrowserLogonAttempt&) = delete;

  bool Refused() const { return refused_; }
  // For a refused attempt: refused because as many attempts from the
  // address are still under way as the limit allows, not for its failures.
  bool Busy() const { return busy_; }
  // For a refused attempt: the seconds until a log-on may pass again.
  int32_t RetryAfterSeconds() const { return retryAfter_; }
  void Succeeded() { failed_ = false; }

 private:
  TBrowserLogonLimit* limit_;
  std::string address_;
  bool refused_ = false;
  bool busy_ = false;
  int32_t retryAfter_ = 0;
  bool counted_ = false;
  bool failed_ = true;
};

}  // namespace kov::server
