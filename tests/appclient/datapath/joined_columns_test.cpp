// Bookings outer-joined to their resource, its grade, their job and their
// company: each row's columns come from five table rows, some of them null
// links, several rows sharing one resource row, the company from a table
// further along the row than the first four. Every column read by its
// type's own reads must give what the sqlite3 program reads from the same
// file, also while a query stays on a row whose resource row another query
// refreshed under it into texts that give its block other offsets.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "demo/demo_support.h"
#include "appclient/driver/dist_query.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "datapath/datapath_queries.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::appserver::datapath_test {
namespace {

const std::string kJoinedAccented = "Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m \xe2\x9c\x93";

// Links left null on some bookings and some resources, and resource texts
// that are non-ASCII, at the column's full length and null.
std::vector<std::string> JoinedSetUp() {
  return {"UPDATE BKG SET BKG_RES_ID = NULL WHERE BKG_ID % 7 = 3",
          "UPDATE BKG SET BKG_JOB_ID = NULL WHERE BKG_ID % 5 = 1",
          "UPDATE BKG SET BKG_CMP_ID = NULL WHERE BKG_ID % 4 = 2",
          "UPDATE RES SET RES_GRD_ID = NULL WHERE RES_ID % 3 = 0",
          "UPDATE RES SET RES_DESCR = '" + kJoinedAccented + "' WHERE RES_ID % 4 = 1",
          "UPDATE RES SET RES_DESCR = printf('%.100c', 'r') WHERE RES_ID % 4 = 2",
          "UPDATE RES SET RES_OFFICE = NULL WHERE RES_ID % 2 = 0"};
}

struct JoinedColumn {
  const char* table;
  const char* column;
};

// The booking's own columns, then one or more from each joined table; the
// company is the fifth table of the row.
const JoinedColumn kJoinedColumns[] = {
    {"BKG", "BKG_ID"},     {"BKG", "BKG_NOTES"},  {"RES", "RES_DESCR"},
    {"RES", "RES_OFFICE"}, {"RES", "RES_GRD_ID"}, {"GRD", "GRD_DESCR"},
    {"JOB", "JOB_CODE"},   {"JOB", "JOB_DESCR"},  {"CMP", "CMP_DESCR"}};

std::unique_ptr<sql::Tq3SQL> Joined(database::TQ3Database& session) {
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  for (const char* table : {"BKG", "RES", "GRD", "JOB", "CMP"}) object->AddSQLTable(table, table);
  object->AddSQLJoin("BKG", "BKG_RES_ID", "RES", "RES_ID", sql::sjLeftOuter);
  object->AddSQLJoin("RES", "RES_GRD_ID", "GRD", "GRD_ID", sql::sjLeftOuter);
  object->AddSQLJoin("BKG", "BKG_JOB_ID", "JOB", "JOB_ID", sql::sjLeftOuter);
  object->AddSQLJoin("BKG", "BKG_CMP_ID", "CMP", "CMP_ID", sql::sjLeftOuter);
  for (const JoinedColumn& c : kJoinedColumns) object->AddSQLField(c.table, c.column);
  object->AddSQLSortField("BKG", "BKG_ID");
  return object;
}

// The current row as "|"-joined texts, "null" for null, each column's
// typed reads checked against its value read the general way.
std::string JoinedRow(schema::TQ3DataSet& ds) {
  std::string line;
  for (const JoinedColumn& c : kJoinedColumns) {
    const schema::TField& field = ds.FieldByName(c.column);
    SCOPED_TRACE(c.column);
    const core::Variant value = field.AsVariant();
    const bool null = value.IsNull();
    EXPECT_EQ(field.IsNull(), null);
    std::string text;
    if (field.DataType() == core::ftInteger) {
      EXPECT_EQ(field.AsInteger(), null ? 0 : value.AsInteger());
      text = std::to_string(field.AsInteger());
    } else {
      EXPECT_EQ(field.AsString(), null ? "" : value.AsString());
      text = field.AsString();
    }
    line += (line.empty() ? "" : "|") + (null ? std::string("null") : text);
  }
  return line;
}

class JoinedColumnsTest : public ::testing::TestWithParam<Transport> {
 protected:
  JoinedColumnsTest() : folder_("joined_columns"), client_(folder_) {
    server_ = std::make_unique<DataPathServer>(GetParam(), folder_, JoinedSetUp());
  }
  ~JoinedColumnsTest() override { server_.reset(); }

  // The joined rows as the database holds them, in JoinedRow's form.
  std::vector<std::string> Stored(const std::string& where = "") {
    std::string select;
    for (const JoinedColumn& c : kJoinedColumns) {
      select +=
          std::string(select.empty() ? "" : " || '|' || ") + "ifnull(" + c.column + ", 'null')";
    }
    return Lines(demo_test::Sqlite3(
        server_->DatabasePath(),
        "SELECT " + select +
            " FROM BKG LEFT JOIN RES ON BKG_RES_ID = RES_ID LEFT JOIN GRD ON RES_GRD_ID = "
            "GRD_ID LEFT JOIN JOB ON BKG_JOB_ID = JOB_ID LEFT JOIN CMP ON BKG_CMP_ID = CMP_ID " +
            where + " ORDER BY BKG_ID"));
  }

  // Every row of the joined query, read twice over.
  static std::vector<std::string> Read(database::TQ3Database& session) {
    auto current = database::MakeCurrent(session);
    std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
    sql::TQueryReturn giveBack(query);
    query->GenerateSQLFromSqlObject(*Joined(session));
    query->Open();
    schema::TQ3DataSet& ds = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
    std::vector<std::string> lines;
    for (schema::TQ3DataSet& row : ds.Rows()) {
      const std::string first = JoinedRow(row);
      EXPECT_EQ(JoinedRow(row), first) << "row " << lines.size() + 1;
      lines.push_back(first);
    }
    query->Close();
    return lines;
  }

  test_support::TempFolder folder_;
  PortalClientScope client_;
  std::unique_ptr<DataPathServer> server_;
};

TEST_P(JoinedColumnsTest, EveryJoinedColumnReadsAsTheDatabaseHoldsIt) {
  std::unique_ptr<database::TQ3Database> session =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  const std::vector<std::string> stored = Stored();
  ASSERT_GT(stored.size(), 20u);
  for (int read = 0; read < 2; ++read) EXPECT_EQ(Read(*session), stored) << "read " << read;
}

// A query stays on a booking while another session rewrites its resource
// and a second query of the reading session refreshes that resource's
// cached row in place: the first query's next read shows the row as now
// stored, through each text that reshapes the resource's block.
TEST_P(JoinedColumnsTest, AResourceRefreshedUnderAnOpenJoinedQueryReadsAsItNowIs) {
  std::unique_ptr<database::TQ3Database> session =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  const std::string booking = demo_test::Sqlite3(
      server_->DatabasePath(),
      "SELECT min(BKG_ID) FROM BKG JOIN RES ON BKG_RES_ID = RES_ID WHERE BKG_JOB_ID IS NOT "
      "NULL AND BKG_CMP_ID IS NOT NULL AND RES_GRD_ID IS NOT NULL");
  ASSERT_FALSE(booking.empty());
  const std::string resource = demo_test::Sqlite3(
      server_->DatabasePath(), "SELECT BKG_RES_ID FROM BKG WHERE BKG_ID = " + booking);
  const std::string where = "WHERE BKG_ID = " + booking;

  auto current = database::MakeCurrent(*session);
  std::unique_ptr<sql::Tq3Query> query = session->GetQuery();
  sql::TQueryReturn giveBack(query);
  std::unique_ptr<sql::Tq3SQL> object = Joined(*session);
  object->SetCondition("BKG.BKG_ID = " + booking);
  query->GenerateSQLFromSqlObject(*object);
  query->Open();
  schema::TQ3DataSet& ds = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
  ASSERT_EQ(ds.RecordCount(), 1);
  EXPECT_EQ(std::vector<std::string>{JoinedRow(ds)}, Stored(where));

  const std::string texts[] = {"NULL", "printf('%.100c', 'w')", "'" + kJoinedAccented + "'",
                               "'short'"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    demo_test::Sqlite3Write(
        server_->DatabasePath(),
        "UPDATE RES SET RES_DESCR = " + text + ", RES_OFFICE = " + text +
            ", RES_CHANGE_COUNT = RES_CHANGE_COUNT + 1 WHERE RES_ID = " + resource);
    // The second query reads every booking, the watched one's resource
    // among them, and refreshes that resource's cached row.
    const std::vector<std::string> all = Stored();
    EXPECT_EQ(Read(*session), all);
    EXPECT_EQ(std::vector<std::string>{JoinedRow(ds)}, Stored(where));
  }
  query->Close();
}

INSTANTIATE_TEST_SUITE_P(Transports, JoinedColumnsTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
