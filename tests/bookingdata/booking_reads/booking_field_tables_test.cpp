// Booking-field lists in a booking query, the one-table reader and the date
// texts, through the stand-in server against sqlite3.

#include <gtest/gtest.h>

#include <algorithm>

#include "booking_reads_fixture.h"
#include "bookingdata/field_tables/booking_field_tables.h"
#include "database/session.h"
#include "gateway/get_db_data.h"
#include "schema/tables/table_info.h"
#include "sql/sql_object.h"

namespace kov::bookingdata::reads_test {
namespace {

// Checks how lists of field and table pairs become columns of a booking query, how GetTableQuery
// reads one table, and how a date field becomes text. The list tests start an SQL object with BKG
// and its id, let AddFieldTableArrayToSqlObj add the list's columns, narrow it to one booking, and
// read the opened query through TakeRows. Expected values come from sqlite3 on the server's
// database, while expected column names are written out. The tests only read, which matters
// because the suite shares one server per transport.
class BookingFieldTablesTest : public BookingReadsTest {};

// The list of the tests: plain, linked (of BKG and of another table),
// unknown, repeated, calculated without and with parameters, unknown table.
const core::TFieldTableArray kList = {
    {"BKG_NOTES", "BKG"},      {"RES_GRD_ID", "RES"}, {"BKG_JOB_ID", "BKG"},
    {"NO_SUCH", "BKG"},        {"BKG_NOTES", "BKG"},  {"BKGTrueLoading", "BKG"},
    {"CanBookTime", "BKG"},    {"X_FIELD", "NOPE"},
};

// Both functions get the element's index in kList as their last argument, and the number shows in
// the linked aliases: index 1 gives RES_GRD_ID__GRD_RES1 and index 2 gives BKG_JOB_ID__JOB2.
// Moving an entry of kList therefore changes the names expected here and in the next test.
// Elements that follow no link, or name an unknown field or table, keep their plain names.
TEST_P(BookingFieldTablesTest, AliasesOfTheListsElements) {
  gateway::TGetDbData gateway;
  Connect(gateway, true);
  auto current = gateway.MakeCurrent();
  const struct {
    size_t element;
    const char* table;
    const char* field;
  } cases[] = {
      {0, "BKG", "BKG_NOTES"},
      {1, "GRD_RES1", "RES_GRD_ID__GRD_RES1"},
      {2, "JOB", "BKG_JOB_ID__JOB2"},
      {3, "BKG", "NO_SUCH"},
      {5, "BKG", "BKGTrueLoading"},
      {7, "NOPE", "X_FIELD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    const int32_t unq = static_cast<int32_t>(c.element);
    EXPECT_EQ(GetBkgFieldTableLinkedTableName(gateway, kList[c.element], unq), c.table);
    EXPECT_EQ(GetBkgFieldTableLinkedFieldName(gateway, kList[c.element], unq), c.field);
  }
}

TEST_P(BookingFieldTablesTest, TheListsColumnsComeBackUnderTheirAliases) {
  // A booking of jsmith's own, so that both users read it.
  const std::string id =
      Sqlite3("SELECT MIN(BKG_ID) FROM BKG WHERE BKG_RES_ID = 2 AND BKG_STATUS = 'P'");
  AsEachUser([&](gateway::TGetDbData& gateway, bool) {
    database::TQ3Database& session = *gateway.Database();
    std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
    object->AddSQLTable("BKG", "BKG");
    object->AddSQLField("BKG", "BKG_ID");
    AddFieldTableArrayToSqlObj(gateway, *object, kList, true, 46000, 47000);
    object->SetCondition("BKG.BKG_ID = " + id);
    std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
    query->GenerateSQLFromSqlObject(*object);
    query->Open();
    std::vector<std::string> columns;
    // TakeRows takes over the query and hands it back, so only the copied texts in rows and
    // columns remain to be checked.
    std::vector<Row> rows = TakeRows(std::move(query), &columns);
    ASSERT_EQ(rows.size(), 1u);
    // One line with four cells: notes, grade, job and resource id. The cells are split at "|", so
    // a "|" in one of the texts would shift those after it. Missing notes read as an empty text on
    // both sides.
    const auto expected = SplitLines(Sqlite3(
        "SELECT COALESCE(BKG_NOTES, ''), GRD_DESCR, JOB_DESCR, BKG_RES_ID FROM BKG JOIN RES ON "
        "RES_ID = BKG_RES_ID LEFT JOIN GRD ON GRD_ID = RES_GRD_ID JOIN JOB ON JOB_ID = BKG_JOB_ID "
        "WHERE BKG_ID = " + id))[0];
    EXPECT_EQ(rows[0].at("BKG_NOTES"), expected[0]);
    EXPECT_EQ(rows[0].at("RES_GRD_ID__GRD_RES1"), expected[1]);
    EXPECT_EQ(rows[0].at("BKG_JOB_ID__JOB2"), expected[2]);
    EXPECT_EQ(rows[0].at("NO_SUCH"), "N/A");
    EXPECT_EQ(rows[0].at("X_FIELD"), "N/A");
    EXPECT_FALSE(rows[0].at("BKGTrueLoading").empty());
    // The link aliases' id columns carry the linking table's own id.
    EXPECT_EQ(rows[0].at("GRD_RES1_ID"), expected[3]);
    // JOB_ID holds the booking's id and not BKG_JOB_ID, because BKG is the table that links to
    // JOB. In the same way GRD_RES1_ID above holds the resource's id, because RES links to GRD.
    EXPECT_EQ(rows[0].at("JOB_ID"), id);
    EXPECT_EQ(rows[0].at("RES_ID"), expected[3]);
    // The repeated field gives one column; the field with parameters none.
    EXPECT_EQ(std::count(columns.begin(), columns.end(), "BKG_NOTES"), 1);
    EXPECT_EQ(std::count(columns.begin(), columns.end(), "CanBookTime"), 0);
  });
}

// What the list cannot show reads N/A: a field the user may not read
// (jsmith's RES_EMAIL) and a field of a table bookings do not link to
// (GRD); a name that cannot stand as an alias gives no column and reaches
// no SQL, whatever its table.
TEST_P(BookingFieldTablesTest, FieldsTheListCannotShowReadNA) {
  const std::string id = Sqlite3("SELECT MIN(BKG_ID) FROM BKG WHERE BKG_RES_ID = 2");
  // The three names with a double quote stand with a bookings table, an unknown table and an
  // unlinked one. An ordinary name in the last two cases would still give an N/A column, as
  // GRD_DESCR does here and X_FIELD does in kList, so it is the quote that must drop them.
  const core::TFieldTableArray list = {{"RES_EMAIL", "RES"},
                                       {"GRD_DESCR", "GRD"},
                                       {"X\" FROM USR --", "BKG"},
                                       {"Y\"", "NOPE"},
                                       {"Z\"", "GRD"}};
  AsEachUser([&](gateway::TGetDbData& gateway, bool admin) {
    database::TQ3Database& session = *gateway.Database();
    std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
    object->AddSQLTable("BKG", "BKG");
    object->AddSQLField("BKG", "BKG_ID");
    AddFieldTableArrayToSqlObj(gateway, *object, list, true, 46000, 47000);
    object->SetCondition("BKG.BKG_ID = " + id);
    std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
    query->GenerateSQLFromSqlObject(*object);
    query->Open();
    std::vector<std::string> columns;
    std::vector<Row> rows = TakeRows(std::move(query), &columns);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("RES_EMAIL"),
              admin ? Sqlite3("SELECT RES_EMAIL FROM RES WHERE RES_ID = 2") : "N/A");
    EXPECT_EQ(rows[0].at("RES_ID"), "2");
    EXPECT_EQ(rows[0].at("GRD_DESCR"), "N/A");
    // Comparing the whole list shows that the quoted names left no column. RES_ID was not asked
    // for; it comes with the link to RES, even for jsmith, whose RES_EMAIL reads N/A.
    EXPECT_EQ(columns, (std::vector<std::string>{"BKG_ID", "RES_ID", "RES_EMAIL", "GRD_DESCR"}));
  });
}

// The one-table reader leaves out what the user may not read.
TEST_P(BookingFieldTablesTest, OneTablesRowsKeepToTheFieldsTheUserMayRead) {
  AsEachUser([&](gateway::TGetDbData& gateway, bool admin) {
    // For jsmith the unreadable RES_EMAIL must drop out of the sort order as well as the columns,
    // which leaves RES_ID to sort by; the oracle's ORDER BY below makes the same choice.
    const std::vector<std::string> order{"RES_EMAIL", "RES_ID"};
    std::vector<std::string> columns;
    std::vector<Row> rows = TakeRows(
        GetTableQuery(gateway, "RES", {"RES_ID", "RES_EMAIL"}, "RES_ID <= 3", &order, sql::ssSort),
        &columns);
    EXPECT_EQ(columns, admin ? (std::vector<std::string>{"RES_ID", "RES_EMAIL"})
                             : (std::vector<std::string>{"RES_ID"}));
    std::vector<std::string> ids;
    for (const Row& row : rows) ids.push_back(row.at("RES_ID"));
    std::vector<std::string> expected;
    for (const auto& line : SplitLines(Sqlite3(
             std::string("SELECT RES_ID FROM RES WHERE RES_ID <= 3 ORDER BY ") +
             (admin ? "RES_EMAIL, RES_ID" : "RES_ID"))))
      expected.push_back(line[0]);
    EXPECT_EQ(ids, expected);
  });
}

// Unlike the field lists, the one-table reader leaves an unknown field out instead of showing N/A,
// and it ignores an unknown sort name. CurrGrade is no stored column of RES; its value must equal
// the description of the resource's grade.
TEST_P(BookingFieldTablesTest, OneTablesRowsWithTheNamedFields) {
  AsEachUser([&](gateway::TGetDbData& gateway, bool) {
    const std::vector<std::string> order{"RES_DESCR", "NOPE"};
    std::vector<std::string> columns;
    std::vector<Row> rows = TakeRows(
        GetTableQuery(gateway, "RES", {"RES_DESCR", "NO_SUCH", "CurrGrade", "RES_ID"},
                      "RES_ID <= 8", &order, sql::ssSort),
        &columns);
    EXPECT_EQ(columns, (std::vector<std::string>{"RES_DESCR", "CurrGrade", "RES_ID"}));
    const auto expected = SplitLines(Sqlite3(
        "SELECT RES_ID, GRD_DESCR FROM RES LEFT JOIN GRD ON GRD_ID = RES_GRD_ID WHERE RES_ID <= 8 "
        "ORDER BY RES_DESCR"));
    // Stops before the loop if the counts differ, as expected[r] would otherwise run past its end.
    // Comparing RES_ID row by row also checks the sort by RES_DESCR.
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t r = 0; r < rows.size(); ++r) {
      EXPECT_EQ(rows[r].at("RES_ID"), expected[r][0]);
      EXPECT_EQ(rows[r].at("CurrGrade"), expected[r][1]);
    }
    // An unknown table gives a null query instead of an exception, and so does a gateway that is
    // not connected, so callers must test the result before using it.
    EXPECT_EQ(GetTableQuery(gateway, "NOPE", {"X"}, "", nullptr, sql::ssNone), nullptr);
  });
  gateway::TGetDbData unconnected;
  EXPECT_EQ(GetTableQuery(unconnected, "RES", {"RES_ID"}, "", nullptr, sql::ssNone), nullptr);
}

TEST_P(BookingFieldTablesTest, DateTextsInTheUsersFormats) {
  gateway::TGetDbData gateway;
  Connect(gateway, true);
  auto current = gateway.MakeCurrent();
  std::unique_ptr<sql::Tq3Query> query =
      GetTableQuery(gateway, "BKG", {"BKG_START"}, "BKG_ID = 1", nullptr, sql::ssNone);
  ASSERT_NE(query, nullptr);
  sql::TQueryReturn giveBack(query);
  schema::TQ3DataSet& ds = gateway::TGetDbData::QueryDataset(*query);
  ASSERT_FALSE(ds.Eof());
  schema::TFieldInfo* info = gateway.GetTableInfo("BKG")->GetFieldInfo("BKG_START");
  // The time format is added after three spaces only when the date format has no time of its own.
  // For 4 January 2027 09:00 the first case gives "04/01/2027   09:00", and the second gives
  // "04/01/2027 09:00" without the seconds of its time format.
  const struct {
    const char* date;
    const char* time;
    const char* strftime;
  } cases[] = {
      {"dd/mm/yyyy", "hh:nn", "%d/%m/%Y   %H:%M"},
      {"dd/mm/yyyy hh:nn", "hh:nn:ss", "%d/%m/%Y %H:%M"},
      {"yyyy-mm-dd", "hh:nn:ss", "%Y-%m-%d   %H:%M:%S"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    // The same open row is formatted again for each case, so the formats must be read from the
    // gateway at each call. The oracle adds 2415018.5 to turn the stored day number into the
    // Julian day that strftime expects.
    gateway.FDateFormat = c.date;
    gateway.FTimeFormat = c.time;
    EXPECT_EQ(GetFormattedDateField(gateway, ds.FieldByName("BKG_START"), info),
              Sqlite3(std::string("SELECT strftime('") + c.strftime +
                      "', BKG_START + 2415018.5) FROM BKG WHERE BKG_ID = 1"));
  }
}

KOV_BOOKING_READS_TRANSPORTS(BookingFieldTablesTest);

}  // namespace
}  // namespace kov::bookingdata::reads_test
