// The batches of the stored splits and links through the real layers:
// Administrator's portal session over the stand-in server and its
// demonstration database, in process and over TCP. A trigger of the test
// database refuses one row's change half-way through a batch; the sqlite3
// program is the oracle of what was written.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bookings/sub_bookings/sub_bookings.h"
#include "domain_demo_fixture.h"
#include "restoring_domain_fixture.h"

namespace kov::bookings::sub_bookings_batch_demo_test {

using appserver::demo_test::Transport;
using domain::testing::RestoringDomainDemoTest;

std::vector<std::string> SetUpRows() {
  return {
      // Bookings 10, 11 and 12 name booking 40 as their original.
      "UPDATE BKG SET BKG_BKG_ID = 40 WHERE BKG_ID IN (10, 11, 12)",
      // Booking 20 names booking 41; the change of its link is refused.
      "UPDATE BKG SET BKG_BKG_ID = 41 WHERE BKG_ID IN (19, 20, 21)",
      "CREATE TRIGGER KEEP_LINK BEFORE UPDATE OF BKG_BKG_ID ON BKG WHEN OLD.BKG_ID = 20 "
      "BEGIN SELECT RAISE(ABORT, 'booking 20 keeps its link'); END",
      // The last stored split of booking 2 cannot be deleted.
      "CREATE TRIGGER KEEP_SPLIT BEFORE DELETE ON SBK WHEN OLD.SBK_ID = (SELECT MAX(SBK_ID) FROM "
      "SBK WHERE SBK_BKG_ID = 2) BEGIN SELECT RAISE(ABORT, 'this split stays'); END",
  };
}

class SubBookingsBatchDemoTest : public RestoringDomainDemoTest {
 protected:
  SubBookingsBatchDemoTest() : RestoringDomainDemoTest(SetUpRows()) {}

  std::string Splits(const std::string& bookings) const {
    return Sqlite3("SELECT COUNT(*) FROM SBK WHERE SBK_BKG_ID IN (" + bookings + ")");
  }
  std::string Links(const std::string& bookings) const {
    return Sqlite3("SELECT group_concat(BKG_ID || ':' || BKG_BKG_ID, ' ') FROM (SELECT BKG_ID, "
                   "BKG_BKG_ID FROM BKG WHERE BKG_ID IN (" + bookings + ") ORDER BY BKG_ID)");
  }
};

TEST_P(SubBookingsBatchDemoTest, EveryLinkToTheBookingIsCleared) {
  updateBkgsWhichLinkToBkgId(*session_, 40);
  EXPECT_EQ(Links("10, 11, 12"), "10:0 11:0 12:0");
  EXPECT_EQ(Links("19, 20, 21"), "19:41 20:41 21:41");
}

TEST_P(SubBookingsBatchDemoTest, ARefusedRowLeavesEveryLinkAsItWas) {
  EXPECT_ANY_THROW(updateBkgsWhichLinkToBkgId(*session_, 41));
  EXPECT_EQ(Links("19, 20, 21"), "19:41 20:41 21:41");
}

TEST_P(SubBookingsBatchDemoTest, ARefusedDeletionLeavesEverySplitInPlace) {
  const std::string before = Splits("1, 2");
  ASSERT_NE(Splits("1"), "0");
  EXPECT_ANY_THROW(deleteIDSubBookings(*session_, {1, 2}));
  EXPECT_EQ(Splits("1, 2"), before);
  // Without the refused row, the same session deletes them all.
  EXPECT_TRUE(deleteIDSubBookings(*session_, {1}));
  EXPECT_EQ(Splits("1"), "0");
}

KOV_DOMAIN_TRANSPORTS(SubBookingsBatchDemoTest);

}  // namespace kov::bookings::sub_bookings_batch_demo_test
