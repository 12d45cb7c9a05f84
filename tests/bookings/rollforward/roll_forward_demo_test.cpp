// Roll-forward through the real layers: bookings of the demonstration
// database copied a week on through a portal session over the stand-in
// server, in process and over TCP, each copy written into a new BKG row by
// the booking writer inside one transaction that is committed when the
// roll-forward answers true and rolled back otherwise. The sqlite3 program
// is the oracle of what was stored.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bookings/rollforward/roll_forward.h"
#include "bookings/updater/booking_updater.h"
#include "bookings/working_days/resource_diaries.h"
#include "demo_dates.h"
#include "domain_demo_fixture.h"
#include "restoring_domain_fixture.h"
#include "entity/store/row_query.h"
#include "gateway/records/booking_data.h"
#include "schema/dataset/q3_dataset.h"
#include "security/booking_rules.h"
#include "security/user_security.h"

namespace kov::bookings::roll_forward_demo_test {

using appserver::demo_test::Transport;
using demo_dates::At;
using domain::testing::RestoringDomainDemoTest;

class RollForwardDemoTest : public RestoringDomainDemoTest {
 protected:
  RollForwardDemoTest() : RestoringDomainDemoTest() {}

  // Three bookings of resource 1 in the week of 8 March 2027 (the second
  // optionally ending before it starts, which the booking rules refuse).
  static std::vector<std::unique_ptr<gateway::TBookingData>> Bookings(bool secondBad) {
    std::vector<std::unique_ptr<gateway::TBookingData>> list;
    const char* days[][2] = {{"2027-03-08 09:00", "2027-03-08 17:30"},
                             {"2027-03-09 09:00", "2027-03-10 17:30"},
                             {"2027-03-11 09:00", "2027-03-12 17:30"}};
    for (int i = 0; i < 3; ++i) {
      auto b = std::make_unique<gateway::TBookingData>(1, 2, At(days[i][0]), At(days[i][1]));
      if (secondBad && i == 1) b->setEndDate(At("2027-03-07 17:30"));
      b->setID(100 + i);
      b->setBookTime(510);
      b->Loading = 100;
      b->Notes = "rolled";
      b->IsGhost = true;
      list.push_back(std::move(b));
    }
    return list;
  }

  // The gateway's part: a new row written by the booking writer.
  void Store(gateway::TBookingData& booking) {
    entity::TRowQuery query(*session_, "BKG", "1 = 0");
    schema::TQ3DataSet& row = query.Open();
    row.Insert();
    TServerResourceDiarys diaries(*session_, "RES");
    TKovBookingUpdater updater(*session_, diaries, 100, false);
    updater.SetBookingData(row, booking, 0, false);
    row.Post();
    query.Close();
  }

  bool Run(std::vector<std::unique_ptr<gateway::TBookingData>>& list, std::string& msg) {
    security::TUserSecurity rights(1);
    security::TBookingRuleSettings settings;
    settings.Now = At("2026-12-19 12:00");
    const std::string dialog =
        "<rfwdDialog><rFwdOpt><val>2</val><spec><hist><id>1</id></hist></spec></rFwdOpt>"
        "<dateRange><start_day>8</start_day><start_month>3</start_month><start_year>2027"
        "</start_year><end_day>12</end_day><end_month>3</end_month><end_year>2027</end_year>"
        "</dateRange><destDate><dest_day>15</dest_day><dest_month>3</dest_month><dest_year>2027"
        "</dest_year></destDate><createBkgOpt>0</createBkgOpt><dialogMode>1</dialogMode>"
        "</rfwdDialog>";
    session_->StartTransaction(false);
    const bool ok = RollForwardExecute([this](gateway::TBookingData& b) { Store(b); },
                                       [this](gateway::TBookingData& b, const std::string&) {
                                         b.IsBrq = true;
                                         Store(b);
                                       },
                                       list, dialog, msg, rights, settings);
    if (ok) {
      session_->Commit();
    } else {
      session_->Rollback();
    }
    return ok;
  }

  std::string Copies() const {
    return Sqlite3("SELECT COUNT(*), COALESCE(MIN(BKG_GHOST), '-') FROM BKG WHERE BKG_NOTES = "
                   "'rolled' AND BKG_START >= " + demo_dates::SqlDay("2027-03-15") +
                   " AND BKG_RES_ID = 1");
  }
};

TEST_P(RollForwardDemoTest, ThreeBookingsAreRolledForwardAsLive) {
  auto list = Bookings(false);
  std::string msg;
  EXPECT_TRUE(Run(list, msg));
  EXPECT_EQ(msg, "3 bookings rolled forward as Live.");
  EXPECT_EQ(Copies(), "3|C");
  EXPECT_EQ(Sqlite3("SELECT strftime('%Y-%m-%d %H:%M', MIN(BKG_START) + 2415018.5) FROM BKG "
                    "WHERE BKG_NOTES = 'rolled'"),
            "2027-03-15 09:00");
}

TEST_P(RollForwardDemoTest, ARollForwardFailingHalfWayLeavesNothingWritten) {
  auto list = Bookings(true);
  std::string msg;
  EXPECT_FALSE(Run(list, msg));
  EXPECT_EQ(msg, "Booking end have to be after booking start\r\n0 bookings rolled forward as Live.");
  EXPECT_EQ(Copies(), "0|-");
}

TEST_P(RollForwardDemoTest, IdsTheUserCannotReadAreRefused) {
  EXPECT_EQ(RefuseUnreadableIds(*session_, "RES", {1, 3}), TResJobIdsArr{});
  EXPECT_EQ(RefuseUnreadableIds(*session_, "RES", {1, 987654}), TResJobIdsArr{987654});
  EXPECT_EQ(RefuseUnreadableIds(*session_, "BKG", {1}), TResJobIdsArr{1});
}

KOV_DOMAIN_TRANSPORTS(RollForwardDemoTest);

}  // namespace kov::bookings::roll_forward_demo_test
