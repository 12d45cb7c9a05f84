// The portal's data path end to end: "DST" sessions against the server on a
// demonstration database, in process, over loopback TCP, TLS and the HTTP
// tunnel, read through the sqlite3 program as the oracle.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "appclient/data/remote_query_dataset.h"
#include "appclient/driver/dist_database.h"
#include "appclient/driver/dist_query.h"
#include "database/thread_state.h"
#include "datapath_fixture.h"
#include "datapath_queries.h"
#include "../demo/demo_support.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::appserver::datapath_test {
namespace {

using appclient::Tq3DistDatabase;
using appclient::Tq3DistQuery;

TEST_P(DataPathTest, AnSqlObjectsRowsResolveThroughTheRecordCacheWithOneRefreshPerTable) {
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  EXPECT_EQ(session->GetUserName(), "Administrator");
  std::unique_ptr<sql::Tq3SQL> object = ResourcesWithGrades(*session);
  const std::vector<std::string> columns{"RES_ID", "RES_DESCR", "GRD_DESCR", "SHOUT", "TENFOLD"};
  // Tables are linked at their first use: linked beforehand, the two runs
  // differ by the refreshes alone.
  LinkEveryTable(*session);

  const QueryRun first = RunQuery(*session, *object, columns);
  const std::vector<std::string> expected = Lines(demo_test::Sqlite3(
      server_->DatabasePath(),
      "SELECT RES_ID, RES_DESCR, GRD_DESCR, RES_OFFICE || '!', RES_ID * 10 FROM RES JOIN GRD ON "
      "RES_GRD_ID = GRD_ID ORDER BY RES_ID"));
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(first.rows, expected);

  // The same query again finds every record in the cache: exactly the two
  // refreshes (RES and GRD) of the first run are not repeated.
  const QueryRun second = RunQuery(*session, *object, columns);
  EXPECT_EQ(second.rows, expected);
  EXPECT_EQ(first.messages - second.messages, 2);
}

TEST_P(DataPathTest, AnEditCommittedInOneSessionIsRefetchedWithTheNextChangeCountByAnother) {
  std::unique_ptr<database::TQ3Database> reader = LogOn("Administrator", kAdminPassword);
  std::unique_ptr<database::TQ3Database> writer = LogOn("Administrator", kAdminPassword);
  const std::string before =
      demo_test::Sqlite3(server_->DatabasePath(), "SELECT RES_CHANGE_COUNT FROM RES WHERE RES_ID = 4");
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

}  // namespace

// Every test of the fixture, in any file, runs on both transports.
// Fitness columns are scored by the server: without criteria every row
// scores fully, with criteria by how well it matches them.
TEST_P(DataPathTest, FitnessColumnsAreScoredByTheServer) {
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  std::unique_ptr<sql::Tq3SQL> object = session->GetSQLObject();
  object->AddSQLTable("RES", "RES");
  object->AddSQLField("RES", "RES_ID");
  object->AddSQLField("RES", "Q3Calcfn_FITNESS", "PLAIN");
  object->AddSQLField("RES", "Q3Calcfn_FITNESS1", "FIT", 0, 0, "_Vital(RES_ID, <=, 2)");
  // The driver takes the fitness names in any letter case.
  object->AddSQLField("RES", "q3calcfn_fitness1", "LOWER");
  object->AddSQLSortField("RES", "RES_ID");
  const QueryRun run = RunQuery(*session, *object, {"RES_ID", "PLAIN", "FIT", "LOWER"});
  const std::vector<std::string> expected = Lines(demo_test::Sqlite3(
      server_->DatabasePath(),
      "SELECT RES_ID, 100, CASE WHEN RES_ID <= 2 THEN 100 ELSE 0 END, 100 FROM RES ORDER BY "
      "RES_ID"));
  ASSERT_GT(expected.size(), 2u);
  EXPECT_EQ(run.rows, expected);

  // Criteria that would change the statement are refused by the server.
  object->SetField(2, [&] {
    sql::TSQLField field = object->GetField(2);
    field.ParametersString = "_Vital(RES_ID, <=, 2) + 0) union select 1, 2, 3 --";
    return field;
  }());
  try {
    RunQuery(*session, *object, {"RES_ID", "PLAIN", "FIT", "LOWER"});
    ADD_FAILURE() << "the server ran the query";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("The fitness criteria of the field FIT"), std::string::npos)
        << e.Message();
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, DataPathTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp, Transport::Tls,
                                           Transport::Tunnel, Transport::SealedInProcess,
                                           Transport::SealedTcp),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                           return demo_test::TransportLabel(info.param);
                         });

}  // namespace kov::appserver::datapath_test
