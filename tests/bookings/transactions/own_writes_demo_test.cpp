// What a session's queries show of the rows its own open transaction wrote,
// through the real layers: a portal session over the stand-in server and
// its demonstration database, in process and over TCP, with the sqlite3
// program as the oracle of what is stored. The transaction travels to the
// server as one batch at its commit, so the server selects rows by what is
// stored; a row it selects reads as the transaction changed it, and a row
// the transaction added is stored again or deleted through the session's
// record cache, which holds it.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "database/session.h"
#include "domain/booking/booking.h"
#include "domain_demo_fixture.h"
#include "restoring_domain_fixture.h"
#include "entity/store/row_query.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::bookings::own_writes_demo_test {

using appserver::demo_test::Transport;
using domain::testing::RestoringDomainDemoTest;

class OwnWritesDemoTest : public RestoringDomainDemoTest {
 protected:
  OwnWritesDemoTest() : RestoringDomainDemoTest() {}

  // The rows the query of the condition gives: "id|time" each.
  std::string Rows(const std::string& condition) {
    entity::TRowQuery query(*session_, "BKG", condition);
    std::string rows;
    for (schema::TQ3DataSet& row : query.Open().Rows()) {
      if (!rows.empty()) rows += '\n';
      rows += std::to_string(row.FieldByName("BKG_ID").AsInteger()) + "|" +
              std::to_string(row.FieldByName("BKG_TIME").AsInteger());
    }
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

// The server selects a transaction's rows by what is stored: the
// transaction's writes reach it only with the commit. A row it selects
// reads as the transaction left it, never as the server sent it over the
// transaction's own change; a rolled-back change leaves the stored row.
TEST_P(OwnWritesDemoTest, AQueryInTheTransactionSelectsByTheStoredRowAndShowsItsOwnChange) {
  const std::string stored = Sqlite3("SELECT BKG_TIME FROM BKG WHERE BKG_ID = 3");
  ASSERT_NE(stored, "123");
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    session_->StartTransaction(false);
    std::shared_ptr<entity::IKovaniTableEntity> bkg = domain::TBooking::findEntity(3);
    SetTime(*bkg, 123);
    bkg->storeToRepository(false);
    EXPECT_EQ(Rows("BKG_ID = 3"), "3|123");
    EXPECT_EQ(Rows("BKG_ID = 3 AND BKG_TIME = " + stored), "3|123");
    EXPECT_EQ(Rows("BKG_ID = 3 AND BKG_TIME = 123"), "");
    if (commit) {
      session_->Commit();
      EXPECT_EQ(Sqlite3("SELECT BKG_TIME FROM BKG WHERE BKG_ID = 3"), "123");
      EXPECT_EQ(Rows("BKG_ID = 3 AND BKG_TIME = 123"), "3|123");
    } else {
      session_->Rollback();
      EXPECT_EQ(Rows("BKG_ID = 3"), "3|" + stored);
      EXPECT_EQ(Sqlite3("SELECT BKG_TIME FROM BKG WHERE BKG_ID = 3"), stored);
    }
  }
}

// A row the transaction added is not stored until the commit, so no query
// of the transaction gives it; the transaction's own entity holds it.
TEST_P(OwnWritesDemoTest, AQueryInTheTransactionDoesNotGiveTheRowsItAdded) {
  const std::string before = Sqlite3("SELECT COUNT(*) FROM BKG");
  session_->StartTransaction(false);
  std::shared_ptr<entity::IKovaniTableEntity> added = AddedCopy(321);
  const int32_t id = added->getId();
  ASSERT_GT(id, 0);
  EXPECT_EQ(Rows("BKG_ID = " + std::to_string(id)), "");
  EXPECT_EQ(added->getAttributeValue("BKG_TIME").AsInteger(), 321);
  session_->Commit();
  EXPECT_EQ(Rows("BKG_ID = " + std::to_string(id)), std::to_string(id) + "|321");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG"), std::to_string(std::stoi(before) + 1));
}

KOV_DOMAIN_TRANSPORTS(OwnWritesDemoTest);

}  // namespace kov::bookings::own_writes_demo_test
