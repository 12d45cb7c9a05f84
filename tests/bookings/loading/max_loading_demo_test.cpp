// The maximum loading and the split of a booking through the real layers:
// a portal session over the stand-in server and its demonstration
// database, in process and over TCP. Resource 1 works diary group 1
// (Monday to Friday 09:00 to 17:30, 510 working minutes). Bookings 1 to 4
// are made one-day bookings from 09:00 to 16:00 of 420, 421 and 423 booked minutes on Tuesday 10
// November 2026 and a fixed-time Monday-to-Friday booking of that week.
// The values expected are worked out by hand from the demonstration data.

#include <gtest/gtest.h>

#include <string>

#include "bookings/autofit/overlap.h"
#include "bookings/loading/max_loading.h"
#include "core/time/date_time.h"
#include "demo_dates.h"
#include "domain_demo_fixture.h"
#include "restoring_domain_fixture.h"
#include "entity/store/row_query.h"
#include "gateway/records/booking_data.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::bookings::max_loading_demo_test {

using appserver::demo_test::Transport;
using demo_dates::At;
using domain::testing::RestoringDomainDemoTest;

class MaxLoadingDemoTest : public RestoringDomainDemoTest {
 protected:
  // 46336 is Tuesday 10 November 2026; 46335 the Monday, 46339 the Friday.
  MaxLoadingDemoTest()
      : RestoringDomainDemoTest(
            {"UPDATE BKG SET BKG_START = 46336.375, BKG_END = 46336.375 + 420 / 1440.0, "
             "BKG_TIME = 420, BKG_NON_DIARY = 0 WHERE BKG_ID = 1",
             "UPDATE BKG SET BKG_START = 46336.375, BKG_END = 46336.375 + 420 / 1440.0, "
             "BKG_TIME = 421, BKG_NON_DIARY = 0 WHERE BKG_ID = 2",
             "UPDATE BKG SET BKG_START = 46336.375, BKG_END = 46336.375 + 420 / 1440.0, "
             "BKG_TIME = 423, BKG_NON_DIARY = 0 WHERE BKG_ID = 3",
             "UPDATE BKG SET BKG_START = 46335.375, BKG_END = 46339 + 1050 / 1440.0, "
             "BKG_TIME = 2550, BKG_FIXEDTIME = 1, BKG_NON_DIARY = 0 WHERE BKG_ID = 4"}) {}
};

TEST_P(MaxLoadingDemoTest, TheConflictFieldsGiveTheMaximumLoading) {
  struct Case {
    int32_t id;
    double maxLoading;
    const char* fittable;
  };
  // 17 (100 %) overlaps 65 (100 %) on resource 3: 200; 46 (50 %) overlaps
  // 66 (100 %) on resource 6: 150; booking 9 overlaps nothing live: 0
  // although its own loading would give 100.
  const Case cases[] = {{17, 200, "Y"}, {46, 150, "Y"}, {9, 0, "Y"}};
  const auto check = [this](const Case& c) {
    SCOPED_TRACE("booking " + std::to_string(c.id));
    entity::TRowQuery query(*session_, "BKG", "BKG_ID = " + std::to_string(c.id));
    schema::TQ3DataSet& row = query.Open();
    ASSERT_FALSE(row.Eof());
    gateway::TBookingData booking(row.FieldByName("BKG_RES_ID").AsInteger(),
                                  row.FieldByName("BKG_JOB_ID").AsInteger(),
                                  row.FieldByName("BKG_START").AsDateTime(),
                                  row.FieldByName("BKG_END").AsDateTime());
    booking.setID(c.id);
    TKovMaxLoadingCalc calc(*session_, booking, &row, 100);
    EXPECT_EQ(calc.GetIsAutoFittable(), "N");
    EXPECT_DOUBLE_EQ(calc.GetMaxLoading(), c.maxLoading);
    EXPECT_EQ(calc.GetIsAutoFittable(), c.fittable);
    query.Close();
  };
  for (const Case& c : cases) check(c);
  // jsmith sees his own resource's booking 9, not the conflicting ones.
  LogOn("jsmith", domain::testing::kUserPassword);
  check(cases[2]);
  entity::TRowQuery hidden(*session_, "BKG", "BKG_ID = 17");
  EXPECT_TRUE(hidden.Open().Eof());
  hidden.Close();
}

TEST_P(MaxLoadingDemoTest, ABookingIsSplitWhereItsSplitFieldsSay) {
  struct Case {
    const char* what;
    int32_t id;
    const char* firstStart;
    const char* firstEnd;
    const char* secondStart;
    const char* secondEnd;
    int32_t firstTime, secondTime;
    bool nonDiary;
  };
  const Case cases[] = {
      {"420 minutes on one day", 1, "2026-11-10 09:00", "2026-11-10 12:30",
       "2026-11-10 12:30", "2026-11-10 16:00", 210, 210, true},
      {"421 minutes: half to even", 2, "2026-11-10 09:00", "2026-11-10 12:30",
       "2026-11-10 12:30", "2026-11-10 16:00", 210, 210, true},
      {"423 minutes", 3, "2026-11-10 09:00", "2026-11-10 12:30", "2026-11-10 12:30",
       "2026-11-10 16:00", 212, 212, true},
      // Monday to Wednesday holds 3 x 510 of the 5 x 510 working minutes.
      {"fixed time, Monday to Friday, around Wednesday", 4, "2026-11-09 09:00",
       "2026-11-11 17:30", "2026-11-12 09:00", "2026-11-13 17:30", 1530, 1020, false},
      // The split fields of an empty record give no dates, all on day 0.
      {"no such booking", 99999, "", "", "", "", 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TKovBookingSplitter splitter(*session_, c.id);
    splitter.SplitBooking();
    const auto text = [](core::TDateTime value) { return core::DateTimeToText(value); };
    const auto at = [](const char* value) {
      return *value == 0 ? std::string("") : core::DateTimeToText(At(value));
    };
    if (*c.firstStart != 0) {
      EXPECT_EQ(text(splitter.BkgFirst().StartDate), at(c.firstStart));
      EXPECT_EQ(text(splitter.BkgFirst().EndDate), at(c.firstEnd));
      EXPECT_EQ(text(splitter.BkgSecond().StartDate), at(c.secondStart));
      EXPECT_EQ(text(splitter.BkgSecond().EndDate), at(c.secondEnd));
    }
    EXPECT_EQ(splitter.BkgFirst().Time, c.firstTime);
    EXPECT_EQ(splitter.BkgSecond().Time, c.secondTime);
    EXPECT_EQ(splitter.BkgFirst().NonDiary, c.nonDiary);
    EXPECT_EQ(splitter.BkgSecond().NonDiary, c.nonDiary);
  }
}

TEST_P(MaxLoadingDemoTest, AutoFitIsInUseWithItsWholeDayThreshold) {
  // The demonstration schema has IsAutoFittable on BKG and AFT/THRESHOLD 100.
  EXPECT_TRUE(UseAutoFit(*session_));
  EXPECT_EQ(getFitWholeDayThreshold(*session_), 100);
}

KOV_DOMAIN_TRANSPORTS(MaxLoadingDemoTest);

}  // namespace kov::bookings::max_loading_demo_test
