// Booking requests decided through the booking logic over the real layers:
// portal sessions (Administrator and jsmith) of the stand-in server over the
// demonstration database, in process and over TCP, with its seeded
// requests in every status: 900 (submitted), 901 (ghosted), 902 (rejected),
// 880 on hold, 881 confirmed and 882 a logged copy. Each server also gets
// requests on hold whose lines cannot be submitted. The sqlite3 program
// reads what was stored.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "bookings/request/booking_request.h"
#include "bookings/team_log/team_log.h"
#include "domain/booking/booking.h"
#include "domain/request/team_log_hook.h"
#include "domain_demo_fixture.h"
#include "full_team_log.h"
#include "platform/host_identity.h"
#include "support/error_of.h"

namespace kov::bookings::request_workflow_test {
namespace {

using appserver::demo_test::Transport;
using domain::testing::DomainDemoServer;
using ::testing::HasSubstr;
using test_support::ErrorOf;

// One request line of the resource on the job (2, Data Migration, unless
// told), the seeded lines' columns.
std::string Line(int32_t id, int32_t brq, const char* from, const char* to, int32_t res = 2,
                 const char* time = "2550", int32_t job = 2) {
  return "INSERT INTO BKG (BKG_ID, BKG_START, BKG_END, BKG_RES_ID, BKG_JOB_ID, BKG_CMP_ID, "
         "BKG_BTY_ID, BKG_RES_CRD_ID, BKG_CUR_CODE1, BKG_CUR_CODE2, BKG_CUSTOM_RATE, BKG_RATE1, "
         "BKG_RATE2, BKG_TIME, BKG_COST1, BKG_COST2, BKG_LOADING, BKG_NON_WORK, BKG_NON_DIARY, "
         "BKG_FIXEDTIME, BKG_STATUS, BKG_GHOST, BKG_DELETED, BKG_BKG_ID, BKG_UPDATED_BY, "
         "BKG_UPDATED_ON, BKG_BRQ_ID) VALUES (" +
         std::to_string(id) + ", julianday('" + from + "') - 2415018.5, julianday('" + to +
         "') - 2415018.5, " + std::to_string(res) + ", " + std::to_string(job) +
         ", 3, 2, 2, 'GBP', 'GBP', 'N', 120.0, 70.0, " + time +
         ", 5100.0, 2975.0, 100.0, 0, 0, 0, 'R', NULL, 0, 0, 'jsmith', julianday('2026-12-05 "
         "10:00') - 2415018.5, " + std::to_string(brq) + ")";
}

// A request raised by jsmith for his own resource (2) on the job.
std::string Request(int32_t id, const char* status) {
  return "INSERT INTO BRQ (BRQ_ID, BRQ_STATUS, BRQ_USR_ID, BRQ_LOGON, BRQ_NOTE, BRQ_SUBMIT, "
         "BRQ_RES_ID, BRQ_JOB_ID, BRQ_ORIGINATOR_RES_ID) VALUES (" +
         std::to_string(id) + ", '" + status +
         "', 3, 'jsmith', 'Seeded', julianday('2026-12-05 10:00') - 2415018.5, 2, 2, 2)";
}

std::vector<std::string> OtherStatuses() {
  return {// On hold, each with a line that cannot be submitted.
          Request(883, "E"), Line(883, 883, "2027-03-06 09:00", "2027-03-07 17:00"),
          Request(884, "E"), Line(884, 884, "2027-03-02 12:00", "2027-03-01 08:00"),
          Request(885, "E"), Line(885, 885, "2027-03-01 09:00", "2027-03-05 17:30", 2, "0.4"),
          Request(886, "E"), Line(886, 886, "2027-03-01 09:00", "2027-03-05 17:30", 2, "2550", 0),
          "UPDATE IDC SET IDC_IDCOUNT = 902 WHERE IDC_TABLE = 'BRQ'"};
}

// The demonstration database with the statuses above, on a server the
// suite's tests share (each test's writes put back at its end).
class WorkflowServer : protected DomainDemoServer {
 protected:
  explicit WorkflowServer(Transport transport, std::vector<std::string> more = {})
      : DomainDemoServer(transport, Joined(OtherStatuses(), std::move(more)), ServerUse::Suite) {
    RegisterTeamLog();
    firstNewBooking_ = std::stoi(Sqlite3("SELECT MAX(BKG_ID) FROM BKG")) + 1;
  }
  static std::vector<std::string> Joined(std::vector<std::string> a, std::vector<std::string> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  std::string Status(int32_t brq) const {
    return Sqlite3("SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = " + std::to_string(brq));
  }
  // "<id>:<status><ghost>:<request>" of every booking written since the
  // server started, in id order.
  std::string NewBookings() const {
    return Sqlite3("SELECT coalesce(group_concat(BKG_STATUS || coalesce(BKG_GHOST, '-') || ':' "
                   "|| coalesce(BKG_BRQ_ID, 0), ','), '') FROM (SELECT * FROM BKG WHERE BKG_ID >= " +
                   std::to_string(firstNewBooking_) + " ORDER BY BKG_ID)");
  }
  // Every request row and request line as the server holds them.
  std::string Everything() const {
    return Sqlite3(
        "SELECT group_concat(BRQ_ID || BRQ_STATUS || coalesce(BRQ_CHANGE_COUNT, 0), ',') FROM BRQ; "
        "SELECT group_concat(BKG_ID || BKG_STATUS || coalesce(BKG_GHOST, '-') || "
        "coalesce(BKG_BRQ_ID, 0) || coalesce(BKG_BKG_ID, 0) || coalesce(BKG_NOTES, ''), ',') "
        "FROM BKG WHERE BKG_ID >= 880 OR BKG_ID = 65; SELECT COUNT(*) FROM TRL");
  }

  int32_t firstNewBooking_ = 0;
};

class BookingRequestWorkflowTest : public ::testing::TestWithParam<Transport>,
                                   protected WorkflowServer {
 protected:
  BookingRequestWorkflowTest() : WorkflowServer(GetParam()) {}
  static void TearDownTestSuite() { StopSuiteServers(); }
};

// Each operation on a request in each stored status: the refusals answer
// the status's message and write nothing.
TEST_P(BookingRequestWorkflowTest, EachStatusRefusesWhatItDoesNotAllow) {
  struct Case {
    const char* what;
    int32_t brq;
    std::function<void(TBookingRequest&)> run;
    const char* message;
  };
  const auto live = [](TBookingRequest& r) { r.sendToLive(""); };
  const auto liveOne = [](TBookingRequest& r) { r.sendSelectedToLive(r.lineIds(), ""); };
  const auto ghost = [](TBookingRequest& r) { r.sendToGhosting(""); };
  const auto ghostOne = [](TBookingRequest& r) { r.sendSelectedToGhosting(r.lineIds(), ""); };
  const auto reject = [](TBookingRequest& r) { r.reject("No"); };
  const auto rejectOne = [](TBookingRequest& r) { r.rejectSelected(r.lineIds(), "No"); };
  const auto resubmitOne = [](TBookingRequest& r) { r.resubmitSelected(r.lineIds(), ""); };
  const auto resubmit = [](TBookingRequest& r) { r.resubmit(""); };
  const auto submit = [](TBookingRequest& r) { r.submitRequest(""); };
  const char* unrecognised = "This request has an unrecognised status.";
  const Case cases[] = {
      {"confirming a confirmed request", 881, live, "This request has already been Confirmed."},
      {"confirming a line of a confirmed request", 881, liveOne,
       "This request has already been Confirmed."},
      {"confirming a rejected request", 902, live, "This request has already been rejected."},
      {"confirming a request on hold", 880, live, unrecognised},
      {"confirming a logged copy", 882, liveOne, unrecognised},
      {"ghosting a ghosted request", 901, ghost, "This request has already been sent to ghosting."},
      {"ghosting a line of a ghosted request", 901, ghostOne,
       "This request has already been sent to ghosting."},
      {"ghosting a confirmed request", 881, ghost, "This request has already been Confirmed."},
      {"ghosting a rejected request", 902, ghostOne, "This request has already been rejected."},
      {"ghosting a request on hold", 880, ghost, unrecognised},
      {"rejecting a confirmed request", 881, reject,
       "This request has already been confirmed and so cannot be rejected."},
      {"rejecting a line of a confirmed request", 881, rejectOne,
       "This request has already been confirmed and so cannot be rejected."},
      {"rejecting a rejected request", 902, reject, "This request has already been rejected."},
      {"rejecting a request on hold", 880, rejectOne, unrecognised},
      {"resubmitting a line of a submitted request", 900, resubmitOne,
       "This request has already been submitted and so cannot be resubmitted."},
      {"resubmitting a line of a ghosted request", 901, resubmitOne,
       "This request has been ghosted and so cannot be resubmitted."},
      {"resubmitting a line of a confirmed request", 881, resubmitOne,
       "This request has already been confirmed and so cannot be resubmitted."},
      {"resubmitting a line of a request on hold", 880, resubmitOne, unrecognised},
      // The whole request again: its ghosts and live bookings would be left
      // naming a request that waits again.
      {"resubmitting a submitted request", 900, resubmit,
       "This request has already been submitted and so cannot be resubmitted."},
      {"resubmitting a ghosted request", 901, resubmit,
       "This request has been ghosted and so cannot be resubmitted."},
      {"resubmitting a confirmed request", 881, resubmit,
       "This request has already been confirmed and so cannot be resubmitted."},
      {"resubmitting a logged copy", 882, resubmit, unrecognised},
      {"submitting a ghosted request again", 901, submit,
       "This request has been ghosted and so cannot be resubmitted."},
      {"submitting a confirmed request again", 881, submit,
       "This request has already been confirmed and so cannot be resubmitted."},
  };
  const std::string before = Everything();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TBookingRequest request(*session_, c.brq);
    EXPECT_EQ(ErrorOf([&] { c.run(request); }), c.message);
    EXPECT_EQ(Everything(), before);
  }
}

TEST_P(BookingRequestWorkflowTest, ARequestThatCannotBeOpenedSaysWhy) {
  EXPECT_EQ(ErrorOf([&] { TBookingRequest(*session_, 4711); }), "BRQ_ID4711 not found");
  EXPECT_EQ(ErrorOf([&] { getRequestStatusFromDatabase(*session_, 4711); }), "Request not found");
}

// Submitted, then ghosted: the creation lines get ghost bookings of the
// request; confirmed: they become live ("G" to "C", no request), the
// booking the deletion line names goes, and the lines name their bookings.
TEST_P(BookingRequestWorkflowTest, SubmittedGhostedThenConfirmed) {
  {
    TBookingRequest request(*session_, 900);
    EXPECT_TRUE(request.canIGhost());
    request.sendToGhosting("Pencil them in");
  }
  EXPECT_EQ(Status(900), "G");
  EXPECT_EQ(NewBookings(), "PG:900,PG:900");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID = 65"), "1");
  {
    TBookingRequest request(*session_, 900);
    EXPECT_FALSE(request.canIGhost());
    EXPECT_TRUE(request.canILive());
    request.sendToLive("Confirmed with the client");
  }
  EXPECT_EQ(Status(900), "C");
  EXPECT_EQ(NewBookings(), "PC:0,PC:0");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID = 65"), "0");
  EXPECT_EQ(Sqlite3("SELECT BRQ_AUTH_USR_ID, BRQ_ADMIN_ACTION_RES_ID, BRQ_CONFIRM > 0 FROM BRQ "
                    "WHERE BRQ_ID = 900"),
            "2|1|1");
  // Each note in the request's log, with the status changes.
  EXPECT_EQ(Sqlite3("SELECT group_concat(TRL_TYPE || ':' || TRL_LOG, ' / ') FROM (SELECT * FROM "
                    "TRL JOIN RLL ON RLL_TRL_ID = TRL_ID WHERE RLL_BRQ_ID = 900 ORDER BY TRL_ID)"),
            "S:Status - Ghosted / C:Pencil them in / S:Status - Confirmed / C:Confirmed with the "
            "client");
}

TEST_P(BookingRequestWorkflowTest, ARejectionWritesItsStatusAndItsLoggedCopy) {
  int32_t copy = 0;
  {
    TBookingRequest request(*session_, 900);
    copy = request.reject("No budget");
  }
  EXPECT_EQ(Status(900), "R");
  ASSERT_GT(copy, 902);
  EXPECT_EQ(Status(copy), "L");
  EXPECT_EQ(Sqlite3("SELECT group_concat(BKG_DELETED || ':' || coalesce(BKG_BKG_ID, 0), ',') FROM (SELECT * "
                    "FROM BKG WHERE BKG_BRQ_ID = " + std::to_string(copy) + " ORDER BY BKG_ID)"),
            "0:0,0:0,1:65");
  EXPECT_EQ(NewBookings(), "R-:" + std::to_string(copy) + ",R-:" + std::to_string(copy) +
                               ",R-:" + std::to_string(copy));
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID = 65"), "1");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM TRL JOIN RLL ON RLL_TRL_ID = TRL_ID WHERE RLL_BRQ_ID = "
                    "900 AND TRL_LOG = 'No budget'"),
            "1");
  // Rejected, the request may be submitted again, whole.
  TBookingRequest again(*session_, 900);
  again.resubmit("Budget found");
  EXPECT_EQ(Status(900), "S");
}

// A rejection is refused once the request no longer holds its bookings:
// a live booking names the submitted request, or a ghost of the ghosted
// request was confirmed.
TEST_P(BookingRequestWorkflowTest, ARejectionIsRefusedOnceBookingsAreLive) {
  struct Case {
    const char* what;
    const char* change;
    int32_t brq;
    const char* message;
  };
  const Case cases[] = {
      {"a planned booking names the submitted request",
       "UPDATE BKG SET BKG_BRQ_ID = 900 WHERE BKG_ID = 22", 900,
       "This request already has planned bookings and so cannot be rejected."},
      {"a ghost was confirmed", "UPDATE BKG SET BKG_GHOST = 'C' WHERE BKG_ID = 904", 901,
       "One or more of the ghost bookings for this request have already been confirmed. It is "
       "not possible to reject this request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sqlite3Write(c.change);
    const std::string before = Everything();
    TBookingRequest request(*session_, c.brq);
    EXPECT_EQ(ErrorOf([&] { request.reject("No"); }), c.message);
    EXPECT_EQ(Everything(), before);
  }
}

// Rejecting selected lines of the ghosted request is refused when a ghost
// of a selected line was confirmed meanwhile, also when every line is
// selected; the lines whose ghosts are still the request's may go.
TEST_P(BookingRequestWorkflowTest, ARejectionOfSelectedLinesIsRefusedOnceTheirGhostIsLive) {
  Sqlite3Write("UPDATE BKG SET BKG_GHOST = 'C' WHERE BKG_ID = 904");
  const std::string before = Everything();
  for (const std::vector<int32_t>& ids : {std::vector<int32_t>{903}, std::vector<int32_t>{903, 905}}) {
    SCOPED_TRACE(ids.size());
    TBookingRequest request(*session_, 901);
    EXPECT_EQ(ErrorOf([&] { request.rejectSelected(ids, "No"); }),
              "One or more of the ghost bookings you have selected have already been confirmed. "
              "It is not possible to reject these lines");
    EXPECT_EQ(Everything(), before);
  }
  TBookingRequest request(*session_, 901);
  EXPECT_TRUE(request.rejectSelected({905}, "No"));
  EXPECT_EQ(Status(901), "G");
  EXPECT_EQ(Sqlite3("SELECT BKG_GHOST FROM BKG WHERE BKG_ID = 904"), "C");
}

// One line approved: a new confirmed request holds it with its live
// booking, and the log of the new request has its status change.
TEST_P(BookingRequestWorkflowTest, ApprovingOneLineCreatesTheBookingWithItsLogRows) {
  entity::IKovaniEntityRef moved;
  {
    TBookingRequest request(*session_, 900);
    moved = request.sendSelectedToLive({900}, "Week one only");
  }
  ASSERT_TRUE(moved);
  const std::string id = Sqlite3("SELECT MAX(BRQ_ID) FROM BRQ");
  EXPECT_EQ(Status(std::stoi(id)), "C");
  EXPECT_EQ(Status(900), "S");
  EXPECT_EQ(Sqlite3("SELECT BKG_BRQ_ID FROM BKG WHERE BKG_ID = 900"), id);
  EXPECT_EQ(NewBookings(), "PC:0");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_BRQ_ID = 900"), "2");
  EXPECT_EQ(Sqlite3("SELECT group_concat(TRL_TYPE || ':' || TRL_LOG, ' / ') FROM (SELECT * FROM "
                    "TRL JOIN RLL ON RLL_TRL_ID = TRL_ID WHERE RLL_BRQ_ID = " + id +
                    " ORDER BY TRL_ID)"),
            "C:Created from request 900 / S:Status - Confirmed / C:Week one only");
}

// A request on hold submitted by jsmith and by Administrator: submitted,
// stamped; the maximum allocation stored only with the right to see the
// conflicts, which jsmith lacks (the value read is then written back).
TEST_P(BookingRequestWorkflowTest, SubmittingARequestOnHoldStoresItsMaximumAllocation) {
  struct Case {
    const char* user;
    const char* password;
    const char* maxAlloc;
  };
  for (const Case& c : {Case{"jsmith", domain::testing::kUserPassword, "75.0"},
                        Case{"Administrator", domain::testing::kAdminPassword, "100.0"}}) {
    SCOPED_TRACE(c.user);
    LogOn(c.user, c.password);
    Sqlite3Write("UPDATE BRQ SET BRQ_STATUS = 'E', BRQ_MAX_ALLOC = 75 WHERE BRQ_ID = 880");
    TBookingRequest request(*session_, 880);
    request.submitRequest("Ready now");
    EXPECT_EQ(request.maxAllocation(), 100);
    EXPECT_EQ(Sqlite3("SELECT BRQ_STATUS, coalesce(BRQ_MAX_ALLOC, ''), BRQ_SUBMIT > "
                      "julianday('2026-12-06') - 2415018.5 FROM BRQ WHERE BRQ_ID = 880"),
              std::string("S|") + c.maxAlloc + "|1");
  }
}

TEST_P(BookingRequestWorkflowTest, ALineThatCannotBeSubmittedIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    int32_t brq;
    const char* message;
  };
  const Case cases[] = {
      {"no diary time (a weekend)", 883,
       "You can't submit a booking request for this resource.\r\nThe resource has no diary time "
       "defined for the date range submitted."},
      {"ends before it starts", 884, "Booking ends before it starts"},
      {"no time", 885, "Booking has invalid time field"},
      {"no job", 886, "Booking has invalid Job"},
  };
  const std::string before = Everything();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TBookingRequest request(*session_, c.brq);
    EXPECT_EQ(ErrorOf([&] { request.submitRequest("Ready"); }), c.message);
    EXPECT_EQ(Everything(), before);
    EXPECT_EQ(Status(c.brq), "E");
  }
}

// Rows the status table and the line tests do not expect: a status letter
// outside the table (or in the wrong case) allows nothing; a line without
// a start or an end is told so before anything is written.
TEST_P(BookingRequestWorkflowTest, RowsOutsideTheRulesAreRefusedWithTheirMessages) {
  struct Case {
    const char* what;
    const char* status;
    const char* from;  // the line's start and end; empty: none
    const char* to;
    std::function<void(TBookingRequest&)> run;
    const char* message;
  };
  const auto live = [](TBookingRequest& r) { r.sendToLive(""); };
  const auto submit = [](TBookingRequest& r) { r.submitRequest("Ready"); };
  const char* from = "2027-03-01 09:00";
  const char* to = "2027-03-05 17:30";
  const Case cases[] = {
      {"a status outside the table", "X", from, to, live, "This request has an unrecognised status."},
      {"a status in lower case", "s", from, to, live, "This request has an unrecognised status."},
      {"an empty status", "", from, to, live, "Request status not found"},
      {"a line with no start", "E", "", to, submit, "Booking has no start date"},
      {"a line with no end", "E", from, "", submit, "Booking has no end date"},
  };
  int32_t id = 887;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++id;
    ASSERT_EQ(Sqlite3(Request(id, c.status) + "; " + Line(id, id, from, to)), "");
    if (*c.from == 0 || *c.to == 0)
      Sqlite3Write(std::string("UPDATE BKG SET ") + (*c.from == 0 ? "BKG_START" : "BKG_END") +
                   " = NULL WHERE BKG_ID = " + std::to_string(id));
    const std::string before = Everything();
    TBookingRequest request(*session_, id);
    EXPECT_EQ(ErrorOf([&] { c.run(request); }), c.message);
    EXPECT_EQ(Everything(), before);
  }
}

// The whole rejected request submitted again is stored as a submission:
// its lines checked first (a line that cannot be submitted refuses it and
// nothing is written), then the submitter's stamps, except that the
// request keeps the resource that raised it (902 was raised by resource 2;
// this session is resource 1's).
TEST_P(BookingRequestWorkflowTest, AResubmittedRequestIsCheckedAndStampedAsASubmission) {
  ASSERT_EQ(Sqlite3(Request(889, "R") + "; " + Line(889, 889, "2027-03-02 12:00", "2027-03-01 08:00")),
            "");
  const std::string before = Everything();
  {
    TBookingRequest request(*session_, 889);
    EXPECT_EQ(ErrorOf([&] { request.resubmit("Again"); }), "Booking ends before it starts");
  }
  EXPECT_EQ(Everything(), before);
  EXPECT_EQ(Status(889), "R");
  TBookingRequest(*session_, 902).resubmit("Again");
  EXPECT_EQ(Sqlite3("SELECT BRQ_STATUS, BRQ_ORIGINATOR_RES_ID, BRQ_LOGON, BRQ_SUBMIT > "
                    "julianday('2026-12-06') - 2415018.5 FROM BRQ WHERE BRQ_ID = 902"),
            "S|2|" + platform::EffectiveUserName().value_or(std::string()) + "|1");
}

// A request without lines submitted and confirmed: its row takes the
// statuses, and no booking is written.
TEST_P(BookingRequestWorkflowTest, ARequestWithoutLinesIsDecidedWithoutBookings) {
  Sqlite3Write("DELETE FROM BKG WHERE BKG_BRQ_ID = 880");
  TBookingRequest(*session_, 880).submitRequest("Nothing yet");
  EXPECT_EQ(Status(880), "S");
  TBookingRequest(*session_, 880).sendToLive("Nothing to book");
  EXPECT_EQ(Status(880), "C");
  EXPECT_EQ(NewBookings(), "");
}

// Two sessions: the request is opened, then the other session acts on it.
// Moved on to another status, it is refused by that status's message; with
// its status unchanged but a line edited, by the request's "reload"; either
// way as the other session left it.
TEST_P(BookingRequestWorkflowTest, ARequestChangedByAnotherSessionMeanwhileIsRefused) {
  std::unique_ptr<database::TQ3Database> other = appserver::datapath_test::LogOnSession(
      server_->Group(), "Administrator", domain::testing::kAdminPassword);
  const auto asOther = [&](const std::function<void()>& f) {
    database::CurrentSessionScope scope(other.get());
    f();
  };
  {
    TBookingRequest stale(*session_, 900);
    asOther([&] { TBookingRequest(*other, 900).sendToLive("Mine"); });
    const std::string after = Everything();
    EXPECT_EQ(ErrorOf([&] { stale.sendToGhosting(""); }), "This request has already been Confirmed.");
    EXPECT_EQ(ErrorOf([&] { stale.reject("Too late"); }),
              "This request has already been confirmed and so cannot be rejected.");
    EXPECT_EQ(Everything(), after);
  }
  {
    TBookingRequest stale(*session_, 901);
    asOther([&] {
      auto line = domain::TBooking::getBooking(domain::TBooking::findEntity(903));
      line->setAttributeValue("BKG_NOTES", core::Variant(std::string("Mornings only")), false);
      line->storeToRepository(true);
    });
    const std::string after = Everything();
    EXPECT_THAT(ErrorOf([&] { stale.sendToLive(""); }), HasSubstr("reload the request"));
    EXPECT_EQ(Everything(), after);
    EXPECT_EQ(Status(901), "G");
  }
}

// jsmith deciding a submitted request whose line is on a resource whose
// bookings he may not read or write (3): each decision is refused and
// nothing is written, the request stays submitted.
TEST_P(BookingRequestWorkflowTest, ADecisionOnLinesTheUserCannotSeeIsRefused) {
  Sqlite3Write(
      "INSERT INTO BRQ (BRQ_ID, BRQ_STATUS, BRQ_USR_ID, BRQ_LOGON, BRQ_RES_ID, BRQ_JOB_ID) "
      "VALUES (887, 'S', 2, 'Administrator', 3, 2)");
  Sqlite3Write(Line(887, 887, "2027-03-01 09:00", "2027-03-05 17:30", 3));
  LogOn("jsmith", domain::testing::kUserPassword);
  const std::string before = Everything();
  const std::function<void(TBookingRequest&)> decisions[] = {
      [](TBookingRequest& r) { r.sendToLive("Mine now"); },
      [](TBookingRequest& r) { r.sendToGhosting("Mine now"); },
      [](TBookingRequest& r) { r.reject("Not yours"); },
      [](TBookingRequest& r) { r.sendSelectedToLive({887}, "Mine now"); },
      [](TBookingRequest& r) { r.rejectSelected({887}, "Not yours"); },
  };
  for (size_t i = 0; i < std::size(decisions); ++i) {
    SCOPED_TRACE(i);
    const std::string error = ErrorOf([&] {
      TBookingRequest request(*session_, 887);
      decisions[i](request);
    });
    EXPECT_NE(error, test_support::kNoError);
    EXPECT_EQ(Everything(), before);
    EXPECT_EQ(Status(887), "S");
  }
}

// Two sessions on two threads decide one submitted request at once, one
// confirming it and one rejecting it: exactly one wins, and the rows are
// those of the winner's decision alone (its bookings or its logged copy,
// its note in the log), never a mixture.
TEST_P(BookingRequestWorkflowTest, TwoDecisionsAtOnceLeaveOnlyTheWinnersRows) {
  std::unique_ptr<database::TQ3Database> other = appserver::datapath_test::LogOnSession(
      server_->Group(), "Administrator", domain::testing::kAdminPassword);
  const int32_t brqBefore = std::stoi(Sqlite3("SELECT MAX(BRQ_ID) FROM BRQ"));
  std::latch opened(2);
  std::atomic<int> won = 0;
  auto decide = [&](database::TQ3Database* session, bool confirm) {
    database::CurrentSessionScope scope(session);
    std::unique_ptr<TBookingRequest> request;
    try {
      request = std::make_unique<TBookingRequest>(*session, 900);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "request 900 cannot be opened: " << e.what();
      opened.count_down();
      return;
    }
    opened.arrive_and_wait();
    try {
      if (confirm) {
        request->sendToLive("Confirmed at once");
      } else {
        request->reject("Rejected at once");
      }
      ++won;
    } catch (const std::exception&) {
      // Refused by the status the other gave it, by the reload, or at
      // commit, as the timing falls.
    }
  };
  std::thread first(decide, session_.get(), true);
  std::thread second(decide, other.get(), false);
  first.join();
  second.join();
  EXPECT_EQ(won, 1);
  const std::string status = Status(900);
  const std::string notes =
      Sqlite3("SELECT group_concat(TRL_LOG, ' / ') FROM (SELECT * FROM TRL JOIN RLL ON "
              "RLL_TRL_ID = TRL_ID WHERE RLL_BRQ_ID = 900 AND TRL_TYPE = 'C' ORDER BY TRL_ID)");
  const std::string newRequests = Sqlite3("SELECT coalesce(group_concat(BRQ_STATUS, ''), '') FROM BRQ "
                                          "WHERE BRQ_ID > " + std::to_string(brqBefore));
  if (status == "C") {
    EXPECT_EQ(NewBookings(), "PC:0,PC:0");
    EXPECT_EQ(notes, "Confirmed at once");
    EXPECT_EQ(newRequests, "");
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID = 65"), "0");
  } else {
    EXPECT_EQ(status, "R");
    EXPECT_EQ(newRequests, "L");
    EXPECT_THAT(notes, HasSubstr("Rejected at once"));
    EXPECT_THAT(notes, ::testing::Not(HasSubstr("Confirmed")));
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_STATUS = 'P' AND BKG_ID >= " +
                      std::to_string(firstNewBooking_)),
              "0");
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID = 65"), "1");
  }
}

// The log entry of the notes is written last: when it fails, in the
// caller's transaction or in the decision's own, the decision is rolled
// back with it and nothing is left half-written.
TEST_P(BookingRequestWorkflowTest, ANoteThatCannotBeLoggedUndoesTheDecision) {
  const std::string before = Everything();
  const request_test_support::FullTeamLog full;
  for (const bool callers : {false, true}) {
    SCOPED_TRACE(callers ? "in the caller's transaction" : "in its own");
    TBookingRequest request(*session_, 900);
    if (callers) session_->StartTransaction(true);
    EXPECT_EQ(ErrorOf([&] { request.sendToLive("Confirmed"); }), "The log is full");
    if (callers) {
      EXPECT_TRUE(session_->GetInTransaction());
      session_->Rollback();
    }
    EXPECT_FALSE(session_->GetInTransaction());
    EXPECT_EQ(Everything(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, BookingRequestWorkflowTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace
}  // namespace kov::bookings::request_workflow_test
