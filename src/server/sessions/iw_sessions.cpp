/*
 * Keeps the server's browser sessions by id and finds, locks, ends and frees them. The list lock
 * protects the map, while a session's own lock is held by the request using it. A lookup named
 * AndLock or AndTryLock returns its session already locked, and the caller must Unlock it.
 * Sessions leave the map under the list lock, and Clear and the default way of Terminate let go of
 * them after it is released, because freeing is slow.
 */
#include "server/sessions/iw_sessions.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>

#include <unistd.h>

#include "core/ini/ini_file.h"
#include "core/text/ascii_case.h"
#include "core/text/text_utils.h"
#include "core/thread/thread_state.h"
#include "platform/exception.h"
#include "server/settings/layered_config.h"

namespace kov::server {

namespace {

char Upper(char c) { return core::UpperAsciiChar(c); }

constexpr auto kPollInterval = std::chrono::milliseconds(50);
constexpr uint32_t kTerminateTimeOut = 1000;

}  // namespace

TIWSessionsSettings ReadSessionListSettings(core::TCustomIniFile& ini) {
  TIWSessionsSettings s;
  s.MonitorLock = ReadConfigBool(ini, "GLOBAL", "MonitorLock", true);
  s.LockDOSPrevention = ReadConfigBool(ini, "GLOBAL", "LockDOSPrevention", false);
  s.FreeSessionwithinLock = ReadConfigBool(ini, "GLOBAL", "FreeSessionwithinLock", false);
  s.MaxSessions = ReadConfigInteger(ini, "GLOBAL", "MaxSessions", s.MaxSessions, 0, INT32_MAX);
  s.MaxSessionsPerUser =
      ReadConfigInteger(ini, "GLOBAL", "MaxSessionsPerUser", s.MaxSessionsPerUser, 0, INT32_MAX);
  return s;
}

int32_t TIWSessionsSettings::DefaultMaxSessions() {
  constexpr int64_t kSessionBytes = 3 << 20;
  constexpr int64_t kMost = 10000, kLeast = 100;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return static_cast<int32_t>(kMost);
  // Half the physical memory at 3 MiB a session: 8 GiB gives 4 GiB / 3 MiB = 1365. The result is
  // then held between 100 and 10000.
  const int64_t fit = static_cast<int64_t>(pages) * pageSize / 2 / kSessionBytes;
  return static_cast<int32_t>(std::clamp(fit, kLeast, kMost));
}

// Two strings count as equal when neither is less: "Ab" and "aB" compare false both ways.
bool TIWSessions::CaseLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Upper(x) < Upper(y); });
}

// Holds the list lock for a scope.
class TIWSessions::ListGuard {
 public:
  explicit ListGuard(TIWSessions& list) : list_(list) { list_.InternalLock(); }
  ~ListGuard() { list_.InternalUnLock(); }
  ListGuard(const ListGuard&) = delete;
  ListGuard& operator=(const ListGuard&) = delete;

 private:
  TIWSessions& list_;
};

TIWSessions::TIWSessions(TIWSessionsSettings settings)
    : settings_(settings), userSlots_(settings.MaxSessionsPerUser) {
  // Chosen once, because InternalLock and InternalUnLock must work on the same lock.
  if (settings_.MonitorLock) monitoredLock_ = std::make_unique<TMonitoringCS>("SessionsLock");
}

TIWSessions::~TIWSessions() { Clear(); }

void TIWSessions::InternalLock() {
  TInfoCleaner info = PushInfoString("Internal Lock");
  if (monitoredLock_)
    monitoredLock_->Acquire();
  else
    plainLock_.lock();
}

void TIWSessions::InternalUnLock() {
  TInfoCleaner info = PushInfoString("Internal Unlock");
  if (monitoredLock_)
    monitoredLock_->Release();
  else
    plainLock_.unlock();
}

// The caller must hold the list lock; the returned pointer keeps the session alive after its
// release.
TIWApplicationPtr TIWSessions::FindLocked(const std::string& id) const {
  if (id.empty()) return nullptr;
  const auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second;
}

TIWApplicationPtr TIWSessions::LookupAndLock(const std::string& id, uint32_t timeoutMs,
                                             bool* busy) {
  TInfoCleaner info = PushInfoString("LookupAndLock");
  if (busy) *busy = false;
  if (id.empty()) return nullptr;
  const uint32_t start = core::GetTickCount();
  // With this setting a call without a time-out waits as long as the holder needs, but outside the
  // list lock, so that other requests can still look up their sessions.
  if (settings_.LockDOSPrevention && timeoutMs == 0) {
    TIWApplicationPtr session;
    {
      ListGuard guard(*this);
      session = FindLocked(id);
    }
    if (session) session->Lock();
    return session;
  }
  if (timeoutMs == 0) timeoutMs = DefaultLaLTimeOut;
  // Whether a look-up found the session held by another request; told only
  // when the wait ends without it (a session locked after waiting is no
  // busy one).
  bool held = false;
  // The time is tested only between waits, so the call can run over by about one interval: with
  // 120 ms and no release it looks at about 0, 50 and 100 and gives up at 150.
  while (core::GetTickCount() - start < timeoutMs) {
    TIWApplicationPtr session;
    uint64_t seen = 0;
    {
      ListGuard guard(*this);
      session = FindLocked(id);
      if (!session) return nullptr;  // it went while this request waited
      // Read before the lock is tried: a release between the failed try and the wait has then
      // already raised the count, and the wait returns at once. Read afterwards, that release
      // could be missed.
      seen = session->Releases();
      if (session->TryLock()) return session;
    }
    held = true;
    // Outside the list lock: wait for the holder's release, at most one
    // poll interval, then look again (the session may have gone meanwhile).
    ++waitsBegun_;
    if (session->WaitForRelease(seen, kPollInterval))
      ++releaseWakeups_;
    else
      ++pollTimeouts_;
  }
  if (busy) *busy = held;
  return nullptr;
}

TIWApplicationPtr TIWSessions::LookupAndTryLock(const std::string& id, bool& busy) {
  TInfoCleaner info = PushInfoString("LookupAndTryLock");
  busy = false;
  if (id.empty()) return nullptr;
  ListGuard guard(*this);
  TIWApplicationPtr session = FindLocked(id);
  if (!session) return nullptr;
  // The session lock is re-entrant, so a thread that already holds it succeeds here too and owes
  // one more Unlock.
  if (session->TryLock()) return session;
  busy = true;
  return nullptr;
}

void TIWSessions::AddSessionAndLock(const TIWApplicationPtr& session) {
  TInfoCleaner info = PushInfoString("AddSessionAndLock");
  ListGuard guard(*this);
  if (session->AppID().empty() || sessions_.count(session->AppID()))
    throw Exception("An internal error occurred in TIWSessions.AddSession.");
  // Both steps run under the list lock, so no other request can find the session in the list
  // before its creator holds it.
  session->Lock();
  sessions_.emplace(session->AppID(), session);
}

void TIWSessions::Remove(const TIWApplicationPtr& session) {
  TInfoCleaner info = PushInfoString("remove");
  if (!session) return;
  ListGuard guard(*this);
  const auto it = sessions_.find(session->AppID());
  // The pointer is compared as well, so a different session listed under the same id stays.
  if (it != sessions_.end() && it->second == session) sessions_.erase(it);
}

bool TIWSessions::Terminate(const std::string& id) {
  TInfoCleaner info = PushInfoString("Terminate");
  TIWApplicationPtr freed;
  bool result = false;
  {
    ListGuard guard(*this);
    if (settings_.FreeSessionwithinLock) {
      TIWApplicationPtr session = FindLocked(id);
      if (session) {
        session->Lock();
        sessions_.erase(session->AppID());
        result = true;
        // Released before the pointer goes, as a mutex must not be destroyed while it is held.
        session->Unlock();
        session.reset();  // freed here, under the list lock
      }
      return result;
    }
    // The list lock is entered a second time here, so it must be re-entrant. A session still busy
    // after kTerminateTimeOut milliseconds stays in the list and the result is false.
    freed = LookupAndLock(id, kTerminateTimeOut);
    if (freed) {
      sessions_.erase(freed->AppID());
      result = true;
      freed->Unlock();
    }
  }
  freed.reset();  // freed outside the list lock
  return result;
}

TIWApplicationPtr TIWSessions::LookupByTaggedNameAndLock(const std::string& name) {
  TInfoCleaner info = PushInfoString("LookupByTaggedNameAndLock");
  ListGuard guard(*this);
  CaseLess less;
  for (auto& [id, session] : sessions_) {
    const std::string tagged = session->TaggedSessionName();
    if (!less(tagged, name) && !less(name, tagged)) {
      session->Lock();
      return session;
    }
  }
  return nullptr;
}

bool TIWSessions::IsValidSession(const TIWApplication* session) {
  TInfoCleaner info = PushInfoString("IsValidSession");
  ListGuard guard(*this);
  // Compares addresses and does not follow the pointer, so it may belong to a session already
  // freed.
  return std::any_of(sessions_.begin(), sessions_.end(),
                     [&](const auto& entry) { return entry.second.get() == session; });
}

TIWApplicationPtr TIWSessions::LookUp(const std::string& id) {
  TInfoCleaner info = PushInfoString("Lookup");
  ListGuard guard(*this);
  return FindLocked(id);
}

std::vector<TIWApplicationPtr> TIWSessions::Snapshot() {
  ListGuard guard(*this);
  std::vector<TIWApplicationPtr> list;
  list.reserve(sessions_.size());
  for (auto& [id, session] : sessions_) list.push_back(session);
  return list;
}

void TIWSessions::RemoveExpiredSessions(std::vector<TIWApplicationPtr>& expired,
                                        TIWApplication::Clock::time_point now) {
  TInfoCleaner info = PushInfoString("RemoveExpiredSessions");
  ListGuard guard(*this);
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    // This copy keeps the session alive past the erase, for the Unlock at the end. A busy session
    // is skipped and left for a later call.
    TIWApplicationPtr session = it->second;
    if (!session->TryLock()) {
      ++it;
      continue;
    }
    const bool expiredNow = session->Terminated() || session->TimedOut(now);
    if (expiredNow) {
      expired.push_back(session);
      it = sessions_.erase(it);
    } else {
      ++it;
    }
    session->Unlock();
  }
}

void TIWSessions::Clear() {
  std::vector<TIWApplicationPtr> taken;
  {
    ListGuard guard(*this);
    taken.reserve(sessions_.size());
    while (!sessions_.empty()) {
      TIWApplicationPtr session = sessions_.begin()->second;
      // A request still inside the session finishes first.
      session->Lock();
      sessions_.erase(sessions_.begin());
      session->Unlock();
      taken.push_back(std::move(session));
    }
  }
  FreeSessions(taken);
}

void FreeSessions(std::vector<TIWApplicationPtr>& sessions) {
  // Freeing a session closes its connection and writes its caches: slow,
  // and independent of the others, so several are freed at once, outside
  // the list lock.
  std::atomic<size_t> next{0};
  auto freeSome = [&] {
    // The atomic counter hands each index to one thread, so no two threads touch the same entry.
    for (size_t i = next++; i < sessions.size(); i = next++) {
      try {
        sessions[i].reset();
      } catch (...) {
        // A session that fails while being freed must not keep the others.
      }
    }
    core::CleanUpThread();
  };
  // With 3 sessions on 16 cores this is 3: two new threads and the caller. hardware_concurrency
  // may give 0, which counts as 1, and an empty list starts no thread.
  const size_t helpers = std::min<size_t>(
      sessions.size(), std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8));
  std::vector<std::thread> threads;
  for (size_t i = 1; i < helpers; ++i) threads.emplace_back(freeSome);
  freeSome();
  // The threads use the locals by reference, so they must end before this function does.
  for (std::thread& thread : threads) thread.join();
  sessions.clear();
}

size_t TIWSessions::Count() {
  ListGuard guard(*this);
  return sessions_.size();
}

}  // namespace kov::server
