/*
 * Counts failed log-ons per address group in one map under one lock, and refuses further ones
 * while a group is locked out or has too many attempts open. TBrowserLogonAttempt drives it: its
 * constructor calls Begin, which reserves a place in flight, and its destructor calls End, which
 * gives the place back and counts a failure unless success was reported. Expiry has no timer:
 * Locked, Age and Prune apply it when a call comes in. A maxFailures of 0 or less turns the
 * counting off.
 */
#include "server/logon/browser_logon_limit.h"

#include <utility>

#include "platform/address_group.h"

namespace kov::server {

TBrowserLogonLimit::TBrowserLogonLimit(TBrowserLogonLimitSettings settings, Clock clock)
    : settings_(settings), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

// Also clears a lock-out that has passed, so callers run it before they look up or change the
// entry; it may erase the entry, which makes an iterator taken earlier invalid.
bool TBrowserLogonLimit::Locked(const std::string& group, TimePoint now) {
  const auto it = byAddress_.find(group);
  if (it == byAddress_.end() || !it->second.locked) return false;
  // Measured from the last failure: with 300 seconds and a last failure at 1000, the group is
  // refused until just before 1300 and free at 1300.
  if (now - it->second.last < std::chrono::seconds(settings_.lockoutSeconds)) return true;
  // The lock-out has passed: the next failure counts from one again; the
  // attempts still in flight keep counting.
  if (it->second.inFlight > 0)
    it->second = Failures{0, {}, {}, false, it->second.inFlight};
  else
    byAddress_.erase(it);
  return false;
}

int32_t TBrowserLogonLimit::LockoutLeft(const Failures& f, TimePoint now) const {
  const auto left = f.last + std::chrono::seconds(settings_.lockoutSeconds) - now;
  // Rounded up because a caller told 299 seconds with 299.2 left would come back while still
  // locked out; here it is told 300.
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
  return seconds < 1 ? 1 : static_cast<int32_t>(seconds);
}

bool TBrowserLogonLimit::LockedOut(const std::string& address) {
  if (settings_.maxFailures <= 0) return false;
  platform::MutexLock guard(lock_);
  return Locked(platform::AddressGroup(address), clock_());
}

// The pointer leads into the map and holds until that entry is erased, so it is used only under
// the lock.
TBrowserLogonLimit::Failures* TBrowserLogonLimit::EntryFor(const std::string& group,
                                                          TimePoint now) {
  if (const auto it = byAddress_.find(group); it != byAddress_.end()) return &it->second;
  if (byAddress_.size() >= kMaxTracked) {
    Prune(now);
    // Every address kept is locked or in flight: a new one goes uncounted
    // here (the application server still counts it) rather than grow the
    // table.
    if (byAddress_.size() >= kMaxTracked) return nullptr;
  }
  return &byAddress_[group];
}

void TBrowserLogonLimit::Age(Failures& f, TimePoint now) {
  // The window runs from the first failure, not the latest: with 900 seconds and failures at 0 and
  // 890, one at 900 starts a new run. A locked entry is left to Locked to end.
  if (!f.locked && f.count > 0 && now - f.since >= std::chrono::seconds(settings_.windowSeconds))
    f.count = 0;
}

void TBrowserLogonLimit::CountFailure(Failures& f, TimePoint now) {
  Age(f, now);
  if (f.count == 0) f.since = now;
  ++f.count;
  // A failure that ends while the group is already locked moves this on too, and so prolongs the
  // lock-out.
  f.last = now;
  if (f.count >= settings_.maxFailures) f.locked = true;
}

void TBrowserLogonLimit::RecordFailure(const std::string& address) {
  if (settings_.maxFailures <= 0) return;
  platform::MutexLock guard(lock_);
  const TimePoint now = clock_();
  const std::string group = platform::AddressGroup(address);
  // Called for its clearing alone: after a lock-out that has passed, this failure must count as
  // the first of a new run.
  Locked(group, now);
  if (Failures* f = EntryFor(group, now)) CountFailure(*f, now);
}

bool TBrowserLogonLimit::Begin(const std::string& address, bool& counted, int32_t& retryAfter,
                               bool& busy) {
  counted = false;
  retryAfter = 0;
  busy = false;
  if (settings_.maxFailures <= 0) return true;
  platform::MutexLock guard(lock_);
  const TimePoint now = clock_();
  const std::string group = platform::AddressGroup(address);
  if (Locked(group, now)) {
    retryAfter = LockoutLeft(byAddress_.at(group), now);
    return false;
  }
  Failures* f = EntryFor(group, now);
  // The table is full of entries still needed: the attempt passes with `counted` left false, so
  // that End takes nothing off.
  if (f == nullptr) return true;
  Age(*f, now);
  // With a limit of 20, 18 failures and one attempt in flight let this one through as the
  // twentieth; with two in flight it is refused, since all might fail.
  if (f->count + f->inFlight >= settings_.maxFailures) {
    if (f->count == 0 && f->inFlight == 0) byAddress_.erase(group);
    retryAfter = 1;
    busy = true;
    return false;
  }
  ++f->inFlight;
  counted = true;
  return true;
}

void TBrowserLogonLimit::End(const std::string& address, bool counted, bool failed) {
  if (settings_.maxFailures <= 0) return;
  platform::MutexLock guard(lock_);
  const TimePoint now = clock_();
  const std::string group = platform::AddressGroup(address);
  // Must come before the find below, as it can erase the entry.
  Locked(group, now);
  const auto it = byAddress_.find(group);
  // The place is given back before a failure is counted, so that one attempt does not weigh twice.
  if (counted && it != byAddress_.end() && it->second.inFlight > 0) --it->second.inFlight;
  if (failed) {
    if (Failures* f = EntryFor(group, now)) CountFailure(*f, now);
  } else if (it != byAddress_.end() && it->second.count == 0 && it->second.inFlight == 0) {
    byAddress_.erase(it);
  }
}

void TBrowserLogonLimit::Prune(TimePoint now) {
  const auto window = std::chrono::seconds(settings_.windowSeconds);
  const auto lockout = std::chrono::seconds(settings_.lockoutSeconds);
  // Whatever counts no more goes first.
  std::erase_if(byAddress_, [&](const auto& entry) {
    const Failures& f = entry.second;
    // The bounds match those of Locked and Age. An entry with attempts in flight stays, or their
    // places would be lost.
    return f.inFlight == 0 && (f.locked ? now - f.last >= lockout : now - f.since >= window);
  });
  if (byAddress_.size() < kMaxTracked) return;
  // Still full: the open entry whose last failure is oldest goes. A locked
  // one stays until its lock-out passes; forgetting it would hand a guesser
  // fresh tries.
  auto stalest = byAddress_.end();
  for (auto it = byAddress_.begin(); it != byAddress_.end(); ++it)
    if (!it->second.locked && it->second.inFlight == 0 && (stalest == byAddress_.end() || it->second.last < stalest->second.last))
      stalest = it;
  // One free place is enough for the caller's new entry; if none qualified, the table stays full
  // and EntryFor gives nullptr.
  if (stalest != byAddress_.end()) byAddress_.erase(stalest);
}

size_t TBrowserLogonLimit::Tracked() {
  platform::MutexLock guard(lock_);
  return byAddress_.size();
}

TBrowserLogonAttempt::TBrowserLogonAttempt(TBrowserLogonLimit* limit, std::string address)
    : limit_(limit), address_(std::move(address)) {
  if (limit_ != nullptr) refused_ = !limit_->Begin(address_, counted_, retryAfter_, busy_);
}

TBrowserLogonAttempt::~TBrowserLogonAttempt() {
  // A refused attempt reserved nothing, so ending it would take off another attempt's place or
  // count a failure that was never tried.
  if (limit_ != nullptr && !refused_) limit_->End(address_, counted_, failed_);
}

}  // namespace kov::server
