// Booking requests through the stand-in server over the demonstration
// database: the four decisions with their rows, team-log entries and data
// events, partial decisions that split lines off into a new request, the
// roll-back of a failed step, and storing a new request. The sqlite3 program
// reads the rows written and Python's json module the event bodies.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bookings/team_log/team_log.h"
#include "domain/booking/booking.h"
#include "domain/request/booking_request.h"
#include "domain_demo_fixture.h"
#include "entity/contract/entity_errors.h"
#include "entity/json/entity_json_serializer.h"
#include "entity/registry/entity_registries.h"
#include "structsql/entities/entity_updaters.h"
#include "support/error_of.h"
#include "support/run_command.h"

namespace kov::domain::testing {
namespace {

// The demonstration requests: submitted with two creation lines (900, 901)
// and a deletion line (902, naming booking 65); ghosted with lines 903 and
// 905 and their ghost bookings 904 and 906; rejected with line 907.
constexpr int32_t kSubmitted = 900;
constexpr int32_t kGhosted = 901;
constexpr int32_t kRejected = 902;

// The demonstration server with the team log installed, and the oracles.
// A suite whose set-up statements are the same for all its tests shares
// its server (ServerUse::Suite); one whose set-up is a test case's own
// starts a server per test.
class RequestDemo : protected DomainDemoServer {
 protected:
  explicit RequestDemo(Transport transport, std::vector<std::string> setUp = {},
                       ServerUse use = ServerUse::Own)
      : DomainDemoServer(transport, std::move(setUp), use) {
    bookings::RegisterTeamLog();
  }

  static std::shared_ptr<TBookingRequestEntity> Load(int32_t id) {
    std::shared_ptr<TBookingRequestEntity> request =
        TBookingRequestEntity::getBookingRequest(TBookingRequestEntity::findEntity(id));
    EXPECT_NE(request, nullptr);
    return request;
  }

  // "<id>:<status><ghost>:<BKG_BKG_ID>" of each item of the lines.
  static std::string Lines(TBookingRequestEntity& request) {
    std::string out;
    auto lines = request.GetBookingRequestLines();
    for (int32_t i = 0; i < lines->getCount(); ++i) {
      auto booking = TBooking::getBooking(lines->getItem(i));
      out += (out.empty() ? "" : ",") + std::to_string(booking->getId()) + ":" +
             booking->getAttributeValue("BKG_STATUS").AsString() +
             booking->getAttributeValue("BKG_GHOST").AsString() + ":" +
             std::to_string(booking->getAttributeValue("BKG_BKG_ID").AsInteger());
    }
    return out;
  }

  // The team-log entries of a request, "<type>:<text>" in order.
  std::string TeamLog(int32_t brqId) const {
    return Sqlite3("SELECT group_concat(TRL_TYPE || ':' || TRL_LOG, ';') FROM (SELECT * FROM TRL "
                   "JOIN RLL ON RLL_TRL_ID = TRL_ID WHERE RLL_BRQ_ID = " + std::to_string(brqId) +
                   " ORDER BY TRL_ID)");
  }

  // The data events sent, "<what>|<type>|<body as Python reads it>".
  std::string Events() const {
    std::string out;
    const std::string rows = Sqlite3(
        "SELECT group_concat(EVT_WHAT || '|' || EVT_TYPE || '|' || EVT_BODY, char(10)) FROM "
        "(SELECT * FROM EVT ORDER BY EVT_ID)");
    size_t start = 0;
    while (start < rows.size()) {
      size_t end = rows.find('\n', start);
      if (end == std::string::npos) end = rows.size();
      const std::string row = rows.substr(start, end - start);
      const size_t body = row.rfind('|');
      std::string items = test_support::RunCommand(
          "printf '%s' " + test_support::ShellQuoted(row.substr(body + 1)) +
          " | python3 -c 'import json, sys; print(list(json.load(sys.stdin).items()))'");
      if (!items.empty() && items.back() == '\n') items.pop_back();
      out += (out.empty() ? "" : "\n") + row.substr(0, body + 1) + items;
      start = end + 1;
    }
    return out;
  }
};

// Each whole decision, in a transaction of its own or with none open (each
// write then committed on its own), each on the demonstration rows as
// seeded: the request's status, the bookings written, changed or deleted,
// its team-log entries and the one event sent after the writes.
struct TDecisionCase {
  const char* name;
  int32_t brq;
  // Called with the start-transaction flag.
  std::function<void(TBookingRequestEntity&, bool)> decide;
  const char* status;
  // Rows written, read by the sqlite3 program, and what they must give.
  const char* rows;
  const char* expectedRows;
  const char* lines;  // the request's lines in memory afterwards
  const char* teamLog;
  const char* event;
};
const TDecisionCase kDecisionCases[] = {
    {"live a submitted request", kSubmitted, [](auto& r, bool own) { r.liveRequest(own); }, "C",
     // Two new live bookings named by the creation lines, booking 65 gone.
     "SELECT group_concat(b.BKG_STATUS || b.BKG_GHOST || coalesce(b.BKG_BRQ_ID, '-') || "
     "(b.BKG_START = l.BKG_START), ',') FROM BKG l JOIN BKG b ON b.BKG_ID = l.BKG_BKG_ID WHERE "
     "l.BKG_BRQ_ID = 900 AND l.BKG_DELETED = 0; SELECT COUNT(*) FROM BKG WHERE BKG_ID = 65; "
     "SELECT coalesce(BKG_BKG_ID, 0) FROM BKG WHERE BKG_ID = 902; SELECT BRQ_CONFIRM IS NOT NULL FROM BRQ "
     "WHERE BRQ_ID = 900",
     "PC-1,PC-1\n0\n0\n1", nullptr, "S:Status - Confirmed",
     "Booking request confirmed|booking_request_status_changed|[('BrqAction', 'Confirm'), "
     "('BrqActionCode', 'C'), ('BrqId', 900)]"},
    {"ghost a submitted request", kSubmitted, [](auto& r, bool own) { r.sendRequestToGhost(own); }, "G",
     // One ghost booking per creation line, naming the request; none for
     // the deletion line, whose booking stays.
     "SELECT group_concat(g.BKG_STATUS || g.BKG_GHOST || g.BKG_BRQ_ID || (g.BKG_START = "
     "l.BKG_START), ',') FROM BKG l JOIN BKG g ON g.BKG_ID = l.BKG_BKG_ID WHERE l.BKG_BRQ_ID = "
     "900 AND l.BKG_STATUS = 'R'; SELECT COUNT(*) FROM BKG WHERE BKG_BRQ_ID = 900; SELECT "
     "COUNT(*) FROM BKG WHERE BKG_ID = 65",
     "PG9001,PG9001\n5\n1", nullptr, "S:Status - Ghosted",
     "Booking request sent to ghost|booking_request_status_changed|[('BrqAction', 'Send to "
     "Ghost'), ('BrqActionCode', 'G'), ('BrqId', 900)]"},
    {"live a ghosted request", kGhosted, [](auto& r, bool own) { r.liveRequest(own); }, "C",
     // The ghost bookings become confirmed live bookings naming no request.
     "SELECT group_concat(BKG_ID || BKG_STATUS || BKG_GHOST || coalesce(BKG_BRQ_ID, '-'), ',') "
     "FROM BKG WHERE BKG_ID IN (904, 906); SELECT group_concat(BKG_ID, ',') FROM BKG WHERE "
     "BKG_BRQ_ID = 901",
     "904PC-,906PC-\n903,905", "903:R:904,905:R:906", "S:Status - Confirmed",
     "Booking request confirmed|booking_request_status_changed|[('BrqAction', 'Confirm'), "
     "('BrqActionCode', 'C'), ('BrqId', 901)]"},
    {"reject a ghosted request", kGhosted,
     [](auto& r, bool own) { r.rejectRequest("Too late for the cut-over", own); }, "R",
     // The ghost bookings are deleted and their lines name none; a logged
     // copy in "L" holds copies of the lines.
     "SELECT COUNT(*) FROM BKG WHERE BKG_ID IN (904, 906); SELECT group_concat(BKG_ID || ':' || "
     "coalesce(BKG_BKG_ID, 0), ',') FROM BKG WHERE BKG_BRQ_ID = 901; SELECT BRQ_STATUS || '|' || BRQ_NOTE || "
     "'|' || BRQ_RES_ID || '|' || BRQ_JOB_ID || '|' || (SELECT group_concat(BKG_STATUS || "
     "BKG_RES_ID, ',') FROM BKG WHERE BKG_BRQ_ID = BRQ_ID) FROM BRQ WHERE BRQ_ID > 902",
     "0\n903:0,905:0\nL|Too late for the cut-over|6|3|R6,R6", "903:R:0,905:R:0",
     "S:Status - Rejected;C:Too late for the cut-over",
     "Booking request rejected|booking_request_status_changed|[('BrqAction', 'Rejected'), "
     "('BrqActionCode', 'R'), ('BrqId', 901)]"},
    {"resubmit a rejected request", kRejected, [](auto& r, bool own) { r.resubmitRequest(own); }, "S",
     "SELECT BRQ_SUBMIT > julianday('2026-12-08') - 2415018.5 FROM BRQ WHERE BRQ_ID = 902; "
     "SELECT COUNT(*) FROM BKG WHERE BKG_BRQ_ID = 902",
     "1\n1", "907:R:0", "S:Status - Submitted",
     "Booking request resubmitted|booking_request_status_changed|[('BrqAction', 'Resubmit'), "
     "('BrqActionCode', 'S'), ('BrqId', 902)]"},
};

class BookingRequestDecisionTest
    : public ::testing::TestWithParam<std::tuple<Transport, size_t, bool>>,
      protected RequestDemo {
 protected:
  BookingRequestDecisionTest() : RequestDemo(std::get<0>(GetParam()), {}, ServerUse::Suite) {}
  static void TearDownTestSuite() { StopSuiteServers(); }
};

TEST_P(BookingRequestDecisionTest, WritesItsStatusRowsTeamLogAndEvent) {
  const TDecisionCase& c = kDecisionCases[std::get<1>(GetParam())];
  SCOPED_TRACE(c.name);
  std::shared_ptr<TBookingRequestEntity> request = Load(c.brq);
  c.decide(*request, std::get<2>(GetParam()));
  EXPECT_EQ(request->BRQ_STATUS(), c.status);
  EXPECT_EQ(Sqlite3("SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = " + std::to_string(c.brq)),
            c.status);
  EXPECT_EQ(Sqlite3(c.rows), c.expectedRows);
  if (c.lines != nullptr) {
    EXPECT_EQ(Lines(*request), c.lines);
  }
  EXPECT_EQ(TeamLog(c.brq), c.teamLog);
  EXPECT_EQ(Events(), c.event);
  EXPECT_FALSE(request->isDirty());
  // What memory holds is what is stored.
  EXPECT_EQ(Lines(*request), Lines(*Load(c.brq)));
}

INSTANTIATE_TEST_SUITE_P(
    Decisions, BookingRequestDecisionTest,
    ::testing::Combine(::testing::Values(Transport::InProcess, Transport::Tcp),
                       ::testing::Range<size_t>(0, std::size(kDecisionCases)),
                       ::testing::Bool()));

class BookingRequestDemoTest : public ::testing::TestWithParam<Transport>, protected RequestDemo {
 protected:
  BookingRequestDemoTest() : RequestDemo(GetParam(), {}, ServerUse::Suite) {}
  static void TearDownTestSuite() { StopSuiteServers(); }
};


// Two of three lines made live: a new request in "C" holds them, with its
// team-log entry naming the source; the source keeps its third line and
// stays submitted. Picking every line splits nothing.
TEST_P(BookingRequestDemoTest, LivingTwoOfThreeLinesSplitsThemIntoANewRequest) {
  std::shared_ptr<TBookingRequestEntity> source = Load(kSubmitted);
  IKovaniEntityRef result = source->liveRequestPartial({900, 902}, true);
  std::shared_ptr<TBookingRequestEntity> split = TBookingRequestEntity::getBookingRequest(result);
  ASSERT_NE(split, nullptr);
  ASSERT_NE(split.get(), source.get());
  const std::string splitId = std::to_string(split->getId());
  EXPECT_EQ(Sqlite3("SELECT MAX(BRQ_ID) FROM BRQ"), splitId);
  EXPECT_EQ(Sqlite3("SELECT BRQ_STATUS || BRQ_RES_ID || BRQ_JOB_ID FROM BRQ WHERE BRQ_ID = " +
                    splitId + "; SELECT group_concat(BKG_ID, ',') FROM BKG WHERE BKG_BRQ_ID = " +
                    splitId + "; SELECT group_concat(BKG_ID, ',') FROM BKG WHERE BKG_BRQ_ID = 900"),
            "C32\n900,902\n901");
  // One new live booking for the creation line; booking 65 deleted.
  EXPECT_EQ(Sqlite3("SELECT b.BKG_STATUS || b.BKG_GHOST FROM BKG l JOIN BKG b ON b.BKG_ID = "
                    "l.BKG_BKG_ID WHERE l.BKG_ID = 900; SELECT COUNT(*) FROM BKG WHERE BKG_ID = 65"),
            "PC\n0");
  EXPECT_EQ(TeamLog(split->getId()), "C:Created from request 900;S:Status - Confirmed");
  EXPECT_EQ(TeamLog(kSubmitted), "");
  // The event names the request that received the decision, by the id its
  // insert gave it.
  EXPECT_EQ(Events(), "Booking request confirmed|booking_request_status_changed|[('BrqAction', "
                      "'Confirm'), ('BrqActionCode', 'C'), ('BrqId', " + splitId + ")]");
  EXPECT_EQ(source->BRQ_STATUS(), "S");
  EXPECT_EQ(Lines(*source), "901:R:0");
  EXPECT_EQ(Sqlite3("SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = 900"), "S");

  // Every request line picked: the request itself, no split.
  std::shared_ptr<TBookingRequestEntity> whole = Load(kSubmitted);
  EXPECT_EQ(whole->liveRequestPartial({901}, true).get(), static_cast<entity::IKovaniEntity*>(whole.get()));
  EXPECT_EQ(Sqlite3("SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = 900; SELECT COUNT(*) FROM BRQ"),
            "C\n" + Sqlite3("SELECT COUNT(*) FROM BRQ"));
}

// Rejecting one line of a ghosted request moves the line and its ghost
// booking to a new request, which is rejected (the ghost deleted) and
// logged; the other line and its ghost stay with the request in "G".
TEST_P(BookingRequestDemoTest, RejectingOneLineOfAGhostedRequestTakesItsGhostAlong) {
  std::shared_ptr<TBookingRequestEntity> source = Load(kGhosted);
  int32_t logged = 0;
  auto split = TBookingRequestEntity::getBookingRequest(
      source->rejectRequestPartialAndGetLoggedRejection("Only one week", {903}, logged, true));
  ASSERT_NE(split, nullptr);
  const std::string splitId = std::to_string(split->getId());
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID = 904; SELECT BKG_BRQ_ID || ':' || "
                    "coalesce(BKG_BKG_ID, 0) FROM BKG WHERE BKG_ID = 903; SELECT BRQ_STATUS FROM BRQ WHERE "
                    "BRQ_ID = " + splitId),
            "0\n" + splitId + ":0\nR");
  EXPECT_EQ(Sqlite3("SELECT BRQ_STATUS || '|' || BRQ_NOTE || '|' || (SELECT COUNT(*) FROM BKG "
                    "WHERE BKG_BRQ_ID = BRQ_ID) FROM BRQ WHERE BRQ_ID = " + std::to_string(logged)),
            "L|Only one week|1");
  EXPECT_EQ(Lines(*source), "905:R:906,906:PG:0");
  EXPECT_EQ(Sqlite3("SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = 901; SELECT group_concat(BKG_ID, "
                    "',') FROM BKG WHERE BKG_BRQ_ID = 901"),
            "G\n905,906");
}

// A step that fails in its own transaction leaves the database as it was
// and puts back the request's fields and lines (in the same collection);
// a failed split gives the source its lines back.
TEST_P(BookingRequestDemoTest, AFailedStepRollsBackAndRestoresFieldsAndLines) {
  // Rejecting a ghosted request one of whose ghosts is already confirmed.
  Sqlite3Write("UPDATE BKG SET BKG_GHOST = 'C' WHERE BKG_ID = 906");
  std::shared_ptr<TBookingRequestEntity> ghosted = Load(kGhosted);
  auto lines = ghosted->GetBookingRequestLines();
  const std::string before = Lines(*ghosted);
  EXPECT_EQ(test_support::ErrorOf<entity::EConfirmedGhostBookings>(
                [&] { ghosted->rejectRequest("No", true); }),
            "Ghosted booking request has already confirmed bookings, the request cannot be "
            "rejected any more");
  EXPECT_EQ(ghosted->BRQ_STATUS(), "G");
  EXPECT_EQ(ghosted->GetBookingRequestLines().get(), lines.get());
  EXPECT_EQ(Lines(*ghosted), before);
  EXPECT_EQ(Sqlite3("SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = 901; SELECT COUNT(*) FROM BKG "
                    "WHERE BKG_ID IN (904, 906); SELECT COUNT(*) FROM EVT; SELECT COUNT(*) FROM "
                    "RLL WHERE RLL_BRQ_ID = 901"),
            "G\n2\n0\n0");

  // Making live a request whose deletion line names no booking: the
  // bookings made for the creation lines before it are rolled back.
  Sqlite3Write("UPDATE BKG SET BKG_BKG_ID = 0 WHERE BKG_ID = 902");
  const std::string bookings = Sqlite3("SELECT COUNT(*) FROM BKG");
  std::shared_ptr<TBookingRequestEntity> submitted = Load(kSubmitted);
  const core::TDateTime submittedOn = submitted->BRQ_SUBMIT();
  EXPECT_EQ(test_support::ErrorOf([&] { submitted->liveRequest(true); }),
            "BKG_BKG_ID should be initialized for booking requests for deletion");
  EXPECT_EQ(submitted->BRQ_STATUS(), "S");
  EXPECT_EQ(submitted->BRQ_CONFIRM(), 0);
  EXPECT_EQ(submitted->BRQ_SUBMIT(), submittedOn);
  EXPECT_EQ(Lines(*submitted), "900:R:0,901:R:0,902:R:0");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG"), bookings);

  // The same failure in the request split off.
  EXPECT_EQ(test_support::ErrorOf([&] { submitted->liveRequestPartial({900, 902}, true); }),
            "BKG_BKG_ID should be initialized for booking requests for deletion");
  EXPECT_EQ(Lines(*submitted), "900:R:0,901:R:0,902:R:0");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG; SELECT COUNT(*) FROM BRQ WHERE BRQ_ID > 902"),
            bookings + "\n0");
}

// The checks made before anything changes, with the texts callers show.
TEST_P(BookingRequestDemoTest, DecisionsRefuseBeforeAnyChange) {
  std::shared_ptr<TBookingRequestEntity> fresh =
      TBookingRequestEntity::getBookingRequest(TBookingRequestEntity::NewInstance());
  std::shared_ptr<TBookingRequestEntity> submitted = Load(kSubmitted);
  std::shared_ptr<TBookingRequestEntity> ghosted = Load(kGhosted);
  int32_t logged = 0;
  struct Case {
    const char* name;
    std::function<void()> decide;
    const char* error;
  };
  const std::string notStored = "Booking requset should be already stored into database";
  const Case cases[] = {
      {"live unstored", [&] { fresh->liveRequest(true); }, notStored.c_str()},
      {"ghost unstored", [&] { fresh->sendRequestToGhost(true); }, notStored.c_str()},
      {"reject unstored", [&] { fresh->rejectRequest("n", true); }, notStored.c_str()},
      {"resubmit unstored", [&] { fresh->resubmitRequest(true); }, notStored.c_str()},
      {"partial unstored", [&] { fresh->liveRequestPartial({1}, true); }, notStored.c_str()},
      {"ghost a ghosted request", [&] { ghosted->sendRequestToGhost(true); },
       "Booking request should be in submited state, requests current state = \"G\""},
      {"resubmit a submitted request's lines", [&] { submitted->resubmitRequestPartial({900}, true); },
       "Booking request should be in rejected state, requests current state = \"S\""},
      {"no lines picked to ghost", [&] { submitted->sendRequestToGhostPartial({}, true); },
       "Trying to live not specified bookings in request"},
      {"no lines picked to reject",
       [&] { submitted->rejectRequestPartialAndGetLoggedRejection("n", {}, logged, true); },
       "Trying to live not specified bookings in request"},
      {"a foreign line to live", [&] { submitted->liveRequestPartial({900, 67}, true); },
       "Some of the bookings ids are not part of the request"},
      {"a foreign line to ghost", [&] { submitted->sendRequestToGhostPartial({67}, true); },
       "Some of the booking ids are not part of the request"},
      // A ghost booking is an item of the lines but no line: picked alone
      // it would be split off without its line.
      {"a ghost booking to live", [&] { ghosted->liveRequestPartial({904}, true); },
       "Some of the bookings ids are not part of the request"},
      {"a ghost booking to reject",
       [&] { ghosted->rejectRequestPartialAndGetLoggedRejection("n", {903, 906}, logged, true); },
       "Some of the booking ids are not part of the request"},
      {"a line picked twice", [&] { submitted->liveRequestPartial({900, 900}, true); },
       "Some of the booking ids are picked more than once"},
      {"a line picked twice to reject",
       [&] { ghosted->rejectRequestPartial("n", {905, 903, 905}, true); },
       "Some of the booking ids are picked more than once"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(test_support::ErrorOf(c.decide), c.error) << c.name;
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM EVT; SELECT group_concat(BRQ_STATUS, '') FROM BRQ WHERE "
                    "BRQ_ID IN (900, 901)"),
            "0\nSG");
  EXPECT_EQ(Lines(*submitted), "900:R:0,901:R:0,902:R:65");
  EXPECT_EQ(Lines(*ghosted), "903:R:904,904:PG:0,905:R:906,906:PG:0");
  EXPECT_EQ(Sqlite3("SELECT group_concat(BKG_ID, ',') FROM BKG WHERE BKG_BRQ_ID = 901; SELECT "
                    "COUNT(*) FROM BRQ WHERE BRQ_ID > 902"),
            "903,904,905,906\n0");
  // A request only warns when resubmitted from another status than "R".
  LogCapture log;
  submitted->resubmitRequest(true);
  EXPECT_TRUE(log.Has(entity::TEntityLogLevel::Warning,
                      "TBookingRequestEntity.resubmitRequest: Booking request should be in "
                      "rejected state"));
}

// A new submitted request stored with its lines: the submit event names the
// id the insert gave, the ids of no one are written as NULL, the status
// change is logged, and the lines name the request.
TEST_P(BookingRequestDemoTest, ANewSubmittedRequestAnnouncesItselfByItsNewId) {
  auto request = TBookingRequestEntity::getBookingRequest(TBookingRequestEntity::NewInstance());
  EXPECT_LT(request->getId(), 1);
  EXPECT_EQ(request->BRQ_USR_ID(), session_->GetUserID());
  EXPECT_EQ(request->BRQ_ORIGINATOR_RES_ID(), session_->GetResID());
  EXPECT_EQ(request->GetBookingRequestLines()->getCount(), 0);
  // An amendment of a stored booking: create the new version, delete the old.
  auto booking = TBooking::getBooking(TBooking::findEntity(4));
  booking->setNonWork(1);
  request->requestBookingAmendment(*booking, "Weekend work");
  request->setAuthUsrID(0);
  request->storeToRepository(true);
  const std::string id = std::to_string(request->getId());
  ASSERT_GT(request->getId(), 902);
  EXPECT_EQ(Sqlite3("SELECT BRQ_STATUS || '|' || BRQ_NOTE || '|' || BRQ_RES_ID || '|' || "
                    "BRQ_JOB_ID || '|' || coalesce(BRQ_AUTH_USR_ID, 'null') || '|' || "
                    "(BRQ_SUBMIT IS NOT NULL) || '|' || coalesce(BRQ_CONFIRM, 'null') FROM BRQ "
                    "WHERE BRQ_ID = " + id),
            Sqlite3("SELECT 'S|Weekend work|' || BKG_RES_ID || '|0|null|1|null' FROM BKG WHERE "
                    "BKG_ID = 4"));
  EXPECT_EQ(Sqlite3("SELECT group_concat(BKG_STATUS || BKG_DELETED || ':' || coalesce(BKG_BKG_ID, 0) || ':' || "
                    "BKG_NON_WORK, ',') FROM (SELECT * FROM BKG WHERE BKG_BRQ_ID = " + id +
                    " ORDER BY BKG_ID)"),
            "R0:0:1,R1:4:0");
  EXPECT_EQ(TeamLog(request->getId()), "S:Status - Submitted");
  EXPECT_EQ(Events(), "Booking request resubmitted|booking_request_status_changed|[('BrqAction', "
                      "'Submit'), ('BrqActionCode', 'S'), ('BrqId', " + id + ")]");
  EXPECT_FALSE(request->StatusChanged());

  // Stored again unchanged: no second event, no second entry.
  request->storeToRepository(true);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM EVT; SELECT COUNT(*) FROM RLL WHERE RLL_BRQ_ID = " + id),
            "1\n1");
  // Loaded back: the same request, lines included.
  EXPECT_TRUE(Load(request->getId())->Equals(request));
}

// The setters: an equal value changes nothing; a new status stamps its date
// and is logged once, at the next store; the snapshot of beginUpdate is
// what a roll-back puts back.
TEST_P(BookingRequestDemoTest, SettersStampAndSnapshotsRestore) {
  std::shared_ptr<TBookingRequestEntity> request = Load(kRejected);
  EXPECT_FALSE(request->isDirty());
  request->setStatus("R");
  request->setNote(request->BRQ_NOTE());
  EXPECT_FALSE(request->isDirty());
  EXPECT_FALSE(request->StatusChanged());

  request->beginUpdate();
  request->setStatus("S");
  request->setMaxAlloc(50);
  EXPECT_TRUE(request->StatusChanged());
  EXPECT_GT(request->BRQ_SUBMIT(), core::TDateTime{46000});
  request->rolledBack();
  EXPECT_EQ(request->BRQ_STATUS(), "R");
  EXPECT_EQ(request->BRQ_MAX_ALLOC(), 100.0);
  request->endUpdate();

  // The lines collection is the request's own.
  request->GetBookingRequestLines()->popEntity(0, false);
  EXPECT_EQ(request->GetBookingRequestLines()->getCount(), 0);
}

// Resubmitting some lines of a rejected request splits them into a new
// request that sends the one resubmit event, named by its new id, and no
// submit event of its own.
TEST_P(BookingRequestDemoTest, ResubmittingSomeLinesSendsOneEvent) {
  // A rejected request with two lines: lines 900 and 901 split off 900.
  auto rejected = TBookingRequestEntity::getBookingRequest(
      Load(kSubmitted)->rejectRequestPartial("Later", {900, 901}, true));
  ASSERT_NE(rejected, nullptr);
  Sqlite3Write("DELETE FROM EVT");
  std::shared_ptr<TBookingRequestEntity> source = Load(rejected->getId());
  auto split = TBookingRequestEntity::getBookingRequest(source->resubmitRequestPartial({901}, true));
  ASSERT_NE(split, nullptr);
  ASSERT_NE(split.get(), source.get());
  const std::string splitId = std::to_string(split->getId());
  EXPECT_EQ(Events(), "Booking request resubmitted|booking_request_status_changed|[('BrqAction', "
                      "'Resubmit'), ('BrqActionCode', 'S'), ('BrqId', " + splitId + ")]");
  EXPECT_EQ(Sqlite3("SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = " + splitId +
                    "; SELECT group_concat(BKG_ID, ',') FROM BKG WHERE BKG_BRQ_ID = " + splitId),
            "S\n901");
  EXPECT_EQ(source->BRQ_STATUS(), "R");
}

// A split decided with no transaction open: its writes commit on their own
// and its one event follows them, named by the new request's id.
TEST_P(BookingRequestDemoTest, APartialDecisionWithoutATransactionSendsOneEvent) {
  std::shared_ptr<TBookingRequestEntity> source = Load(kSubmitted);
  auto split = TBookingRequestEntity::getBookingRequest(source->liveRequestPartial({900, 902}, false));
  ASSERT_NE(split, nullptr);
  const std::string splitId = std::to_string(split->getId());
  EXPECT_EQ(Sqlite3("SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = " + splitId +
                    "; SELECT COUNT(*) FROM BKG WHERE BKG_ID = 65"),
            "C\n0");
  EXPECT_EQ(Events(), "Booking request confirmed|booking_request_status_changed|[('BrqAction', "
                      "'Confirm'), ('BrqActionCode', 'C'), ('BrqId', " + splitId + ")]");
}

// The verb rights of the decisions, refused by the user's entity logic:
// every way to a decision asks for its verb first, the partial ones and
// rejectRequestAndGetLoggedRejection included, and a refusal writes nothing.
class BookingRequestVerbTest : public ::testing::TestWithParam<Transport>, protected RequestDemo {
 protected:
  BookingRequestVerbTest()
      : RequestDemo(GetParam(),
                    {"INSERT INTO EVL (EVL_ID, EVL_ROL_ID, EVL_ENTITY, EVL_VERB, EVL_LOGIC) VALUES "
                     "(901, 1, 'BRQ', 'LiveRequest', 'FALSE'), "
                     "(902, 1, 'BRQ', 'GhostRequest', 'FALSE'), "
                     "(903, 1, 'BRQ', 'RejectRequest', 'FALSE')"},
                    ServerUse::Suite) {}
  static void TearDownTestSuite() { StopSuiteServers(); }
};

TEST_P(BookingRequestVerbTest, EveryDecisionPathAsksForItsVerb) {
  std::shared_ptr<TBookingRequestEntity> submitted = Load(kSubmitted);
  std::shared_ptr<TBookingRequestEntity> ghosted = Load(kGhosted);
  int32_t logged = 0;
  struct Case {
    const char* name;
    std::function<void()> decide;
  };
  const Case cases[] = {
      {"live", [&] { submitted->liveRequest(true); }},
      {"live some lines", [&] { submitted->liveRequestPartial({900}, true); }},
      {"live every line", [&] { submitted->liveRequestPartial({900, 901, 902}, true); }},
      {"ghost", [&] { submitted->sendRequestToGhost(true); }},
      {"ghost some lines", [&] { submitted->sendRequestToGhostPartial({901}, true); }},
      {"reject", [&] { ghosted->rejectRequest("n", true); }},
      {"reject with the logged copy",
       [&] { ghosted->rejectRequestAndGetLoggedRejection("n", logged, true); }},
      {"reject some lines", [&] { ghosted->rejectRequestPartial("n", {903}, true); }},
      {"reject some lines with the logged copy",
       [&] { ghosted->rejectRequestPartialAndGetLoggedRejection("n", {905}, logged, true); }},
  };
  for (const Case& c : cases)
    EXPECT_NE(test_support::ErrorOf<entity::EEntitySecurityViolation>(c.decide),
              test_support::kNoError)
        << c.name;
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM EVT; SELECT group_concat(BRQ_STATUS, '') FROM BRQ WHERE "
                    "BRQ_ID >= 900; SELECT COUNT(*) FROM BKG WHERE BKG_BRQ_ID IN (900, 901)"),
            "0\nSGR\n7");
  EXPECT_EQ(Lines(*submitted), "900:R:0,901:R:0,902:R:65");
  EXPECT_EQ(Lines(*ghosted), "903:R:904,904:PG:0,905:R:906,906:PG:0");
}

// Making live a ghosted request whose second line names no ghost: the
// ghost booking left unnamed (906) is deleted when it is still a ghost, and
// kept when it has already been confirmed (a live booking).
class BookingRequestUnnamedGhostTest
    : public ::testing::TestWithParam<std::tuple<Transport, const char*>>,
      protected RequestDemo {
 protected:
  BookingRequestUnnamedGhostTest()
      : RequestDemo(std::get<0>(GetParam()),
                    {"UPDATE BKG SET BKG_BKG_ID = 0 WHERE BKG_ID = 905",
                     "UPDATE BKG SET BKG_GHOST = '" + std::string(std::get<1>(GetParam())) +
                         "' WHERE BKG_ID = 906"}) {}
};

TEST_P(BookingRequestUnnamedGhostTest, LivingDeletesOnlyAnUnnamedGhost) {
  const std::string ghost = std::get<1>(GetParam());
  std::shared_ptr<TBookingRequestEntity> ghosted = Load(kGhosted);
  ghosted->liveRequest(true);
  EXPECT_EQ(Sqlite3("SELECT BKG_STATUS || BKG_GHOST || coalesce(BKG_BRQ_ID, '-') FROM BKG WHERE "
                    "BKG_ID = 904; SELECT COUNT(*) FROM BKG WHERE BKG_ID = 906 AND BKG_GHOST = 'C'; "
                    "SELECT COUNT(*) FROM BKG WHERE BKG_ID = 906"),
            ghost == "G" ? "PC-\n0\n0" : "PC-\n1\n1");
  EXPECT_EQ(Lines(*ghosted), "903:R:904,905:R:0");
  EXPECT_EQ(Sqlite3("SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = 901"), "C");
}

INSTANTIATE_TEST_SUITE_P(
    Ghosts, BookingRequestUnnamedGhostTest,
    ::testing::Combine(::testing::Values(Transport::InProcess, Transport::Tcp),
                       ::testing::Values("G", "C")));

// A decision on a request decides every line of it. jsmith reads only the
// bookings of its own resource (2): with every line of request 900 (and
// booking 65, which its deletion line removes) moved to resource 2 it
// decides the request; with line 901 left on resource 3 it sees two of
// three lines, the server refuses the status change and the whole decision
// rolls back.
std::vector<std::string> HiddenLinesSetUp(bool hidden) {
  return {std::string("UPDATE BKG SET BKG_RES_ID = 2 WHERE BKG_ID IN (65, 900, ") +
          (hidden ? "902)" : "901, 902)")};
}

class BookingRequestHiddenLinesTest
    : public ::testing::TestWithParam<std::tuple<Transport, size_t, bool>>,
      protected RequestDemo {
 protected:
  BookingRequestHiddenLinesTest()
      : RequestDemo(std::get<0>(GetParam()), HiddenLinesSetUp(std::get<2>(GetParam()))) {
    LogOn("jsmith", kUserPassword);
  }

  // Everything a decision on request 900 writes.
  std::string Written() const {
    return Sqlite3("SELECT * FROM BRQ ORDER BY BRQ_ID; SELECT * FROM BKG ORDER BY BKG_ID; "
                   "SELECT COUNT(*) FROM EVT; SELECT COUNT(*) FROM TRL; SELECT COUNT(*) FROM RLL");
  }
};

struct THiddenLinesCase {
  const char* name;
  // Called with the ids of the lines the user sees.
  std::function<void(TBookingRequestEntity&, const std::vector<int32_t>&)> decide;
  const char* status;
};
const THiddenLinesCase kHiddenLinesCases[] = {
    {"live", [](auto& r, auto&) { r.liveRequest(true); }, "C"},
    {"live every line it sees", [](auto& r, auto& seen) { r.liveRequestPartial(seen, true); }, "C"},
    {"ghost", [](auto& r, auto&) { r.sendRequestToGhost(true); }, "G"},
    {"reject", [](auto& r, auto&) { r.rejectRequest("No", true); }, "R"},
};

TEST_P(BookingRequestHiddenLinesTest, OnlyAUserWhoSeesEveryLineDecidesTheRequest) {
  const THiddenLinesCase& c = kHiddenLinesCases[std::get<1>(GetParam())];
  const bool hidden = std::get<2>(GetParam());
  SCOPED_TRACE(c.name);
  std::shared_ptr<TBookingRequestEntity> request = Load(kSubmitted);
  const std::vector<int32_t> seen =
      hidden ? std::vector<int32_t>{900, 902} : std::vector<int32_t>{900, 901, 902};
  if (!hidden) {
    c.decide(*request, seen);
    EXPECT_EQ(Sqlite3("SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = 900"), c.status);
    EXPECT_EQ(request->BRQ_STATUS(), c.status);
    return;
  }
  EXPECT_EQ(request->GetBookingRequestLines()->getCount(), 2);
  const std::string lines = Lines(*request);
  const std::string before = Written();
  EXPECT_THAT(test_support::ErrorOf([&] { c.decide(*request, seen); }),
              ::testing::HasSubstr("Record 900 of table BRQ may not have BRQ_STATUS changed: the "
                                   "user's row rules hide 1 of its 3 rows in table BKG, which the "
                                   "change would decide"));
  EXPECT_EQ(Written(), before);
  EXPECT_EQ(request->BRQ_STATUS(), "S");
  EXPECT_EQ(Lines(*request), lines);
}

INSTANTIATE_TEST_SUITE_P(
    Users, BookingRequestHiddenLinesTest,
    ::testing::Combine(::testing::Values(Transport::InProcess, Transport::Tcp),
                       ::testing::Range<size_t>(0, std::size(kHiddenLinesCases)),
                       ::testing::Bool()));

// Deleting a request decides its lines as a decision would: the entity
// deletes the lines jsmith loaded, then the request's row, which the server
// refuses while line 901 is hidden; the whole delete, the lines' deletes
// with it, rolls back.
class BookingRequestDeleteTest : public ::testing::TestWithParam<std::tuple<Transport, bool>>,
                                 protected RequestDemo {
 protected:
  BookingRequestDeleteTest()
      : RequestDemo(std::get<0>(GetParam()), HiddenLinesSetUp(std::get<1>(GetParam()))) {
    LogOn("jsmith", kUserPassword);
  }
};

TEST_P(BookingRequestDeleteTest, OnlyAUserWhoSeesEveryLineDeletesTheRequest) {
  const std::string written = "SELECT * FROM BRQ ORDER BY BRQ_ID; SELECT * FROM BKG ORDER BY BKG_ID";
  // The entity itself, and the entity deleter of change requests.
  const std::vector<std::pair<const char*, std::function<void()>>> ways = {
      {"entity", [] { Load(kSubmitted)->deleteFromRepository(true); }},
      {"entity deleter",
       [] {
         structsql::TStructuredSQLEntityDeleter("BRQ", kSubmitted,
                                                std::make_shared<entity::TEntityJsonSerializer>())
             .Execute();
       }}};
  entity::RegisterEntityTable("BRQ", "BRQ");
  struct TUnregister {
    ~TUnregister() { entity::GetEntityMappingRegistry().UnregisterEntityName("BRQ"); }
  } unregister;
  for (const auto& [way, remove] : ways) {
    SCOPED_TRACE(way);
    const std::string before = Sqlite3(written);
    const std::string failure = test_support::ErrorOf(remove);
    if (!std::get<1>(GetParam())) {
      EXPECT_EQ(failure, test_support::kNoError);
      EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BRQ WHERE BRQ_ID = 900; SELECT COUNT(*) FROM BKG "
                        "WHERE BKG_BRQ_ID = 900"),
                "0\n0");
      return;
    }
    // The server's refusal, not a row that is not there.
    EXPECT_EQ(failure,
              "Commit failed changes not posted - Record 900 of table BRQ may not be deleted: the "
              "user's row rules hide 1 of its 1 rows in table BKG, which the deletion would "
              "decide");
    EXPECT_EQ(Sqlite3(written), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Users, BookingRequestDeleteTest,
                         ::testing::Combine(::testing::Values(Transport::InProcess, Transport::Tcp),
                                            ::testing::Bool()));

}  // namespace

KOV_DOMAIN_TRANSPORTS(BookingRequestDemoTest);
KOV_DOMAIN_TRANSPORTS(BookingRequestVerbTest);

}  // namespace kov::domain::testing
