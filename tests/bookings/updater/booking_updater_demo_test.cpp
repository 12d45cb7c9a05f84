// The booking writer through the real layers: a portal session over the
// stand-in server and its demonstration database, in process and over TCP,
// as Administrator and as jsmith. Resource 1 works diary group 1 (Monday
// to Friday 09:00 to 17:30, 510 working minutes); its Wednesday 11 November
// 2026 is made a day of 09:00 to 17:00 with 480 working minutes, and its
// Thursday a day whose working time is one minute. Booking 1's row is
// written in each case; the sqlite3 program is the oracle of what a posted
// row holds.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bookings/updater/booking_updater.h"
#include "bookings/working_days/resource_diaries.h"
#include "core/time/date_time.h"
#include "demo_dates.h"
#include "domain_demo_fixture.h"
#include "restoring_domain_fixture.h"
#include "entity/store/row_query.h"
#include "gateway/records/booking_data.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::bookings::booking_updater_demo_test {

using appserver::demo_test::Transport;
using demo_dates::At;
using domain::testing::RestoringDomainDemoTest;

// Each test builds a booking record, has Write copy it into booking 1's row through a fresh
// updater, and then reads, posts or cancels that row. SetBookingData only changes the row in
// memory; the database changes when the test posts.
class BookingUpdaterDemoTest : public RestoringDomainDemoTest {
 protected:
  // Day 46337 is 11 November 2026 and 46338 is the day after. An end of 1020 minutes is 17:00, so
  // both windows run from 09:00 to 17:00 and differ only in their working minutes, 480 against 1.
  BookingUpdaterDemoTest()
      : RestoringDomainDemoTest({"UPDATE DGD SET DGD_END = 1020, DGD_WORK_MINUTES = 480 WHERE "
                                 "DGD_DGP_ID = 1 AND DGD_DATE = 46337",
                                 "UPDATE DGD SET DGD_END = 1020, DGD_WORK_MINUTES = 1 WHERE "
                                 "DGD_DGP_ID = 1 AND DGD_DATE = 46338"}) {}

  // The record is for resource 1 and job 2. Its 240 minutes at 50 percent pass the validation, so
  // a test that expects a refusal has to change a value itself.
  static std::unique_ptr<gateway::TBookingData> Booking(const char* from, const char* to) {
    auto b = std::make_unique<gateway::TBookingData>(1, 2, At(from), At(to));
    b->setBookTime(240);
    b->Loading = 50;
    return b;
  }

  // Writes the booking into booking 1's row and leaves the row in the edit
  // state for the caller to read, post or cancel.
  schema::TQ3DataSet& Write(entity::TRowQuery& query, gateway::TBookingData& booking,
                            int32_t fullDayIndex = 0, bool validate = true) {
    schema::TQ3DataSet& row = query.Open();
    row.Edit();
    TServerResourceDiarys diaries(*session_, "RES");
    TKovBookingUpdater updater(*session_, diaries, 100, true);
    // When the flag is set, a broken rule leaves this method as an exception. The row is then
    // already in the edit state and no reference has been returned, so the caller must cancel the
    // edit through the query.
    updater.RaiseExceptionInValidData = validate;
    updater.SetBookingData(row, booking, fullDayIndex, false);
    return row;
  }

  static std::string Text(schema::TQ3DataSet& row, const char* field) {
    return core::DateTimeToText(row.FieldByName(field).AsDateTime());
  }
};

// The cases cover how the full-day index, the diary and the non-diary flag together decide the
// dates written. None of them posts, so booking 1 stays as stored.
TEST_P(BookingUpdaterDemoTest, DatesComeFromTheResourcesDiary) {
  struct Case {
    const char* what;
    const char* from;
    const char* to;
    int32_t fullDayIndex;
    bool nonDiary;
    const char* start;
    const char* end;
    // This can differ from the flag on the record: a full-day index of 1, 2 or 3 writes 1 even
    // when the booking did not ask to be non-diary.
    int32_t nonDiaryWritten;
  };
  // Half of 480 minutes is 240, and 540 plus 240 is 780, or 13:00, where the first half ends and
  // the second begins. The one-minute day has no usable half, so the midpoint of 540 and 1020 is
  // taken, again 780. On a span wholly on a weekend the dates stay and only the times come from
  // the neighbouring working days.
  const Case cases[] = {
      {"the first half of a 480-minute day", "2026-11-11", "2026-11-11", 1, false,
       "2026-11-11 09:00", "2026-11-11 13:00", 1},
      {"the second half", "2026-11-11", "2026-11-11", 2, false, "2026-11-11 13:00",
       "2026-11-11 17:00", 1},
      {"the whole day", "2026-11-11 10:00", "2026-11-11 11:00", 0, false, "2026-11-11 09:00",
       "2026-11-11 17:00", 0},
      {"half of a one-minute day: the window's midpoint", "2026-11-12", "2026-11-12", 1, false,
       "2026-11-12 09:00", "2026-11-12 13:00", 1},
      {"an index above 2 keeps the window but is non-diary", "2026-11-10", "2026-11-10", 3, false,
       "2026-11-10 09:00", "2026-11-10 17:30", 1},
      {"Saturday to Tuesday starts on Monday", "2026-11-14 10:00", "2026-11-17 12:00", 0, false,
       "2026-11-16 09:00", "2026-11-17 17:30", 0},
      {"wholly on a weekend: Monday's start and Friday's end times", "2026-11-14 10:00",
       "2026-11-15 12:00", 0, false, "2026-11-14 09:00", "2026-11-15 17:30", 0},
      {"a non-diary booking keeps its date-times", "2026-11-14 10:00", "2026-11-17 12:00", 0,
       true, "2026-11-14 10:00", "2026-11-17 12:00", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto booking = Booking(c.from, c.to);
    booking->UseNonDiary = c.nonDiary;
    entity::TRowQuery query(*session_, "BKG", "BKG_ID = 1");
    schema::TQ3DataSet& row = Write(query, *booking, c.fullDayIndex);
    EXPECT_EQ(Text(row, "BKG_START"), core::DateTimeToText(At(c.start)));
    EXPECT_EQ(Text(row, "BKG_END"), core::DateTimeToText(At(c.end)));
    EXPECT_EQ(row.FieldByName("BKG_NON_DIARY").AsInteger(), c.nonDiaryWritten);
    row.Cancel();
    query.Close();
  }
}

// The refused write comes first, so the unchanged row can be compared with its original content
// before Administrator's write replaces it.
TEST_P(BookingUpdaterDemoTest, ARowWrittenAndPostedHoldsTheBooking) {
  const char* kRow =
      "SELECT BKG_RES_ID, BKG_JOB_ID, BKG_NOTES, BKG_STATUS, BKG_NON_DIARY, BKG_FIXEDTIME, "
      "strftime('%Y-%m-%d %H:%M', BKG_START + 2415018.5), strftime('%Y-%m-%d %H:%M', BKG_END + "
      "2415018.5) FROM BKG WHERE BKG_ID = 1";
  // jsmith may not book resource 1: the session refuses the write and the
  // row stays as it was.
  LogOn("jsmith", domain::testing::kUserPassword);
  // The sqlite3 program reads the database directly, so this snapshot does not depend on what
  // jsmith's session may see.
  const std::string before = Sqlite3(kRow);
  {
    auto booking = Booking("2026-11-11", "2026-11-11");
    entity::TRowQuery query(*session_, "BKG", "BKG_ID = 1");
    try {
      // Write and Post share one try block, so the test accepts the refusal from either step.
      Write(query, *booking, 1).Post();
      ADD_FAILURE() << "jsmith wrote resource 1's booking";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("security restrictions"), std::string::npos) << e.what();
    }
    query.Close();
    EXPECT_EQ(Sqlite3(kRow), before);
  }
  // The query below is built after this log-on because it is bound to the session it is given.
  LogOn("Administrator", domain::testing::kAdminPassword);
  auto booking = Booking("2026-11-11", "2026-11-11");
  booking->Notes = "first half";
  entity::TRowQuery query(*session_, "BKG", "BKG_ID = 1");
  schema::TQ3DataSet& row = Write(query, *booking, 1);
  row.Post();
  query.Close();
  // The non-diary column is 1 because a half day was asked for, and the end of 13:00 is 240
  // minutes after the start.
  EXPECT_EQ(Sqlite3(kRow), "1|2|first half|P|1|0|2026-11-11 09:00|2026-11-11 13:00");
}

// The loading limit is tested from both sides: 1,000 is refused and 999.9 passes. The last case
// shows that these checks depend on the validation flag, since 5,000 percent is written without
// it.
TEST_P(BookingUpdaterDemoTest, TheRulesRefuseABooking) {
  struct Case {
    const char* what;
    int32_t resId;
    double time;
    double loading;
    bool validate;
    const char* refusal;  // empty: written
  };
  const Case cases[] = {
      {"no resource", -1, 240, 50, true, kNoResourceOrJobText},
      {"negative time", 1, -1, 50, true, kNegativeTimeText},
      {"a loading of 1,000 percent", 1, 240, 1000, true, kTooHighLoadingText},
      {"999.9 percent passes", 1, 240, 999.9, true, ""},
      {"without validation 5,000 percent is written", 1, 240, 5000, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto booking = Booking("2026-11-09", "2026-11-10");
    booking->setResID(c.resId);
    booking->setBookTime(c.time);
    booking->Loading = c.loading;
    entity::TRowQuery query(*session_, "BKG", "BKG_ID = 1");
    if (*c.refusal != 0) {
      try {
        Write(query, *booking, 0, c.validate);
        ADD_FAILURE() << "written";
      } catch (const EBookingRefused& e) {
        EXPECT_EQ(std::string(e.what()), c.refusal);
      }
      // Write threw before it could return the row, so the row is fetched again from the query to
      // end the edit it left open.
      query.Open().Cancel();
    } else {
      schema::TQ3DataSet& row = Write(query, *booking, 0, c.validate);
      // The value is read from the row in memory; this case never posts.
      EXPECT_DOUBLE_EQ(row.FieldByName("BKG_LOADING").AsFloat(), c.loading);
      row.Cancel();
    }
    query.Close();
  }
}

// Fields attached to a record are applied by column name, so a record could name columns that the
// caller must not set. The first part shows that such names do not reach the row, and the second
// that an unusable value is refused.
TEST_P(BookingUpdaterDemoTest, RecordFieldsWriteOnlyColumnsTheUserMayUpdate) {
  // A mobile record naming the id, the change count and who changed the
  // row, beside a plain column: only the plain column is taken.
  auto booking = Booking("2026-11-09", "2026-11-10");
  booking->IsMobile = true;
  // The booking takes ownership of each field, so the field must be complete before it is handed
  // over.
  const auto add = [&](const char* name, core::Variant value) {
    auto field = std::make_unique<gateway::TKovField>();
    field->Name = name;
    field->Value = std::move(value);
    booking->AddField(std::move(field));
  };
  add("BKG_ID", core::Variant(999));
  add("BKG_CHANGE_COUNT", core::Variant(77));
  add("BKG_UPDATED_BY", core::Variant(std::string("mallory")));
  add("BKG_PRIORITY", core::Variant(std::string("High")));
  entity::TRowQuery query(*session_, "BKG", "BKG_ID = 1");
  const std::string before = Sqlite3("SELECT BKG_CHANGE_COUNT, BKG_UPDATED_BY FROM BKG WHERE BKG_ID = 1");
  schema::TQ3DataSet& row = Write(query, *booking);
  // The row must still be booking 1 before the post; otherwise the post could store it under the
  // id 999 named by the record.
  EXPECT_EQ(row.FieldByName("BKG_ID").AsInteger(), 1);
  row.Post();
  query.Close();
  EXPECT_EQ(Sqlite3("SELECT BKG_PRIORITY FROM BKG WHERE BKG_ID = 1"), "High");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID = 999"), "0");
  // The test does not fix which name is stored, only that it is not the one from the record.
  EXPECT_NE(Sqlite3("SELECT BKG_UPDATED_BY FROM BKG WHERE BKG_ID = 1"), "mallory");

  // An additional integer field that is no number is refused by name.
  auto bad = Booking("2026-11-09", "2026-11-10");
  auto field = std::make_unique<gateway::TKovField>();
  field->Name = "BKG_PTL_CNFLCT";
  field->Value = core::Variant(std::string("abc"));
  bad->AddField(std::move(field));
  entity::TRowQuery again(*session_, "BKG", "BKG_ID = 1");
  try {
    Write(again, *bad);
    ADD_FAILURE() << "written";
  } catch (const EBookingRefused& e) {
    // Searching backwards from position 0 can match only at the very start, so this checks a
    // prefix. Together with the next check it leaves the field name and the reason open.
    EXPECT_EQ(std::string(e.what()).rfind("An error occurred with field: \"", 0), 0u) << e.what();
    EXPECT_NE(std::string(e.what()).find("\". Message:  "), std::string::npos) << e.what();
  }
  // As in the refusal cases, the failed write left the row in the edit state, and it is cancelled
  // through the query.
  again.Open().Cancel();
  (void)before;
}

// The suite is instantiated here for its transports; without this its parameterised tests would
// not run.
KOV_DOMAIN_TRANSPORTS(BookingUpdaterDemoTest);

}  // namespace kov::bookings::booking_updater_demo_test
