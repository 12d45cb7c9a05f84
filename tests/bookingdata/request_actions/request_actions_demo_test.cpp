// The booking-request actions through the data gateway over the stand-in
// server and the demonstration database, in process and over TCP, as
// Administrator (requests for every resource, sees every booking) and
// jsmith (requests for his own resource 2 only, sees only its bookings).
// Besides the seeded requests 1 (submitted, line 67), 900 (submitted, lines
// 900 to 902), 901 (ghosted, lines 903 and 905 with their ghosts 904 and
// 906) and 902 (rejected, line 907), each server has (in place of the
// seed's own) 880 on hold, 881 confirmed, 882 a logged copy and 883 submitted with one line and its
// ghost, all raised by jsmith, and 885 rejected, raised by Administrator
// for resource 2 (line 885); booking 950 is a live booking of resource 2
// that names request 880, 951 a ghost booking of resource 2 of no request. The sqlite3
// program reads what was stored.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bookingdata/request_actions/brq_errors.h"
#include "bookingdata/request_actions/request_actions.h"
#include "core/time/date_time.h"
#include "gateway/records/booking_data.h"
#include "support/error_of.h"
#include "working_time/gateway_suite_fixture.h"

namespace kov::bookingdata::request_actions_demo_test {
namespace {

using ::testing::HasSubstr;
using test_support::ErrorOf;
using gateway_suite::SqlDay;

std::string Line(int32_t id, int32_t brq, const char* from, const char* to, int32_t res = 2,
                 const char* status = "R", const char* ghost = "NULL") {
  return "INSERT INTO BKG (BKG_ID, BKG_START, BKG_END, BKG_RES_ID, BKG_JOB_ID, BKG_CMP_ID, "
         "BKG_BTY_ID, BKG_RES_CRD_ID, BKG_CUR_CODE1, BKG_CUR_CODE2, BKG_CUSTOM_RATE, BKG_RATE1, "
         "BKG_RATE2, BKG_TIME, BKG_COST1, BKG_COST2, BKG_LOADING, BKG_NON_WORK, BKG_NON_DIARY, "
         "BKG_FIXEDTIME, BKG_STATUS, BKG_GHOST, BKG_DELETED, BKG_BKG_ID, BKG_UPDATED_BY, "
         "BKG_UPDATED_ON, BKG_BRQ_ID) VALUES (" +
         std::to_string(id) + ", " + SqlDay(from) + ", " + SqlDay(to) + ", " +
         std::to_string(res) + ", 2, 3, 2, 2, 'GBP', 'GBP', 'N', 120.0, 70.0, 2550, 5100.0, "
         "2975.0, 100.0, 0, 0, 0, '" + status + "', " + ghost + ", 0, 0, 'jsmith', " +
         SqlDay("2026-12-05 10:00") + ", " + (brq > 0 ? std::to_string(brq) : "NULL") + ")";
}

std::string Request(int32_t id, const char* status) {
  return "INSERT INTO BRQ (BRQ_ID, BRQ_STATUS, BRQ_USR_ID, BRQ_LOGON, BRQ_NOTE, BRQ_SUBMIT, "
         "BRQ_RES_ID, BRQ_JOB_ID, BRQ_ORIGINATOR_RES_ID) VALUES (" +
         std::to_string(id) + ", '" + status + "', 3, 'jsmith', 'Seeded', " +
         SqlDay("2026-12-05 10:00") + ", 2, 2, 2)";
}

struct RequestRows {
  static std::vector<std::string> Rows() {
    // The seed's requests 880 to 882 and their lines make way for this
    // suite's own, which its expectations are written for.
    return {"DELETE FROM BKG WHERE BKG_ID BETWEEN 880 AND 882",
            "DELETE FROM BRQ WHERE BRQ_ID BETWEEN 880 AND 882",
            Request(880, "E"), Line(880, 880, "2027-03-08 09:00", "2027-03-12 17:30"),
            Request(881, "C"), Line(881, 881, "2027-03-15 09:00", "2027-03-19 17:30"),
            Request(882, "L"), Line(882, 882, "2027-03-22 09:00", "2027-03-26 17:30"),
            Request(883, "S"), Line(883, 883, "2027-04-05 09:00", "2027-04-09 17:30"),
            Line(884, 883, "2027-04-05 09:00", "2027-04-09 17:30", 2, "P", "'G'"),
            Line(950, 880, "2027-05-03 09:00", "2027-05-07 17:30", 2, "P", "'C'"),
            Line(951, 0, "2027-05-10 09:00", "2027-05-14 17:30", 2, "P", "'G'"),
            // Rejected, raised by Administrator for jsmith's resource: he
            // reads its line but the request is not his.
            "INSERT INTO BRQ (BRQ_ID, BRQ_STATUS, BRQ_USR_ID, BRQ_LOGON, BRQ_NOTE, BRQ_SUBMIT, "
            "BRQ_RES_ID, BRQ_JOB_ID, BRQ_ORIGINATOR_RES_ID) VALUES (885, 'R', 2, 'Administrator', "
            "'Seeded', " + SqlDay("2026-12-05 10:00") + ", 2, 2, 1)",
            Line(885, 885, "2027-04-12 09:00", "2027-04-16 17:30")};
  }
};

class RequestActionsTest : public gateway_suite::GatewaySuiteTest<RequestRows> {
 protected:
  std::string Status(int32_t brq) const {
    return Sqlite3("SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = " + std::to_string(brq));
  }
  std::string Count(const std::string& table, const std::string& where = "1=1") const {
    return Sqlite3("SELECT COUNT(*) FROM " + table + " WHERE " + where);
  }
  // "<status><deleted>:<booking removed>" of the lines of the request, in id order.
  std::string Lines(const std::string& brq) const {
    return Sqlite3("SELECT coalesce(group_concat(BKG_STATUS || coalesce(BKG_DELETED, 0) || ':' "
                   "|| coalesce(BKG_BKG_ID, 0), ','), '') FROM (SELECT * FROM BKG WHERE "
                   "BKG_BRQ_ID = " + brq + " ORDER BY BKG_ID)");
  }
  std::string NewestRequest() const { return Sqlite3("SELECT MAX(BRQ_ID) FROM BRQ"); }
};

using TAction = bool (*)(gateway::TGetDbData&, int32_t, bool, const std::string&);

// The workflow's steps and their status rules, as Administrator: what each
// action leaves as the request's status, or the refusal it fails with
// (the status then unchanged). Each case starts from the seeded rows.
TEST_P(RequestActionsTest, WorkflowStepsFollowTheStatusRules) {
  struct Case {
    const char* name;
    TAction action;
    int32_t line;
    bool whole;
    int32_t request;
    const char* status;  // afterwards
    const char* error;   // empty: succeeds
  } cases[] = {
      {"approve all", ApproveBrq, 900, true, 900, "C", ""},
      {"reject all", RejectBrq, 900, true, 900, "R", ""},
      {"ghost all", SendBrqToGhost, 900, true, 900, "G", ""},
      {"approve a confirmed request", ApproveBrq, 881, true, 881, "C",
       "This request has already been Confirmed."},
      {"ghost a ghosted request", SendBrqToGhost, 903, true, 901, "G",
       "This request has already been sent to ghosting."},
      {"reject a rejected request", RejectBrq, 907, true, 902, "R",
       "This request has already been rejected."},
      {"resubmit a rejected request", ResubmitBrq, 907, true, 902, "S", ""},
      {"resubmit a request on hold", ResubmitBrq, 880, true, 880, "S", ""},
      // The whole request is not stored as submitted whatever its status:
      // a confirmed or ghosted one is refused by the workflow.
      {"resubmit a confirmed request", ResubmitBrq, 881, true, 881, "C",
       "This request has already been confirmed and so cannot be resubmitted."},
      {"resubmit a ghosted request", ResubmitBrq, 903, true, 901, "G", "ghost"},
      {"approve no request", ApproveBrq, 9, true, 900, "S",
       "Cannot approve this request, the record cannot be found"},
      {"reject an unknown line", RejectBrq, 99999, false, 900, "S",
       "Cannot Reject this request, the record cannot be found"},
      {"ghost an unknown line", SendBrqToGhost, 99999, false, 900, "S",
       "Cannot Ghost this request, the record cannot be found"},
      {"resubmit an unknown line", ResubmitBrq, 99999, true, 900, "S",
       "Cannot Resubmit this request, the record cannot be found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto s = Admin();
      const std::string error = ErrorOf([&] { EXPECT_TRUE(c.action(s->gateway, c.line, c.whole, "Noted")); });
      if (*c.error == 0) EXPECT_EQ(error, test_support::kNoError);
      else EXPECT_THAT(error, HasSubstr(c.error));
    }
    EXPECT_EQ(Status(c.request), c.status);
    RestoreServer();
  }
}

// A selected line moves into a new request that takes the decision; the
// rest of the request stays as it was. The notes go to the new request's log.
TEST_P(RequestActionsTest, ASelectedLineIsDecidedInARequestOfItsOwn) {
  auto s = Admin();
  const std::string before = NewestRequest();
  EXPECT_TRUE(ApproveBrq(s->gateway, 901, false, "Only the second week"));
  const std::string moved = NewestRequest();
  ASSERT_NE(moved, before);
  EXPECT_EQ(Status(900), "S");
  EXPECT_EQ(Status(std::stoi(moved)), "C");
  EXPECT_EQ(Sqlite3("SELECT group_concat(BKG_ID, ',') FROM BKG WHERE BKG_BRQ_ID = 900"),
            "900,902");
  EXPECT_EQ(Count("TRL JOIN RLL ON RLL_TRL_ID = TRL_ID",
                  "RLL_BRQ_ID = " + moved + " AND TRL_LOG = 'Only the second week'"),
            "1");
}

// Ghosting inside the caller's open transaction neither commits nor rolls
// back: the caller's roll-back undoes it.
TEST_P(RequestActionsTest, GhostingJoinsTheCallersTransaction) {
  auto s = Admin();
  s->gateway.StartTransaction();
  EXPECT_TRUE(SendBrqToGhost(s->gateway, 900, true, ""));
  EXPECT_TRUE(s->gateway.Database()->GetInTransaction());
  s->gateway.Rollback();
  EXPECT_EQ(Status(900), "S");
  s->gateway.StartTransaction();
  EXPECT_TRUE(SendBrqToGhost(s->gateway, 900, true, ""));
  s->gateway.Commit();
  EXPECT_EQ(Status(900), "G");
}

// Two sessions decide one request: the second decision, made after the
// first was committed, is refused by the status the first one gave, and
// nothing of it is written.
TEST_P(RequestActionsTest, TwoSessionsDecideOneRequest) {
  auto first = Admin();
  auto second = Admin();
  // The second session has read the request before the first decides.
  EXPECT_FALSE(IsBrqInGroup(second->gateway, 67));
  EXPECT_TRUE(ApproveBrq(first->gateway, 900, true, "Go"));
  EXPECT_THAT(ErrorOf([&] { RejectBrq(second->gateway, 900, true, "No"); }),
              HasSubstr("This request has already been confirmed and so cannot be rejected."));
  EXPECT_THAT(ErrorOf([&] { RejectBrq(second->gateway, 901, false, "No"); }),
              HasSubstr("This request has already been confirmed and so cannot be rejected."));
  EXPECT_EQ(Status(900), "C");
  EXPECT_EQ(Count("TRL", "TRL_LOG = 'No'"), "0");
}

// Acting on a request is limited as reading its lines is. jsmith, who may
// not administer requests, finds no request to approve, reject or ghost,
// not even his own; given the right, he administers the requests his
// IsMyBRQAdminView answers 'Y' for (in the demonstration database those he
// raised), not request 885, which Administrator raised for his resource
// though he reads its line. He resubmits his own requests, not 885.
TEST_P(RequestActionsTest, ActingIsLimitedAsReading) {
  const std::map<std::string, std::string> administers{{"BKRQAdministerRequests", "Yes"}};
  struct Case {
    const char* name;
    bool mayAdminister;
    TAction action;
    int32_t line;
    int32_t request;
    const char* status;  // afterwards
    const char* error;   // empty: succeeds
  } cases[] = {
      {"approve his own", false, ApproveBrq, 883, 883, "S",
       "Cannot approve this request, the record cannot be found"},
      {"reject his own", false, RejectBrq, 883, 883, "S",
       "Cannot Reject this request, the record cannot be found"},
      {"ghost his own", false, SendBrqToGhost, 883, 883, "S",
       "Cannot Ghost this request, the record cannot be found"},
      {"approve another's", true, ApproveBrq, 885, 885, "R",
       "Cannot approve this request, the record cannot be found"},
      {"reject another's", true, RejectBrq, 885, 885, "R",
       "Cannot Reject this request, the record cannot be found"},
      {"ghost another's", true, SendBrqToGhost, 885, 885, "R",
       "Cannot Ghost this request, the record cannot be found"},
      {"resubmit another's", false, ResubmitBrq, 885, 885, "R",
       "Cannot Resubmit this request, the record cannot be found"},
      {"approve his own with the right", true, ApproveBrq, 883, 883, "C", ""},
      {"resubmit his own", false, ResubmitBrq, 880, 880, "S", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto s = c.mayAdminister ? Smith(administers) : Smith();
      const std::string error =
          ErrorOf([&] { EXPECT_TRUE(c.action(s->gateway, c.line, true, "Noted")); });
      if (*c.error == 0) EXPECT_EQ(error, test_support::kNoError);
      else EXPECT_THAT(error, HasSubstr(c.error));
    }
    EXPECT_EQ(Status(c.request), c.status);
    RestoreServer();
  }
  // Administrator administers every request: 885 is resubmitted.
  auto s = Admin();
  EXPECT_TRUE(ResubmitBrq(s->gateway, 885, true, ""));
  EXPECT_EQ(Status(885), "S");
}

// A request submitted again keeps the resource that raised it, whoever
// resubmits it, so it stays on its requester's list.
TEST_P(RequestActionsTest, AResubmittedRequestKeepsItsRequester) {
  const auto originator = [&](int32_t brq) {
    return Sqlite3("SELECT BRQ_ORIGINATOR_RES_ID FROM BRQ WHERE BRQ_ID = " + std::to_string(brq));
  };
  {
    auto s = Admin();
    EXPECT_TRUE(ResubmitBrq(s->gateway, 907, true, ""));  // 902, rejected, raised by jsmith
    EXPECT_TRUE(ResubmitBrq(s->gateway, 880, true, ""));  // on hold, raised by jsmith
  }
  EXPECT_EQ(Status(902), "S");
  EXPECT_EQ(originator(902), "2");
  EXPECT_EQ(Status(880), "S");
  EXPECT_EQ(originator(880), "2");
  // A new request is stamped with the resource that raises it.
  auto smith = Smith();
  EXPECT_TRUE(RequestDeletion(smith->gateway, *smith->userSec, 9, false, ""));
  EXPECT_EQ(originator(std::stoi(NewestRequest())), "2");
}

TEST_P(RequestActionsTest, RequestsInAGroup) {
  for (const bool admin : {true, false}) {
    SCOPED_TRACE(admin ? "Administrator" : "jsmith");
    auto s = admin ? Admin() : Smith();
    // 900 and 901 are lines of request 900, which jsmith cannot see.
    EXPECT_EQ(IsBrqInGroup(s->gateway, 900), admin);
    EXPECT_EQ(IsBrqInGroup(s->gateway, 903), admin);  // two lines besides the ghosts
    EXPECT_FALSE(IsBrqInGroup(s->gateway, 67));       // one line
    EXPECT_FALSE(IsBrqInGroup(s->gateway, 883));      // one line and its ghost
    EXPECT_FALSE(IsBrqInGroup(s->gateway, 9));        // no request
    EXPECT_FALSE(IsBrqInGroup(s->gateway, 99999));    // no booking
  }
}

// Requesting a deletion: the user's right is checked first, a booking he
// cannot see is not found, and a booking of a request joins that request.
TEST_P(RequestActionsTest, RequestingADeletion) {
  {
    auto s = Smith();
    const std::string before = NewestRequest();
    EXPECT_TRUE(RequestDeletion(s->gateway, *s->userSec, 9, false, "Not needed"));
    const std::string brq = NewestRequest();
    ASSERT_NE(brq, before);
    EXPECT_EQ(Status(std::stoi(brq)), "S");
    EXPECT_EQ(Lines(brq), "R1:9");
    EXPECT_EQ(Sqlite3("SELECT BRQ_RES_ID FROM BRQ WHERE BRQ_ID = " + brq), "2");
    EXPECT_EQ(Count("BKG", "BKG_ID = 9 AND BKG_STATUS = 'P'"), "1");  // still live
    // A booking jsmith does not see, and no booking at all: false, nothing written.
    EXPECT_FALSE(RequestDeletion(s->gateway, *s->userSec, 17, false, ""));
    EXPECT_FALSE(RequestDeletion(s->gateway, *s->userSec, 99999, false, ""));
    EXPECT_EQ(NewestRequest(), brq);
    // A ghost booking: no request may be raised for it.
    EXPECT_THAT(ErrorOf([&] { RequestDeletion(s->gateway, *s->userSec, 951, false, ""); }),
                HasSubstr(kNoBrqRightText));
    // A line of a request already is a change to the booking.
    EXPECT_THAT(ErrorOf([&] { RequestDeletion(s->gateway, *s->userSec, 67, false, ""); }),
                HasSubstr("Already requesting a change to this booking"));
    // A booking of the request on hold joins it; the request is submitted.
    gateway::TBookingData booking(2, 2, 0, 0);
    booking.setID(950);
    EXPECT_TRUE(CreateDeleteRequest(s->gateway, *s->userSec, booking, "", 0, true));
    EXPECT_EQ(NewestRequest(), brq);
    EXPECT_EQ(Status(880), "S");
    EXPECT_EQ(Lines("880"), "R0:0,P0:0,R1:950");
    EXPECT_EQ(std::to_string(booking.getID()),
              Sqlite3("SELECT BKG_ID FROM BKG WHERE BKG_BRQ_ID = 880 AND BKG_BKG_ID = 950"));
    // The same deletion again: the request already changes the booking.
    booking.setID(950);
    EXPECT_THAT(ErrorOf([&] { CreateDeleteRequest(s->gateway, *s->userSec, booking, "", 0, false); }),
                HasSubstr("Already requesting a change to this booking"));
    EXPECT_EQ(Lines("880"), "R0:0,P0:0,R1:950");
  }
  {
    // Administrator may request for any resource.
    auto s = Admin();
    EXPECT_TRUE(RequestDeletion(s->gateway, *s->userSec, 17, false, ""));
    EXPECT_EQ(Lines(NewestRequest()), "R1:17");
  }
}

// A booking change that may only be requested: a new request of the
// booking's resource with a creation line from the new values and, for a
// stored booking, a deletion line of it.
TEST_P(RequestActionsTest, CreatingAChangeRequest) {
  auto s = Smith();
  // A new booking: it takes the creation line's id.
  gateway::TBookingData fresh(2, 2, core::EncodeDate(2027, 2, 22), core::EncodeDate(2027, 2, 24));
  fresh.Loading = 100;
  EXPECT_TRUE(CreateBookingRequest(s->gateway, *s->userSec, fresh, "New work", 0, false, false));
  EXPECT_TRUE(fresh.IsBrq);
  const std::string brq = NewestRequest();
  EXPECT_EQ(Status(std::stoi(brq)), "S");
  EXPECT_EQ(Lines(brq), "R0:0");
  EXPECT_EQ(Sqlite3("SELECT BKG_ID || ':' || BKG_RES_ID || ':' || date(BKG_START + 2415018.5) || "
                    "':' || date(BKG_END + 2415018.5) FROM BKG WHERE BKG_BRQ_ID = " + brq),
            std::to_string(fresh.getID()) + ":2:2027-02-22:2027-02-24");
  EXPECT_EQ(Count("TRL JOIN RLL ON RLL_TRL_ID = TRL_ID",
                  "RLL_BRQ_ID = " + brq + " AND TRL_LOG = 'New work'"),
            "1");

  // A stored booking: creation and deletion lines; its id stays, or becomes
  // the creation line's when asked.
  for (const bool returnCreation : {false, true}) {
    SCOPED_TRACE(returnCreation ? "creation id returned" : "id kept");
    gateway::TBookingData change(2, 2, core::EncodeDate(2027, 2, 15), core::EncodeDate(2027, 2, 19));
    change.setID(16);
    change.Loading = 50;
    EXPECT_TRUE(CreateBookingRequest(s->gateway, *s->userSec, change, "", 0, false, returnCreation));
    const std::string changed = NewestRequest();
    EXPECT_EQ(Lines(changed), "R0:0,R1:16");
    const std::string creation =
        Sqlite3("SELECT BKG_ID FROM BKG WHERE BKG_BRQ_ID = " + changed + " AND BKG_DELETED = 0");
    EXPECT_EQ(std::to_string(change.getID()), returnCreation ? creation : "16");
    EXPECT_EQ(Sqlite3("SELECT BKG_LOADING FROM BKG WHERE BKG_ID = " + creation), "50.0");
    // Request 16 stays live until the request is decided.
    EXPECT_EQ(Count("BKG", "BKG_ID = 16 AND BKG_STATUS = 'P'"), "1");
  }

  // Another resource: refused before anything is written; the booking stays
  // marked as a request.
  const std::string last = NewestRequest();
  gateway::TBookingData other(3, 2, core::EncodeDate(2027, 2, 22), core::EncodeDate(2027, 2, 24));
  EXPECT_EQ(ErrorOf([&] { CreateBookingRequest(s->gateway, *s->userSec, other, "", 0, false, false); }),
            std::string(kNoBrqRightText));
  EXPECT_TRUE(other.IsBrq);
  EXPECT_FALSE(s->gateway.Database()->GetInTransaction());
  // New values for his own resource do not let him remove a booking of
  // another: he does not see booking 17.
  gateway::TBookingData taken(2, 2, core::EncodeDate(2027, 2, 22), core::EncodeDate(2027, 2, 24));
  taken.setID(17);
  taken.Loading = 100;
  EXPECT_THAT(ErrorOf([&] { CreateBookingRequest(s->gateway, *s->userSec, taken, "", 0, false, false); }),
              HasSubstr("the record cannot be found"));
  EXPECT_EQ(NewestRequest(), last);

  // Inside the caller's transaction: the caller's roll-back undoes it all.
  s->gateway.StartTransaction();
  gateway::TBookingData undone(2, 2, core::EncodeDate(2027, 3, 1), core::EncodeDate(2027, 3, 2));
  undone.Loading = 100;
  EXPECT_TRUE(CreateBookingRequest(s->gateway, *s->userSec, undone, "", 0, false, false));
  s->gateway.Rollback();
  EXPECT_EQ(NewestRequest(), last);
}

TEST(BrqErrors, LineErrorsBecomeOneFailure) {
  EXPECT_NO_THROW(CheckBrqErrors({}));
  BrqErrorsInfo errors(2);
  errors[0].error_message = "Line 5 overlaps.";
  errors[1].error_message = "Line 6 has no job.";
  EXPECT_EQ(ErrorOf([&] { CheckBrqErrors(errors); }), " Line 5 overlaps. Line 6 has no job.");
}

KOV_BOOKINGDATA_TRANSPORTS(RequestActionsTest);

}  // namespace
}  // namespace kov::bookingdata::request_actions_demo_test
