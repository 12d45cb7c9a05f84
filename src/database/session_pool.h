#pragma once

// A pool of opened database sessions that threads borrow for a short piece
// of work, so that such work need not log on each time. At most the pool's
// size of sessions is lent at once; a borrower beyond that waits for a
// session to come back, but never longer than the pool's time-out, and then
// gets ESessionPoolTimeout. Idle sessions are kept on a stack: the one
// returned last is lent first. A session is made only when one is lent and
// none is idle, and an idle one that no longer answers is freed and
// replaced.
//
//   auto pool = std::make_shared<TSemaphorePoolDBProvider>("SQLITE", path, user,
//                                                           password, 4, 30000);
//   {
//     TPooledSession lease(pool);       // waits at most 30 s
//     auto current = MakeCurrent(*lease);
//     ...
//   }                                   // back on the stack

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <vector>

#include "database/driver_registry.h"
#include "platform/exception.h"

namespace kov::database {

class TQ3Database;

// No session became free within the pool's time-out.
class ESessionPoolTimeout : public Exception {
 public:
  KOV_ERROR_NAME("ESessionPoolTimeout")
  KOV_ERROR_CATEGORY(kUnavailable)
  using Exception::Exception;
};

// The largest pool: the bound of the counting semaphore.
inline constexpr int32_t kMaxSessionPoolSize = 1024;

// Thread-safe: any number of threads borrow and return at once. The lock is
// held for one stack operation only; the connection check, freeing a dead
// session and opening a new one run outside it.
class TSemaphorePoolDBProvider : public TPTDBProvider {
 public:
  // Sessions of the driver with the database name, user and password;
  // MaxPoolSize from 1 to kMaxSessionPoolSize, TimeOut in milliseconds (0:
  // a borrower does not wait). Raises EDatabaseSessionError for a size or
  // time-out outside those bounds.
  TSemaphorePoolDBProvider(const std::string& DBDriver, const std::string& DBName,
                           const std::string& UserName, const std::string& Password,
                           int32_t MaxPoolSize, int32_t TimeOut);
  // Frees the idle sessions. Borrowed ones are their borrowers'; a
  // TPooledSession keeps its pool alive, so none is out when it goes.
  ~TSemaphorePoolDBProvider() override;
  TSemaphorePoolDBProvider(const TSemaphorePoolDBProvider&) = delete;
  TSemaphorePoolDBProvider& operator=(const TSemaphorePoolDBProvider&) = delete;

  // Lends an opened session, owned by the borrower until ReleaseDB; Data is
  // left unchanged. Raises ESessionPoolTimeout when none becomes free in
  // time; a failure to open a new session passes on after its place in the
  // pool is given back.
  TQ3Database* GetDB(void*& Data) override;
  // Takes the session back (null is ignored) and frees its place. A
  // transaction the borrower left open is rolled back first (and logged);
  // a session whose rollback fails is freed instead of kept.
  void ReleaseDB(TQ3Database* DB, void*& Data) override;

  int32_t MaxPoolSize() const { return fMaxPoolSize; }
  int32_t TimeOut() const { return fTimeOut; }
  // Sessions the pool has opened, and freed because they stopped answering
  // or could not be rolled back when returned.
  int32_t CreatedCount() const { return created_.load(); }
  int32_t DiscardedCount() const { return discarded_.load(); }
  int32_t IdleCount();

 protected:
  // Makes and opens a new session. Here: a session of the driver with an
  // empty schema and the server user's ID, no login prompt.
  virtual std::unique_ptr<TQ3Database> InternalCreateDb();

  const std::string fDBDriver;
  const std::string fDBName;
  const std::string fUserName;
  const std::string fPassword;

 private:
  // Takes an idle session off the stack; null when there is none.
  std::unique_ptr<TQ3Database> PopIdle();

  const int32_t fMaxPoolSize;
  const int32_t fTimeOut;
  std::counting_semaphore<kMaxSessionPoolSize> fSemaphore;
  std::mutex fLock;
  std::vector<std::unique_ptr<TQ3Database>> fDBSTack;  // guarded by fLock; top at the back
  std::atomic<int32_t> created_{0};
  std::atomic<int32_t> discarded_{0};
};

// One borrowed session, returned to its pool when the lease ends (on any
// thread). Holds the pool alive.
// Not thread-safe: one thread at a time uses the session.
class TPooledSession {
 public:
  explicit TPooledSession(std::shared_ptr<TPTDBProvider> pool);
  ~TPooledSession();
  TPooledSession(const TPooledSession&) = delete;
  TPooledSession& operator=(const TPooledSession&) = delete;

  TQ3Database& operator*() const { return *session_; }
  TQ3Database* operator->() const { return session_; }
  TQ3Database* get() const { return session_; }

 private:
  std::shared_ptr<TPTDBProvider> pool_;
  void* data_ = nullptr;
  TQ3Database* session_;
};

}  // namespace kov::database
