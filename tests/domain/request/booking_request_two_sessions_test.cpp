// Booking-request decisions by two sessions (two logons on one stand-in
// server over the demonstration database): a request object loaded before
// the other session decided or changed the request is refused with
// "reload the request" and writes nothing; two decisions on one request at
// once, on two threads or with their transactions interleaved by hand,
// never both commit; a confirmed request is never confirmed twice; a line
// linked into the request by the other session (through the request or as
// a plain row write) fails a decision open meanwhile, and is refused once
// the request is confirmed; a line edited and its request decided in one
// transaction of one session is not another session's change. The
// sqlite3 program reads what was stored.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <iterator>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <tuple>

#include "bookings/team_log/team_log.h"
#include "domain/booking/booking.h"
#include "domain/module/row_version.h"
#include "domain/request/booking_request.h"
#include "domain_demo_fixture.h"
#include "entity/store/row_query.h"
#include "schema/dataset/q3_dataset.h"
#include "support/error_of.h"

namespace kov::domain::testing::request_sessions {
namespace {

using ::testing::AnyOf;
using ::testing::HasSubstr;

// Submitted: creation lines 900 and 901, deletion line 902 naming booking
// 65. Ghosted: lines 903 and 905 with their ghost bookings 904 and 906.
// Rejected: line 907.
constexpr int32_t kSubmitted = 900;
constexpr int32_t kGhosted = 901;
constexpr int32_t kRejected = 902;

std::shared_ptr<TBookingRequestEntity> Load(int32_t id) {
  return TBookingRequestEntity::getBookingRequest(TBookingRequestEntity::findEntity(id));
}

// The test's session and a second logon of Administrator on the same
// server, which the suite's tests share, each test's writes undone.
class TwoSessionsServer : protected DomainDemoServer {
 protected:
  explicit TwoSessionsServer(Transport transport)
      : DomainDemoServer(transport, {}, ServerUse::Suite),
        other_(appserver::datapath_test::LogOnSession(server_->Group(), "Administrator",
                                                      kAdminPassword)) {
    bookings::RegisterTeamLog();
    firstNewBooking_ = std::stoi(Sqlite3("SELECT MAX(BKG_ID) FROM BKG")) + 1;
  }

  // Runs f with the second session current on the test's thread.
  void AsOther(const std::function<void()>& f) {
    database::CurrentSessionScope scope(other_.get());
    f();
  }

  // The live and ghost bookings written since the test began:
  // "<status><ghost>" of each, in id order.
  std::string NewBookings() const {
    return Sqlite3("SELECT coalesce(group_concat(BKG_STATUS || BKG_GHOST, ','), '') FROM (SELECT * "
                   "FROM BKG WHERE BKG_STATUS = 'P' AND BKG_ID >= " +
                   std::to_string(firstNewBooking_) + " ORDER BY BKG_ID)");
  }
  std::string Status(int32_t brq) const {
    return Sqlite3("SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = " + std::to_string(brq));
  }

  std::unique_ptr<database::TQ3Database> other_;
  int32_t firstNewBooking_ = 0;
};

class TwoSessions : public ::testing::TestWithParam<Transport>, protected TwoSessionsServer {
 protected:
  TwoSessions() : TwoSessionsServer(GetParam()) {}
  static void TearDownTestSuite() { StopSuiteServers(); }
};

// One case of a table, on the suite's server with the demonstration rows
// as seeded.
class TwoSessionsCase : public ::testing::TestWithParam<std::tuple<Transport, size_t>>,
                        protected TwoSessionsServer {
 protected:
  TwoSessionsCase() : TwoSessionsServer(std::get<0>(GetParam())) {}
  static void TearDownTestSuite() { StopSuiteServers(); }
  size_t Index() const { return std::get<1>(GetParam()); }
};

// A stale object: loaded, then the other session acts on the request, then
// the object decides. Each is refused, naming the request and asking for a
// reload, and leaves the stored request as the other session left it.
struct TStaleCase {
  const char* name;
  int32_t brq;
  std::function<void()> meanwhile;  // run as the other session
  std::function<void(TBookingRequestEntity&)> decide;
  const char* rows;  // a query of what must stay as the other session left it
};
const TStaleCase kStaleCases[] = {
      {"confirmed twice", kSubmitted, [] { Load(kSubmitted)->liveRequest(true); },
       [](TBookingRequestEntity& r) { r.liveRequest(true); },
       "SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = 900; SELECT COUNT(*) FROM BKG WHERE BKG_ID = 65"},
      {"a rejected request confirmed", kSubmitted,
       [] { Load(kSubmitted)->rejectRequest("No budget", true); },
       [](TBookingRequestEntity& r) { r.liveRequest(true); },
       "SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = 900; SELECT COUNT(*) FROM BKG WHERE BKG_ID = 65"},
      {"a confirmed request rejected: its live bookings stay", kGhosted,
       [] { Load(kGhosted)->liveRequest(true); },
       [](TBookingRequestEntity& r) { r.rejectRequest("Too late", true); },
       "SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = 901; SELECT group_concat(BKG_ID || BKG_GHOST, "
       "',') FROM BKG WHERE BKG_ID IN (904, 906)"},
      {"resubmitted twice", kRejected,
       [] { Load(kRejected)->resubmitRequest(true); },
       [](TBookingRequestEntity& r) { r.resubmitRequest(true); },
       "SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = 902"},
      {"a line edited meanwhile is not written back", kSubmitted,
       [] {
         auto line = TBooking::getBooking(TBooking::findEntity(901));
         line->setAttributeValue("BKG_NOTES", core::Variant(std::string("Two days only")), false);
         line->storeToRepository(true);
       },
       [](TBookingRequestEntity& r) { r.liveRequest(true); },
       "SELECT BKG_NOTES FROM BKG WHERE BKG_ID = 901; SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = "
       "900"},
      {"a line added meanwhile is not left undecided", kSubmitted,
       [] {
         auto request = Load(kSubmitted);
         request->AddCreation(*TBooking::getBooking(TBooking::findEntity(4)));
         request->storeToRepository(true);
       },
       [](TBookingRequestEntity& r) { r.liveRequest(true); },
       "SELECT COUNT(*) FROM BKG WHERE BKG_BRQ_ID = 900; SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID "
       "= 900"},
      {"a partial decision on a request decided meanwhile", kSubmitted,
       [] { Load(kSubmitted)->rejectRequest("No budget", true); },
       [](TBookingRequestEntity& r) { r.liveRequestPartial({900, 902}, true); },
       "SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = 900; SELECT COUNT(*) FROM BRQ WHERE BRQ_ID > "
       "902 AND BRQ_STATUS <> 'L'; SELECT COUNT(*) FROM BKG WHERE BKG_ID = 65"},
};

class StaleRequestTest : public TwoSessionsCase {};

TEST_P(StaleRequestTest, ADecisionOnARequestChangedSinceItWasLoadedIsRefused) {
  const TStaleCase& c = kStaleCases[Index()];
  SCOPED_TRACE(c.name);
  {
    std::shared_ptr<TBookingRequestEntity> stale = Load(c.brq);
    ASSERT_NE(stale, nullptr);
    AsOther(c.meanwhile);
    const std::string rows = Sqlite3(c.rows);
    const std::string bookings = NewBookings();
    const std::string error =
        test_support::ErrorOf<EChangedMeanwhile>([&] { c.decide(*stale); });
    EXPECT_THAT(error, HasSubstr("Booking request " + std::to_string(c.brq) +
                                 " has changed since it was loaded"));
    EXPECT_THAT(error, HasSubstr("reload the request"));
    EXPECT_EQ(Sqlite3(c.rows), rows);
    EXPECT_EQ(NewBookings(), bookings);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StaleRequestTest,
    ::testing::Combine(::testing::Values(Transport::InProcess, Transport::Tcp),
                       ::testing::Range<size_t>(0, std::size(kStaleCases))));

// Two threads, each with its own logon, confirm the same request at once:
// one confirms it, the other is refused; the request has one live booking
// per creation line.
TEST_P(TwoSessions, TwoSessionsConfirmingOneRequestAtOnceDoNotBothCommit) {
  for (int32_t brq : {kSubmitted, kGhosted}) {
    SCOPED_TRACE(brq);
    std::latch loaded(2);
    std::atomic<int> confirmed = 0;
    std::atomic<int> refused = 0;
    auto decide = [&](database::TQ3Database* session) {
      database::CurrentSessionScope scope(session);
      std::shared_ptr<TBookingRequestEntity> request = Load(brq);
      loaded.arrive_and_wait();
      try {
        request->liveRequest(true);
        ++confirmed;
      } catch (const std::exception&) {
        // Refused before its writes, by what it finds stored, or at its
        // commit: which one depends on the timing.
        ++refused;
      }
    };
    std::thread first(decide, session_.get());
    std::thread second(decide, other_.get());
    first.join();
    second.join();
    EXPECT_EQ(confirmed, 1);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(Status(brq), "C");
  }
  // Two creation lines of 900 made live, the two ghosts of 901 confirmed in
  // place.
  EXPECT_EQ(NewBookings(), "PC,PC");
  EXPECT_EQ(Sqlite3("SELECT group_concat(BKG_GHOST, '') FROM BKG WHERE BKG_ID IN (904, 906); "
                    "SELECT COUNT(*) FROM EVT"),
            "CC\n2");
}

// The same with the transactions interleaved by hand: the first session's
// decision is written in its open transaction, the second's is committed,
// and the first session's commit is refused and leaves nothing.
struct TInterleavedCase {
  const char* name;
  std::function<void(TBookingRequestEntity&)> first;  // in the caller's transaction
  std::function<void(TBookingRequestEntity&)> second;
  const char* status;
  const char* bookings;
};
const TInterleavedCase kInterleavedCases[] = {
      {"confirm against confirm", [](auto& r) { r.liveRequest(false); },
       [](auto& r) { r.liveRequest(true); }, "C", "PC,PC"},
      {"confirm against reject", [](auto& r) { r.liveRequest(false); },
       [](auto& r) { r.rejectRequest("No", true); }, "R", ""},
      {"ghost against confirm", [](auto& r) { r.sendRequestToGhost(false); },
       [](auto& r) { r.liveRequest(true); }, "C", "PC,PC"},
      // A partial decision writes the lines it splits off and the request's
      // own row.
      {"partial confirm against reject", [](auto& r) { r.liveRequestPartial({900, 902}, false); },
       [](auto& r) { r.rejectRequest("No", true); }, "R", ""},
      // A line edited by a session that writes no row of the request
      // itself: the decision writes the line over the version it compared.
      {"confirm against a line edit", [](auto& r) { r.liveRequest(false); },
       [](auto&) {
         auto line = TBooking::getBooking(TBooking::findEntity(901));
         line->setAttributeValue("BKG_NOTES", core::Variant(std::string("Two days only")), false);
         line->storeToRepository(true);
       },
       "S", ""},
};

class InterleavedRequestTest : public TwoSessionsCase {};

TEST_P(InterleavedRequestTest, InterleavedDecisionsOnOneRequestDoNotBothCommit) {
  const TInterleavedCase& c = kInterleavedCases[Index()];
  SCOPED_TRACE(c.name);
  {
    std::shared_ptr<TBookingRequestEntity> mine = Load(kSubmitted);
    std::shared_ptr<TBookingRequestEntity> theirs;
    AsOther([&] { theirs = Load(kSubmitted); });
    session_->StartTransaction(true);
    c.first(*mine);
    AsOther([&] { c.second(*theirs); });
    // The server refuses the first row that moved: the request's, or a
    // row the other decision deleted.
    EXPECT_THAT(test_support::ErrorOf<std::exception>([&] { session_->Commit(); }),
                AnyOf(HasSubstr("was changed by another user"), HasSubstr("no longer exists")));
    if (session_->GetInTransaction()) session_->Rollback();
    EXPECT_EQ(Status(kSubmitted), c.status);
    EXPECT_EQ(NewBookings(), c.bookings);
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BRQ WHERE BRQ_ID > 902 AND BRQ_STATUS <> 'L'"), "0");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InterleavedRequestTest,
    ::testing::Combine(::testing::Values(Transport::InProcess, Transport::Tcp),
                       ::testing::Range<size_t>(0, std::size(kInterleavedCases))));

// A confirmed request cannot be submitted again; a request confirmed
// before and submitted again (as stored before that was refused) cannot be
// confirmed or ghosted again: its lines' bookings are live already.
TEST_P(TwoSessions, AConfirmedRequestIsNeverConfirmedTwice) {
  std::shared_ptr<TBookingRequestEntity> request = Load(kSubmitted);
  request->liveRequest(true);
  ASSERT_EQ(NewBookings(), "PC,PC");
  EXPECT_EQ(test_support::ErrorOf<entity::EOperationNotPermitted>(
                [&] { request->resubmitRequest(true); }),
            "Booking request 900 is confirmed, its bookings are live; it cannot be submitted "
            "again");
  EXPECT_EQ(Status(kSubmitted), "C");

  // As the request was left by a resubmission before that was refused (the
  // change count moved, as any write through the server moves it).
  Sqlite3Write(
      "UPDATE BRQ SET BRQ_STATUS = 'S', BRQ_CHANGE_COUNT = BRQ_CHANGE_COUNT + 1 WHERE BRQ_ID "
      "= 900");
  const std::string confirmedBefore =
      "Booking request 900 was confirmed before, its lines have their live bookings; it cannot "
      "be confirmed or ghosted again";
  for (const auto& decide : std::initializer_list<std::function<void(TBookingRequestEntity&)>>{
           [](auto& r) { r.liveRequest(true); }, [](auto& r) { r.sendRequestToGhost(true); },
           [](auto& r) { r.liveRequestPartial({900}, true); }}) {
    std::shared_ptr<TBookingRequestEntity> resubmitted = Load(kSubmitted);
    EXPECT_EQ(test_support::ErrorOf<entity::EOperationNotPermitted>([&] { decide(*resubmitted); }),
              confirmedBefore);
  }
  EXPECT_EQ(NewBookings(), "PC,PC");
  // It may still be rejected.
  Load(kSubmitted)->rejectRequest("Already live", true);
  EXPECT_EQ(Status(kSubmitted), "R");
  EXPECT_EQ(NewBookings(), "PC,PC");
}

// One object taking one decision after another: its own earlier writes
// are not another session's changes.
TEST_P(TwoSessions, AnObjectDecidesAgainAfterItsOwnDecision) {
  std::shared_ptr<TBookingRequestEntity> request = Load(kSubmitted);
  request->sendRequestToGhost(true);
  ASSERT_EQ(Status(kSubmitted), "G");
  request->liveRequest(true);
  EXPECT_EQ(Status(kSubmitted), "C");
  std::shared_ptr<TBookingRequestEntity> rejected = Load(kRejected);
  rejected->resubmitRequest(true);
  ASSERT_EQ(Status(kRejected), "S");
  rejected->rejectRequest("Still no", true);
  EXPECT_EQ(Status(kRejected), "R");
}

// A line linked into the request by another session writes no row the
// decision holds by itself; the server moves the request's change count
// with the link, and refuses a link into a request confirmed meanwhile.
// Each link runs in a transaction of the other session, through the
// request object or as a plain row write (line 907 of the rejected request
// moved over).
struct TLinkCase {
  const char* name;
  std::function<void()> link;  // in the other session's open transaction
};
const TLinkCase kLinkCases[] = {
    {"a line added through the request",
     [] {
       std::shared_ptr<TBookingRequestEntity> request = Load(kSubmitted);
       request->AddCreation(*TBooking::getBooking(TBooking::findEntity(4)));
       request->storeToRepository(false);
     }},
    {"a line moved in by a row write",
     [] {
       entity::TRowQuery row(*database::CurrentSession(), "BKG", "BKG_ID = _PRM(907, i)");
       schema::TQ3DataSet& ds = row.Open();
       ds.Edit();
       ds.FieldByName("BKG_BRQ_ID").SetAsInteger(kSubmitted);
       ds.Post();
       row.Close();
     }},
};

class LinkedMeanwhileTest : public TwoSessionsCase {
 protected:
  std::string Lines() const {
    return Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_BRQ_ID = 900; SELECT BRQ_STATUS FROM BRQ "
                   "WHERE BRQ_ID = 900");
  }
};

// The link commits while this session's confirm is open: the confirm's
// commit is refused, and the request stays submitted with every line.
TEST_P(LinkedMeanwhileTest, ALineLinkedWhileAConfirmIsOpenFailsTheConfirm) {
  const TLinkCase& c = kLinkCases[Index()];
  SCOPED_TRACE(c.name);
  std::shared_ptr<TBookingRequestEntity> mine = Load(kSubmitted);
  session_->StartTransaction(true);
  mine->liveRequest(false);
  AsOther([&] {
    other_->StartTransaction(true);
    c.link();
    other_->Commit();
  });
  EXPECT_THAT(test_support::ErrorOf<std::exception>([&] { session_->Commit(); }),
              HasSubstr("was changed by another user"));
  if (session_->GetInTransaction()) session_->Rollback();
  EXPECT_EQ(Lines(), "4\nS");
  EXPECT_EQ(NewBookings(), "");
}

// The confirm commits while the link is open: the link's commit is
// refused, and the confirmed request keeps the lines it confirmed.
TEST_P(LinkedMeanwhileTest, ALineLinkedIntoARequestConfirmedMeanwhileIsRefused) {
  const TLinkCase& c = kLinkCases[Index()];
  SCOPED_TRACE(c.name);
  AsOther([&] {
    other_->StartTransaction(true);
    c.link();
  });
  Load(kSubmitted)->liveRequest(true);
  ASSERT_EQ(Lines(), "3\nC");
  AsOther([&] {
    EXPECT_THAT(test_support::ErrorOf<std::exception>([&] { other_->Commit(); }),
                AnyOf(HasSubstr("may not add the row to record 900 of table BRQ, which is "
                                "confirmed"),
                      HasSubstr("was changed by another user")));
    if (other_->GetInTransaction()) other_->Rollback();
  });
  EXPECT_EQ(Lines(), "3\nC");
  EXPECT_EQ(NewBookings(), "PC,PC");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkedMeanwhileTest,
    ::testing::Combine(::testing::Values(Transport::InProcess, Transport::Tcp),
                       ::testing::Range<size_t>(0, std::size(kLinkCases))));

// A line of the request edited and the request confirmed in one
// transaction of one session: the transaction's own write of the line is
// not another session's change, and the live booking carries the edit.
TEST_P(TwoSessions, ALineEditedAndItsRequestConfirmedInOneTransaction) {
  session_->StartTransaction(true);
  std::shared_ptr<TBookingRequestEntity> request = Load(kSubmitted);
  std::shared_ptr<IKovaniEntityCollection> lines = request->GetBookingRequestLines();
  for (int32_t i = 0; i < lines->getCount(); ++i) {
    std::shared_ptr<TBooking> line = TBooking::getBooking(lines->getItem(i));
    if (!line || line->getId() != 901) continue;
    line->setAttributeValue("BKG_NOTES", core::Variant(std::string("Two days only")), false);
    line->storeToRepository(false);
  }
  request->liveRequest(false);
  session_->Commit();
  EXPECT_EQ(Status(kSubmitted), "C");
  EXPECT_EQ(NewBookings(), "PC,PC");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_STATUS = 'P' AND BKG_NOTES = 'Two days "
                    "only' AND BKG_ID >= " + std::to_string(firstNewBooking_)),
            "1");
}

// The same transaction's edit made through another object of the line:
// the request object still holds the line as it was, and deciding with it
// would write the edit back; it is refused, as another session's edit is.
TEST_P(TwoSessions, AnOwnEditThroughAnotherObjectStillAsksForAReload) {
  std::shared_ptr<TBookingRequestEntity> request = Load(kSubmitted);
  session_->StartTransaction(true);
  auto line = TBooking::getBooking(TBooking::findEntity(901));
  line->setAttributeValue("BKG_NOTES", core::Variant(std::string("Two days only")), false);
  line->storeToRepository(false);
  EXPECT_THAT(test_support::ErrorOf<EChangedMeanwhile>([&] { request->liveRequest(false); }),
              HasSubstr("reload the request"));
  if (session_->GetInTransaction()) session_->Rollback();
  EXPECT_EQ(Status(kSubmitted), "S");
}

// Writes one column of a stored row as a plain row write, in the current
// session's open transaction.
void WriteRow(const char* table, int32_t id, const char* column,
              const std::function<void(schema::TField&)>& set) {
  entity::TRowQuery row(*database::CurrentSession(), table,
                        std::string(table) + "_ID = _PRM(" + std::to_string(id) + ", i)");
  schema::TQ3DataSet& ds = row.Open();
  ds.Edit();
  set(ds.FieldByName(column));
  ds.Post();
  row.Close();
}

// Ways a transaction touches a request confirmed before it began, ahead of
// linking a line into it; none of them opens the request to new lines.
const TLinkCase kTouchedFirstCases[] = {
    {"another line moved out of it",
     [] { WriteRow("BKG", 901, "BKG_BRQ_ID", [](schema::TField& f) { f.SetAsInteger(kRejected); }); }},
    {"its own row written",
     [] { WriteRow("BRQ", kSubmitted, "BRQ_NOTE", [](schema::TField& f) { f.SetAsString("x"); }); }},
};

class TouchedFirstTest : public TwoSessionsCase {};

// The request is confirmed by the other session; this session's
// transaction then touches it and links the rejected request's line 907
// into it: refused at the commit, and the confirmed request keeps the
// lines it confirmed, with no line left undecided.
TEST_P(TouchedFirstTest, ALineLinkedIntoARequestConfirmedBeforeTheTransactionIsRefused) {
  const TLinkCase& c = kTouchedFirstCases[Index()];
  SCOPED_TRACE(c.name);
  AsOther([] { Load(kSubmitted)->liveRequest(true); });
  const std::string lines =
      "SELECT group_concat(BKG_ID) FROM (SELECT BKG_ID FROM BKG WHERE BKG_BRQ_ID = 900 ORDER BY "
      "BKG_ID); SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = 900";
  ASSERT_EQ(Sqlite3(lines), "900,901,902\nC");
  session_->StartTransaction(true);
  c.link();
  WriteRow("BKG", 907, "BKG_BRQ_ID", [](schema::TField& f) { f.SetAsInteger(kSubmitted); });
  EXPECT_THAT(test_support::ErrorOf<std::exception>([&] { session_->Commit(); }),
              HasSubstr("may not add the row to record 900 of table BRQ, which is confirmed"));
  if (session_->GetInTransaction()) session_->Rollback();
  EXPECT_EQ(Sqlite3(lines), "900,901,902\nC");
  EXPECT_EQ(Sqlite3("SELECT BKG_BRQ_ID FROM BKG WHERE BKG_ID = 907"), "902");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TouchedFirstTest,
    ::testing::Combine(::testing::Values(Transport::InProcess, Transport::Tcp),
                       ::testing::Range<size_t>(0, std::size(kTouchedFirstCases))));

KOV_DOMAIN_TRANSPORTS(TwoSessions);

}  // namespace
}  // namespace kov::domain::testing::request_sessions
