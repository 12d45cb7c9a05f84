#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/sessions/iw_application.h"
#include "server/sessions/monitoring_cs.h"
#include "server/sessions/user_session_slots.h"

namespace kov::core {
class TCustomIniFile;
}

// The process's list of browser sessions, keyed by session id, and the lock
// that guards it. The list lock is always taken before a session's own lock.
namespace kov::server {

// Section "GLOBAL" of the layered configuration.
struct TIWSessionsSettings {
  bool MonitorLock = true;            // the list lock is a monitored lock "SessionsLock"
  bool LockDOSPrevention = false;     // a look-up waits for a busy session outside the list lock
  bool FreeSessionwithinLock = false; // Terminate frees the session under the list lock
  // Sessions "/$/start" may have open at once (0: no cap); the next start is
  // answered with 503. Each idle session holds memory (about 3 MB with its
  // server connection) and a cache folder: by default as many as half the
  // machine's memory holds, at most 10,000 (DefaultMaxSessions).
  int32_t MaxSessions = DefaultMaxSessions();
  // Logged-on sessions of one user at once (0: no cap); a log-on beyond
  // them is refused with 429.
  int32_t MaxSessionsPerUser = 20;

  static int32_t DefaultMaxSessions();
};
// Raises EConfigValueError for a value that is not of its key's kind (a
// switch not a number, a negative or non-numeric MaxSessions or
// MaxSessionsPerUser).
TIWSessionsSettings ReadSessionListSettings(core::TCustomIniFile& ini);

using TIWApplicationPtr = std::shared_ptr<TIWApplication>;

// Lets go of the sessions, on up to eight threads at once (the caller's one
// of them); a session still referenced elsewhere is freed by its last
// holder. Leaves the vector empty.
void FreeSessions(std::vector<TIWApplicationPtr>& sessions);

// Thread-safe.
class TIWSessions {
 public:
  static constexpr uint32_t DefaultLaLTimeOut = 360000;  // ms, for a time-out of 0

  explicit TIWSessions(TIWSessionsSettings settings = {});
  ~TIWSessions();
  TIWSessions(const TIWSessions&) = delete;
  TIWSessions& operator=(const TIWSessions&) = delete;

  // The session with that id, locked by the calling thread; null when there
  // is none or it stayed busy for `timeoutMs` (0: DefaultLaLTimeOut). A
  // waiting request is woken when the session is released. With `busy`,
  // tells the two nulls apart: true when the session is there but stayed
  // busy.
  TIWApplicationPtr LookupAndLock(const std::string& id, uint32_t timeoutMs = 0,
                                  bool* busy = nullptr);
  // The session with that id, locked by the calling thread when it is free
  // at once; null when there is none or it is held (then `busy` is true).
  // Never waits.
  TIWApplicationPtr LookupAndTryLock(const std::string& id, bool& busy);
  // Adds a new session, locked for the caller. Raises "An internal error
  // occurred in TIWSessions.AddSession." for an id already listed.
  void AddSessionAndLock(const TIWApplicationPtr& session);
  // Takes the session out of the list (it is not freed here).
  void Remove(const TIWApplicationPtr& session);
  // Takes the session out of the list and lets it go; false when it is not
  // listed or stayed busy for 1,000 ms (then it stays listed).
  bool Terminate(const std::string& id);
  TIWApplicationPtr LookupByTaggedNameAndLock(const std::string& name);
  bool IsValidSession(const TIWApplication* session);
  TIWApplicationPtr LookUp(const std::string& id);
  // A snapshot in list order.
  std::vector<TIWApplicationPtr> Snapshot();
  // Moves every expired or terminated session that is not busy into
  // `expired` and out of the list.
  void RemoveExpiredSessions(std::vector<TIWApplicationPtr>& expired,
                             TIWApplication::Clock::time_point now = TIWApplication::Clock::now());
  // Takes every session out of the list, then frees them outside the list
  // lock, several at once (FreeSessions).
  void Clear();
  size_t Count();
  // The logged-on sessions of each user, up to MaxSessionsPerUser.
  TUserSessionSlots& UserSlots() { return userSlots_; }

  // Counts for tests and the server window: the waits of look-ups that a
  // release ended, and those that ran out their 50 ms.
  uint64_t ReleaseWakeups() const { return releaseWakeups_; }
  uint64_t PollTimeouts() const { return pollTimeouts_; }
  uint64_t WaitsBegun() const { return waitsBegun_; }

 private:
  struct CaseLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  void InternalLock();
  void InternalUnLock();
  TIWApplicationPtr FindLocked(const std::string& id) const;

  class ListGuard;

  const TIWSessionsSettings settings_;
  std::unique_ptr<TMonitoringCS> monitoredLock_;
  std::recursive_mutex plainLock_;
  std::map<std::string, TIWApplicationPtr, CaseLess> sessions_;
  TUserSessionSlots userSlots_;
  std::atomic<uint64_t> releaseWakeups_{0};
  std::atomic<uint64_t> pollTimeouts_{0};
  std::atomic<uint64_t> waitsBegun_{0};
};

}  // namespace kov::server
