// A booking split and costed in jsmith's session, who reads and changes
// only the bookings of his own resource (2), through the real layers: the
// stand-in server and its demonstration database, in process and over TCP.
// The diaries, rates and histories it reads are not hidden from him, so his
// session must answer as Administrator's does; the sqlite3 program is the
// oracle of the stored per-day splits (SBK) of his booking.

#include <gtest/gtest.h>

#include <string>

#include "bookings/sub_bookings/sub_bookings.h"
#include "bookings/working_days/resource_diaries.h"
#include "demo_dates.h"
#include "domain_demo_fixture.h"
#include "restoring_domain_fixture.h"
#include "entity/store/row_query.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::bookings::sub_bookings_user_demo_test {

using appserver::demo_test::Transport;
using demo_dates::At;
using domain::testing::RestoringDomainDemoTest;

class SubBookingsUserDemoTest : public RestoringDomainDemoTest {
 protected:
  SubBookingsUserDemoTest() : RestoringDomainDemoTest() {}

  struct TSplit {
    std::string days;  // "date:minutes" of each day
    double cost1 = 0, cost2 = 0;
    std::string currency1;
  };

  // Booking 14 (resource 2, 2027-01-11 to 2027-01-22) split in the current
  // session; the row is not stored.
  TSplit SplitBooking14() {
    entity::TRowQuery query(*session_, "BKG", "BKG_ID = 14");
    schema::TQ3DataSet& row = query.Open();
    if (row.Eof()) throw Exception("booking 14 is not readable");
    row.Edit();
    TSplit split;
    const ArrayOfSbkInfo subs = SessionSubBookingCreator(*session_).constructSubBookings(row);
    for (const TSubbookingInfo& info : subs)
      split.days += core::DateTimeToText(info.date).substr(0, 10) + ":" +
                    std::to_string(info.time) + " ";
    updateBookingfrom(row, subs);
    split.cost1 = row.FieldByName("BKG_COST1").AsFloat();
    split.cost2 = row.FieldByName("BKG_COST2").AsFloat();
    split.currency1 = row.FieldByName("BKG_CUR_CODE1").AsString();
    row.Cancel();
    query.Close();
    return split;
  }
};

TEST_P(SubBookingsUserDemoTest, JsmithSplitsHisBookingAsAdministratorDoes) {
  const TSplit admin = SplitBooking14();
  TServerResourceDiarys adminReader(*session_, "RES");
  const int32_t adminMinutes =
      adminReader.totalWorkingTime(3, At("2027-01-04 10:00"), At("2027-01-29 15:00"), false);

  LogOn("jsmith", domain::testing::kUserPassword);
  // He cannot read resource 3's bookings.
  entity::TRowQuery others(*session_, "BKG", "BKG_RES_ID = 3");
  EXPECT_TRUE(others.Open().Eof());
  others.Close();
  const TSplit user = SplitBooking14();
  EXPECT_EQ(user.days, admin.days);
  EXPECT_DOUBLE_EQ(user.cost1, admin.cost1);
  EXPECT_DOUBLE_EQ(user.cost2, admin.cost2);
  EXPECT_EQ(user.currency1, admin.currency1);
  TServerResourceDiarys reader(*session_, "RES");
  EXPECT_EQ(reader.totalWorkingTime(3, At("2027-01-04 10:00"), At("2027-01-29 15:00"), false),
            adminMinutes);

  // The stored splits of the booking, day by day.
  std::string stored = Sqlite3(
      "SELECT group_concat(d || ':' || t, ' ') || ' ' FROM (SELECT date(SBK_DATE + 2415018.5) d, "
      "SBK_TIME t FROM SBK WHERE SBK_BKG_ID = 14 ORDER BY SBK_DATE)");
  EXPECT_NE(stored, "");
  EXPECT_EQ(user.days, stored);
}

KOV_DOMAIN_TRANSPORTS(SubBookingsUserDemoTest);

}  // namespace kov::bookings::sub_bookings_user_demo_test
