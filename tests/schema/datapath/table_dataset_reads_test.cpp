// A table's dataset over its cached rows (the rows the cache holds, not
// copies), read row after row so that each field's reads of the rows before
// are answered where the first found the value, while the rows change
// under it: other sessions change rows at the server into values that give
// their blocks other offsets (nulls, longer and non-ASCII texts) and back,
// and a query of the same session refreshes the cached rows in place. The
// dataset held on one row without moving, and walked again, must give what
// the sqlite3 program reads from the same file at that moment, by every
// typed read and by the general one.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "demo/demo_support.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "datapath/datapath_queries.h"
#include "schema/dataset/table_dataset.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_structure.h"

namespace kov::appserver::datapath_test {
namespace {

constexpr int kTableRows = 60;
constexpr int kHeldRow = 26;

// Every column's values varied by the row, with nulls in each every few
// rows and texts of several lengths.
std::vector<std::string> TableRowsSetUp() {
  return {
      "DELETE FROM BKG; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
      "WHERE i < " +
      std::to_string(kTableRows) +
      ") INSERT INTO BKG (BKG_ID, BKG_START, BKG_RES_ID, BKG_CUR_CODE1, BKG_RATE1, "
      "BKG_NOTES, BKG_TIME, BKG_CHANGE_COUNT) SELECT i, "
      "CASE WHEN i % 7 = 3 THEN NULL ELSE 45000 + i + (i % 4) * 0.25 END, "
      "CASE i WHEN 1 THEN 2147483647 WHEN 2 THEN -2147483648 "
      "ELSE CASE WHEN i % 5 = 4 THEN NULL ELSE i % 9 + 1 END END, "
      "CASE WHEN i % 6 = 5 THEN NULL ELSE substr('EURUSDGBP', 1 + (i % 3) * 3, 3) END, "
      "CASE WHEN i % 8 = 6 THEN NULL ELSE i * 1.5 END, "
      "CASE WHEN i % 3 = 0 THEN NULL WHEN i % 10 = 1 THEN printf('%.150c', 'n') "
      "ELSE printf('note %d', i) END, "
      "CASE WHEN i % 9 = 2 THEN NULL ELSE i * 60 END, 1 FROM n"};
}

const char* const kTableColumns[] = {"BKG_ID",    "BKG_START", "BKG_RES_ID", "BKG_CUR_CODE1",
                                     "BKG_RATE1", "BKG_NOTES", "BKG_TIME"};

std::string TableRowNumber(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

// The current row as "|"-joined texts, null as "null", numbers with six
// decimals; each column's typed reads checked against its general read.
std::string TableRowRead(schema::TQ3DataSet& ds) {
  std::string line;
  for (const char* column : kTableColumns) {
    const schema::TField& field = ds.FieldByName(column);
    SCOPED_TRACE(std::string(column) + " of row " + std::to_string(ds.RecNo()));
    const core::Variant value = field.AsVariant();
    const bool null = value.IsNull();
    EXPECT_EQ(field.IsNull(), null);
    std::string text;
    switch (field.DataType()) {
      case core::ftInteger:
        EXPECT_EQ(field.AsInteger(), null ? 0 : value.AsInteger());
        EXPECT_EQ(field.AsFloat(), null ? 0 : value.AsDouble());
        text = std::to_string(field.AsInteger());
        break;
      case core::ftFloat:
        EXPECT_EQ(field.AsFloat(), null ? 0 : value.AsDouble());
        text = TableRowNumber(field.AsFloat());
        break;
      case core::ftDateTime:
      case core::ftTimeStamp:
        EXPECT_EQ(field.AsDateTime(), null ? 0 : value.AsDate());
        EXPECT_EQ(field.AsFloat(), null ? 0 : value.AsDate());
        text = TableRowNumber(field.AsDateTime());
        break;
      default:
        EXPECT_EQ(field.AsString(), null ? "" : value.AsString());
        text = field.AsString();
        break;
    }
    line += (line.empty() ? "" : "|") + (null ? std::string("null") : text);
  }
  return line;
}

class TableDatasetReadsTest : public ::testing::TestWithParam<Transport> {
 protected:
  TableDatasetReadsTest() : folder_("table_dataset_reads"), client_(folder_) {
    server_ = std::make_unique<DataPathServer>(GetParam(), folder_, TableRowsSetUp());
  }
  ~TableDatasetReadsTest() override { server_.reset(); }

  static std::string Shown(const std::string& text, const std::string& column = {}) {
    return "CASE WHEN " + (column.empty() ? text : column) + " IS NULL THEN 'null' ELSE " + text +
           " END";
  }
  // Rows from ID `from` to `to` in TableRowRead's form.
  std::vector<std::string> Stored(int from = 1, int to = kTableRows) {
    return Lines(demo_test::Sqlite3(
        server_->DatabasePath(),
        "SELECT BKG_ID, " + Shown("printf('%.6f', BKG_START)", "BKG_START") + ", " +
            Shown("BKG_RES_ID") + ", " + Shown("BKG_CUR_CODE1") + ", " +
            Shown("printf('%.6f', BKG_RATE1)", "BKG_RATE1") + ", " + Shown("BKG_NOTES") + ", " +
            Shown("BKG_TIME") + " FROM BKG WHERE BKG_ID BETWEEN " + std::to_string(from) + " AND " +
            std::to_string(to) + " ORDER BY BKG_ID"));
  }
  void Change(const std::string& set, const std::string& ids) {
    demo_test::Sqlite3Write(server_->DatabasePath(),
                            "UPDATE BKG SET " + set +
                                ", BKG_CHANGE_COUNT = BKG_CHANGE_COUNT + 1 "
                                "WHERE BKG_ID IN (" +
                                ids + ")");
  }
  // Every row read through a query of the session, which refreshes the
  // changed rows its cache holds in place.
  static void RefreshThroughQuery(database::TQ3Database& session) {
    std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
    object->AddSQLTable("BKG", "BKG");
    object->AddSQLField("BKG", "BKG_ID");
    object->AddSQLField("BKG", "BKG_NOTES");
    object->AddSQLSortField("BKG", "BKG_ID");
    ASSERT_EQ(RunQuery(session, *object, {"BKG_ID"}).rows.size(), static_cast<size_t>(kTableRows));
  }
  // The dataset walked from its first row, each row read twice.
  static std::vector<std::string> Walk(schema::TQ3DataSet& ds) {
    std::vector<std::string> lines;
    for (ds.First(); !ds.Eof(); ds.Next()) {
      lines.push_back(TableRowRead(ds));
      EXPECT_EQ(TableRowRead(ds), lines.back()) << "read again";
    }
    return lines;
  }

  test_support::TempFolder folder_;
  PortalClientScope client_;
  std::unique_ptr<DataPathServer> server_;
};

TEST_P(TableDatasetReadsTest, ATableDatasetOfCachedRowsReadsEachRowAsItNowIs) {
  std::unique_ptr<database::TQ3Database> session =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  schema::TInternalTable* table =
      session->InternalTableAt(session->DatabaseStructure()->IndexOf("BKG"));
  ASSERT_NE(table, nullptr);
  // Read by a query first, as the rows a page shows usually are.
  RefreshThroughQuery(*session);
  std::vector<int32_t> ids(kTableRows);
  std::iota(ids.begin(), ids.end(), 1);
  std::unique_ptr<schema::TTableDataSet> ds = table->GetRecords(ids);
  ds->Open();
  ASSERT_EQ(Walk(*ds), Stored());

  // Held on one row (each field's read there placed), the rows change at
  // the server and the session's cache refreshes them in place.
  const auto hold = [&] {
    ds->First();
    while (!ds->Eof() && ds->FieldByName("BKG_ID").AsInteger() != kHeldRow) ds->Next();
    ASSERT_FALSE(ds->Eof());
    ASSERT_EQ(TableRowRead(*ds), Stored(kHeldRow, kHeldRow).at(0));
  };
  const struct {
    const char* what;
    const char* set;
    const char* ids;
  } changes[] = {
      {"the same lengths, other values",
       "BKG_NOTES = 'note 99', BKG_RES_ID = 7, BKG_RATE1 = -2.5, BKG_TIME = 1", "21, 25, 26, 27"},
      {"longer and non-ASCII texts",
       "BKG_NOTES = printf('%.90c', 'x') || ' \xc3\xa5\xe2\x9c\x93', BKG_CUR_CODE1 = '\xc3\xa9u'",
       "25, 26, 27, 41"},
      {"nulls", "BKG_START = NULL, BKG_RES_ID = NULL, BKG_RATE1 = NULL, BKG_NOTES = NULL",
       "25, 26, 27, 41"},
      {"back to the usual lengths",
       "BKG_NOTES = 'note 26', BKG_CUR_CODE1 = 'EUR', BKG_START = 45026.5, BKG_RES_ID = 3, "
       "BKG_RATE1 = 34.5, BKG_TIME = 1380",
       "21, 25, 26, 27, 41"},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.what);
    hold();
    Change(change.set, change.ids);
    RefreshThroughQuery(*session);
    const std::string held = Stored(kHeldRow, kHeldRow).at(0);
    EXPECT_EQ(TableRowRead(*ds), held) << "the held row, not moved";
    EXPECT_EQ(TableRowRead(*ds), held) << "the held row read again";
    ds->Next();
    ds->Prior();
    EXPECT_EQ(TableRowRead(*ds), held) << "the held row, moved off and back";
    EXPECT_EQ(Walk(*ds), Stored());
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, TableDatasetReadsTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
