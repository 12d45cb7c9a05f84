#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kov::web {
class Form;
}  // namespace kov::web

// One browser session of the web server: its id, its own lock (held by the
// request that uses it), its time-out, its cache folder for temporary files,
// and the portal's data attached to it.
namespace kov::server {

// What the portal attaches to a browser session (its user session); freed
// with the session, on whichever thread frees it.
class TIWSessionData {
 public:
  virtual ~TIWSessionData() = default;
};

// Thread-safe. The session lock is re-entrant for its holder.
class TIWApplication {
 public:
  using Clock = std::chrono::steady_clock;

  // `cacheFolder`: the session's folder for temporary files (empty: none);
  // it is removed with everything in it when the session is freed.
  TIWApplication(std::string appID, int32_t sessionTimeOutMinutes, std::string cacheFolder = {});
  virtual ~TIWApplication();
  TIWApplication(const TIWApplication&) = delete;
  TIWApplication& operator=(const TIWApplication&) = delete;

  const std::string& AppID() const { return appID_; }
  void Lock() { lock_.lock(); }
  bool TryLock() { return lock_.try_lock(); }
  // Leaves the lock and wakes those waiting for the session (WaitForRelease).
  void Unlock();
  // How many times the lock was left so far.
  uint64_t Releases() const;
  // Waits until the lock has been left more than `seen` times, or for
  // `limit`; true when woken by a release.
  bool WaitForRelease(uint64_t seen, std::chrono::milliseconds limit);

  bool Terminated() const { return terminated_; }
  // Marks the session to be ended once its request is done.
  void Terminate() { terminated_ = true; }
  // Terminate, and the request's page sends the browser to `url` (a path
  // of this server) rather than showing that the session has ended.
  void TerminateAndRedirect(std::string url);
  // The URL TerminateAndRedirect gave; empty otherwise.
  std::string TerminateRedirect() const;

  // The form the session's pages render and its post-backs and call-backs
  // reach (null until one is set). Used only under the session's lock.
  web::Form* ActiveForm() const { return activeForm_.get(); }
  // Makes `form` the active form. The one before is kept until
  // ReleaseRetiredForms: a control of it may be the one whose Submit or
  // call-back is making the change, and is still running.
  void SetActiveForm(std::unique_ptr<web::Form> form);
  // Counts the forms SetActiveForm has made active: each has a number of
  // its own, which its pages carry, so that a page of a form since replaced
  // is told from a page of the active one.
  uint64_t ActiveFormNumber() const { return activeFormNumber_; }
  // Frees the forms SetActiveForm replaced; called by the page routes once
  // the request's form work is done.
  void ReleaseRetiredForms();

  Clock::time_point LastAccess() const;
  void SetLastAccess(Clock::time_point when);
  int32_t SessionTimeOut() const { return sessionTimeOut_; }
  void SetSessionTimeOut(int32_t minutes) { sessionTimeOut_ = minutes; }
  // Whether the session has been idle for its whole time-out at `now`.
  bool TimedOut(Clock::time_point now) const;
  std::string TaggedSessionName() const;
  void SetTaggedSessionName(std::string name);

  // The folder of the session's temporary files; created on first use.
  const std::string& CacheFolder() const { return cacheFolder_; }
  void EnsureCacheFolder() const;

  TIWSessionData* Data() const { return data_.get(); }
  void SetData(std::unique_ptr<TIWSessionData> data) { data_ = std::move(data); }

 private:
  const std::string appID_;
  const std::string cacheFolder_;
  std::recursive_mutex lock_;
  mutable std::mutex releaseLock_;
  std::condition_variable released_;
  uint64_t releases_ = 0;
  std::atomic<bool> terminated_{false};
  std::atomic<int32_t> sessionTimeOut_;
  std::atomic<Clock::rep> lastAccess_;
  mutable std::mutex nameLock_;
  std::string taggedName_;
  std::string terminateRedirect_;  // under nameLock_
  std::unique_ptr<TIWSessionData> data_;
  // After data_ in the class, so freed before it: a form may hold pointers
  // into the user session.
  std::unique_ptr<web::Form> activeForm_;
  std::vector<std::unique_ptr<web::Form>> retiredForms_;
  uint64_t activeFormNumber_ = 0;
};

}  // namespace kov::server
