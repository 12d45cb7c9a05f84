/*
 * Lends database sessions and takes them back, with a semaphore counting the free places and a
 * locked stack holding the idle sessions. GetDB takes a place first, then reuses the idle session
 * on top or opens a new one; the place stays taken until ReleaseDB. ReleaseDB ends an open
 * transaction, stacks the session and only then frees the place. TPooledSession ties the two calls
 * to a scope.
 */
#include "database/session_pool.h"

#include <chrono>
#include <utility>

#include "core/log/core_log.h"
#include "database/security/user_identity.h"
#include "database/session.h"
#include "database/session_types.h"
#include "database/thread_state.h"

namespace kov::database {

namespace {

// Runs in the constructor's initializer list, so a bad size raises before the semaphore is built
// with it; a count above the semaphore's maximum or below 0 is undefined behaviour.
int32_t CheckedPoolSize(int32_t size) {
  if (size < 1 || size > kMaxSessionPoolSize)
    throw EDatabaseSessionError("A session pool holds 1 to " +
                                std::to_string(kMaxSessionPoolSize) + " sessions, not " +
                                std::to_string(size));
  return size;
}

int32_t CheckedTimeOut(int32_t timeOut) {
  if (timeOut < 0)
    throw EDatabaseSessionError("A session pool's time-out cannot be negative: " +
                                std::to_string(timeOut));
  return timeOut;
}

// Whether an idle session still answers; the check runs its query on the
// session, which must be current on the thread for that.
bool StillConnected(TQ3Database& session) {
  const CurrentSessionScope current = MakeCurrent(session);
  return ConnectedDB(&session);
}

}  // namespace

TSemaphorePoolDBProvider::TSemaphorePoolDBProvider(const std::string& DBDriver,
                                                   const std::string& DBName,
                                                   const std::string& UserName,
                                                   const std::string& Password,
                                                   int32_t MaxPoolSize, int32_t TimeOut)
    : fDBDriver(DBDriver),
      fDBName(DBName),
      fUserName(UserName),
      fPassword(Password),
      fMaxPoolSize(CheckedPoolSize(MaxPoolSize)),
      fTimeOut(CheckedTimeOut(TimeOut)),
      fSemaphore(fMaxPoolSize) {}

TSemaphorePoolDBProvider::~TSemaphorePoolDBProvider() {
  std::lock_guard guard(fLock);
  while (!fDBSTack.empty()) fDBSTack.pop_back();
}

int32_t TSemaphorePoolDBProvider::IdleCount() {
  std::lock_guard guard(fLock);
  return static_cast<int32_t>(fDBSTack.size());
}

std::unique_ptr<TQ3Database> TSemaphorePoolDBProvider::PopIdle() {
  std::lock_guard guard(fLock);
  if (fDBSTack.empty()) return nullptr;
  std::unique_ptr<TQ3Database> top = std::move(fDBSTack.back());
  fDBSTack.pop_back();
  return top;
}

TQ3Database* TSemaphorePoolDBProvider::GetDB(void*&) {
  // A time-out of 0 tries without waiting. On failure no place was taken, so this throw stands
  // outside the try block.
  if (!fSemaphore.try_acquire_for(std::chrono::milliseconds(fTimeOut)))
    throw ESessionPoolTimeout("No database session of the pool became free within " +
                              std::to_string(fTimeOut) + " ms (all " +
                              std::to_string(fMaxPoolSize) + " are in use)");
  try {
    if (std::unique_ptr<TQ3Database> idle = PopIdle()) {
      // One idle session is tried per call: if it is dead a new one is opened, and those below it
      // stay stacked until their turn.
      if (StillConnected(*idle)) return idle.release();
      core::Log("freeing disconnected DB <TSemaphorePoolDBProvider>");
      ++discarded_;
      idle.reset();
    }
    std::unique_ptr<TQ3Database> made = InternalCreateDb();
    ++created_;
    return made.release();
  } catch (...) {
    // Without this, each failed open would shrink the pool by one place for good.
    fSemaphore.release();
    throw;
  }
}

namespace {

// Rolls back a transaction the borrower left open, so that the next
// borrower neither sees nor commits its changes; answers false when that
// fails and the session cannot be lent again.
bool LeftClean(TQ3Database& session) {
  try {
    const CurrentSessionScope current = MakeCurrent(session);
    if (!session.GetInTransaction()) return true;
    core::Log("rolling back the open transaction of a returned DB <TSemaphorePoolDBProvider>");
    session.Rollback();
    // A Rollback that returns without raising is not enough: the session must also report no open
    // transaction.
    return !session.GetInTransaction();
  } catch (const std::exception& e) {
    core::Log(std::string("freeing a returned DB whose transaction could not be rolled back "
                          "<TSemaphorePoolDBProvider>: ") + e.what());
    return false;
  }
}

}  // namespace

void TSemaphorePoolDBProvider::ReleaseDB(TQ3Database* DB, void*&) {
  if (DB == nullptr) return;
  std::unique_ptr<TQ3Database> session(DB);
  if (!LeftClean(*session)) {
    ++discarded_;
    session.reset();
    fSemaphore.release();
    return;
  }
  try {
    std::lock_guard guard(fLock);
    // Pushed before the place is freed, so a waiting borrower finds this session instead of
    // opening another, which could take the pool past its size.
    fDBSTack.push_back(std::move(session));
  } catch (...) {
    fSemaphore.release();
    throw;
  }
  fSemaphore.release();
}

// The callbacks and log-on data are set before Open. If Open raises, the unique_ptr frees the
// session and GetDB gives the place back.
std::unique_ptr<TQ3Database> TSemaphorePoolDBProvider::InternalCreateDb() {
  std::unique_ptr<TQ3Database> session = GenericCreateDatabase(fDBDriver);
  session->fOnGetStructure = [] { return GetBlankStructure(); };
  session->fOnGetUserID = [] { return GetServerUserID(); };
  session->SetDatabaseName(fDBName);
  session->SetUserName(fUserName);
  session->SetPassword(fPassword);
  session->SetLoginPrompt(false);
  session->Open();
  return session;
}

// pool_ is declared before session_, so it is already set when GetDB is called on it. If GetDB
// raises, the destructor does not run and nothing is returned.
TPooledSession::TPooledSession(std::shared_ptr<TPTDBProvider> pool)
    : pool_(std::move(pool)), session_(pool_->GetDB(data_)) {}

TPooledSession::~TPooledSession() {
  try {
    pool_->ReleaseDB(session_, data_);
  } catch (...) {
    // Pushing onto the stack failed: the session is freed and its place
    // given back by ReleaseDB; nothing else can be done here.
  }
}

}  // namespace kov::database
