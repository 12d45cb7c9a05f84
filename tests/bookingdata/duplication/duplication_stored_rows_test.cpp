// What a mix of duplication runs stores, column by column, against a
// recorded dump: a change to how the runs write their copies must leave
// every stored value as it was. Through the stand-in server over the
// suite's demonstration database, in process and over TCP, against the
// same file; sqlite3 of the server's file reads what is stored.
//
// The runs: weekly Mondays and Saturdays for resources 4 and 5 across a
// bank holiday; a Friday-to-Monday booking copied weekly; the non-diary
// booking 973 monthly on the 31st and weekly for its own resource;
// booking 9 over resources 2 and 3; jsmith's copies of it unconfirmed
// (he can only request: nothing is written), confirmed (request lines) and
// for his resource and one he may not book (refused: nothing is written);
// and a request line copied. The copies lie in March to June 2027, within
// the demonstration diaries' generated days and after their holidays: the
// suite's database is built as of the seed's day and its clock kept in the
// seed's week (demo/demo_support.h), so those dates hold whatever day the
// test runs.
//
// The dump: every column of every row the runs added to BKG, BRQ, EVT,
// NED, RLL and TRL, one "TABLE id COLUMN=value" line each, in id and column
// order, and every column line of the tables' earlier rows that the runs
// changed ("- " before, "+ " after). A date-time column whose day is today
// by the product's clock (the day the test ran: a write time) reads
// "<today>", and a request's BRQ_LOGON, the name of the operating-system
// user the portal runs as, "<process user>" where it is that name.
//
// To record the dump again (after a change that is meant to change what
// is stored): KOV_RECORD_STORED_ROWS=1 in the environment writes the file
// from what this build stores; check its diff before committing it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "appserver/demo/demo_database.h"
#include "bookingdata/booking_dialog/booking_dialog.h"
#include "bookingdata/duplication/booking_duplication.h"
#include "bookingdata/saving/booking_saving.h"
#include "duplication/duplication_xml.h"
#include "gateway/get_db_data.h"
#include "gateway/records/booking_data.h"
#include "platform/exception.h"
#include "platform/host_identity.h"
#include "session_fixture/booking_session.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace kov::bookingdata::duplication_stored_rows_test {

using testing::At;
using testing::BookingDataTest;
using testing::DuplicationXml;

const std::string kRecorded =
    std::string(KOV_SOURCE_DIR) + "/tests/bookingdata/duplication/duplication_stored_rows.txt";

// The tables the dump reads, each with its id column.
const std::vector<std::pair<std::string, std::string>>& DumpedTables() {
  static const std::vector<std::pair<std::string, std::string>> tables{
      {"BKG", "BKG_ID"}, {"BRQ", "BRQ_ID"}, {"EVT", "EVT_ID"},
      {"NED", "NED_ID"}, {"RLL", "RLL_ID"}, {"TRL", "TRL_ID"}};
  return tables;
}

// A bank holiday on Monday 29 March 2027 for both diary groups: the
// exceptional day and its generated day, as a change of a diary writes them.
const std::vector<std::string>& StoredRowsSetUp() {
  static const std::vector<std::string> statements = [] {
    std::vector<std::string> s = testing::RequestOnlyUserSetUp();
    const std::string day = "julianday('2027-03-29') - 2415018.5";
    s.push_back("INSERT INTO DND (DND_DGP_ID, DND_DATE, DND_DDY_ID) VALUES (1, " + day +
                ", 3), (2, " + day + ", 3)");
    s.push_back(
        "UPDATE DGD SET DGD_DDY_ID = 3, DGD_WORK_MINUTES = 0, DGD_START = 0, DGD_END = 0 "
        "WHERE DGD_DATE = " + day);
    return s;
  }();
  return statements;
}

class DuplicationStoredRowsTest : public BookingDataTest {
 protected:
  DuplicationStoredRowsTest() : BookingDataTest(StoredRowsSetUp()) {}

  // Runs the duplication of the stored booking with the document and notes
  // its outcome (or refusal) as a line of the dump's head.
  void Run(const std::string& AName, gateway::TGetDbData& AGateway, int32_t ASourceID,
           const std::string& AXml, bool AConfirmBrq = false) {
    std::unique_ptr<gateway::TBookingData> booking = GetBooking(AGateway, ASourceID, true);
    ASSERT_NE(booking, nullptr) << AName;
    booking->DuplicationOptions = std::make_unique<gateway::TKovBookingDuplicationOptions>();
    booking->DuplicationOptions->SetXml(AXml);
    bool createdReq = false;
    bool canOnly = false;
    bool prompt = false;
    int32_t count = -1;
    std::string outcome;
    try {
      DuplicateBooking(AGateway, *booking, false, AConfirmBrq, createdReq, canOnly, prompt, count);
      outcome = "count=" + std::to_string(count) + " createdReq=" + std::to_string(createdReq) +
                " canOnly=" + std::to_string(canOnly) + " prompt=" + std::to_string(prompt);
    } catch (const std::exception& e) {
      outcome = std::string("refused: ") + e.what();
    }
    runs_ += "run " + AName + ": " + outcome + "\n";
  }

  // A new booking of the resource on job 2 at 100 %: its id.
  int32_t NewBooking(gateway::TGetDbData& AGateway, int32_t AResID, const std::string& AStart,
                     const std::string& AEnd, int32_t AMinutes) {
    gateway::TBookingData booking(AResID, 2, At(AStart), At(AEnd));
    booking.setID(-1);
    booking.setBookTime(AMinutes);
    booking.Loading = 100;
    bool created = false;
    bool canOnly = false;
    const int32_t id = CreateBooking(AGateway, booking, false, created, canOnly, 0);
    EXPECT_GT(id, 0) << AStart;
    return id;
  }

  // Every row of the table as "TABLE id COLUMN=value" lines, keyed by id:
  // values as sqlite3's quote() gives them (line breaks in text as \n), a
  // date-time column whose day is one of the test's days as "<today>",
  // the process's user in BRQ_LOGON as "<process user>".
  std::map<int64_t, std::vector<std::string>> Rows(const std::string& ATable,
                                                    const std::string& AIDColumn) {
    const std::string columnList =
        Sqlite3("SELECT name || ' ' || upper(type) FROM pragma_table_info('" + ATable +
                "') ORDER BY cid");
    std::vector<std::string> names;
    std::string select = "SELECT " + AIDColumn;
    std::istringstream lines(columnList);
    for (std::string line; std::getline(lines, line);) {
      const size_t space = line.find(' ');
      const std::string name = line.substr(0, space);
      const std::string type = space == std::string::npos ? "" : line.substr(space + 1);
      names.push_back(name);
      std::string value =
          "replace(replace(quote(" + name + "), char(13), '\\r'), char(10), '\\n')";
      if (name == "BRQ_LOGON")
        value = "CASE WHEN " + name + " = '" + ProcessUser() + "' THEN '<process user>' ELSE " +
                value + " END";
      if (type == "TIMESTAMP" || type == "DATETIME" || type == "DATE")
        value = "CASE WHEN typeof(" + name + ") IN ('integer', 'real') AND CAST(" + name +
                " AS INTEGER) BETWEEN " + std::to_string(firstDay_) + " AND " +
                std::to_string(appserver::DemoToday()) + " THEN '<today>' ELSE " + value + " END";
      select += " || char(31) || " + value;
    }
    std::map<int64_t, std::vector<std::string>> rows;
    std::istringstream out(Sqlite3(select + " FROM " + ATable + " ORDER BY " + AIDColumn));
    for (std::string line; std::getline(out, line);) {
      std::vector<std::string> fields;
      size_t from = 0;
      for (size_t at = line.find('\x1f'); at != std::string::npos; at = line.find('\x1f', from)) {
        fields.push_back(line.substr(from, at - from));
        from = at + 1;
      }
      fields.push_back(line.substr(from));
      EXPECT_EQ(fields.size(), names.size() + 1) << line;
      if (fields.size() != names.size() + 1) continue;
      const int64_t id = std::stoll(fields[0]);
      std::vector<std::string>& row = rows[id];
      for (size_t i = 0; i < names.size(); ++i)
        row.push_back(ATable + " " + fields[0] + " " + names[i] + "=" + fields[i + 1]);
    }
    return rows;
  }

  // The operating-system user's name, as an SQL string's text.
  static std::string ProcessUser() {
    std::string name = platform::EffectiveUserName().value_or(std::string());
    for (size_t at = name.find('\''); at != std::string::npos; at = name.find('\'', at + 2))
      name.insert(at, 1, '\'');
    return name;
  }

  // The rows of every dumped table before the runs.
  void MarkStart() {
    firstDay_ = appserver::DemoToday();
    for (const auto& [table, id] : DumpedTables()) before_[table] = Rows(table, id);
  }

  // The dump: the runs' outcomes, then the tables' new rows and changes.
  std::string Dump() {
    std::string dump = runs_;
    for (const auto& [table, idColumn] : DumpedTables()) {
      const std::map<int64_t, std::vector<std::string>>& earlier = before_[table];
      const std::map<int64_t, std::vector<std::string>> now = Rows(table, idColumn);
      const int64_t last = earlier.empty() ? 0 : earlier.rbegin()->first;
      for (const auto& [id, lines] : earlier) {
        const auto after = now.find(id);
        const std::vector<std::string> none;
        const std::vector<std::string>& current = after == now.end() ? none : after->second;
        const std::set<std::string> kept(current.begin(), current.end());
        const std::set<std::string> had(lines.begin(), lines.end());
        for (const std::string& line : lines)
          if (kept.count(line) == 0) dump += "- " + line + "\n";
        for (const std::string& line : current)
          if (had.count(line) == 0) dump += "+ " + line + "\n";
      }
      for (auto it = now.upper_bound(last); it != now.end(); ++it)
        for (const std::string& line : it->second) dump += line + "\n";
    }
    return dump;
  }

  std::string runs_;
  int32_t firstDay_ = 0;
  std::map<std::string, std::map<int64_t, std::vector<std::string>>> before_;
};

// The runs, each as the booking dialog starts it, then the dump compared
// with the recorded one.
TEST_P(DuplicationStoredRowsTest, TheRunsStoreTheRecordedRows) {
  MarkStart();
  {
    auto admin = Admin();
    gateway::TGetDbData& gateway = **admin;
    // Every Monday and Saturday from Monday 1 March to Saturday 10 April
    // for resources 4 and 5, the bank holiday of 29 March among them.
    const int32_t monday = NewBooking(gateway, 4, "2027-03-01 09:00", "2027-03-01 17:30", 510);
    Run("weekly Monday and Saturday", gateway, monday,
        DuplicationXml({4, 5}, "week-mode", "consistent-value=\"1\"", {1, 6}, "1/3/2027",
                       "end-date=\"10/4/2027\""));
    // Friday 5 March to Monday 8 March (two working days), every Friday
    // four times for resources 4 and 5: the copy of 26 March reaches the
    // Tuesday after the holiday.
    const int32_t fridayToMonday =
        NewBooking(gateway, 4, "2027-03-05 09:00", "2027-03-08 17:30", 2 * 510);
    Run("Friday to Monday", gateway, fridayToMonday,
        DuplicationXml({4, 5}, "week-mode", "consistent-value=\"1\"", {5}, "5/3/2027",
                       "occurrences=\"4\""));
    // The non-diary booking: the 31st of every month from March (the last
    // day of the shorter months), and every Wednesday for its own resource
    // from its own day.
    Run("non-diary monthly on the 31st", gateway, 973,
        DuplicationXml({4, 5}, "month-mode", "consistent-value=\"1\" day=\"31\"", {}, "31/3/2027",
                       "occurrences=\"4\""));
    Run("non-diary weekly for its resource", gateway, 973,
        DuplicationXml({3}, "week-mode", "consistent-value=\"1\"", {3}, "3/3/2027",
                       "occurrences=\"3\""));
    // Booking 9 every Tuesday twice for resources 2 and 3.
    Run("booking 9 for resources 2 and 3", gateway, 9,
        DuplicationXml({2, 3}, "week-mode", "consistent-value=\"1\"", {2}, "1/3/2027",
                       "occurrences=\"2\""));
  }
  {
    auto smith = Smith();
    gateway::TGetDbData& gateway = **smith;
    const std::string ownTuesdays =
        DuplicationXml({2}, "week-mode", "consistent-value=\"1\"", {2}, "15/3/2027",
                       "occurrences=\"2\"");
    Run("jsmith unconfirmed", gateway, 9, ownTuesdays);
    Run("jsmith confirmed", gateway, 9, ownTuesdays, true);
    Run("jsmith for resources 2 and 3", gateway, 9,
        DuplicationXml({2, 3}, "week-mode", "consistent-value=\"1\"", {2}, "5/4/2027",
                       "occurrences=\"2\""),
        true);
    // Request 950's line on his resource, every Friday twice.
    Run("request line", gateway, 962,
        DuplicationXml({2}, "week-mode", "consistent-value=\"1\"", {5}, "2/4/2027",
                       "occurrences=\"2\""),
        true);
  }
  const std::string dump = Dump();
  const char* record = std::getenv("KOV_RECORD_STORED_ROWS");
  if (record != nullptr && std::string(record) == "1" &&
      GetParam() == appserver::demo_test::Transport::InProcess) {
    test_support::TempFolder::Write(kRecorded, dump);
  }
  std::ifstream in(kRecorded, std::ios::binary);
  ASSERT_TRUE(in) << "No recorded dump " << kRecorded
                  << "; KOV_RECORD_STORED_ROWS=1 records it";
  const std::string recorded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (dump == recorded) return;
  test_support::TempFolder scratch("stored_rows");
  const std::string actual = scratch.str() + "stored_rows.txt";
  test_support::TempFolder::Write(actual, dump);
  ADD_FAILURE() << "The stored rows differ from " << kRecorded << " (- recorded, + stored):\n"
                << test_support::RunProgram({"diff", "-u", kRecorded, actual})
                << "\nIf the change is meant, record the file again with "
                   "KOV_RECORD_STORED_ROWS=1 and check its diff.";
}

KOV_BOOKINGDATA_TRANSPORTS(DuplicationStoredRowsTest);

}  // namespace kov::bookingdata::duplication_stored_rows_test
