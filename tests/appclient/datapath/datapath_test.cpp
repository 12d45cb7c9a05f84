// The portal's data path end to end: "DST" sessions against the server on a
// demonstration database, in process, over loopback TCP, TLS and the HTTP
// tunnel, read through the sqlite3 program as the oracle.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "demo/demo_support.h"
#include "appclient/data/remote_query_dataset.h"
#include "appclient/driver/dist_database.h"
#include "appclient/driver/dist_query.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "datapath/restoring_fixture.h"
#include "datapath/datapath_queries.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::appserver::datapath_test {
namespace {

using appclient::Tq3DistQuery;

TEST_P(DataPathWriteTest, AnEditCommittedInOneSessionIsRefetchedWithTheNextChangeCountByAnother) {
  std::unique_ptr<database::TQ3Database> reader = LogOn("Administrator", kAdminPassword);
  std::unique_ptr<database::TQ3Database> writer = LogOn("Administrator", kAdminPassword);
  const std::string before = demo_test::Sqlite3(
      server_->DatabasePath(), "SELECT RES_CHANGE_COUNT FROM RES WHERE RES_ID = 4");
  ASSERT_FALSE(before.empty());

  auto resource4 = [](database::TQ3Database& session) {
    std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
    object->AddSQLTable("RES", "RES");
    object->AddSQLField("RES", "RES_ID");
    object->AddSQLField("RES", "RES_OFFICE");
    object->AddSQLField("RES", "RES_CHANGE_COUNT");
    object->SetCondition("RES.RES_ID = 4");
    return object;
  };
  const std::vector<std::string> columns{"RES_ID", "RES_OFFICE", "RES_CHANGE_COUNT"};
  auto readerQuery = resource4(*reader);
  const QueryRun seen = RunQuery(*reader, *readerQuery, columns);
  ASSERT_EQ(seen.rows.size(), 1u);

  {
    auto current = database::MakeCurrent(*writer);
    std::unique_ptr<sql::Tq3Query> query = writer->GetQuery();
    sql::TQueryReturn giveBack(query);
    auto object = resource4(*writer);
    query->GenerateSQLFromSqlObject(*object);
    query->Open();
    schema::TQ3DataSet& ds = static_cast<Tq3DistQuery&>(*query).Dataset();
    writer->StartTransaction(false);
    ds.Edit();
    ds.FieldByName("RES_OFFICE").SetAsString("Lisbon");
    ds.Post();
    writer->Commit();
    query->Close();
  }

  const int next = (std::stoi(before) + 1) % 9999;
  EXPECT_EQ(demo_test::Sqlite3(server_->DatabasePath(),
                               "SELECT RES_OFFICE, RES_CHANGE_COUNT FROM RES WHERE RES_ID = 4"),
            "Lisbon|" + std::to_string(next));
  const QueryRun again = RunQuery(*reader, *readerQuery, columns);
  EXPECT_EQ(again.rows, std::vector<std::string>{"4|Lisbon|" + std::to_string(next)});
}

// Edit then Cancel leaves the row as it was read, stored and calculated
// columns alike, whether its table's columns come through the record cache
// or travel in the row itself; an edit reads the row's values until they
// are changed.
TEST_P(DataPathReadTest, EditThenCancelLeavesEveryColumnOfTheRowAsRead) {
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  const std::vector<std::string> columns{"RES_ID", "RES_OFFICE", "SHOUT", "TENFOLD"};
  const std::vector<std::string> stored = Lines(demo_test::Sqlite3(
      server_->DatabasePath(),
      "SELECT RES_ID, RES_OFFICE, RES_OFFICE || '!', RES_ID * 10 FROM RES ORDER BY RES_ID"));
  ASSERT_GE(stored.size(), 2u);
  auto current = database::MakeCurrent(*session);
  for (const bool bypassCache : {false, true}) {
    SCOPED_TRACE(bypassCache ? "travelling" : "through the cache");
    std::unique_ptr<sql::Tq3SQL> object = session->GetSQLObject();
    object->AddSQLTable("RES", "RES", false, std::string(), bypassCache);
    object->AddSQLField("RES", "RES_ID");
    object->AddSQLField("RES", "RES_OFFICE");
    object->AddSQLField("", "RES.RES_OFFICE || '!'", "SHOUT");
    object->AddSQLField("", "RES.RES_ID * 10", "TENFOLD");
    object->AddSQLSortField("RES", "RES_ID");
    std::unique_ptr<sql::Tq3Query> query = session->GetQuery();
    sql::TQueryReturn giveBack(query);
    query->GenerateSQLFromSqlObject(*object);
    query->Open();
    schema::TQ3DataSet& ds = static_cast<Tq3DistQuery&>(*query).Dataset();
    auto currentRow = [&] {
      std::string line;
      for (const std::string& column : columns)
        line += (line.empty() ? "" : "|") + ds.FieldByName(column).AsString();
      return line;
    };
    // A row inside the result, then the first (record numbers from 0).
    for (const int32_t recNo : {1, 0}) {
      ds.SetRecNo(recNo);
      ASSERT_EQ(ds.RecNo(), recNo);
      const std::string read = currentRow();
      EXPECT_EQ(read, stored[static_cast<size_t>(recNo)]);
      ds.Edit();
      EXPECT_EQ(currentRow(), read) << "editing row " << recNo;
      ds.Cancel();
      EXPECT_EQ(currentRow(), read) << "after the edit of row " << recNo;
    }
    EXPECT_EQ(Rows(ds, columns), stored);
    query->Close();
  }
}

}  // namespace

// Every test of the fixtures, in any file, runs on every transport.
INSTANTIATE_TEST_SUITE_P(Transports, DataPathTest, ::testing::ValuesIn(kEveryTransport),
                         TransportName);
INSTANTIATE_TEST_SUITE_P(Transports, DataPathReadTest, ::testing::ValuesIn(kEveryTransport),
                         TransportName);
INSTANTIATE_TEST_SUITE_P(Transports, DataPathWriteTest, ::testing::ValuesIn(kEveryTransport),
                         TransportName);

}  // namespace kov::appserver::datapath_test
