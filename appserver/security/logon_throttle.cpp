#include "appserver/security/logon_throttle.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "core/ini/ini_file.h"
#include "core/text/ascii_case.h"

namespace kov::appserver {

LogonThrottleSettings LogonThrottleSettings::FromIni(core::TCustomIniFile& ini) {
  LogonThrottleSettings s;
  s.maxFailuresPerUser = std::max(0, ini.ReadInteger("Logon", "MaxFailuresPerUser", s.maxFailuresPerUser));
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

// The name part of a byNameFromAddress_ key.
std::string NameOf(const std::string& nameFromAddress) {
  return nameFromAddress.substr(0, nameFromAddress.find('\0'));
}

}  // namespace

std::string TLogonThrottle::AddressGroup(const std::string& address) {
  in6_addr v6{};
  if (address.find(':') == std::string::npos || inet_pton(AF_INET6, address.c_str(), &v6) != 1)
    return address;
  char text[INET6_ADDRSTRLEN] = {};
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    inet_ntop(AF_INET, &v6.s6_addr[12], text, sizeof text);
    return text;
  }
  std::fill(std::begin(v6.s6_addr) + 8, std::end(v6.s6_addr), uint8_t{0});
  inet_ntop(AF_INET6, &v6, text, sizeof text);
  return std::string(text) + "/64";
}

bool TLogonThrottle::LockedOut(const std::string& logonName, const std::string& address) {
  platform::MutexLock guard(lock_);
  return IsLockedOut(core::UpperAscii(logonName), AddressGroup(address), clock_());
}

void TLogonThrottle::RecordFailure(const std::string& logonName, const std::string& address) {
  platform::MutexLock guard(lock_);
  CountFailure(core::UpperAscii(logonName), AddressGroup(address), clock_());
}

void TLogonThrottle::RecordSuccess(const std::string& logonName, const std::string& address) {
  platform::MutexLock guard(lock_);
  Forgive(core::UpperAscii(logonName), AddressGroup(address));
}

TLogonThrottle::Outcome TLogonThrottle::Check(const std::string& logonName,
                                              const std::string& address,
                                              const std::function<bool()>& passwordMatches) {
  platform::MutexLock guard(lock_);
  const auto now = clock_();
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
  Forgive(name, group);
  return Outcome::Accepted;
}

bool TLogonThrottle::IsLockedOut(const std::string& name, const std::string& group,
                                 TimePoint now) {
  const bool nameLocked = Locked(byName_, name, settings_.maxFailuresPerUser, now) &&
                          Failed(NameFromAddress(name, group), now);
  const bool addressLocked =
      !group.empty() && Locked(byAddress_, group, settings_.maxFailuresPerAddress, now);
  return nameLocked || addressLocked;
}

void TLogonThrottle::CountFailure(const std::string& name, const std::string& group,
                                  TimePoint now) {
  Count(byName_, name, now);
  Count(byNameFromAddress_, NameFromAddress(name, group), now);
  if (!group.empty()) Count(byAddress_, group, now);
}

bool TLogonThrottle::Failed(const std::string& nameFromAddress, TimePoint now) {
  const auto it = byNameFromAddress_.find(nameFromAddress);
  const auto kept =
      std::chrono::seconds(std::max(settings_.failureWindowSeconds, settings_.lockoutSeconds));
  return it != byNameFromAddress_.end() && now - it->second.last < kept;
}

void TLogonThrottle::Forgive(const std::string& name, const std::string& group) {
  const auto own = byNameFromAddress_.find(NameFromAddress(name, group));
  if (own == byNameFromAddress_.end()) return;
  const auto counted = byName_.find(name);
  // Failures from before the name's current run are no longer in its count:
  // taking them off would forgive a guesser's newer ones.
  if (counted != byName_.end() && own->second.last >= counted->second.since) {
    counted->second.count -= own->second.count;
    if (counted->second.count <= 0) byName_.erase(counted);
  }
  byNameFromAddress_.erase(own);
}

bool TLogonThrottle::NameLocked(const std::string& logonName) {
  platform::MutexLock guard(lock_);
  return Locked(byName_, core::UpperAscii(logonName), settings_.maxFailuresPerUser, clock_());
}

void TLogonThrottle::Unlock(const std::string& logonName) {
  platform::MutexLock guard(lock_);
  const std::string name = core::UpperAscii(logonName);
  byName_.erase(name);
  // The keys of one name from its addresses sort together after its prefix.
  const std::string prefix = NameFromAddress(name, std::string());
  for (auto it = byNameFromAddress_.lower_bound(prefix);
       it != byNameFromAddress_.end() && it->first.compare(0, prefix.size(), prefix) == 0;)
    it = byNameFromAddress_.erase(it);
}

size_t TLogonThrottle::Tracked() {
  platform::MutexLock guard(lock_);
  return std::max({byName_.size(), byAddress_.size(), byNameFromAddress_.size()});
}

int64_t TLogonThrottle::Checked() {
  platform::MutexLock guard(lock_);
  return checked_;
}

bool TLogonThrottle::Locking(const Failures& failures, int32_t limit, TimePoint now) const {
  return limit > 0 && failures.count >= limit &&
         now - failures.last < std::chrono::seconds(settings_.lockoutSeconds);
}

bool TLogonThrottle::Locked(Table& table, const std::string& key, int32_t limit, TimePoint now) {
  if (limit <= 0) return false;
  const auto it = table.find(key);
  if (it == table.end() || it->second.count < limit) return false;
  if (Locking(it->second, limit, now)) return true;
  // The lock-out has passed: the next failure counts from one again.
  table.erase(it);
  return false;
}

void TLogonThrottle::Count(Table& table, const std::string& key, TimePoint now) {
  Failures& f = table[key];
  if (f.count > 0 && now - f.last >= std::chrono::seconds(settings_.failureWindowSeconds))
    f.count = 0;
  if (f.count == 0) f.since = now;
  ++f.count;
  f.last = now;
  if (table.size() > kMaxTracked) Prune(table, now);
}

bool TLogonThrottle::Keeps(const Table& table, const Table::value_type& entry,
                           TimePoint now) const {
  if (&table == &byName_) return Locking(entry.second, settings_.maxFailuresPerUser, now);
  if (&table == &byAddress_) return Locking(entry.second, settings_.maxFailuresPerAddress, now);
  // An address that failed a locked name is what refuses it that name.
  const auto name = byName_.find(NameOf(entry.first));
  return name != byName_.end() && Locking(name->second, settings_.maxFailuresPerUser, now);
}

void TLogonThrottle::Prune(Table& table, TimePoint now) {
  const auto keep = std::chrono::seconds(
      std::max(settings_.failureWindowSeconds, settings_.lockoutSeconds));
  std::erase_if(table, [&](const auto& entry) { return now - entry.second.last >= keep; });
  if (table.size() <= kMaxTracked) return;
  // The stalest of the entries that lock nothing out go, down to a tenth
  // below the bound, so that a flood of new names does not prune at every
  // failure.
  std::vector<Table::iterator> forgettable;
  for (auto it = table.begin(); it != table.end(); ++it)
    if (!Keeps(table, *it, now)) forgettable.push_back(it);
  const size_t target = kMaxTracked - kMaxTracked / 10;
  const size_t drop = std::min(forgettable.size(), table.size() - target);
  if (drop < forgettable.size())
    std::nth_element(forgettable.begin(), forgettable.begin() + static_cast<std::ptrdiff_t>(drop),
                     forgettable.end(),
                     [](const auto& a, const auto& b) { return a->second.last < b->second.last; });
  for (size_t i = 0; i < drop; ++i) table.erase(forgettable[i]);
}

}  // namespace kov::appserver
