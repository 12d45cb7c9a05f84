// Booking requests made and changed line by line over the real layers:
// portal sessions (Administrator and jsmith) of the stand-in server over
// the demonstration database, in process and over TCP; the sqlite3
// program reads what was stored. The seeded request 900 (submitted) has
// the creation lines 900 and 901 and the deletion line 902 naming booking
// 65; bookings 9 to 16 are jsmith's own (resource 2), not in any request.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "appclient/driver/dist_query.h"
#include "bookings/request/booking_request.h"
#include "bookings/team_log/team_log.h"
#include "core/time/date_time.h"
#include "database/session.h"
#include "domain/booking/booking.h"
#include "domain_demo_fixture.h"
#include "restoring_domain_fixture.h"
#include "full_team_log.h"
#include "entity/command/prompt.h"
#include "entity/entity_log.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/query.h"
#include "sql/sql_object.h"
#include "support/error_of.h"

namespace kov::bookings::request_lines_test {
namespace {

using appserver::demo_test::Transport;
using domain::testing::RestoringDomainDemoTest;
using ::testing::HasSubstr;
using test_support::ErrorOf;

core::TDateTime Day(int y, int m, int d) { return core::EncodeDate(y, m, d); }

std::shared_ptr<domain::TBooking> Booking(int32_t id) {
  return domain::TBooking::getBooking(domain::TBooking::findEntity(id));
}

// A creation line of jsmith's resource on Data Migration, 2027-03-08 to
// 03-12 (a working week), 40 hours.
void FillWeek(TBookingRequestRequestLine& line) {
  line.setBKG_JOB_ID(2);
  line.setBKG_START(Day(2027, 3, 8) + 9.0 / 24);
  line.setBKG_END(Day(2027, 3, 12) + 17.5 / 24);
  line.setBKG_TIME(2400);
}

struct User {
  const char* name;
  const char* password;
  int32_t usrId;
};
const User kUsers[] = {{"Administrator", domain::testing::kAdminPassword, 2},
                       {"jsmith", domain::testing::kUserPassword, 3}};

class BookingRequestLinesTest : public RestoringDomainDemoTest {
 protected:
  explicit BookingRequestLinesTest(std::vector<std::string> setUp = {})
      : RestoringDomainDemoTest(std::move(setUp)) {
    RegisterTeamLog();
  }

  // "<id>:<deleted>:<original>:<res>" of the request's lines in id order.
  std::string StoredLines(int32_t brq) const {
    return Sqlite3("SELECT coalesce(group_concat(BKG_ID || ':' || BKG_DELETED || ':' || "
                   "coalesce(BKG_BKG_ID, 0) || ':' || BKG_RES_ID, ','), '') FROM (SELECT * FROM "
                   "BKG WHERE BKG_STATUS = 'R' AND BKG_BRQ_ID = " +
                   std::to_string(brq) + " ORDER BY BKG_ID)");
  }
  std::string Everything() const {
    return Sqlite3(
        "SELECT group_concat(BRQ_ID || BRQ_STATUS || coalesce(BRQ_CHANGE_COUNT, 0), ',') FROM BRQ; "
        "SELECT group_concat(BKG_ID || BKG_STATUS || coalesce(BKG_GHOST, '-') || "
        "coalesce(BKG_BRQ_ID, 0) || coalesce(BKG_BKG_ID, 0) || coalesce(BKG_NOTES, '') || "
        "BKG_START || BKG_END, ',') FROM BKG; SELECT COUNT(*) FROM TRL");
  }
};

// A new request of each user with a creation line and a deletion line of
// one of jsmith's bookings: the row, its lines and the note are stored,
// and the ids the lines got are those of their rows.
TEST_P(BookingRequestLinesTest, ANewRequestIsStoredWithItsLines) {
  for (const User& user : kUsers) {
    SCOPED_TRACE(user.name);
    LogOn(user.name, user.password);
    std::unique_ptr<TBookingRequest> request = TBookingRequest::CreateNew(*session_, "RES", 2);
    EXPECT_EQ(request->RequestId(), 0);
    EXPECT_EQ(request->linkedDescr(), "Smith, John");
    EXPECT_EQ(request->getCurCode(), "GBP");
    TBookingRequestRequestLine& created = request->addCreation();
    EXPECT_EQ(created.BKG_RES_ID(), 2);
    // The schema's default of the column (none here).
    EXPECT_EQ(std::to_string(created.BKG_BTY_ID()),
              Sqlite3("SELECT coalesce((SELECT FLD_VALUE FROM FLD WHERE FLD_TBL = 'BKG' AND "
                      "FLD_NAME = 'BKG_BTY_ID' AND FLD_ATTRIBUTE = 'DFV'), 0)"));
    EXPECT_EQ(created.BKG_CUR_CODE1(), "GBP");
    FillWeek(created);
    const int32_t deleted = user.usrId == 2 ? 14 : 15;
    request->addDeletion(*Booking(deleted));
    request->submitRequest("Please swap these");
    // The new line's own days load the resource fully: nothing else is
    // booked for him that week.
    ASSERT_EQ(request->lineAllocations().size(), 2u);
    EXPECT_DOUBLE_EQ(request->lineAllocations()[0], 100);
    EXPECT_DOUBLE_EQ(request->maxAllocation(), 100);

    const int32_t id = request->RequestId();
    ASSERT_GT(id, 902);
    EXPECT_EQ(Sqlite3("SELECT BRQ_STATUS || ':' || BRQ_RES_ID || ':' || BRQ_JOB_ID || ':' || "
                      "BRQ_USR_ID || ':' || (BRQ_SUBMIT > 0) FROM BRQ WHERE BRQ_ID = " +
                      std::to_string(id)),
              "S:2:0:" + std::to_string(user.usrId) + ":1");
    const int32_t first = request->line(0).BKG_ID();
    const int32_t second = request->line(1).BKG_ID();
    EXPECT_GT(first, 0);
    EXPECT_EQ(StoredLines(id), std::to_string(first) + ":0:0:2," + std::to_string(second) +
                                   ":1:" + std::to_string(deleted) + ":2");
    EXPECT_EQ(Sqlite3("SELECT BKG_JOB_ID || ':' || BKG_TIME || ':' || date(BKG_START + "
                      "2415018.5) FROM BKG WHERE BKG_ID = " + std::to_string(first)),
              "2:2400:2027-03-08");
    EXPECT_EQ(Sqlite3("SELECT group_concat(TRL_LOG, '/') FROM TRL JOIN RLL ON RLL_TRL_ID = "
                      "TRL_ID WHERE TRL_TYPE = 'C' AND RLL_BRQ_ID = " + std::to_string(id)),
              "Please swap these");
    // The booking asked to be deleted is still there.
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID = " + std::to_string(deleted)), "1");
  }
}

// jsmith may ask only for bookings of his own resource: a new request for
// resource 3 is refused by the write probe, and nothing is stored.
TEST_P(BookingRequestLinesTest, ARequestForAnotherResourceIsRefusedBeforeAnythingIsStored) {
  LogOn("jsmith", domain::testing::kUserPassword);
  const std::string before = Everything();
  std::unique_ptr<TBookingRequest> request = TBookingRequest::CreateNew(*session_, "RES", 3);
  FillWeek(request->addCreation());
  EXPECT_THAT(ErrorOf([&] { request->submitRequest("For a colleague"); }),
              HasSubstr("security restrictions"));
  EXPECT_EQ(request->RequestId(), 0);
  EXPECT_EQ(Everything(), before);
  EXPECT_EQ(ErrorOf([&] { TBookingRequest::CreateNew(*session_, "RES", 999); }),
            "Resource or task not found");
  EXPECT_EQ(ErrorOf([&] { TBookingRequest::CreateNew(*session_, "BKG", 1); }),
            "Unknown request link table \"BKG\"");
}

// The request's booking SQL reads a booking with its resource, job,
// company and booking type, as the user may.
TEST_P(BookingRequestLinesTest, TheBookingSqlJoinsTheBookingsLookUps) {
  for (const User& user : kUsers) {
    SCOPED_TRACE(user.name);
    LogOn(user.name, user.password);
    TBookingRequest request(*session_, 880);
    for (const int32_t id : {14, 20}) {
      std::unique_ptr<sql::Tq3SQL> object = request.getBookingSql();
      object->SetCondition("BKG.BKG_ID = " + std::to_string(id));
      std::unique_ptr<sql::Tq3Query> query = session_->GetQuery();
      sql::TQueryReturn giveBack(query);
      query->GenerateSQLFromSqlObject(*object);
      query->Open();
      schema::TQ3DataSet& ds = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
      const bool seen = user.usrId == 2 || id == 14;
      ASSERT_EQ(ds.Eof(), !seen);
      if (!seen) continue;
      std::string found;
      for (const char* column : {"RES_DESCR", "RES_RES_DESCR"})
        if (const schema::TField* f = ds.FindField(column)) found = f->AsString();
      EXPECT_EQ(found, Sqlite3("SELECT RES_DESCR FROM RES JOIN BKG ON BKG_RES_ID = RES_ID WHERE "
                               "BKG_ID = " + std::to_string(id)));
    }
  }
}

// The charge-rate and time rights are the user's functional access:
// Administrator holds the highest values, jsmith none.
TEST_P(BookingRequestLinesTest, TheRateAndTimeRightsAreTheUsers) {
  for (const User& user : kUsers) {
    SCOPED_TRACE(user.name);
    LogOn(user.name, user.password);
    TBookingRequest request(*session_, 880);
    const bool admin = user.usrId == 2;
    EXPECT_EQ(request.canIEditChargeRates(), admin);
    EXPECT_EQ(request.canISeeChargeRates(), admin);
    EXPECT_EQ(request.canISeetimes(), admin);
    EXPECT_EQ(request.canIEdittimes(), admin);
    EXPECT_EQ(request.CanIEditTimesFull(), admin);
  }
}

// An opened request changed in memory and saved again: the removed line's
// row is deleted, the changed line's row is written, a duplicated line
// gets a new row, the untouched line is left as it is.
TEST_P(BookingRequestLinesTest, ASavedRequestIsMergedWithItsStoredLines) {
  const std::string line901 =
      Sqlite3("SELECT BKG_CHANGE_COUNT FROM BKG WHERE BKG_ID = 901");
  TBookingRequest request(*session_, 900);
  ASSERT_EQ(request.lineCount(), 3);
  request.setCurrentIndex(2);
  EXPECT_EQ(request.currentLine()->ORGI_ID(), 65);
  request.removeCurrentLine();
  request.setCurrentIndex(0);
  request.currentLine()->setBKG_END(request.currentLine()->BKG_END() + 1);
  TBookingRequestRequestLine& copy = request.addDuplicateCurrentLine();
  EXPECT_EQ(copy.BKG_ID(), 0);
  request.saveRequestToStatus("S", "Longer");

  const int32_t added = request.line(2).BKG_ID();
  EXPECT_GT(added, 902);
  EXPECT_EQ(StoredLines(900), "900:0:0:3,901:0:0:3," + std::to_string(added) + ":0:0:3");
  EXPECT_EQ(Sqlite3("SELECT date(BKG_END + 2415018.5) FROM BKG WHERE BKG_ID IN (900, " +
                    std::to_string(added) + ") ORDER BY BKG_ID"),
            "2027-04-10\n2027-04-10");
  EXPECT_EQ(Sqlite3("SELECT BKG_CHANGE_COUNT FROM BKG WHERE BKG_ID = 901"), line901);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID IN (65, 902)"), "1");

  // Opened again, it holds what was stored.
  TBookingRequest again(*session_, 900);
  EXPECT_EQ(again.lineCount(), 3);
}

// A save stores only the waiting statuses: saved as confirmed, ghosted,
// rejected or logged, a request would carry that status without the
// bookings, ghosts or logged copy its decision makes. Each is refused with
// nothing written, and the request can still be submitted afterwards.
TEST_P(BookingRequestLinesTest, ASaveToADecidedStatusIsRefused) {
  const std::string before = Everything();
  TBookingRequest stored(*session_, 900);
  std::unique_ptr<TBookingRequest> fresh = TBookingRequest::CreateNew(*session_, "RES", 2);
  FillWeek(fresh->addCreation());
  for (const char* status : {"C", "G", "R", "L", "", "s"}) {
    SCOPED_TRACE(status);
    for (TBookingRequest* request : {&stored, fresh.get()}) {
      EXPECT_THAT(ErrorOf([&] { request->saveRequestToStatus(status, "Decided"); }),
                  HasSubstr("can only be saved as submitted (S) or on hold (E)"));
    }
    EXPECT_EQ(fresh->RequestId(), 0);
    EXPECT_EQ(Everything(), before);
  }
  fresh->saveRequestToStatus("E", "Later");
  EXPECT_EQ(Sqlite3("SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = " +
                    std::to_string(fresh->RequestId())),
            "E");
  stored.saveRequestToStatus("S", "");
  EXPECT_EQ(Sqlite3("SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = 900"), "S");
}

// Adding a deletion (or an amendment) of a booking the request already
// asks to change is refused and leaves the lines as they were; so is
// duplicating a deletion line.
TEST_P(BookingRequestLinesTest, ASecondRequestForOneBookingIsRefused) {
  TBookingRequest request(*session_, 900);
  request.setCurrentIndex(1);
  EXPECT_EQ(ErrorOf([&] { request.addDeletion(*Booking(65)); }),
            "Already requesting a change to this booking");
  EXPECT_EQ(ErrorOf([&] { request.addAmmendment(*Booking(65)); }),
            "Already requesting a change to this booking");
  EXPECT_EQ(request.lineCount(), 3);
  EXPECT_EQ(request.currentIndex(), 1);
  request.setCurrentIndex(2);
  EXPECT_EQ(ErrorOf([&] { request.addDuplicateCurrentLine(); }),
            "Can only duplicate creation requests");
  EXPECT_EQ(request.lineCount(), 3);
  // An amendment of another booking: its deletion and its changed copy.
  request.addAmmendment(*Booking(20));
  ASSERT_EQ(request.lineCount(), 5);
  EXPECT_EQ(request.line(3).BKG_DELETED(), 1);
  EXPECT_EQ(request.line(3).ORGI_ID(), 20);
  EXPECT_EQ(request.line(4).BKG_DELETED(), 0);
  EXPECT_EQ(request.line(4).ORGI_ID(), 0);
  EXPECT_EQ(request.line(4).BKG_START(), request.line(3).BKG_START());
}

// Deleting a request takes its lines and its row; deleting a ghosted one
// also takes the ghost bookings placed for it; other bookings stay.
TEST_P(BookingRequestLinesTest, ARequestIsDeletedWithItsLines) {
  const std::string others =
      Sqlite3("SELECT COUNT(*) FROM BKG WHERE coalesce(BKG_BRQ_ID, 0) NOT IN (900, 901)");
  for (const int32_t brq : {900, 901}) {
    SCOPED_TRACE(brq);
    TBookingRequest request(*session_, brq);
    request.deleteRequest();
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_BRQ_ID = " + std::to_string(brq)), "0");
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BRQ WHERE BRQ_ID = " + std::to_string(brq)), "0");
  }
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID IN (65, 904, 906)"), "1");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE coalesce(BKG_BRQ_ID, 0) NOT IN (900, 901)"),
            others);
}

// Another session changes booking 65, a live booking request 900 holds,
// as the request's delete is about to store it released: the delete is
// refused whole rather than writing the booking as it read it over that
// change.
TEST_P(BookingRequestLinesTest, ARequestDeleteDoesNotWriteOverAChangeOfTheBookingItReleases) {
  Sqlite3Write("UPDATE BKG SET BKG_BRQ_ID = 900 WHERE BKG_ID = 65");
  std::unique_ptr<database::TQ3Database> other = appserver::datapath_test::LogOnSession(
      server_->Group(), "Administrator", domain::testing::kAdminPassword);
  const std::thread::id deleting = std::this_thread::get_id();
  bool changed = false;
  const entity::TEntityLogSink previous =
      entity::SetEntityLogSink([&](entity::TEntityLogLevel, const std::string& text) {
        if (changed || std::this_thread::get_id() != deleting ||
            text != "storing Table Entity: BKG")
          return;
        changed = true;
        std::thread b([&] {
          database::CurrentSessionScope scope(other.get());
          auto booking = Booking(65);
          booking->setAttributeValue("BKG_NOTES", core::Variant(std::string("changed by B")),
                                     false);
          booking->storeToRepository(true);
        });
        b.join();
      });
  TBookingRequest request(*session_, 900);
  const std::string error = ErrorOf([&] { request.deleteRequest(); });
  entity::SetEntityLogSink(previous);
  ASSERT_TRUE(changed);
  EXPECT_THAT(error, HasSubstr("was changed by another user"));
  EXPECT_EQ(Sqlite3("SELECT BKG_NOTES || '|' || BKG_BRQ_ID FROM BKG WHERE BKG_ID = 65"),
            "changed by B|900");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BRQ WHERE BRQ_ID = 900"), "1");
  // Opened again, the request is deleted and the booking released with
  // the other session's change.
  TBookingRequest again(*session_, 900);
  again.deleteRequest();
  EXPECT_EQ(Sqlite3("SELECT BKG_NOTES || '|' || coalesce(BKG_BRQ_ID, 0) FROM BKG WHERE "
                    "BKG_ID = 65"),
            "changed by B|0");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BRQ WHERE BRQ_ID = 900"), "0");
}

// jsmith's rules hide every line of request 900 from him: deleting it
// would leave them behind, so it is refused with nothing written. His own
// confirmed request 881 goes with its line; no booking is touched.
TEST_P(BookingRequestLinesTest, ARequestIsDeletedWholeOrNotAtAll) {
  LogOn("jsmith", domain::testing::kUserPassword);
  const std::string before = Everything();
  {
    TBookingRequest hidden(*session_, 900);
    EXPECT_EQ(hidden.lineCount(), 0);
    EXPECT_THAT(ErrorOf([&] { hidden.deleteRequest(); }), HasSubstr("may not be deleted"));
  }
  EXPECT_EQ(Everything(), before);
  const std::string bookings =
      Sqlite3("SELECT COUNT(*) FROM BKG WHERE coalesce(BKG_BRQ_ID, 0) <> 881");
  TBookingRequest confirmed(*session_, 881);
  confirmed.deleteRequest();
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BRQ WHERE BRQ_ID = 881"), "0");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_BRQ_ID = 881"), "0");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE coalesce(BKG_BRQ_ID, 0) <> 881"), bookings);
}

// A request whose row or lines another session changed after this one
// read it is refused when saved, with nothing written.
TEST_P(BookingRequestLinesTest, ARequestChangedMeanwhileIsNotSavedOverTheOtherChange) {
  std::unique_ptr<database::TQ3Database> other = appserver::datapath_test::LogOnSession(
      server_->Group(), "Administrator", domain::testing::kAdminPassword);
  const std::function<void()> changes[] = {
      [] {
        auto line = Booking(901);
        line->setAttributeValue("BKG_NOTES", core::Variant(std::string("Mornings only")), false);
        line->storeToRepository(true);
      },
      [&] {
        TBookingRequest theirs(*other, 900);
        FillWeek(theirs.addCreation());
        theirs.line(3).setBKG_RES_ID(3);
        theirs.saveRequestToStatus("S", "");
      },
  };
  for (size_t i = 0; i < std::size(changes); ++i) {
    SCOPED_TRACE(i);
    TBookingRequest mine(*session_, 900);
    mine.setCurrentIndex(0);
    mine.currentLine()->setBKG_START(mine.currentLine()->BKG_START() - 1);
    {
      database::CurrentSessionScope scope(other.get());
      changes[i]();
    }
    FillWeek(mine.addCreation());
    const std::string after = Everything();
    EXPECT_THAT(ErrorOf([&] { mine.saveRequestToStatus("S", "Mine"); }),
                HasSubstr("reload the request"));
    EXPECT_EQ(Everything(), after);
    // The new line got no row, and the object is done with.
    EXPECT_EQ(mine.line(3).BKG_ID(), 0);
    EXPECT_THAT(ErrorOf([&] { mine.saveRequestToStatus("S", "Mine"); }),
                HasSubstr("open the request again"));
    EXPECT_EQ(Everything(), after);
  }
}

// A new request whose store fails at its last step (the note cannot be
// logged) is rolled back whole: it has no id, its line no row.
TEST_P(BookingRequestLinesTest, ANewRequestWhoseStoreFailsKeepsNoIds) {
  const std::string before = Everything();
  std::unique_ptr<TBookingRequest> request = TBookingRequest::CreateNew(*session_, "RES", 2);
  FillWeek(request->addCreation());
  {
    const request_test_support::FullTeamLog full;
    EXPECT_EQ(ErrorOf([&] { request->submitRequest("Noted"); }), "The log is full");
  }
  EXPECT_EQ(request->RequestId(), 0);
  EXPECT_EQ(request->line(0).BKG_ID(), 0);
  EXPECT_EQ(Everything(), before);
}

// jsmith, who may read every booking but change only his own, confirms a
// request with a line of his own and a line of resource 3: that line is
// reported and stays behind in the request, his own moves to a new,
// confirmed request and is booked. A request of only resource 3's lines
// is left as it is, with the other warning.
class BookingRequestLineErrorsTest : public BookingRequestLinesTest {
 protected:
  BookingRequestLineErrorsTest()
      : BookingRequestLinesTest({
            "INSERT INTO TAC (TAC_ROL_ID, TAC_TBL, TAC_LINK_TBL, TAC_FLD, TAC_FLD_VAL, "
            "TAC_LEVEL) VALUES (3, 'BKG', '', 'BKG_RES_ID', '*', 1)",
            "INSERT INTO BRQ (BRQ_ID, BRQ_STATUS, BRQ_USR_ID, BRQ_LOGON, BRQ_RES_ID, BRQ_JOB_ID) "
            "VALUES (890, 'S', 3, 'jsmith', 0, 2), (891, 'S', 3, 'jsmith', 0, 2)",
            Line(890, 890, 2), Line(891, 890, 3), Line(892, 891, 3),
        }) {}
  static std::string Line(int32_t id, int32_t brq, int32_t res) {
    return "INSERT INTO BKG (BKG_ID, BKG_START, BKG_END, BKG_RES_ID, BKG_JOB_ID, BKG_CMP_ID, "
           "BKG_BTY_ID, BKG_CUR_CODE1, BKG_CUR_CODE2, BKG_CUSTOM_RATE, BKG_RATE1, BKG_RATE2, "
           "BKG_TIME, BKG_COST1, BKG_COST2, BKG_LOADING, BKG_NON_WORK, BKG_NON_DIARY, "
           "BKG_FIXEDTIME, BKG_STATUS, BKG_DELETED, BKG_BKG_ID, BKG_BRQ_ID) VALUES (" +
           std::to_string(id) +
           ", julianday('2027-03-15 09:00') - 2415018.5, julianday('2027-03-19 17:30') - "
           "2415018.5, " + std::to_string(res) +
           ", 2, 3, 2, 'GBP', 'GBP', 'N', 120.0, 70.0, 2550, 5100.0, 2975.0, 100.0, 0, 0, 0, "
           "'R', 0, 0, " + std::to_string(brq) + ")";
  }
};

TEST_P(BookingRequestLineErrorsTest, LinesTheUserMayNotChangeAreReportedWhileTheOthersGoOn) {
  LogOn("jsmith", domain::testing::kUserPassword);
  const int32_t maxBrq = std::stoi(Sqlite3("SELECT MAX(BRQ_ID) FROM BRQ"));
  BrqErrorsInfo errors;
  {
    TBookingRequest request(*session_, 890);
    ASSERT_EQ(request.lineCount(), 2);
    request.sendToLive("Booked", errors);
    EXPECT_EQ(request.lastWarning(), kBrqSomeLinesPermitted);
  }
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].brq_id, 890);
  EXPECT_EQ(errors[0].bkg_id, 891);
  EXPECT_EQ(errors[0].resource_descr, Sqlite3("SELECT RES_DESCR FROM RES WHERE RES_ID = 3"));
  EXPECT_EQ(errors[0].job_descr, "Data Migration");
  EXPECT_FALSE(errors[0].error_message.empty());
  EXPECT_THAT(getBrqErrorsSummaryMessage(errors),
              HasSubstr(" on booking for " + errors[0].resource_descr + " on job Data Migration\r\n"));
  // The request keeps its status and the line refused; the line allowed
  // moved to a new confirmed request and has its live booking.
  EXPECT_EQ(Sqlite3("SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = 890"), "S");
  EXPECT_EQ(StoredLines(890), "891:0:0:3");
  const std::string moved = Sqlite3("SELECT BKG_BRQ_ID FROM BKG WHERE BKG_ID = 890");
  EXPECT_GT(std::stoi(moved), maxBrq);
  EXPECT_EQ(Sqlite3("SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = " + moved), "C");
  EXPECT_EQ(Sqlite3("SELECT b.BKG_STATUS || b.BKG_GHOST || b.BKG_RES_ID FROM BKG l JOIN BKG b ON "
                    "b.BKG_ID = l.BKG_BKG_ID WHERE l.BKG_ID = 890"),
            "PC2");

  // Nothing of request 891 may be changed by jsmith: nothing changes.
  const std::string before = Everything();
  BrqErrorsInfo none;
  TBookingRequest request(*session_, 891);
  request.sendToGhosting("", none);
  EXPECT_EQ(request.lastWarning(), kBrqNoLinePermitted);
  EXPECT_EQ(none.size(), 1u);
  EXPECT_EQ(Everything(), before);
}

// jsmith rejects request 890 whole: the line of resource 3 is reported
// and stays; his own line moves to a new rejected request, whose logged
// copy is made and is the id the rejection returns.
TEST_P(BookingRequestLineErrorsTest, ARejectionOfThePermittedLinesReturnsItsLoggedCopy) {
  LogOn("jsmith", domain::testing::kUserPassword);
  const int32_t maxBrq = std::stoi(Sqlite3("SELECT MAX(BRQ_ID) FROM BRQ"));
  BrqErrorsInfo errors;
  TBookingRequest request(*session_, 890);
  const int32_t logged = request.reject("Not now", errors);
  EXPECT_EQ(request.lastWarning(), kBrqSomeLinesPermitted);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].bkg_id, 891);
  EXPECT_EQ(Sqlite3("SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = 890"), "S");
  EXPECT_EQ(StoredLines(890), "891:0:0:3");
  const std::string moved = Sqlite3("SELECT BKG_BRQ_ID FROM BKG WHERE BKG_ID = 890");
  EXPECT_EQ(Sqlite3("SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = " + moved), "R");
  EXPECT_EQ(Sqlite3("SELECT group_concat(BRQ_ID) FROM BRQ WHERE BRQ_STATUS = 'L' AND BRQ_ID > " +
                    std::to_string(maxBrq)),
            std::to_string(logged));
  EXPECT_EQ(Sqlite3("SELECT group_concat(BKG_RES_ID) FROM BKG WHERE BKG_BRQ_ID = " +
                    std::to_string(logged)),
            "2");
}

// jsmith may read request 890's line of resource 3 but not change it:
// saving the request with that line changed, moved to his own resource or
// removed is refused by the line's own store, with nothing written.
TEST_P(BookingRequestLineErrorsTest, ASaveThatChangesALineOfAnothersResourceIsRefused) {
  LogOn("jsmith", domain::testing::kUserPassword);
  const std::function<void(TBookingRequest&)> changes[] = {
      [](TBookingRequest& r) { r.currentLine()->setBKG_END(r.currentLine()->BKG_END() + 1); },
      [](TBookingRequest& r) { r.currentLine()->setBKG_RES_ID(2); },
      [](TBookingRequest& r) { r.removeCurrentLine(); },
  };
  const std::string before = Everything();
  for (size_t i = 0; i < std::size(changes); ++i) {
    SCOPED_TRACE(i);
    TBookingRequest request(*session_, 890);
    request.setCurrentIndex(1);
    ASSERT_EQ(request.currentLine()->BKG_RES_ID(), 3);
    changes[i](request);
    EXPECT_THAT(ErrorOf([&] { request.saveRequestToStatus("S", "Mine"); }),
                HasSubstr("permission was not granted"));
    EXPECT_EQ(Everything(), before);
  }
}

// The line's own values: times in hours cut to two decimals, the time
// range of a one-day line, the diary's halves of the day, and a range that
// ends before it starts falling back to the whole working window.
TEST_P(BookingRequestLinesTest, ALineWorksOutItsTimesFromTheResourcesDiary) {
  std::unique_ptr<TBookingRequest> request = TBookingRequest::CreateNew(*session_, "RES", 2);
  TBookingRequestRequestLine& line = request->addCreation();
  line.setBKG_TIME(95);
  EXPECT_DOUBLE_EQ(line.timeInHours(), 1.58);
  // One Monday of the standard working day, 09:00 to 17:30 (510 minutes).
  line.setBKG_END(Day(2027, 3, 8) + 0.5);
  EXPECT_DOUBLE_EQ(line.BKG_START(), Day(2027, 3, 8) + 0.01);
  struct Case {
    const char* text;
    const char* shown;
    int32_t nonDiary;
  } const cases[] = {
      {"am", "9:00 to 13:15", 1},
      {"pm", "13:15 to 17:30", 1},
      {"10:00 to 12:30", "10:00 to 12:30", 1},
      {"10:00 to 9:00", "9:00 to 17:30", 0},
      {"noon", "9:00 to 17:30", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    line.setsetimeDisplay(c.text);
    EXPECT_EQ(line.setimeDisplay(), c.shown);
    EXPECT_EQ(line.BKG_NON_DIARY(), c.nonDiary);
  }
  // A deletion line is read-only and never calls back.
  request->addDeletion(*Booking(14));
  TBookingRequestRequestLine& deletion = request->line(1);
  const core::TDateTime start = deletion.BKG_START();
  deletion.setBKG_START(start + 3);
  deletion.setsetimeDisplay("am");
  EXPECT_EQ(deletion.BKG_START(), start);
  deletion.setBKG_TIME(95);
  EXPECT_DOUBLE_EQ(deletion.timeChangeInHours(), -1.58);
}

// With the prompts on, a line that starts on a Saturday asks whether to
// book non-working days; the answer "yes" marks the line and its time is
// worked out again from the resource's days.
TEST_P(BookingRequestLinesTest, ANonWorkingDayIsAskedAboutThroughAPrompt) {
  entity::TRequestPromptScope prompts;
  std::unique_ptr<TBookingRequest> request = TBookingRequest::CreateNew(*session_, "RES", 2);
  request->setAskThroughPrompts(true);
  TBookingRequestRequestLine& line = request->addCreation();
  line.setBKG_JOB_ID(2);
  line.setBKG_END(Day(2027, 3, 9) + 17.5 / 24);
  line.setBKG_START(Day(2027, 3, 6) + 9.0 / 24);  // a Saturday
  entity::IKOPromptHandlerRef handler = entity::GetPromptHandler();
  ASSERT_EQ(handler->NumberOfPrompt(), 1);
  entity::IKOPromptRef prompt = handler->GetPrompt(0);
  EXPECT_EQ(prompt->QuestionText(),
            "Smith, John is not available for work on 06/03/2027. Do you want to book "
            "non-working days?");
  EXPECT_EQ(line.BKG_NON_WORK(), 0);
  auto* answered = dynamic_cast<entity::TKOPrompt*>(prompt.get());
  ASSERT_NE(answered, nullptr);
  answered->setAnswer("yes");
  answered->setHandled(true);
  line.setBKG_START(line.BKG_START());
  EXPECT_EQ(line.BKG_NON_WORK(), 1);
  EXPECT_GT(line.BKG_TIME(), 2 * 510);
}

// The demonstration BKG has no multi-value column: here it gets a history
// column "Charge Band" (charge bands by date, kept in BCB), and the stored
// line 900 has two entries in it.
class BookingRequestHistoryFieldTest : public BookingRequestLinesTest {
 protected:
  BookingRequestHistoryFieldTest()
      : BookingRequestLinesTest({
            "CREATE TABLE BCB (BCB_ID INTEGER PRIMARY KEY, BCB_BKG_ID INTEGER, BCB_CRD_ID "
            "INTEGER, BCB_START TIMESTAMP, BCB_END TIMESTAMP, BCB_CHANGE_COUNT INTEGER DEFAULT 1)",
            "INSERT INTO TBL (TBL_CODE, TBL_DESCR) VALUES ('BCB', 'Booking Charge Bands')",
            "INSERT INTO TLK (TLK_LINK, TLK_MASTER, TLK_MASTER_FLD, TLK_DETAIL, TLK_DETAIL_FLD, "
            "TLK_MASTER_DESCR, TLK_DETAIL_DESCR, TLK_LINK_TBL) VALUES "
            "('HL', 'BKG', 'BKG_ID', 'CRD', 'CRD_ID', 'Charge Band', 'Charge Band ID', 'BCB')",
            "INSERT INTO BCB (BCB_ID, BCB_BKG_ID, BCB_CRD_ID, BCB_START, BCB_END) VALUES "
            "(1, 900, 1, julianday('2027-04-05') - 2415018.5, julianday('2027-04-08') - "
            "2415018.5), (2, 900, 2, julianday('2027-04-08') - 2415018.5, NULL)",
            "INSERT INTO IDC (IDC_TABLE, IDC_IDCOUNT) VALUES ('BCB', 2)",
        }) {}

  // "<bkg>:<crd>:<start date>" of the stored entries in date order.
  std::string StoredBands() const {
    return Sqlite3("SELECT coalesce(group_concat(BCB_BKG_ID || ':' || BCB_CRD_ID || ':' || "
                   "date(BCB_START + 2415018.5), ','), '') FROM (SELECT * FROM BCB ORDER BY "
                   "BCB_BKG_ID, BCB_START)");
  }
  static std::string Band(const TBookingRequestRequestLine& line) {
    for (const TBRQField& field : line.additionalFields())
      if (field.Name == "Charge Band") return field.Value.AsString();
    ADD_FAILURE() << "no Charge Band field on line " << line.BKG_ID();
    return std::string();
  }
};

// A line reads its history as <history> text, one <hist> per entry; a line
// without entries reads an empty history.
TEST_P(BookingRequestHistoryFieldTest, ALineReadsItsHistoryAsXml) {
  TBookingRequest request(*session_, 900, {"Charge Band"});
  ASSERT_EQ(request.lineCount(), 3);
  EXPECT_EQ(Band(request.line(0)),
            "<history><hist><id>1</id><date>5/4/2027</date></hist>"
            "<hist><id>2</id><date>8/4/2027</date></hist></history>");
  EXPECT_EQ(Band(request.line(1)), "<history></history>");
}

// A line written back stores the entries of its history text: a new line
// gets its own rows, and a text that is no XML leaves a stored line with
// none. A date that does not exist is refused by the field's name.
TEST_P(BookingRequestHistoryFieldTest, ALineWrittenBackStoresItsHistory) {
  {
    std::unique_ptr<TBookingRequest> request =
        TBookingRequest::CreateNew(*session_, "RES", 2, {"Charge Band"});
    TBookingRequestRequestLine& created = request->addCreation();
    FillWeek(created);
    created.SetAdditionalField("charge band",
                               core::Variant(std::string(
                                   "<history><hist><id>3</id><date>8/3/2027</date></hist>"
                                   "<hist><id>1</id><date>10/3/2027</date></hist></history>")));
    request->submitRequest("Banded");
    const std::string id = std::to_string(request->line(0).BKG_ID());
    EXPECT_EQ(StoredBands(), "900:1:2027-04-05,900:2:2027-04-08," + id + ":3:2027-03-08," + id +
                                 ":1:2027-03-10");
    // Read back through a new request object, the same text.
    TBookingRequest again(*session_, request->RequestId(), {"Charge Band"});
    EXPECT_EQ(Band(again.line(0)),
              "<history><hist><id>3</id><date>8/3/2027</date></hist>"
              "<hist><id>1</id><date>10/3/2027</date></hist></history>");
  }
  {
    // A stored line whose additional field alone changed is written too.
    TBookingRequest request(*session_, 900, {"Charge Band"});
    request.setCurrentIndex(0);
    request.currentLine()->SetAdditionalField(
        "Charge Band",
        core::Variant(std::string("<history><hist><id>2</id><date>12/4/2027</date></hist></history>")));
    request.saveRequestToStatus("S", "Only the band");
    EXPECT_EQ(Sqlite3("SELECT group_concat(BCB_CRD_ID || ':' || date(BCB_START + 2415018.5)) FROM BCB "
                      "WHERE BCB_BKG_ID = 900"),
              "2:2027-04-12");
  }
  {
    TBookingRequest request(*session_, 900, {"Charge Band"});
    request.setCurrentIndex(0);
    TBookingRequestRequestLine& line = *request.currentLine();
    line.setBKG_NOTES("Bad date");
    line.SetAdditionalField("Charge Band",
                            core::Variant(std::string(
                                "<history><hist><id>2</id><date>31/2/2027</date></hist></history>")));
    const std::string before = StoredBands();
    EXPECT_THAT(ErrorOf([&] { request.saveRequestToStatus("S", "Bad"); }),
                HasSubstr("An error occurred with field: \"Charge Band\". Message:  "));
    EXPECT_EQ(StoredBands(), before);
  }
  {
    TBookingRequest request(*session_, 900, {"Charge Band"});
    request.setCurrentIndex(0);
    TBookingRequestRequestLine& line = *request.currentLine();
    line.setBKG_NOTES("Re-banded");
    line.SetAdditionalField("Charge Band", core::Variant(std::string("not <xml")));
    request.saveRequestToStatus("S", "Cleared");
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BCB WHERE BCB_BKG_ID = 900"), "0");
    EXPECT_EQ(Sqlite3("SELECT BKG_NOTES FROM BKG WHERE BKG_ID = 900"), "Re-banded");
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, BookingRequestLinesTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));
INSTANTIATE_TEST_SUITE_P(Transports, BookingRequestLineErrorsTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));
INSTANTIATE_TEST_SUITE_P(Transports, BookingRequestHistoryFieldTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace
}  // namespace kov::bookings::request_lines_test
