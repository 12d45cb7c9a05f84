// The bookings a roll-forward copies, read through the data gateway over
// the stand-in server and the demonstration database, in process and over
// TCP, as Administrator (every booking) and jsmith (resource 2's only).
// Each server adds a ghost booking, a live booking marked "C" and one that
// ends the day before the dialog's range, all of resource 2 on job 3. The
// sqlite3 program chooses the expected bookings with its own day test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bookingdata/rollforward_reads/roll_forward_reads.h"
#include "core/time/date_time.h"
#include "gateway/records/booking_data.h"
#include "working_time/gateway_suite_fixture.h"

namespace kov::bookingdata::roll_forward_reads_demo_test {
namespace {

using gateway_suite::SqlDay;

std::string Booking(int32_t id, const char* from, const char* to, const char* ghost) {
  return "INSERT INTO BKG (BKG_ID, BKG_START, BKG_END, BKG_RES_ID, BKG_JOB_ID, BKG_CMP_ID, "
         "BKG_BTY_ID, BKG_RES_CRD_ID, BKG_CUR_CODE1, BKG_CUR_CODE2, BKG_CUSTOM_RATE, BKG_RATE1, "
         "BKG_RATE2, BKG_TIME, BKG_LOADING, BKG_NON_WORK, BKG_NON_DIARY, BKG_FIXEDTIME, "
         "BKG_STATUS, BKG_GHOST, BKG_UPDATED_BY, BKG_UPDATED_ON) VALUES (" +
         std::to_string(id) + ", " + SqlDay(from) + ", " + SqlDay(to) +
         ", 2, 3, 1, 1, 1, 'GBP', 'GBP', 'N', 80.0, 45.0, 510, 100.0, 0, 0, 0, 'P', " + ghost +
         ", 'jsmith', " + SqlDay("2026-10-15 12:00") + ")";
}

struct RollForwardRows {
  static std::vector<std::string> Rows() {
    return {Booking(960, "2026-11-18 09:00", "2026-11-19 17:30", "'G'"),
            Booking(961, "2026-11-20 09:00", "2026-11-20 17:30", "'C'"),
            Booking(962, "2026-11-13 09:00", "2026-11-15 17:30", "NULL")};
  }
};

class RollForwardReadsTest : public gateway_suite::GatewaySuiteTest<RollForwardRows> {
 protected:
  // The live bookings of the column's ids whose days meet the dialog's
  // range, as the user sees them.
  std::vector<int32_t> Expected(const char* column, const std::string& ids, bool admin,
                                const std::string& from, const std::string& to) const {
    const std::string text = Sqlite3(
        "SELECT BKG_ID FROM BKG WHERE " + std::string(column) + " IN (" + ids +
        ") AND BKG_STATUS = 'P' AND coalesce(BKG_GHOST, '') <> 'G' AND CAST(BKG_START AS "
        "INTEGER) <= CAST(" + SqlDay(to) + " AS INTEGER) AND CAST(BKG_END AS INTEGER) >= CAST(" +
        SqlDay(from) + " AS INTEGER)" + (admin ? "" : " AND BKG_RES_ID = 2") + " ORDER BY BKG_ID");
    std::vector<int32_t> out;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      out.push_back(std::stoi(text.substr(at, end - at)));
      at = end + 1;
    }
    return out;
  }
};

std::vector<int32_t> Ids(const BookingArray& bookings) {
  std::vector<int32_t> ids;
  for (const auto& b : bookings) ids.push_back(b->getID());
  std::sort(ids.begin(), ids.end());
  return ids;
}

core::TDateTime Day(int y, int m, int d) { return core::EncodeDate(y, m, d); }

TEST_P(RollForwardReadsTest, ChoosesTheLiveBookingsOfTheIdsInTheDialogsRange) {
  const core::TDateTime plannerStart = Day(2026, 11, 1);
  const core::TDateTime plannerEnd = Day(2026, 12, 31);
  for (const bool admin : {true, false}) {
    SCOPED_TRACE(admin ? "Administrator" : "jsmith");
    auto s = admin ? Admin() : Smith();
    // The selected resources, from 16 to 30 November: 962 ends the day
    // before, 960 is a ghost, line 67 and the request lines are never read.
    const BookingArray selected = GetRollForwardBookingsArray(
        s->gateway, plannerStart, plannerEnd, {1, 2, 3, 4, 5, 6, 7, 8}, bookings::rfwdSelected,
        {2, 3}, bookings::dmResource, Day(2026, 11, 16) + 0.4, Day(2026, 11, 30) + 0.9);
    const auto want = Expected("BKG_RES_ID", "2, 3", admin, "2026-11-16", "2026-11-30");
    EXPECT_EQ(Ids(selected), want);
    EXPECT_NE(std::find(want.begin(), want.end(), 961), want.end());
    EXPECT_EQ(std::find(want.begin(), want.end(), 962), want.end());
    for (const auto& b : selected) EXPECT_FALSE(b->IsGhost || b->IsBrq) << b->getID();

    // Every visible job, the selected ones left aside.
    const BookingArray jobs = GetRollForwardBookingsArray(
        s->gateway, plannerStart, plannerEnd, {3, 4}, bookings::rfwdAllVisible, {1},
        bookings::dmJobs, Day(2026, 11, 16), Day(2026, 12, 5));
    EXPECT_EQ(Ids(jobs), Expected("BKG_JOB_ID", "3, 4", admin, "2026-11-16", "2026-12-05"));
    EXPECT_FALSE(jobs.empty());

    // The specified ids, here one job.
    const BookingArray specific = GetRollForwardBookingsArray(
        s->gateway, plannerStart, plannerEnd, {3, 4}, bookings::rfwdSpecific, {4},
        bookings::dmJobs, Day(2026, 11, 16), Day(2026, 12, 5));
    EXPECT_EQ(Ids(specific), Expected("BKG_JOB_ID", "4", admin, "2026-11-16", "2026-12-05"));
  }
}

TEST_P(RollForwardReadsTest, NothingToChooseFrom) {
  auto s = Admin();
  const core::TDateTime a = Day(2026, 11, 1);
  const core::TDateTime b = Day(2026, 12, 31);
  EXPECT_TRUE(GetRollForwardBookingsArray(s->gateway, a, b, {2}, bookings::rfwdNone, {2},
                                          bookings::dmResource, a, b)
                  .empty());
  EXPECT_TRUE(GetRollForwardBookingsArray(s->gateway, a, b, {2}, bookings::rfwdSelected, {2},
                                          bookings::dmNone, a, b)
                  .empty());
  // No ids: nothing, not a condition without ids.
  EXPECT_TRUE(GetRollForwardBookingsArray(s->gateway, a, b, {2}, bookings::rfwdSelected, {},
                                          bookings::dmResource, a, b)
                  .empty());
  EXPECT_TRUE(GetRollForwardBookingsArray(s->gateway, a, b, {}, bookings::rfwdAllVisible, {2},
                                          bookings::dmJobs, a, b)
                  .empty());
  gateway::TGetDbData unconnected;
  EXPECT_TRUE(GetRollForwardBookingsArray(unconnected, a, b, {2}, bookings::rfwdSelected, {2},
                                          bookings::dmResource, a, b)
                  .empty());
}

TEST(RollForwardDateCondition, NamesTheDaysAfterTheRangesEnds) {
  EXPECT_EQ(GetRollForwardDateCondition(core::EncodeDate(2028, 2, 28) + 0.5,
                                        core::EncodeDate(2028, 12, 31)),
            " ( ( _TruncDBDate2(BKG_START) >= _ymd(2028, 2, 29)   AND   _TruncDBDate2(BKG_START) "
            "<= _ymd(2029, 1, 1) ) OR ( _TruncDBDate2(BKG_END) >= _ymd(2028, 2, 29)   AND   "
            "_TruncDBDate2(BKG_END) <= _ymd(2029, 1, 1) ) OR ( _TruncDBDate2(BKG_START) <= "
            "_ymd(2028, 2, 29)   AND   _TruncDBDate2(BKG_END) >= _ymd(2029, 1, 1) ) ) ");
}

KOV_BOOKINGDATA_TRANSPORTS(RollForwardReadsTest);

}  // namespace
}  // namespace kov::bookingdata::roll_forward_reads_demo_test
