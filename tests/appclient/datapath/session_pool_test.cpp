// The portal's pool of server sessions against a real server, in process
// and over TCP: sessions log on as the service user, the pool's bound and
// time-out hold, and returned sessions are lent again last-in first-out.

#include <gtest/gtest.h>

#include <memory>

#include "appclient/driver/client_session_pool.h"
#include "appclient/driver/dist_database.h"
#include "containers/objlib/objlib_memory_stream.h"
#include "database/attachments/attachment_list.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "support/error_of.h"

namespace kov::appserver::datapath_test {
namespace {

using appclient::TClientSemaphorePoolDBProvider;
using database::TPooledSession;

// Runs the pool tests against the fixture's server; each test builds its own pool, so the created
// and discarded counts it checks start from nothing.
class SessionPoolTest : public DataPathTest {
 protected:
  // The size bounds how many sessions can be out at once, and timeOut is in milliseconds. The pool
  // is shared because each TPooledSession is built from the shared pointer.
  std::shared_ptr<TClientSemaphorePoolDBProvider> NewPool(int32_t size, int32_t timeOut) {
    return std::make_shared<TClientSemaphorePoolDBProvider>(server_->Group(), size,
                                                            kAdminPassword, false,
                                                            "Administrator", timeOut);
  }
};

TEST_P(SessionPoolTest, APoolOfTwoLendsTwoLoggedOnSessionsAndTimesOutTheThird) {
  auto pool = NewPool(2, 20);
  TPooledSession first(pool);
  TPooledSession second(pool);
  for (TPooledSession* lease : {&first, &second}) {
    EXPECT_TRUE((*lease)->GetConnected());
    EXPECT_EQ((*lease)->GetUserID(), 2);
  }
  // Taken after both logons, so only the third borrow could still move this thread's count.
  const int64_t before = gMessagesThisThread;
  EXPECT_EQ(test_support::ErrorOf<database::ESessionPoolTimeout>(
                [&] { TPooledSession third(pool); }),
            "No database session of the pool became free within 20 ms (all 2 are in use)");
  // The refused borrower never reached the server.
  EXPECT_EQ(gMessagesThisThread, before);
}

TEST_P(SessionPoolTest, ReturnedSessionsAreReusedLastInFirstOutAfterTheirLinkIsChecked) {
  auto pool = NewPool(2, 0);
  database::TQ3Database* older = nullptr;
  database::TQ3Database* newer = nullptr;
  {
    TPooledSession a(pool);
    TPooledSession b(pool);
    older = a.get();
    newer = b.get();
  }  // b goes back first, then a: a is on top
  {
    // Held while the next one is borrowed, so the second borrow has to reach down to the other
    // session.
    TPooledSession again(pool);
    EXPECT_EQ(again.get(), older);
    // The session still works after being lent again.
    auto current = database::MakeCurrent(*again);
    EXPECT_TRUE(again->TableExists("RES"));
    TPooledSession next(pool);
    EXPECT_EQ(next.get(), newer);
  }
  // Four borrows were served by two sessions, and neither was dropped and replaced on the way.
  EXPECT_EQ(pool->CreatedCount(), 2);
  EXPECT_EQ(pool->DiscardedCount(), 0);
}

TEST_P(SessionPoolTest, TheNextBorrowerNeitherSeesNorCommitsTheChangesALeaseLeftUncommitted) {
  // With room for one session only, the next borrower must get the very session left in its
  // transaction.
  auto pool = NewPool(1, 0);
  database::TQ3Database* lent = nullptr;
  {
    TPooledSession lease(pool);
    lent = lease.get();
    // Declared after the lease, so it ends before the lease gives the session back.
    auto current = database::MakeCurrent(*lease);
    lease->StartTransaction(true);
    std::unique_ptr<database::TAttachmentList> list = lease->GetAttachmentList("RES", 1);
    containers::TMemoryStream stream;
    stream.WriteBuffer("left open", 9);
    list->AddReplaceAttachment("uncommitted.txt", &stream);
    list->SaveChanges();
  }  // returned inside its transaction
  TPooledSession next(pool);
  // Were this another session, the checks below would say nothing about what the lease left
  // behind.
  ASSERT_EQ(next.get(), lent);
  auto current = database::MakeCurrent(*next);
  EXPECT_FALSE(next->GetInTransaction());
  // An empty transaction is committed on purpose: a change still pending on the session would be
  // written out with it.
  next->StartTransaction(true);
  next->Commit();
  // Read from the database outside the session, this shows nothing was committed; the attachment
  // list below shows what the session itself sees.
  EXPECT_EQ(server_->Sqlite3("SELECT count(*) FROM ATT WHERE ATT_FILENAME = 'uncommitted.txt';"),
            "0");
  EXPECT_EQ(next->GetAttachmentList("RES", 1)->GetAttachmentCount(), 0);
}

TEST_P(SessionPoolTest, AWrongServicePasswordFailsTheBorrowAndKeepsThePoolWhole) {
  auto pool = std::make_shared<TClientSemaphorePoolDBProvider>(server_->Group(), 1, "wrong pass",
                                                               false, "Administrator", 0);
  for (int attempt = 0; attempt < 2; ++attempt)
    EXPECT_ANY_THROW(TPooledSession lease(pool));
  // Neither failed logon counts as a created session.
  EXPECT_EQ(pool->CreatedCount(), 0);
}

// Needs no server: the constructor itself throws, first for the empty password, then for the empty
// user.
TEST(ClientSessionPool, RefusesAnEmptyServiceCredential) {
  EXPECT_EQ(test_support::ErrorOf<database::EDatabaseSessionError>([] {
              TClientSemaphorePoolDBProvider("G", 2, "", false, "Administrator", 10);
            }),
            "The server session pool needs a service password: none is configured");
  EXPECT_EQ(test_support::ErrorOf<database::EDatabaseSessionError>([] {
              TClientSemaphorePoolDBProvider("G", 2, "pw", false, "", 10);
            }),
            "The server session pool needs a service user: none is configured");
}

// Runs each SessionPoolTest case once per transport; the credential test above is a plain TEST and
// runs once.
INSTANTIATE_TEST_SUITE_P(Transports, SessionPoolTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp, Transport::Tls));

}  // namespace
}  // namespace kov::appserver::datapath_test
