// A long duplication writes the rows the single-booking writer writes. The
// run keeps one BKG dataset and reads each resource's diary days and
// history once for all its copies; here a weekly run over five years (every
// Monday and Saturday, so copies on days off and on bank holidays too) is
// compared, every column as sqlite3 reads it from the server's file, with
// the rows CreateBooking writes for the same copies one at a time. Through
// the stand-in server in process and over TCP, as Administrator; the
// suite's database holds generated diary days up to mid 2032 and five bank
// holidays on Mondays.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "appclient/data/calc_field_eval.h"
#include "bookingdata/booking_dialog/booking_dialog.h"
#include "bookingdata/duplication/booking_duplication.h"
#include "bookingdata/duplication/run_diaries.h"
#include "bookingdata/read_support/booking_query.h"
#include "bookingdata/saving/booking_saving.h"
#include "bookingdata/saving/own_transaction.h"
#include "bookingdata/working_time/working_time.h"
#include "bookings/updater/booking_columns.h"
#include "bookings/updater/booking_updater.h"
#include "core/time/calendar_dates.h"
#include "core/time/date_time.h"
#include "core/variant/variant.h"
#include "domain/module/working_days.h"
#include "entity/store/row_query.h"
#include "gateway/get_db_data.h"
#include "gateway/records/booking_data.h"
#include "platform/exception.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "session_fixture/booking_session.h"

namespace kov::bookingdata::duplication_batch_test {

using testing::At;
using testing::BookingDataTest;
using testing::NewMarch1stBooking;
using testing::SqlTime;

// Bank holidays on Mondays of the run (days off of both diary groups), then
// the diary days after the demonstration database's own end (2027-06-30),
// generated as it generates them.
const std::vector<std::string>& FiveYearDiarySetUp() {
  static const std::vector<std::string> statements{
      "INSERT INTO DND (DND_DGP_ID, DND_DATE, DND_DDY_ID) SELECT g, julianday(d) - 2415018.5, 3 "
      "FROM (SELECT 1 AS g UNION ALL SELECT 2) JOIN (SELECT '2027-08-30' AS d UNION ALL SELECT "
      "'2028-04-17' UNION ALL SELECT '2029-05-07' UNION ALL SELECT '2030-04-22' UNION ALL SELECT "
      "'2031-08-25')",
      "INSERT INTO DGD (DGD_DGP_ID, DGD_DATE, DGD_DDY_ID, DGD_WORK_MINUTES, DGD_START, DGD_END, "
      "DGD_STND_DDY_ID) WITH RECURSIVE days(day) AS (SELECT julianday('2027-07-01') - 2415018.5 "
      "UNION ALL SELECT day + 1 FROM days WHERE day < julianday('2032-06-30') - 2415018.5) "
      "SELECT DGP_ID, day, COALESCE(OWN.DND_DDY_ID, BASE.DND_DDY_ID, DWD_DDY_ID), DDY_MINUTES, "
      "DDY_START, DDY_END, DWD_DDY_ID FROM days JOIN DGP JOIN DWK ON DWK_ID = DGP_DWK_ID JOIN "
      "DWD ON DWD_DWK_ID = DWK_ID AND DWD_SEQ = CAST(day - DWK_START AS INTEGER) % (SELECT "
      "COUNT(*) FROM DWD W WHERE W.DWD_DWK_ID = DWK_ID) + 1 LEFT JOIN DND OWN ON OWN.DND_DGP_ID "
      "= DGP_ID AND OWN.DND_DATE = day LEFT JOIN DND BASE ON BASE.DND_DGP_ID = DGP_DRG_ID AND "
      "DGP_DRG_ID <> DGP_ID AND BASE.DND_DATE = day JOIN DDY ON DDY_ID = COALESCE(OWN.DND_DDY_ID, "
      "BASE.DND_DDY_ID, DWD_DDY_ID)"};
  return statements;
}

constexpr const char* kFirst = "2027-03-01";  // a Monday
constexpr const char* kLast = "2032-02-28";

class DuplicationBatchDemoTest : public BookingDataTest {
 protected:
  DuplicationBatchDemoTest() : BookingDataTest(FiveYearDiarySetUp()) {}

  // Every column of the rows after AAfter but the id and when the row was
  // written, in start order: what the two writers must agree on.
  std::string RowsAfter(int32_t AAfter) {
    const std::string columns = Sqlite3(
        "SELECT group_concat(name, ' || ''|'' || ') FROM (SELECT 'quote(' || name || ')' AS name "
        "FROM pragma_table_info('BKG') WHERE name NOT IN ('BKG_ID', 'BKG_CHANGE_DATE', 'BKG_UPDATED_ON') ORDER BY cid)");
    return Sqlite3("SELECT " + columns + " FROM BKG WHERE BKG_ID > " + std::to_string(AAfter) +
                   " ORDER BY BKG_RES_ID, BKG_START, BKG_END");
  }
  int32_t LastID() { return std::stoi(Sqlite3("SELECT MAX(BKG_ID) FROM BKG")); }

  // A run over the stored booking with the dialog's duplication document,
  // which writes every copy as a booking: the number of copies.
  static int32_t Duplicate(gateway::TGetDbData& AGateway, int32_t ASourceID,
                           const std::string& AXml) {
    std::unique_ptr<gateway::TBookingData> booking = GetBooking(AGateway, ASourceID, true);
    if (booking == nullptr) throw Exception("No booking " + std::to_string(ASourceID));
    booking->DuplicationOptions = std::make_unique<gateway::TKovBookingDuplicationOptions>();
    booking->DuplicationOptions->SetXml(AXml);
    bool created = false;
    bool canOnly = false;
    bool prompt = false;
    int32_t count = 0;
    DuplicateBooking(AGateway, *booking, false, false, created, canOnly, prompt, count);
    EXPECT_FALSE(created || canOnly || prompt);
    return count;
  }

  // The copy the duplication hands the writer for the day: the stored
  // booking on that day, its end where the run puts it (a one-day booking:
  // the day's own end on a working day, else the end of the next working
  // day reached).
  static void CopyFor(gateway::TGetDbData& AGateway, gateway::TBookingData& ACopy,
                      int32_t AResID, core::TDateTime ADay, core::TDateTime AStartTime,
                      core::TDateTime AEndTime) {
    const core::TDateTime start = ADay + AStartTime;
    ACopy.setResID(AResID);
    ACopy.setID(-1);
    ACopy.setStartDate(start);
    const core::TDateTime reached = core::DateOf(GetBkgEndDate(AGateway, start, 1, AResID, false));
    core::TDateTime endDay = reached;
    if (!IsWorkingDay(AGateway, AResID, start, false) &&
        !IsWorkingDay(AGateway, AResID, reached, false) &&
        GetWorkingDays(AGateway, AResID, start, reached, false) == 0)
      endDay = ADay;
    ACopy.setEndDate(endDay + AEndTime);
  }
};

TEST_P(DuplicationBatchDemoTest, AFiveYearRunWritesWhatTheBookingWriterWritesForEachCopy) {
  auto admin = Admin();
  gateway::TGetDbData& gateway = **admin;
  const int32_t sourceID = NewMarch1stBooking(gateway, 4);
  ASSERT_GT(sourceID, 0);

  // The batch: every Monday and Saturday for resources 4 and 5.
  const int32_t count = Duplicate(
      gateway, sourceID,
      "<x enabled=\"true\"><resources><history><hist><id>4</id></hist><hist><id>5</id></hist>"
      "</history></resources><date-options week-mode=\"true\"><booking-interval><interval "
      "consistent-value=\"1\"/><days><d code=\"1\"/><d code=\"6\"/></days></booking-interval>"
      "<booking-start date=\"1/3/2027\"/><date-range-options start-date=\"1/3/2027\" "
      "end-date=\"28/2/2032\"/></date-options></x>");
  const std::string batch = RowsAfter(sourceID);

  // The same copies through the single-booking writer, one CreateBooking
  // each, in one transaction; the batch's rows gone first.
  Sqlite3Write("DELETE FROM BKG WHERE BKG_ID > " + std::to_string(sourceID));
  const int32_t before = LastID();
  std::unique_ptr<gateway::TBookingData> copy = GetBooking(gateway, sourceID, true);
  ASSERT_NE(copy, nullptr);
  const core::TDateTime startTime = copy->getStartDate() - core::DateOf(copy->getStartDate());
  const core::TDateTime endTime = copy->getEndDate() - core::DateOf(copy->getEndDate());
  int32_t single = 0;
  {
    TOwnTransaction transaction(gateway, true);
    for (core::TDateTime day = At(kFirst); day <= At(kLast); day += 1) {
      const int weekday = core::DayOfWeek(day);  // 1 Sunday .. 7 Saturday
      if (weekday != 2 && weekday != 7) continue;
      for (int32_t resID : {4, 5}) {
        if (resID == 4 && day == At(kFirst)) continue;
        CopyFor(gateway, *copy, resID, day, startTime, endTime);
        bool req = false;
        bool only = false;
        ASSERT_GT(CreateBooking(gateway, *copy, false, req, only, 0), 0);
        ++single;
      }
    }
    transaction.Commit();
  }
  EXPECT_EQ(count, single);
  EXPECT_GT(single, 1000);
  const std::string one = RowsAfter(before);
  EXPECT_EQ(batch, one);
  // The run met days off: no copy stays on a Saturday, and the copies of a
  // bank holiday and of the Saturday before it start on the Tuesday after
  // (five holidays, two resources).
  const std::string after = " FROM BKG WHERE BKG_ID > " + std::to_string(before);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*)" + after + " AND strftime('%w', BKG_START + 2415018.5) = '6'"),
            "0");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*)" + after + " AND strftime('%w', BKG_START + 2415018.5) = '2'"),
            "20");
}

// The days a run's diary days leave to the session's reader.
class TCountingReader : public domain::TResourceDiarys {
 public:
  explicit TCountingReader(domain::TResourceDiarys& AReader) : reader_(AReader) {}
  domain::TQ3Day getDay(int32_t AResID, core::TDateTime ADay) override {
    asked.push_back(std::to_string(AResID) + " " + std::to_string(core::DateOf(ADay)));
    return reader_.getDay(AResID, ADay);
  }
  std::vector<std::string> asked;

 private:
  domain::TResourceDiarys& reader_;
};

// A day's answer as text, or its refusal.
std::string Shown(domain::TResourceDiarys& ADiaries, int32_t AResID, core::TDateTime ADay) {
  try {
    const domain::TQ3Day day = ADiaries.getDay(AResID, ADay);
    return std::to_string(day.fStartTime) + "-" + std::to_string(day.fEndTime) + " " +
           std::to_string(day.fWorkingTime) + "+" + std::to_string(day.FemergencyTime);
  } catch (const std::exception& e) {
    return std::string("refused: ") + e.what();
  }
}

// The run's diary days, read once for the span, are the days the session's
// reader reads one at a time: across a resource's change of diary group
// (resource 4: group 1, then group 2 from 2028), where two of its periods
// overlap (resource 5: group 3 as well in June 2029, so two rows a day,
// which the run leaves to the reader), and outside the span or the
// generated days (the reader's answer or refusal).
TEST_P(DuplicationBatchDemoTest, TheRunsDiaryDaysAreTheDaysTheSessionsReaderReads) {
  Sqlite3Write("UPDATE RSD SET RSD_END = julianday('2028-01-01') - 2415018.5 WHERE RSD_RES_ID = 4");
  Sqlite3Write(
      "INSERT INTO RSD (RSD_RES_ID, RSD_DGP_ID, RSD_START, RSD_END) VALUES (4, 2, "
      "julianday('2028-01-01') - 2415018.5, NULL), (5, 3, julianday('2029-06-01') - "
      "2415018.5, julianday('2029-07-01') - 2415018.5)");
  auto admin = Admin();
  gateway::TGetDbData& gateway = **admin;
  domain::TResourceDiarys* reader = gateway.ResDiarys();
  ASSERT_NE(reader, nullptr);
  TCountingReader counting(*reader);
  TRunResourceDiarys run(read_support::RequireSession(gateway), counting, At("2027-03-01"),
                         At("2032-06-25"));
  std::vector<core::TDateTime> days;
  for (core::TDateTime day = At("2027-02-25"); day <= At("2032-07-05"); day += 11) days.push_back(day);
  for (const char* from : {"2027-12-20", "2029-05-25", "2029-06-25", "2032-06-20"})
    for (int i = 0; i < 14; ++i) days.push_back(At(from) + i);
  int32_t refused = 0;
  std::vector<std::string> leftToTheReader;
  for (const int32_t resID : {4, 5}) {
    for (const core::TDateTime day : days) {
      // A time of day on the day, as the writer asks it.
      const std::string alone = Shown(*reader, resID, day + 0.375);
      EXPECT_EQ(Shown(run, resID, day + 0.375), alone) << resID << " " << day;
      if (alone.rfind("refused", 0) == 0) ++refused;
      if (day < At("2027-03-01") || day > At("2032-06-25") ||
          (resID == 5 && day >= At("2029-06-01") && day < At("2029-07-01")))
        leftToTheReader.push_back(std::to_string(resID) + " " + std::to_string(day));
    }
  }
  // The days after the generated ones (2032-06-30) were refused; the run
  // asked the reader only about days outside its span and the days with
  // two periods, and read every other day itself.
  EXPECT_GT(refused, 0);
  EXPECT_EQ(counting.asked, leftToTheReader);
  // The group change shows: the first day of 2028 on which groups 1 and 2
  // differ reads as group 2's for resource 4.
  const std::string differing = Sqlite3(
      "SELECT A.DGD_DATE || '|' || B.DGD_WORK_MINUTES FROM DGD A JOIN DGD B ON B.DGD_DATE = "
      "A.DGD_DATE AND B.DGD_DGP_ID = 2 WHERE A.DGD_DGP_ID = 1 AND A.DGD_DATE >= julianday("
      "'2028-01-01') - 2415018.5 AND A.DGD_WORK_MINUTES <> B.DGD_WORK_MINUTES ORDER BY A.DGD_DATE "
      "LIMIT 1");
  const size_t bar = differing.find('|');
  ASSERT_NE(bar, std::string::npos) << differing;
  const domain::TQ3Day day = run.getDay(4, std::stod(differing.substr(0, bar)) + 0.375);
  EXPECT_EQ(std::to_string(day.fWorkingTime), differing.substr(bar + 1));
}

// A run reads the days of its copies, not every day from the first copy
// to the last: each copy's days, and the week after a copy with a day off
// (the writer may move it on to them). Every answer is the session
// reader's; the reader is asked only about the days the run did not read,
// and about a day with two rows (a second one at noon), which the list of
// days the run reads by must not hide. Weekly Monday copies from March to
// September 2027, the bank holiday of 30 August among them.
TEST_P(DuplicationBatchDemoTest, ARunReadsItsCopiesDaysAndTheWeekAfterACopyWithADayOff) {
  Sqlite3Write(
      "INSERT INTO DGD (DGD_DGP_ID, DGD_DATE, DGD_DDY_ID, DGD_WORK_MINUTES, DGD_START, "
      "DGD_END, DGD_STND_DDY_ID) SELECT DGD_DGP_ID, DGD_DATE + 0.5, DGD_DDY_ID, 100, "
      "DGD_START, DGD_END, DGD_STND_DDY_ID FROM DGD WHERE DGD_DGP_ID = (SELECT RSD_DGP_ID "
      "FROM RSD WHERE RSD_RES_ID = 4) AND DGD_DATE = julianday('2027-03-22') - 2415018.5");
  auto admin = Admin();
  gateway::TGetDbData& gateway = **admin;
  domain::TResourceDiarys* reader = gateway.ResDiarys();
  ASSERT_NE(reader, nullptr);
  TCountingReader counting(*reader);
  std::vector<TRunDays> copies;
  for (core::TDateTime day = At("2027-03-01"); day <= At("2027-09-27"); day += 7)
    copies.push_back({day + 0.375, day + 0.7});
  TRunResourceDiarys run(read_support::RequireSession(gateway), counting, copies, 7);
  std::vector<std::string> leftToTheReader;
  for (core::TDateTime day = At("2027-02-27"); day <= At("2027-10-10"); day += 1) {
    const std::string alone = Shown(*reader, 4, day + 0.375);
    EXPECT_EQ(Shown(run, 4, day + 0.375), alone) << core::DateTimeToText(day);
    const bool aMonday = core::DayOfWeek(day) == 2 && day >= At("2027-03-01") &&
                         day <= At("2027-09-27");
    const bool afterTheHoliday = day > At("2027-08-30") && day <= At("2027-09-06");
    if ((!aMonday && !afterTheHoliday) || day == At("2027-03-22"))
      leftToTheReader.push_back("4 " + std::to_string(day));
  }
  EXPECT_EQ(counting.asked, leftToTheReader);
}

// Runs whose copies' days repeat (weekly, fortnightly, two-day copies) and
// runs whose days do not: every day around the run reads as the session's
// reader reads it, and the reader is asked about exactly the days that are
// not a copy's, a day with two rows and the days without one. Resource 4
// changes diary group from group 1 to group 2 at the start of 2028;
// resource 7 has no diary from 2027-06-01; 22 March 2027 has a second row
// at noon for group 1; no day has a row after 30 June 2032.
TEST_P(DuplicationBatchDemoTest, ARunsDaysReadAsTheReaderReadsThemWhateverTheirRepeat) {
  Sqlite3Write("UPDATE RSD SET RSD_END = julianday('2028-01-01') - 2415018.5 WHERE RSD_RES_ID = 4");
  Sqlite3Write(
      "INSERT INTO RSD (RSD_RES_ID, RSD_DGP_ID, RSD_START, RSD_END) VALUES (4, 2, "
      "julianday('2028-01-01') - 2415018.5, NULL)");
  Sqlite3Write("UPDATE RSD SET RSD_END = julianday('2027-06-01') - 2415018.5 WHERE RSD_RES_ID = 7");
  Sqlite3Write(
      "INSERT INTO DGD (DGD_DGP_ID, DGD_DATE, DGD_DDY_ID, DGD_WORK_MINUTES, DGD_START, "
      "DGD_END, DGD_STND_DDY_ID) SELECT DGD_DGP_ID, DGD_DATE + 0.5, DGD_DDY_ID, 100, "
      "DGD_START, DGD_END, DGD_STND_DDY_ID FROM DGD WHERE DGD_DGP_ID = 1 AND DGD_DATE = "
      "julianday('2027-03-22') - 2415018.5");
  auto admin = Admin();
  gateway::TGetDbData& gateway = **admin;
  domain::TResourceDiarys* reader = gateway.ResDiarys();
  ASSERT_NE(reader, nullptr);

  struct Case {
    const char* name;
    int32_t resID;
    const char* first;
    // Each copy starts this many days after the one before (the steps
    // repeat); every copy is span + 1 days long.
    std::vector<int> steps;
    int copies;
    int span;
  };
  const Case cases[] = {
      {"weekly across the change of group", 4, "2027-10-04", {7}, 30, 0},
      {"weekly from the day with two rows", 4, "2027-03-22", {7}, 10, 0},
      {"weekly ending on the change of group", 4, "2027-11-01", {7}, 9, 0},
      {"fortnightly, Monday and Wednesday", 4, "2027-09-06", {2, 12}, 24, 0},
      {"weekly two-day copies", 4, "2027-10-08", {7}, 20, 1},
      {"weekly with a week left out", 4, "2027-10-04", {7, 7, 14}, 20, 0},
      {"every third day", 4, "2027-11-20", {3}, 25, 0},
      {"four-weekly", 4, "2027-07-05", {28}, 12, 0},
      {"five-weekly, past the repeats tested", 4, "2027-07-05", {35}, 10, 0},
      {"weekly into the days without a diary", 7, "2027-04-05", {7}, 12, 0},
      {"daily", 4, "2027-12-20", {1}, 20, 0},
      {"weekly three-day copies over month ends and the leap day", 4, "2028-02-21", {7}, 8, 2},
      {"days with no repeat, over month ends", 4, "2027-10-27", {3, 8, 2, 13, 5}, 12, 0},
      {"weekly past the last generated day", 4, "2032-05-03", {7}, 12, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TRunDays> copies;
    std::vector<core::TDateTime> copyDays;
    core::TDateTime day = At(c.first);
    for (int i = 0; i < c.copies; ++i) {
      copies.push_back({day + 0.375, day + c.span + 0.7});
      for (int d = 0; d <= c.span; ++d) copyDays.push_back(day + d);
      day += c.steps[static_cast<size_t>(i) % c.steps.size()];
    }
    TCountingReader counting(*reader);
    TRunResourceDiarys run(read_support::RequireSession(gateway), counting, copies, 0);
    std::vector<std::string> leftToTheReader;
    for (core::TDateTime asked = At(c.first) - 3; asked <= copyDays.back() + 3; asked += 1) {
      EXPECT_EQ(Shown(run, c.resID, asked + 0.375), Shown(*reader, c.resID, asked + 0.375))
          << core::DateTimeToText(asked);
      const bool aCopysDay = std::find(copyDays.begin(), copyDays.end(), asked) != copyDays.end();
      const bool noRow = (c.resID == 7 && asked >= At("2027-06-01")) || asked > At("2032-06-30");
      if (!aCopysDay || noRow || (c.resID == 4 && asked == At("2027-03-22")))
        leftToTheReader.push_back(std::to_string(c.resID) + " " + std::to_string(asked));
    }
    EXPECT_EQ(counting.asked, leftToTheReader);
  }
}

// Each run reads the rates and diary days as they stand when it runs.
// Between two runs of one session another connection raises every rate,
// makes Monday 15 March a public holiday of every diary group and gives
// resource 4's group a shorter Monday 22 March (each an exceptional day
// and its generated day, as a change of a diary writes them). The second
// run's copies take the new rates (the batch evaluation); its copy of the
// 15th moves to the Tuesday after, although the session's diary cache,
// loaded by the first run, still holds the 15th as worked: the copy's end
// is found over the generated days by which the writer then places it;
// and its copy of the 22nd books that day's minutes. The booking dialog's
// additional field BKG_RES_CRD_ID carries the source's charge band, which
// selects the copies' rates, to every copy.
TEST_P(DuplicationBatchDemoTest, ASecondRunSeesRatesAndDiaryDaysChangedSinceTheFirst) {
  testing::TSettingsScope settings("[BkgAdditionalFields]\nField1=BKG_RES_CRD_ID\n");
  auto admin = Admin();
  gateway::TGetDbData& gateway = **admin;
  const int32_t sourceID = NewMarch1stBooking(gateway, 4);
  ASSERT_GT(sourceID, 0);
  // Resource 4's charge band, "Senior": 120.0 and 70.0 an hour.
  Sqlite3Write("UPDATE BKG SET BKG_RES_CRD_ID = 2 WHERE BKG_ID = " + std::to_string(sourceID));
  // Every Monday of March and April 2027.
  const auto run = [&] {
    return Duplicate(
        gateway, sourceID,
        "<x enabled=\"true\"><resources><history><hist><id>4</id></hist></history></resources>"
        "<date-options week-mode=\"true\"><booking-interval><interval consistent-value=\"1\"/>"
        "<days><d code=\"1\"/></days></booking-interval><booking-start date=\"1/3/2027\"/>"
        "<date-range-options start-date=\"1/3/2027\" end-date=\"26/4/2027\"/></date-options>"
        "</x>");
  };
  const auto copies = [&] {
    return Sqlite3("SELECT " + SqlTime("BKG_START") + " || '-' || strftime('%H:%M', BKG_END + "
                   "2415018.5) || ' ' || BKG_TIME || ' ' || BKG_RATE1 || ' ' || BKG_RATE2 FROM "
                   "BKG WHERE BKG_ID > " + std::to_string(sourceID) + " ORDER BY BKG_START");
  };
  // Each copy's day, with its minutes where they are not the 510 of a
  // whole working day, at the given rates.
  const auto expected = [](const std::vector<std::string>& ADays, const std::string& ARates) {
    std::string rows;
    for (const std::string& day : ADays) {
      const size_t minutes = day.find(' ');
      rows += (rows.empty() ? "" : "\n") + day.substr(0, minutes) + " 09:00-17:30 " +
              (minutes == std::string::npos ? "510" : day.substr(minutes + 1)) + " " + ARates;
    }
    return rows;
  };
  ASSERT_EQ(run(), 8);
  EXPECT_EQ(copies(), expected({"2027-03-08", "2027-03-15", "2027-03-22", "2027-03-29",
                                "2027-04-05", "2027-04-12", "2027-04-19", "2027-04-26"},
                               "120.0 70.0"));

  // The other connection's changes, the first run's copies gone.
  Sqlite3Write("DELETE FROM BKG WHERE BKG_ID > " + std::to_string(sourceID));
  Sqlite3Write("UPDATE CRT SET CRT_RATE1 = CRT_RATE1 + 11, CRT_RATE2 = CRT_RATE2 + 7");
  Sqlite3Write(
      "INSERT INTO DND (DND_DGP_ID, DND_DATE, DND_DDY_ID) VALUES (1, julianday('2027-03-15') "
      "- 2415018.5, 3), (2, julianday('2027-03-15') - 2415018.5, 3), (1, julianday("
      "'2027-03-22') - 2415018.5, 4)");
  Sqlite3Write(
      "UPDATE DGD SET DGD_DDY_ID = DDY_ID, DGD_WORK_MINUTES = DDY_MINUTES, DGD_START = "
      "DDY_START, DGD_END = DDY_END FROM DDY WHERE (DDY_ID = 3 AND DGD_DATE = julianday("
      "'2027-03-15') - 2415018.5) OR (DDY_ID = 4 AND DGD_DGP_ID = 1 AND DGD_DATE = "
      "julianday('2027-03-22') - 2415018.5)");
  ASSERT_EQ(run(), 8);
  EXPECT_EQ(copies(), expected({"2027-03-08", "2027-03-16", "2027-03-22 450", "2027-03-29",
                                "2027-04-05", "2027-04-12", "2027-04-19", "2027-04-26"},
                               "131.0 77.0"));
}

// A request as text: every part the look-ahead's batch is matched on,
// each driving value with its type.
std::string Shown(const appclient::RCalcFieldRequest& ARequest) {
  std::string text = ARequest.Table + " " + std::to_string(ARequest.ID) + ":";
  for (const std::string& field : ARequest.Fields) text += " " + field;
  for (const appclient::RFieldValuePair& pair : ARequest.DrivingValues)
    text += " " + pair.Field + "=" + std::to_string(pair.Value.VarType()) + ":" +
            core::VarToStr(pair.Value);
  return text;
}

// The look-ahead's plan runs the booking writer once and writes only the
// placed columns for each further copy: its request for each placement is
// the one a whole writer run takes for the record at that placement. The
// placements go between resources of two diary groups, working days, a
// bank holiday, a Saturday with and without non-working time, a span over
// several days; neither takes one without a resource nor one past the
// generated diary days (which the diary reader refuses), and the plan goes
// on after them.
TEST_P(DuplicationBatchDemoTest, ThePlannedEvaluationsAreTheWritersOwnForEachPlacement) {
  // Non-working days with emergency minutes: a copy that books non-working
  // time stays on its Saturday, one that does not moves to the Monday.
  Sqlite3Write("UPDATE DDY SET DDY_EMG_MINS = 240 WHERE DDY_ID = 2");
  auto admin = Admin();
  gateway::TGetDbData& gateway = **admin;
  gateway::TBookingData source(4, 2, At("2027-03-01 09:00"), At("2027-03-01 17:30"));
  source.setID(-1);
  source.setBookTime(510);
  source.Loading = 100;
  bool created = false;
  bool canOnly = false;
  const int32_t sourceID = CreateBooking(gateway, source, false, created, canOnly, 0);
  ASSERT_GT(sourceID, 0);
  std::unique_ptr<gateway::TBookingData> planned = GetBooking(gateway, sourceID, true);
  std::unique_ptr<gateway::TBookingData> written = GetBooking(gateway, sourceID, true);
  ASSERT_NE(planned, nullptr);
  ASSERT_NE(written, nullptr);

  database::TQ3Database& session = read_support::RequireSession(gateway);
  TRunResourceDiarys diaries(session, *gateway.ResDiarys(), At("2027-03-01"), At("2032-06-25"));
  TBookingWriteSources sources;
  sources.Diaries = &diaries;
  sources.DiaryHistory = [&diaries](int32_t AResID) { return diaries.DiaryHistory(AResID); };
  entity::TRowQuery planRows(session, "BKG", "1=0");
  entity::TRowQuery captureRows(session, "BKG", "1=0");
  schema::TQ3DataSet& planScratch = planRows.Open();
  schema::TQ3DataSet& captureScratch = captureRows.Open();

  struct Case {
    int32_t resID;
    const char* start;
    const char* end;
    bool nonWork;
    bool taken;
  };
  const Case cases[] = {
      {4, "2027-03-08 09:00", "2027-03-08 17:30", false, true},
      {5, "2027-03-08 09:00", "2027-03-08 17:30", false, true},
      {4, "2027-08-30 09:00", "2027-08-31 17:30", false, true},    // a bank holiday
      {5, "2027-03-13 09:00", "2027-03-15 17:30", false, true},    // a Saturday
      {4, "2027-03-13 09:00", "2027-03-13 17:30", true, true},
      {4, "2027-03-13 09:00", "2027-03-13 17:30", false, true},
      {8, "2028-05-01 09:00", "2028-05-03 17:30", false, true},    // another diary group
      {-1, "2028-05-08 09:00", "2028-05-08 17:30", false, false},  // no resource
      {4, "2033-01-03 09:00", "2033-01-03 17:30", false, false},   // past the diary days
      {4, "2031-12-29 09:00", "2032-01-02 17:30", true, true},
  };
  std::vector<std::string> shown;
  {
    TNewBookingEvaluationPlan plan(gateway, planScratch, *planned, sources);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.resID) + " " + c.start);
      const TBookingPlacement placement{c.resID, At(c.start), At(c.end), c.nonWork};
      appclient::RCalcFieldRequest fromPlan;
      const bool inPlan = plan.Plan(placement, fromPlan);
      PlaceNewBooking(*written, placement);
      appclient::RCalcFieldRequest fromWriter;
      const bool byWriter =
          CaptureNewBookingEvaluation(gateway, captureScratch, *written, sources, fromWriter);
      EXPECT_EQ(inPlan, byWriter);
      EXPECT_EQ(inPlan, c.taken);
      if (!inPlan || !byWriter) continue;
      EXPECT_EQ(Shown(fromPlan), Shown(fromWriter));
      shown.push_back(Shown(fromPlan));
    }
  }
  // The placements' driving values differ, so each was read anew.
  ASSERT_EQ(shown.size(), 8u);
  EXPECT_NE(shown[0], shown[1]);
  EXPECT_NE(shown[4], shown[5]);
  EXPECT_NE(shown[0].find("BKG_START"), std::string::npos) << shown[0];
  // The plan dropped its row; no scratch row was posted.
  EXPECT_EQ(planScratch.State(), schema::dsBrowse);
  captureRows.Close();
  planRows.Close();
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID > " + std::to_string(sourceID)), "0");
}

// The plan reads again only the driving values of the columns a placement
// writes (IsPlacedColumn): a column WritePlacement writes that the list
// leaves out would keep the first copy's value in every later request.
// Two placements differing in everything they place: the second writes
// exactly the listed columns of the row.
TEST_P(DuplicationBatchDemoTest, APlacementWritesExactlyThePlacedColumns) {
  auto admin = Admin();
  gateway::TGetDbData& gateway = **admin;
  database::TQ3Database& session = read_support::RequireSession(gateway);
  entity::TRowQuery rows(session, "BKG", "1=0");
  schema::TQ3DataSet& scratch = rows.Open();
  scratch.Append();
  gateway::TBookingData booking(4, 2, At("2027-03-01 09:00"), At("2027-03-01 17:30"));
  booking.setID(-1);
  bookings::TKovBookingUpdater placer(session, *gateway.ResDiarys(), 100, true);
  placer.WritePlacement(scratch, booking, 0);
  const size_t before = scratch.PendingChanges().size();
  booking.setResID(5);
  booking.setStartDate(At("2027-03-02 10:00"));
  booking.setEndDate(At("2027-03-03 12:00"));
  booking.NonWork = true;
  booking.UseNonDiary = true;
  placer.WritePlacement(scratch, booking, 0);
  std::vector<std::string> written;
  const schema::TDataChangeList& changes = scratch.PendingChanges();
  for (size_t i = before; i < changes.size(); ++i)
    written.push_back(scratch.Fields(changes[i]->FieldNumber).FieldName());
  std::sort(written.begin(), written.end());
  written.erase(std::unique(written.begin(), written.end()), written.end());
  std::vector<std::string> listed;
  for (int32_t i = 0; i < scratch.FieldCount(); ++i)
    if (bookings::TKovBookingUpdater::IsPlacedColumn(scratch.Fields(i).FieldName()))
      listed.push_back(scratch.Fields(i).FieldName());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(written, listed);
  EXPECT_EQ(listed.size(), 5u);
  scratch.Cancel();
  rows.Close();
}

// A placing writer that places into its own row again writes only the
// placed columns whose values changed since its last placement: the row
// must stay the one a placement written in full gives, through a failed
// placement between (which wrote the resource and failed at the days: the
// next one cannot take the last good placement's resource as still
// there), a non-diary placement, and the non-working flag turned on and
// off.
TEST_P(DuplicationBatchDemoTest, APlacementIntoItsOwnRowLeavesTheRowAFullPlacementLeaves) {
  auto admin = Admin();
  gateway::TGetDbData& gateway = **admin;
  database::TQ3Database& session = read_support::RequireSession(gateway);
  TRunResourceDiarys diaries(session, *gateway.ResDiarys(), At("2027-03-01"), At("2032-06-25"));
  entity::TRowQuery placedRows(session, "BKG", "1=0");
  entity::TRowQuery fullRows(session, "BKG", "1=0");
  schema::TQ3DataSet& placed = placedRows.Open();
  schema::TQ3DataSet& full = fullRows.Open();
  placed.Append();
  full.Append();
  struct Case {
    int32_t resID;
    const char* start;
    const char* end;
    bool nonWork;
    bool nonDiary;
    bool fails;
  };
  const Case cases[] = {
      {4, "2027-03-08 09:00", "2027-03-08 17:30", false, false, false},
      {4, "2027-03-15 09:00", "2027-03-15 17:30", false, false, false},
      {5, "2033-01-03 09:00", "2033-01-03 17:30", false, false, true},  // past the diary days
      {4, "2027-03-22 09:00", "2027-03-22 17:30", false, false, false},
      {4, "2027-03-29 10:00", "2027-03-29 12:00", false, true, false},
      {4, "2027-04-05 09:00", "2027-04-05 17:30", false, false, false},
      {4, "2027-03-13 09:00", "2027-03-13 17:30", true, false, false},  // a Saturday
      {4, "2027-03-20 09:00", "2027-03-20 17:30", false, false, false},
      {5, "2027-03-20 09:00", "2027-03-20 17:30", false, false, false},
  };
  bookings::TKovBookingUpdater placer(session, diaries, 100, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.resID) + " " + c.start);
    gateway::TBookingData booking(c.resID, 2, At(c.start), At(c.end));
    booking.setID(-1);
    booking.NonWork = c.nonWork;
    booking.UseNonDiary = c.nonDiary;
    if (c.fails) {
      EXPECT_ANY_THROW(placer.WritePlacement(placed, booking, 0, true));
      continue;
    }
    placer.WritePlacement(placed, booking, 0, true);
    // Each full placement by a writer of its own, into a row of its own.
    full.Cancel();
    full.Append();
    bookings::TKovBookingUpdater fresh(session, diaries, 100, true);
    fresh.WritePlacement(full, booking, 0);
    for (bookings::TBookingColumn column :
         {bookings::TBookingColumn::ResId, bookings::TBookingColumn::NonWork,
          bookings::TBookingColumn::NonDiary, bookings::TBookingColumn::Start,
          bookings::TBookingColumn::End}) {
      const char* name = bookings::BookingColumnName(column);
      EXPECT_EQ(core::VarToStr(placed.FieldByName(name).AsVariant()),
                core::VarToStr(full.FieldByName(name).AsVariant()))
          << name;
    }
  }
  EXPECT_EQ(placed.FieldByName("BKG_RES_ID").AsInteger(), 5);
  placed.Cancel();
  full.Cancel();
  placedRows.Close();
  fullRows.Close();
}

// Answers every evaluation with the same results and keeps each request:
// the writer's rows then depend only on what it writes itself.
class TKeepingSource : public appclient::ICalcFieldEvalSource {
 public:
  bool Answer(const appclient::RCalcFieldRequest& ARequest,
              std::vector<core::Variant>& AResults) override {
    requests.push_back(Shown(ARequest));
    AResults.clear();
    // A currency's code for the currency fields, a number for the others.
    for (size_t i = 0; i < ARequest.Fields.size(); ++i) {
      const std::string& field = ARequest.Fields[i];
      const bool currency = field.size() > 3 && field.compare(field.size() - 3, 3, "Cur") == 0;
      AResults.push_back(currency ? core::Variant(std::string("EUR"))
                                  : core::Variant(240.0 + static_cast<double>(i)));
    }
    return true;
  }
  std::vector<std::string> requests;
};

// Every column of the dataset's current row but the id and when it was
// written, as name=type:value.
std::string RowShown(schema::TQ3DataSet& ARows) {
  std::string text;
  for (int32_t i = 0; i < ARows.FieldCount(); ++i) {
    schema::TField& field = ARows.Fields(i);
    if (field.FieldName() == "BKG_ID" || field.FieldName() == "BKG_CHANGE_DATE" ||
        field.FieldName() == "BKG_UPDATED_ON")
      continue;
    const core::Variant value = field.AsVariant();
    text += field.FieldName() + "=" + std::to_string(value.VarType()) + ":" +
            core::VarToStr(value) + " ";
  }
  return text;
}

// The run's writer finds the BKG columns, the ids' defaults and the
// calculated fields once for its dataset (bookings::TBookingColumns): each
// copy written through them is the row, and asks the evaluation, that the
// writer finding each by name writes and asks, over copies on working
// days, a bank holiday, a Saturday, a span, another diary group, without a
// company or booking type (their columns' defaults) and with fixed time.
// The columns serve only their own dataset: a booking written into another
// through them is still written by name, and their dataset is left alone.
TEST_P(DuplicationBatchDemoTest, TheRunsColumnsWriteTheRowsTheWriterWritesByName) {
  Sqlite3Write("UPDATE DDY SET DDY_EMG_MINS = 240 WHERE DDY_ID = 2");
  auto admin = Admin();
  gateway::TGetDbData& gateway = **admin;
  database::TQ3Database& session = read_support::RequireSession(gateway);
  TRunResourceDiarys diaries(session, *gateway.ResDiarys(), At("2027-03-01"), At("2032-06-25"));
  TKeepingSource byColumns;
  TKeepingSource byName;
  entity::TRowQuery columnRows(session, "BKG", "1=0");
  entity::TRowQuery nameRows(session, "BKG", "1=0");
  schema::TQ3DataSet& withColumns = columnRows.Open();
  schema::TQ3DataSet& withNames = nameRows.Open();
  bookings::TBookingColumns columns(withColumns);
  EXPECT_TRUE(columns.For(withColumns));
  EXPECT_FALSE(columns.For(withNames));

  TBookingWriteSources sources;
  sources.Diaries = &diaries;
  sources.DiaryHistory = [&diaries](int32_t AResID) { return diaries.DiaryHistory(AResID); };
  TBookingWriteSources columnSources = sources;
  columnSources.CalcFields = &byColumns;
  columnSources.Columns = &columns;
  TBookingWriteSources nameSources = sources;
  nameSources.CalcFields = &byName;

  struct Case {
    int32_t resID;
    const char* start;
    const char* end;
    bool nonWork;
    bool fixedTime;
    int32_t compID;
  };
  const Case cases[] = {
      {4, "2027-03-08 09:00", "2027-03-08 17:30", false, false, 1},
      {5, "2027-03-08 09:00", "2027-03-08 17:30", false, false, -1},
      {4, "2027-08-30 09:00", "2027-08-31 17:30", false, false, -1},  // a bank holiday
      {5, "2027-03-13 09:00", "2027-03-15 17:30", false, false, 1},   // a Saturday
      {4, "2027-03-13 09:00", "2027-03-13 17:30", true, true, -1},
      {8, "2028-05-01 09:00", "2028-05-03 17:30", false, true, 1},    // another diary group
  };
  TOwnTransaction transaction(gateway, true);
  int refused = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.resID) + " " + c.start);
    gateway::TBookingData copy(c.resID, 2, At(c.start), At(c.end));
    copy.setBookTime(510);
    copy.Loading = 100;
    copy.FixedTime = c.fixedTime;
    copy.setCompID(c.compID);
    copy.setBTYID(c.compID);
    // The row written, or the refusal (a Saturday's copy on non-working
    // time finds no working minutes behind it: zero loading).
    const auto write = [&](schema::TQ3DataSet& ARows, const TBookingWriteSources& ASources) {
      PlaceNewBooking(copy, {c.resID, At(c.start), At(c.end), c.nonWork});
      bool created = false;
      bool canOnly = false;
      try {
        AppendNewBooking(gateway, ARows, copy, false, created, canOnly, ASources);
      } catch (const std::exception& e) {
        if (ARows.State() != schema::dsBrowse) ARows.Cancel();
        return std::string("refused: ") + e.what();
      }
      EXPECT_FALSE(created || canOnly);
      return RowShown(ARows);
    };
    const std::string written = write(withColumns, columnSources);
    EXPECT_EQ(written, write(withNames, nameSources));
    if (written.rfind("refused", 0) == 0) ++refused;
  }
  EXPECT_LE(refused, 1);
  EXPECT_EQ(byColumns.requests, byName.requests);
  ASSERT_EQ(byColumns.requests.size(), std::size(cases));
  EXPECT_NE(byColumns.requests[0], byColumns.requests[1]);

  // Lent for another dataset, the columns write nothing into their own.
  const int32_t rowsBefore = withColumns.RecordCount();
  gateway::TBookingData other(4, 2, At("2027-03-09 09:00"), At("2027-03-09 17:30"));
  other.setBookTime(510);
  other.Loading = 100;
  PlaceNewBooking(other, {4, At("2027-03-09 09:00"), At("2027-03-09 17:30"), false});
  bool created = false;
  bool canOnly = false;
  TKeepingSource lent;
  TBookingWriteSources lentSources = columnSources;
  lentSources.CalcFields = &lent;
  AppendNewBooking(gateway, withNames, other, false, created, canOnly, lentSources);
  const std::string lentRow = RowShown(withNames);
  PlaceNewBooking(other, {4, At("2027-03-09 09:00"), At("2027-03-09 17:30"), false});
  AppendNewBooking(gateway, withNames, other, false, created, canOnly, nameSources);
  EXPECT_EQ(lentRow, RowShown(withNames));
  EXPECT_EQ(withColumns.RecordCount(), rowsBefore);
  EXPECT_EQ(withColumns.State(), schema::dsBrowse);
  transaction.Rollback();
  columnRows.Close();
  nameRows.Close();
}

KOV_BOOKINGDATA_TRANSPORTS(DuplicationBatchDemoTest);

}  // namespace kov::bookingdata::duplication_batch_test
