// The session pool over the in-memory test driver: its bound and time-out,
// last-in first-out reuse, replacement of a session that stopped answering
// and the place a failed open gives back.

#include "database/session_pool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "database/security/user_identity.h"
#include "memory_driver.h"
#include "support/error_of.h"

namespace kov::database {
namespace {

using testing::MemoryDriver;

// Builds a pool over the named driver, whose sessions are opened when they are borrowed and not
// when the pool is made. A TPooledSession borrows in its constructor and gives the session back in
// its destructor, so the scopes in these tests decide when a place is taken or freed. GetDB and
// ReleaseDB do the same by hand. The created, idle and discarded counts show whether a session was
// reused, replaced or dropped.
std::shared_ptr<TSemaphorePoolDBProvider> NewPool(int32_t size, int32_t timeOut,
                                                  const std::string& driver = "memtest") {
  testing::RegisterMemoryDriver();
  return std::make_shared<TSemaphorePoolDBProvider>(driver, "memory", "svc", "secret", size,
                                                    timeOut);
}

TEST(SessionPool, AThirdBorrowerOfAPoolOfTwoTimesOutWithAClearError) {
  auto pool = NewPool(2, 20);
  TPooledSession first(pool);
  TPooledSession second(pool);
  EXPECT_NE(first.get(), second.get());
  // The borrow fails inside the constructor, so no third lease comes into being and nothing has to
  // be returned for it.
  const std::string error = test_support::ErrorOf<ESessionPoolTimeout>([&] { TPooledSession third(pool); });
  EXPECT_EQ(error,
            "No database session of the pool became free within 20 ms (all 2 are in use)");
  // The borrower that timed out caused no further session to be opened.
  EXPECT_EQ(pool->CreatedCount(), 2);
}

TEST(SessionPool, AWaitingBorrowerReceivesTheSessionReturned) {
  // The long time-out keeps a slowly starting thread from failing the test. Whether the third
  // borrower is already waiting or arrives after the return, it gets the same session.
  auto pool = NewPool(2, 60000);
  auto first = std::make_unique<TPooledSession>(pool);
  TPooledSession second(pool);
  TQ3Database* returned = first->get();
  TQ3Database* received = nullptr;
  std::thread third([&] {
    TPooledSession lease(pool);
    received = lease.get();
  });
  first.reset();
  // The thread writes received, so it may be read only after the join. As second is still held,
  // the returned session is the only one the pool can lend.
  third.join();
  EXPECT_EQ(received, returned);
  EXPECT_EQ(pool->CreatedCount(), 2);
}

TEST(SessionPool, ReturnedSessionsAreLentLastInFirstOut) {
  // Time-out 0 means a borrow does not wait, so a place that was not given back fails at once.
  auto pool = NewPool(3, 0);
  void* data = nullptr;
  std::vector<TQ3Database*> lent;
  for (int i = 0; i < 3; ++i) lent.push_back(pool->GetDB(data));
  // Returned in the order 0, 1, 2, session 2 comes back last and is lent first. The loop below
  // therefore counts down from 2 to 0.
  for (TQ3Database* session : lent) pool->ReleaseDB(session, data);
  EXPECT_EQ(pool->IdleCount(), 3);
  for (int i = 2; i >= 0; --i) {
    SCOPED_TRACE(i);
    TQ3Database* again = pool->GetDB(data);
    EXPECT_EQ(again, lent[static_cast<size_t>(i)]);
  }
  // Sessions taken with GetDB have no lease to return them, so each needs its own ReleaseDB.
  for (TQ3Database* session : lent) pool->ReleaseDB(session, data);
  EXPECT_EQ(pool->CreatedCount(), 3);
}

TEST(SessionPool, SessionsAreOpenedForTheServerUserWithAnEmptySchema) {
  auto pool = NewPool(1, 0);
  TPooledSession lease(pool);
  // The ID is the server user's and not the 41 that the driver's look-up gives in an ordinary
  // open.
  EXPECT_EQ(lease->GetUserID(), GetServerUserID());
  ASSERT_NE(lease->DatabaseStructure(), nullptr);
  EXPECT_EQ(lease->DatabaseStructure()->Count(), 0);
  EXPECT_EQ(lease->GetUserName(), "svc");
}

TEST(SessionPool, AnIdleSessionThatNoLongerAnswersIsReplaced) {
  auto pool = NewPool(1, 0);
  TQ3Database* dead = nullptr;
  {
    TPooledSession lease(pool);
    dead = lease.get();
    auto* driver = dynamic_cast<MemoryDriver*>(lease.get());
    ASSERT_NE(driver, nullptr);
    // The session is made to fail its connection test while still on loan, so it goes back to the
    // pool already dead.
    driver->hasTest = true;
    driver->testAnswer = false;
  }
  TPooledSession lease(pool);
  // The counters prove the replacement, because a new session could be allocated at the address of
  // the old one. Two were created, one was dropped, and the second is on loan, which leaves none
  // idle.
  EXPECT_EQ(pool->DiscardedCount(), 1);
  EXPECT_EQ(pool->CreatedCount(), 2);
  EXPECT_EQ(pool->IdleCount(), 0);
  (void)dead;
}

TEST(SessionPool, AFailedOpenGivesItsPlaceBack) {
  auto pool = NewPool(1, 0, "NoSuchPoolDriver");
  // With one place and no waiting, a place kept by the first failed open would make the second
  // attempt report a time-out in place of the driver error.
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    // Each attempt gets past the semaphore: the failed one gave its place back.
    EXPECT_EQ(test_support::ErrorOf<EDatabaseSessionError>([&] { TPooledSession lease(pool); }),
              "Database  Driver  - <NoSuchPoolDriver> not registered");
  }
  EXPECT_EQ(pool->CreatedCount(), 0);
}

TEST(SessionPool, ATransactionLeftOpenIsRolledBackBeforeTheSessionIsLentAgain) {
  auto pool = NewPool(1, 0);
  TQ3Database* first = nullptr;
  {
    TPooledSession lease(pool);
    first = lease.get();
    auto& driver = dynamic_cast<MemoryDriver&>(*lease);
    // The table is created before the transaction starts, so the rollback removes the row but
    // leaves the table there to be counted.
    driver.store.Exec("CREATE TABLE T (X INTEGER)");
    lease->StartTransaction(true);
    driver.store.Exec("INSERT INTO T VALUES (1)");
  }
  TPooledSession next(pool);
  // The store belongs to the driver object. In a different session the table T would not exist, so
  // the count below makes sense only for the same one.
  ASSERT_EQ(next.get(), first);
  EXPECT_FALSE(next->GetInTransaction());
  EXPECT_EQ(dynamic_cast<MemoryDriver&>(*next).store.Column("SELECT count(*) FROM T"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(pool->DiscardedCount(), 0);
}

TEST(SessionPool, ASessionWhoseRollbackFailsIsFreedInsteadOfLentAgain) {
  auto pool = NewPool(1, 0);
  {
    TPooledSession lease(pool);
    auto& driver = dynamic_cast<MemoryDriver&>(*lease);
    lease->StartTransaction(true);
    // The store's transaction ends behind the session's back: its rollback
    // then fails.
    driver.store.Exec("COMMIT");
  }
  // The count has risen as soon as the lease ends, before anyone borrows again: the rollback is
  // tried on return, and its failure does not leave the lease's destructor.
  EXPECT_EQ(pool->DiscardedCount(), 1);
  EXPECT_EQ(pool->IdleCount(), 0);
  // The dropped session gave its place back, otherwise this borrow from a pool of one would time
  // out at once.
  TPooledSession next(pool);
  EXPECT_FALSE(next->GetInTransaction());
  EXPECT_EQ(pool->CreatedCount(), 2);
}

TEST(SessionPool, RefusesASizeOrTimeOutOutsideItsBounds) {
  // One value is wrong per case: a size below 1, a size above the maximum, a negative time-out.
  // The constructor itself throws, before any borrow.
  for (const auto& [size, timeOut] : std::vector<std::pair<int32_t, int32_t>>{
           {0, 10}, {kMaxSessionPoolSize + 1, 10}, {2, -1}}) {
    SCOPED_TRACE(size);
    EXPECT_THROW(NewPool(size, timeOut), EDatabaseSessionError);
  }
}

}  // namespace
}  // namespace kov::database
