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

bool TLogonThrottle::LockedOut(const std::string& logonName, const std::string& address) {
  platform::MutexLock guard(lock_);
  const auto now = clock_();
  const bool nameLocked =
      Locked(byName_, core::UpperAscii(logonName), settings_.maxFailuresPerUser, now);
  const bool addressLocked =
      !address.empty() && Locked(byAddress_, address, settings_.maxFailuresPerAddress, now);
  return nameLocked || addressLocked;
}

void TLogonThrottle::RecordFailure(const std::string& logonName, const std::string& address) {
  platform::MutexLock guard(lock_);
  const auto now = clock_();
  Count(byName_, core::UpperAscii(logonName), now);
  if (!address.empty()) Count(byAddress_, address, now);
}

void TLogonThrottle::RecordSuccess(const std::string& logonName) {
  platform::MutexLock guard(lock_);
  byName_.erase(core::UpperAscii(logonName));
}

size_t TLogonThrottle::Tracked() {
  platform::MutexLock guard(lock_);
  return byName_.size() + byAddress_.size();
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
