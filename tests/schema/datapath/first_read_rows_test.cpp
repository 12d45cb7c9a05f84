// A session's first read of a table, whose rows are made from the query's
// keys before any block of the table has arrived: rows of a table whose
// columns are all of fixed width are made with room for the block their
// columns foresee and hold it there, those with nulls among them too, while
// a table with text columns makes its first rows as it always did. Either
// way every row reads back what the database holds; the sqlite3 program is
// the oracle.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "demo/demo_support.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "datapath/datapath_queries.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_structure.h"
#include "sql/sql_object.h"
#include "datapath/sub_bookings.h"

namespace kov::appserver::datapath_test {
namespace {

constexpr int kFirstReadSubBookings = 300;
constexpr int kFirstReadSortOrders = 200;
constexpr int kFirstReadDocuments = 60;

std::vector<std::string> FirstReadRowsData() {
  std::vector<std::string> statements = GrowSubBookingsTo(kFirstReadSubBookings);
  // Four columns null in turns of their own, so that rows come with every
  // set of null columns among them, the first row with one null already.
  statements.push_back(
      "DELETE FROM ATS; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
      "i < " +
      std::to_string(kFirstReadSortOrders) +
      ") INSERT INTO ATS (ATS_ID, ATS_RES_ID, ATS_OWNER_RES_ID, ATS_ATB_ID, ATS_ATR_ID, "
      "ATS_SORTORDER, ATS_CHANGE_COUNT) SELECT i, CASE WHEN i % 3 = 0 THEN NULL ELSE i END, "
      "CASE WHEN i % 5 = 0 THEN NULL ELSE i % 7 - 3 END, CASE WHEN i % 2 = 1 THEN NULL ELSE "
      "100000 + i END, i * 1000003, CASE WHEN i % 11 = 0 THEN NULL ELSE -i END, 1 FROM n");
  // Texts of every length up to the column's, empty, null and non-ASCII.
  statements.push_back(
      "DELETE FROM DCS; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
      "i < " +
      std::to_string(kFirstReadDocuments) +
      ") INSERT INTO DCS (DCS_ID, DCS_DESCR, DCS_TYPE, DCS_RES_ID, DCS_CHANGE_COUNT) "
      "SELECT i, CASE WHEN i % 13 = 0 THEN NULL ELSE substr(printf('%0100d', i), 1, (i * 7) % "
      "101) END, CASE i % 4 WHEN 0 THEN 'txt' WHEN 1 THEN '' WHEN 2 THEN NULL ELSE "
      "'Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m' END, i % 5 + 1, 1 FROM n");
  return statements;
}

struct FirstReadTable {
  const char* table;
  std::vector<std::string> columns;
  // Columns of dates, compared as their day numbers.
  std::set<std::string> dates;
  int rows;
  // Whether the table's columns are all of fixed width.
  bool fixedWidth;
};

const std::vector<FirstReadTable>& FirstReadTables() {
  static const std::vector<FirstReadTable> reads{
      {"SBK",
       {"SBK_ID", "SBK_BKG_ID", "SBK_DATE", "SBK_TIME", "SBK_START", "SBK_END", "SBK_CHANGE_COUNT"},
       {"SBK_DATE"},
       kFirstReadSubBookings,
       true},
      {"ATS",
       {"ATS_ID", "ATS_RES_ID", "ATS_OWNER_RES_ID", "ATS_ATB_ID", "ATS_ATR_ID", "ATS_SORTORDER",
        "ATS_CHANGE_COUNT"},
       {},
       kFirstReadSortOrders,
       true},
      {"DCS", {"DCS_ID", "DCS_DESCR", "DCS_TYPE", "DCS_RES_ID"}, {}, kFirstReadDocuments, false},
  };
  return reads;
}

std::string FirstReadDayNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", value);
  return text;
}

// The rows as the sqlite3 program reads them: "|"-joined, null as nothing.
std::vector<std::string> FirstReadStored(const std::string& db, const FirstReadTable& read) {
  std::string select;
  for (const std::string& column : read.columns) {
    if (!select.empty()) select += ", ";
    select +=
        read.dates.count(column)
            ? "CASE WHEN " + column + " IS NULL THEN '' ELSE printf('%.4f', " + column + ") END"
            : column;
  }
  return Lines(demo_test::Sqlite3(
      db, "SELECT " + select + " FROM " + read.table + " ORDER BY " + read.columns.front()));
}

// The session's first read of the table, through its record cache, or with
// every column travelling in the rows.
std::vector<std::string> FirstReadRows(database::TQ3Database& session, const FirstReadTable& read,
                                       bool bypassCache = false) {
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable(read.table, read.table, false, std::string(), bypassCache);
  for (const std::string& column : read.columns) object->AddSQLField(read.table, column);
  object->SetCondition(std::string(read.table) + "." + read.columns.front() + " > 0");
  object->AddSQLSortField(read.table, read.columns.front());
  HeldQuery query(session, *object);
  std::vector<std::string> rows;
  for (schema::TQ3DataSet& row : query.Dataset().Rows()) {
    std::string line;
    for (size_t i = 0; i < read.columns.size(); ++i) {
      if (i > 0) line += "|";
      const auto& field = row.FieldByName(read.columns[i]);
      if (field.IsNull()) continue;
      line += read.dates.count(read.columns[i]) ? FirstReadDayNumber(field.AsFloat())
                                                : field.AsString();
    }
    rows.push_back(line);
  }
  query.Close();
  return rows;
}

schema::TInternalTable& FirstReadTableOf(database::TQ3Database& session, const std::string& name) {
  auto current = database::MakeCurrent(session);
  schema::TInternalTable* table =
      session.InternalTableAt(session.DatabaseStructure()->IndexOf(name));
  if (!table) throw std::runtime_error(name + " is not open");
  return *table;
}

// A server on the test's transport over the demonstration database set up
// by the statements.
class FirstReadServerTest : public ::testing::TestWithParam<Transport> {
 protected:
  FirstReadServerTest(const char* folder, const std::vector<std::string>& data)
      : folder_(folder), client_(folder_) {
    server_ = std::make_unique<DataPathServer>(GetParam(), folder_, data);
  }
  ~FirstReadServerTest() override { server_.reset(); }

  test_support::TempFolder folder_;
  PortalClientScope client_;
  std::unique_ptr<DataPathServer> server_;
};

class FirstReadRowsTest : public FirstReadServerTest {
 protected:
  FirstReadRowsTest() : FirstReadServerTest("first_read_rows", FirstReadRowsData()) {}
};

TEST_P(FirstReadRowsTest, FirstReadRowsHoldWhatTheDatabaseHolds) {
  for (const FirstReadTable& read : FirstReadTables()) {
    SCOPED_TRACE(read.table);
    // A session of its own: its table has read no block before this read.
    std::unique_ptr<database::TQ3Database> session =
        LogOnSession(server_->Group(), "Administrator", kAdminPassword);
    const std::vector<std::string> stored = FirstReadStored(server_->DatabasePath(), read);
    ASSERT_EQ(stored.size(), static_cast<size_t>(read.rows));
    EXPECT_EQ(FirstReadRows(*session, read), stored);

    schema::TInternalTable& table = FirstReadTableOf(*session, read.table);
    ASSERT_NE(table.Cache(), nullptr);
    const std::vector<schema::TRecordRef<schema::TTableRecord>> cached = table.Cache()->Rows();
    ASSERT_EQ(cached.size(), static_cast<size_t>(read.rows));
    for (const auto& row : cached) {
      ASSERT_FALSE(row->Data.empty()) << row->ID;
      // A fixed-width table's rows hold their blocks, of any set of null
      // columns, in their own allocation; a text table's first rows had no
      // size to go by.
      EXPECT_EQ(row->Data.InRoom(), read.fixedWidth) << row->ID;
    }
    // Read again, now from the cache.
    EXPECT_EQ(FirstReadRows(*session, read), stored);
  }
}

// Values SQLite holds in columns declared of fixed width that are not of the
// declared type: texts of digits, reals and the extreme integers in integer
// columns, reals and negatives in date columns; and the protection columns
// stored. The first read's rows, made with the room the columns foresee,
// read them back as the rows travelling whole do.
std::vector<std::string> OddStoredValuesData() {
  std::vector<std::string> statements = FirstReadRowsData();
  statements.push_back(
      "UPDATE ATS SET ATS_SORTORDER = CASE ATS_ID % 5 WHEN 0 THEN '0123' WHEN 1 THEN 2147483647 "
      "WHEN 2 THEN ATS_ID + 0.5 WHEN 3 THEN -2147483648 ELSE ATS_SORTORDER END");
  statements.push_back(
      "UPDATE SBK SET SBK_DATE = CASE SBK_ID % 3 WHEN 0 THEN 45000.75 WHEN 1 THEN -3 ELSE "
      "SBK_DATE END");
  statements.push_back("ALTER TABLE ATS ADD COLUMN ATS_DUMBED INTEGER");
  statements.push_back("ALTER TABLE ATS ADD COLUMN ATS_PROTECTEDFIELDS TEXT");
  statements.push_back(
      "UPDATE ATS SET ATS_DUMBED = ATS_ID, ATS_PROTECTEDFIELDS = printf('%0100d', ATS_ID)");
  return statements;
}

class OddStoredValuesTest : public FirstReadServerTest {
 protected:
  OddStoredValuesTest() : FirstReadServerTest("odd_stored_values", OddStoredValuesData()) {}
};

TEST_P(OddStoredValuesTest, FirstReadRowsHoldWhatTravels) {
  for (const FirstReadTable& read : FirstReadTables()) {
    SCOPED_TRACE(read.table);
    std::unique_ptr<database::TQ3Database> travelling =
        LogOnSession(server_->Group(), "Administrator", kAdminPassword);
    const std::vector<std::string> whole = FirstReadRows(*travelling, read, true);
    ASSERT_EQ(whole.size(), static_cast<size_t>(read.rows));
    std::unique_ptr<database::TQ3Database> session =
        LogOnSession(server_->Group(), "Administrator", kAdminPassword);
    EXPECT_EQ(FirstReadRows(*session, read), whole);
    EXPECT_EQ(FirstReadRows(*session, read), whole);
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, OddStoredValuesTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

INSTANTIATE_TEST_SUITE_P(Transports, FirstReadRowsTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
