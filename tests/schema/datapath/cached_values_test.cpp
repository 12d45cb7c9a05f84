// Bookings read through the record cache, bounded below the rows read so
// that the first rows stay cached and the rest are made for each read, in
// process and over loopback TCP: integers at the 32-bit limits, time stamps,
// doubles, short and long texts, and nulls in each. Every typed read of a
// column shown from a table row must give what the sqlite3 program reads
// from the same file, read after read, also after rows inside and past the
// bound were changed at the server into values that give their blocks
// other offsets (nulls, longer texts) and back.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "demo/demo_support.h"
#include "appclient/driver/dist_query.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "datapath/datapath_queries.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_structure.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::appserver::datapath_test {
namespace {

constexpr int kCachedBookings = 120;
constexpr int kCachedBound = 40;

// Rows 1 to kCachedBookings, every column's values varied by the row and a null in
// each column every few rows; rows 1 to 5 hold the edges.
std::vector<std::string> CachedBookingsSetUp() {
  return {
      "DELETE FROM BKG; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
      "WHERE i < " +
      std::to_string(kCachedBookings) +
      ") INSERT INTO BKG (BKG_ID, BKG_START, BKG_RES_ID, BKG_CUR_CODE1, BKG_RATE1, "
      "BKG_NOTES, BKG_TIME, BKG_CHANGE_COUNT) SELECT i, "
      "CASE WHEN i % 7 = 3 THEN NULL ELSE 45000 + i + (i % 4) * 0.25 END, "
      "CASE i WHEN 1 THEN 2147483647 WHEN 2 THEN -2147483648 WHEN 3 THEN 0 "
      "ELSE CASE WHEN i % 5 = 4 THEN NULL ELSE i % 9 + 1 END END, "
      "CASE WHEN i % 6 = 5 THEN NULL ELSE substr('EURUSDGBP', 1 + (i % 3) * 3, 3) END, "
      "CASE i WHEN 4 THEN -0.5 WHEN 5 THEN 123456789.125 "
      "ELSE CASE WHEN i % 8 = 6 THEN NULL ELSE i * 1.5 END END, "
      "CASE WHEN i % 3 = 0 THEN NULL WHEN i % 10 = 1 THEN printf('%.300c', 'n') "
      "ELSE printf('note %d', i) END, "
      "CASE WHEN i % 9 = 2 THEN NULL ELSE i * 60 END, 1 FROM n"};
}

const char* const kCachedColumns[] = {"BKG_ID",    "BKG_START", "BKG_RES_ID", "BKG_CUR_CODE1",
                                      "BKG_RATE1", "BKG_NOTES", "BKG_TIME"};

std::string SixDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

class CachedValuesTest : public ::testing::TestWithParam<Transport> {
 protected:
  CachedValuesTest() : folder_("cached_values"), client_(folder_) {
    server_ = std::make_unique<DataPathServer>(GetParam(), folder_, CachedBookingsSetUp());
  }
  ~CachedValuesTest() override { server_.reset(); }

  // A column's text in a select, "null" for null.
  static std::string Shown(const std::string& text, const std::string& column = {}) {
    return "CASE WHEN " + (column.empty() ? text : column) + " IS NULL THEN 'null' ELSE " + text +
           " END";
  }

  // The rows as "|"-joined lines, null as "null", numbers with six decimals.
  std::vector<std::string> Stored() {
    return Lines(demo_test::Sqlite3(
        server_->DatabasePath(),
        "SELECT BKG_ID, " + Shown("printf('%.6f', BKG_START)", "BKG_START") + ", " +
            Shown("BKG_RES_ID") + ", " + Shown("BKG_CUR_CODE1") + ", " +
            Shown("printf('%.6f', BKG_RATE1)", "BKG_RATE1") + ", " + Shown("BKG_NOTES") + ", " +
            Shown("BKG_TIME") + " FROM BKG ORDER BY BKG_ID"));
  }

  // The session's BKG cache, emptied and bounded to kCachedBound.
  static schema::TTableRecordHash& BoundedCache(database::TQ3Database& session) {
    auto current = database::MakeCurrent(session);
    schema::TInternalTable* table =
        session.InternalTableAt(session.DatabaseStructure()->IndexOf("BKG"));
    if (table == nullptr) throw std::runtime_error("BKG is not open");
    table->DumpCache();
    table->Cache()->SetMaxElements(kCachedBound);
    return *table->Cache();
  }

  // Every row through the cache, each column read by its type's own read
  // and checked against the value read the general way.
  static std::vector<std::string> Read(database::TQ3Database& session) {
    auto current = database::MakeCurrent(session);
    std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
    sql::TQueryReturn giveBack(query);
    std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
    object->AddSQLTable("BKG", "BKG");
    for (const char* column : kCachedColumns) object->AddSQLField("BKG", column);
    object->AddSQLSortField("BKG", "BKG_ID");
    query->GenerateSQLFromSqlObject(*object);
    query->Open();
    schema::TQ3DataSet& ds = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
    std::vector<std::string> lines;
    for (schema::TQ3DataSet& row : ds.Rows()) {
      std::string line;
      for (const char* column : kCachedColumns) {
        const schema::TField& field = row.FieldByName(column);
        SCOPED_TRACE(std::string(column) + " of row " + std::to_string(lines.size() + 1));
        const core::Variant value = field.AsVariant();
        const bool null = value.IsNull();
        EXPECT_EQ(field.IsNull(), null);
        std::string text;
        switch (field.DataType()) {
          case core::ftInteger:
            EXPECT_EQ(field.AsInteger(), null ? 0 : value.AsInteger());
            text = std::to_string(field.AsInteger());
            break;
          case core::ftFloat:
            EXPECT_EQ(field.AsFloat(), null ? 0 : value.AsDouble());
            text = SixDecimals(field.AsFloat());
            break;
          case core::ftDateTime:
          case core::ftTimeStamp:
            EXPECT_EQ(field.AsDateTime(), null ? 0 : value.AsDate());
            EXPECT_EQ(field.AsFloat(), null ? 0 : value.AsDate());
            text = SixDecimals(field.AsDateTime());
            break;
          default:
            EXPECT_EQ(field.AsString(), null ? "" : value.AsString());
            text = field.AsString();
            break;
        }
        line += (line.empty() ? "" : "|") + (null ? std::string("null") : text);
      }
      lines.push_back(line);
    }
    query->Close();
    return lines;
  }

  void Change(const std::string& set, const std::string& ids) {
    demo_test::Sqlite3Write(server_->DatabasePath(),
                            "UPDATE BKG SET " + set +
                                ", BKG_CHANGE_COUNT = BKG_CHANGE_COUNT + 1 "
                                "WHERE BKG_ID IN (" +
                                ids + ")");
  }

  test_support::TempFolder folder_;
  PortalClientScope client_;
  std::unique_ptr<DataPathServer> server_;
};

TEST_P(CachedValuesTest, EveryTypedReadOfCachedAndStreamedRowsGivesTheStoredValues) {
  std::unique_ptr<database::TQ3Database> session =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  schema::TTableRecordHash& cache = BoundedCache(*session);
  const std::vector<std::string> stored = Stored();
  ASSERT_EQ(stored.size(), static_cast<size_t>(kCachedBookings));
  for (int read = 0; read < 2; ++read) EXPECT_EQ(Read(*session), stored) << "read " << read;
  EXPECT_EQ(cache.Count(), kCachedBound);

  // Rows inside the bound and past it change at the server, through values
  // that give their blocks other offsets, then back to the usual lengths.
  // Each read after each change gives the rows as now stored.
  const struct {
    const char* set;
    const char* ids;
  } changes[] = {
      {"BKG_NOTES = printf('%.200c', 'x'), BKG_CUR_CODE1 = NULL", "2, 17, 39, 40, 41, 77, 120"},
      {"BKG_START = NULL, BKG_RES_ID = NULL, BKG_RATE1 = NULL, BKG_TIME = NULL", "5, 17, 41, 99"},
      {"BKG_NOTES = 'note', BKG_CUR_CODE1 = 'CHF', BKG_START = 45000.5, BKG_RES_ID = -1, "
       "BKG_RATE1 = 2.25, BKG_TIME = 7",
       "2, 5, 17, 39, 40, 41, 77, 99, 120"},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.set);
    Change(change.set, change.ids);
    const std::vector<std::string> now = Stored();
    for (int read = 0; read < 2; ++read) EXPECT_EQ(Read(*session), now) << "read " << read;
    EXPECT_EQ(cache.Count(), kCachedBound);
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, CachedValuesTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
