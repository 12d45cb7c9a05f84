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
  };
  bool Locked(const std::string& group, TimePoint now) REQUIRES(lock_);
  void Prune(TimePoint now) REQUIRES(lock_);

  TBrowserLogonLimitSettings settings_;
  Clock clock_;
  platform::Mutex lock_;
  std::map<std::string, Failures> byAddress_ GUARDED_BY(lock_);
};

}  // namespace kov::server
