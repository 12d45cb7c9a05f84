// What a session's queries show of the rows its own open transaction wrote,
// through the real layers: a portal session over the stand-in server and
// its demonstration database, in process and over TCP, with the sqlite3
// program as the oracle of what is stored. The transaction travels to the
// server as one batch at its commit; a row the transaction added is stored
// again or deleted through the session's record cache, which holds it.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "database/session.h"
#include "domain/booking/booking.h"
#include "domain_demo_fixture.h"
#include "entity/store/row_query.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::bookings::own_writes_demo_test {

using appserver::demo_test::Transport;
using domain::testing::DomainDemoServer;

class OwnWritesDemoTest : public ::testing::TestWithParam<Transport>, protected DomainDemoServer {
 protected:
  OwnWritesDemoTest() : DomainDemoServer(GetParam(), {}) {}

  // The rows the query of the condition gives: "id|time" each.
  std::string Rows(const std::string& condition) {
    entity::TRowQuery query(*session_, "BKG", condition);
    std::string rows;
    for (schema::TQ3DataSet& row : query.Open().Rows())
      rows += (rows.empty() ? "" : "\n") + std::to_string(row.FieldByName("BKG_ID").AsInteger()) +
              "|" + std::to_string(row.FieldByName("BKG_TIME").AsInteger());
    query.Close();
    return rows;
  }

  void SetTime(entity::IKovaniTableEntity& bkg, int32_t minutes) {
    bkg.setAttributeValue("BKG_TIME", core::Variant(minutes), false);
  }

  // A copy of booking 3 added in the session's open transaction.
  std::shared_ptr<entity::IKovaniTableEntity> AddedCopy(int32_t minutes) {
    std::shared_ptr<entity::IKovaniTableEntity> added =
        domain::TBooking::findEntity(3)->cloneTableEntity(false);
    added->setAttributeValue("BKG_ID", core::Variant(-1), false);
    SetTime(*added, minutes);
    added->storeToRepository(false);
    return added;
  }
};

TEST_P(OwnWritesDemoTest, ARowAddedInTheTransactionIsStoredAgainAndCommittedOnce) {
  const std::string before = Sqlite3("SELECT COUNT(*) FROM BKG");
  session_->StartTransaction(false);
  std::shared_ptr<entity::IKovaniTableEntity> added = AddedCopy(321);
  const int32_t id = added->getId();
  ASSERT_GT(id, 0);
  SetTime(*added, 322);
  added->storeToRepository(false);
  EXPECT_EQ(added->getId(), id);
  session_->Commit();
  EXPECT_EQ(Sqlite3("SELECT BKG_TIME FROM BKG WHERE BKG_ID = " + std::to_string(id)), "322");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG"), std::to_string(std::stoi(before) + 1));
}

TEST_P(OwnWritesDemoTest, ARowAddedInTheTransactionIsDeletedInItAndNeverStored) {
  const std::string before = Sqlite3("SELECT COUNT(*) FROM BKG");
  session_->StartTransaction(false);
  std::shared_ptr<entity::IKovaniTableEntity> added = AddedCopy(321);
  const int32_t id = added->getId();
  ASSERT_GT(id, 0);
  added->deleteFromRepository(false);
  session_->Commit();
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID = " + std::to_string(id)), "0");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG"), before);
}

// Disabled: queries inside a transaction do not yet show what the same
// transaction wrote. The client sends the transaction to the server as one
// batch at its commit, so the server answers the queries in between from
// the stored rows: a changed row comes back with its stored values (here
// 5100 minutes, not 123), a condition is decided on the stored values, and
// a row added in the transaction is not given at all. The commit stores
// what the transaction wrote.
TEST_P(OwnWritesDemoTest, DISABLED_AQueryInTheTransactionShowsTheRowsItChanged) {
  session_->StartTransaction(false);
  std::shared_ptr<entity::IKovaniTableEntity> bkg = domain::TBooking::findEntity(3);
  SetTime(*bkg, 123);
  bkg->storeToRepository(false);
  EXPECT_EQ(Rows("BKG_ID = 3"), "3|123");
  EXPECT_EQ(Rows("BKG_ID = 3 AND BKG_TIME = 123"), "3|123");
  session_->Commit();
  EXPECT_EQ(Sqlite3("SELECT BKG_TIME FROM BKG WHERE BKG_ID = 3"), "123");
}

TEST_P(OwnWritesDemoTest, DISABLED_AQueryInTheTransactionShowsTheRowsItAdded) {
  session_->StartTransaction(false);
  const int32_t id = AddedCopy(321)->getId();
  EXPECT_EQ(Rows("BKG_ID = " + std::to_string(id)), std::to_string(id) + "|321");
  session_->Rollback();
}

KOV_DOMAIN_TRANSPORTS(OwnWritesDemoTest);

}  // namespace kov::bookings::own_writes_demo_test
