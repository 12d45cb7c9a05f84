/*
 * Keeps the state of one browser session and removes its cache folder at the end. The session lock
 * covers a request's use of the session, releaseLock_ the count of releases, and nameLock_ the
 * tagged name and the redirect URL. Unlock raises the count, and WaitForRelease sleeps until it
 * passes a value read earlier with Releases.
 */
#include "server/sessions/iw_application.h"

#include <filesystem>

#include "web/frame.h"

namespace kov::server {

TIWApplication::TIWApplication(std::string appID, int32_t sessionTimeOutMinutes,
                               std::string cacheFolder)
    : appID_(std::move(appID)),
      cacheFolder_(std::move(cacheFolder)),
      sessionTimeOut_(sessionTimeOutMinutes),
      lastAccess_(Clock::now().time_since_epoch().count()) {}

TIWApplication::~TIWApplication() {
  // The form first (it may point into the user data), then the user data:
  // both may still write into the cache folder.
  activeForm_.reset();
  retiredForms_.clear();
  data_.reset();
  if (!cacheFolder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(cacheFolder_, ec);
  }
}

void TIWApplication::Unlock() {
  // Unlocked before the count rises, so a woken waiter can find the session free. An inner Unlock
  // of a re-entrant holder counts too, so a waiter must still try the lock.
  lock_.unlock();
  {
    std::lock_guard<std::mutex> guard(releaseLock_);
    ++releases_;
  }
  released_.notify_all();
}

uint64_t TIWApplication::Releases() const {
  std::lock_guard<std::mutex> guard(releaseLock_);
  return releases_;
}

bool TIWApplication::WaitForRelease(uint64_t seen, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> wait(releaseLock_);
  return released_.wait_for(wait, limit, [&] { return releases_ > seen; });
}

TIWApplication::Clock::time_point TIWApplication::LastAccess() const {
  return Clock::time_point(Clock::duration(lastAccess_.load()));
}

// Idle time is cut to whole minutes: with a time-out of 20, 19 minutes 59 seconds counts as 19 and
// the session stays, and at 20 minutes it has timed out.
bool TIWApplication::TimedOut(Clock::time_point now) const {
  // Compared in whole minutes: a time-out converted to the clock's
  // nanoseconds overflows above about 153 million minutes.
  return std::chrono::duration_cast<std::chrono::minutes>(now - LastAccess()) >=
         std::chrono::minutes(SessionTimeOut());
}

void TIWApplication::SetLastAccess(Clock::time_point when) {
  lastAccess_ = when.time_since_epoch().count();
}

void TIWApplication::TerminateAndRedirect(std::string url) {
  {
    // Stored before the session is marked, so a thread that sees Terminated finds the URL already
    // there.
    std::lock_guard<std::mutex> guard(nameLock_);
    terminateRedirect_ = std::move(url);
  }
  Terminate();
}

std::string TIWApplication::TerminateRedirect() const {
  std::lock_guard<std::mutex> guard(nameLock_);
  return terminateRedirect_;
}

void TIWApplication::SetActiveForm(std::unique_ptr<web::Form> form) {
  if (activeForm_) retiredForms_.push_back(std::move(activeForm_));
  activeForm_ = std::move(form);
  // The first form gets number 1; 0 means that none has been set.
  ++activeFormNumber_;
}

void TIWApplication::ReleaseRetiredForms() { retiredForms_.clear(); }

std::string TIWApplication::TaggedSessionName() const {
  std::lock_guard<std::mutex> guard(nameLock_);
  return taggedName_;
}

void TIWApplication::SetTaggedSessionName(std::string name) {
  std::lock_guard<std::mutex> guard(nameLock_);
  taggedName_ = std::move(name);
}

void TIWApplication::EnsureCacheFolder() const {
  if (cacheFolder_.empty()) return;
  // Errors of both calls below are dropped, so a caller learns of a missing folder only when it
  // uses it.
  std::error_code ec;
  std::filesystem::create_directories(cacheFolder_, ec);
  std::filesystem::permissions(cacheFolder_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);
}

}  // namespace kov::server
