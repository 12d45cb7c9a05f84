#include "appserver/security/logon_throttle.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "core/ini/ini_file.h"
#include "core/text/ascii_case.h"
#include "platform/address_group.h"

namespace kov::appserver {

LogonThrottleSettings LogonThrottleSettings::FromIni(core::TCustomIniFile& ini) {
  LogonThrottleSettings s;
  s.maxFailuresPerUser = std::max(0, ini.ReadInteger("Logon", "MaxFailuresPerUser", s.maxFailuresPerUser));
  s.maxFailuresPerUserTotal = std::max(
      0, ini.ReadInteger("Logon", "MaxFailuresPerUserTotal", s.maxFailuresPerUserTotal));
  s.maxFailuresPerAddress =
      std::max(0, ini.ReadInteger("Logon", "MaxFailuresPerAddress", s.maxFailuresPerAddress));
  s.failureWindowSeconds =
      std::max(1, ini.ReadInteger("Logon", "FailureWindowSeconds", s.failureWindowSeconds));
  s.lockoutSeconds = std::max(1, ini.ReadInteger("Logon", "LockoutSeconds", s.lockoutSeconds));
  return s;
}

TLogonThrottle::TLogonThrottle(LogonThrottleSettings settings, Clock clock)
    : settings_(settings), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

namespace {

std::string NameFromAddress(const std::string& name, const std::string& group) {
  return name + '\0' + group;
}

// Stale entries dropped per table and call: more than one call makes.
constexpr size_t kDropsPerCall = 4;

}  // namespace

std::string TLogonThrottle::AddressGroup(const std::string& address) {
  return platform::AddressGroup(address);
}

bool TLogonThrottle::LockedOut(const std::string& logonName, const std::string& address) {
  platform::MutexLock guard(lock_);
  const auto now = clock_();
  DropStale(now);
  return IsLockedOut(core::UpperAscii(logonName), AddressGroup(address), now);
}

void TLogonThrottle::RecordFailure(const std::string& logonName, const std::string& address) {
  platform::MutexLock guard(lock_);
  const auto now = clock_();
  DropStale(now);
  CountFailure(core::UpperAscii(logonName), AddressGroup(address), now);
}

void TLogonThrottle::RecordSuccess(const std::string& logonName, const std::string& address) {
  platform::MutexLock guard(lock_);
  const auto now = clock_();
  DropStale(now);
  Forgive(core::UpperAscii(logonName), AddressGroup(address), now);
}

TLogonThrottle::Outcome TLogonThrottle::Check(const std::string& logonName,
                                              const std::string& address,
                                              const std::function<bool()>& passwordMatches) {
  platform::MutexLock guard(lock_);
  const auto now = clock_();
  DropStale(now);
  const std::string name = core::UpperAscii(logonName);
  const std::string group = AddressGroup(address);
  if (IsLockedOut(name, group, now)) {
    CountFailure(name, group, now);
    return Outcome::LockedOut;
  }
  ++checked_;
  if (!passwordMatches()) {
    CountFailure(name, group, now);
    return Outcome::Refused;
  }
  Forgive(name, group, now);
  return Outcome::Accepted;
}

bool TLogonThrottle::IsLockedOut(const std::string& name, const std::string& group,
                                 TimePoint now) {
  if (!group.empty() && Locked(byAddress_, group, now)) return true;
  if (Locked(byNameFromAddress_, NameFromAddress(name, group), now)) return true;
  if (!Locked(byName_, name, now)) return false;
  // A locked name is still checked only from an address it logged on from
  // that has not failed it in the name's current run.
  const auto* known = known_.Find(NameFromAddress(name, group));
  return known == nullptr ||
         (known->value.failed && known->value.failedAt >= byName_.Find(name)->value.since);
}

void TLogonThrottle::CountFailure(const std::string& name, const std::string& group,
                                  TimePoint now) {
  const std::string nameFromAddress = NameFromAddress(name, group);
  Count(byName_, name, settings_.maxFailuresPerUserTotal, now);
  // The failures from this address count only from the name's current run
  // on, so that a logon from here takes off the name's count no more than
  // it holds of them; a lock at this address holds until its lock-out
  // passes all the same.
  const TimePoint runSince = byName_.Find(name)->value.since;
  if (const auto* own = byNameFromAddress_.Find(nameFromAddress);
      own != nullptr && !own->locking && own->value.last < runSince)
    byNameFromAddress_.Erase(nameFromAddress);
  Count(byNameFromAddress_, nameFromAddress, settings_.maxFailuresPerUser, now);
  if (!group.empty()) Count(byAddress_, group, settings_.maxFailuresPerAddress, now);
  if (auto* known = known_.Find(nameFromAddress)) {
    known->value.failed = true;
    known->value.failedAt = now;
  }
}

void TLogonThrottle::Forgive(const std::string& name, const std::string& group, TimePoint now) {
  const std::string nameFromAddress = NameFromAddress(name, group);
  bool made = false;
  const auto known = known_.Touch(nameFromAddress, made);
  known->value = Known{now, false, {}};
  // Bounded per name, so that one account's logons from many addresses
  // never push out the addresses other names' owners logged on from.
  if (made)
    known_.BoundPrefixed(NameFromAddress(name, std::string()), kKnownPerName, known,
                         [](const auto& a, const auto& b) { return a.value.last < b.value.last; });
  const auto* own = byNameFromAddress_.Find(nameFromAddress);
  if (own == nullptr) return;
  // Failures from before the name's current run are no longer in its count:
  // taking them off would forgive a guesser's newer ones.
  if (auto* counted = byName_.Find(name); counted != nullptr && own->value.last >= counted->value.since) {
    counted->value.count -= own->value.count;
    if (counted->value.count <= 0) {
      byName_.Erase(name);
    } else if (counted->value.count < settings_.maxFailuresPerUserTotal) {
      // Moved to the back of the open list as its latest entry, so its
      // time moves with it: the list stays in the order of `last`. The
      // remaining failures still age from the run's start.
      counted->value.last = now;
      bool touched = false;
      byName_.SetLocking(byName_.Touch(name, touched), false);
    }
  }
  byNameFromAddress_.Erase(nameFromAddress);
}

bool TLogonThrottle::NameLocked(const std::string& logonName) {
  platform::MutexLock guard(lock_);
  const auto now = clock_();
  const std::string name = core::UpperAscii(logonName);
  if (Locked(byName_, name, now)) return true;
  bool locked = false;
  byNameFromAddress_.ForEachPrefixed(NameFromAddress(name, std::string()), [&](const auto& entry) {
    locked = locked || (entry.locking && now - entry.value.last <
                                              std::chrono::seconds(settings_.lockoutSeconds));
  });
  return locked;
}

void TLogonThrottle::Unlock(const std::string& logonName) {
  platform::MutexLock guard(lock_);
  const std::string name = core::UpperAscii(logonName);
  byName_.Erase(name);
  byNameFromAddress_.ErasePrefixed(NameFromAddress(name, std::string()));
}

size_t TLogonThrottle::Tracked() {
  platform::MutexLock guard(lock_);
  return std::max({byName_.Size(), byAddress_.Size(), byNameFromAddress_.Size(), known_.Size()});
}

int64_t TLogonThrottle::Checked() {
  platform::MutexLock guard(lock_);
  return checked_;
}

bool TLogonThrottle::Locked(Table& table, const std::string& key, TimePoint now) {
  const auto* entry = table.Find(key);
  if (entry == nullptr || !entry->locking) return false;
  if (now - entry->value.last < std::chrono::seconds(settings_.lockoutSeconds)) return true;
  // The lock-out has passed: the next failure counts from one again.
  table.Erase(key);
  return false;
}

void TLogonThrottle::Count(Table& table, const std::string& key, int32_t limit, TimePoint now) {
  // A lock-out that has passed is forgotten before the failure counts.
  Locked(table, key, now);
  bool made = false;
  const auto entry = table.Touch(key, made);
  Failures& f = entry->value;
  // The window runs from the run's first failure: once it is older than
  // the window, the run's failures no longer count. A locked entry keeps
  // its count until its lock-out passes, however long ago its window began.
  if (!entry->locking && f.count > 0 &&
      now - f.since >= std::chrono::seconds(settings_.failureWindowSeconds))
    f.count = 0;
  if (f.count == 0) f.since = now;
  ++f.count;
  f.last = now;
  if (limit > 0 && f.count >= limit) table.SetLocking(entry, true);
  if (made) table.Bound(kMaxTracked, entry);
}

void TLogonThrottle::DropStale(TimePoint now) {
  const auto lockout = std::chrono::seconds(settings_.lockoutSeconds);
  const auto keep = std::chrono::seconds(
      std::max(settings_.failureWindowSeconds, settings_.lockoutSeconds));
  const auto stale = [&](const Table::Entry& entry) {
    return now - entry.value.last >= (entry.locking ? lockout : keep);
  };
  for (Table* table : {&byName_, &byAddress_, &byNameFromAddress_})
    table->DropStale(stale, kDropsPerCall);
}

}  // namespace kov::appserver
