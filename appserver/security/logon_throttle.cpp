#include "appserver/security/logon_throttle.h"

#include <algorithm>
#include <utility>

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

std::string NameFromAddress(const std::string& name, const std::string& address) {
  return name + '\0' + address;
}

}  // namespace

bool TLogonThrottle::LockedOut(const std::string& logonName, const std::string& address) {
  platform::MutexLock guard(lock_);
  const auto now = clock_();
  const std::string name = core::UpperAscii(logonName);
  const bool nameLocked = Locked(byName_, name, settings_.maxFailuresPerUser, now) &&
                          Failed(NameFromAddress(name, address), now);
  const bool addressLocked =
      !address.empty() && Locked(byAddress_, address, settings_.maxFailuresPerAddress, now);
  return nameLocked || addressLocked;
}

void TLogonThrottle::RecordFailure(const std::string& logonName, const std::string& address) {
  platform::MutexLock guard(lock_);
  const auto now = clock_();
  const std::string name = core::UpperAscii(logonName);
  Count(byName_, name, now);
  Count(byNameFromAddress_, NameFromAddress(name, address), now);
  if (!address.empty()) Count(byAddress_, address, now);
}

bool TLogonThrottle::Failed(const std::string& nameFromAddress,
                            std::chrono::steady_clock::time_point now) {
  const auto it = byNameFromAddress_.find(nameFromAddress);
  const auto kept =
      std::chrono::seconds(std::max(settings_.failureWindowSeconds, settings_.lockoutSeconds));
  return it != byNameFromAddress_.end() && now - it->second.last < kept;
}

void TLogonThrottle::RecordSuccess(const std::string& logonName, const std::string& address) {
  platform::MutexLock guard(lock_);
  const std::string name = core::UpperAscii(logonName);
  const auto own = byNameFromAddress_.find(NameFromAddress(name, address));
  if (own == byNameFromAddress_.end()) return;
  const auto counted = byName_.find(name);
  if (counted != byName_.end()) {
    counted->second.count -= own->second.count;
    if (counted->second.count <= 0) byName_.erase(counted);
  }
  byNameFromAddress_.erase(own);
}

size_t TLogonThrottle::Tracked() {
  platform::MutexLock guard(lock_);
  return std::max({byName_.size(), byAddress_.size(), byNameFromAddress_.size()});
}

bool TLogonThrottle::Locked(Table& table, const std::string& key, int32_t limit,
                            std::chrono::steady_clock::time_point now) {
  if (limit <= 0) return false;
  const auto it = table.find(key);
  if (it == table.end() || it->second.count < limit) return false;
  if (now - it->second.last < std::chrono::seconds(settings_.lockoutSeconds)) return true;
  // The lock-out has passed: the next failure counts from one again.
  table.erase(it);
  return false;
}

void TLogonThrottle::Count(Table& table, const std::string& key,
                           std::chrono::steady_clock::time_point now) {
  Failures& f = table[key];
  if (f.count > 0 && now - f.last >= std::chrono::seconds(settings_.failureWindowSeconds))
    f.count = 0;
  ++f.count;
  f.last = now;
  if (table.size() > kMaxTracked) Prune(table, now);
}

void TLogonThrottle::Prune(Table& table, std::chrono::steady_clock::time_point now) {
  const auto keep = std::chrono::seconds(
      std::max(settings_.failureWindowSeconds, settings_.lockoutSeconds));
  std::erase_if(table, [&](const auto& entry) { return now - entry.second.last >= keep; });
  while (table.size() > kMaxTracked) {
    auto stalest = std::min_element(table.begin(), table.end(), [](const auto& a, const auto& b) {
      return a.second.last < b.second.last;
    });
    table.erase(stalest);
  }
}

}  // namespace kov::appserver
