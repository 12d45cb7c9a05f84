// A query opened through its SQL object asks for its first rows in the
// batch that passes it, so the open and the first batch are one exchange.
// Opened on the dataset alone (no batch open), the same query takes two:
// the pass, then the rows. Both must read exactly the same rows, the rows
// the sqlite3 program reads, whether the result is empty, fills the batch
// exactly or needs more batches, for a user who reads all rows and one who
// reads some; and a query the server refuses fails alike on both paths and
// leaves the query usable. The tests only read, so they share one server.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "appclient/data/remote_query_dataset.h"
#include "appclient/driver/dist_query.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "datapath/datapath_queries.h"
#include "demo/demo_support.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::appserver::datapath_test {
namespace {

class FirstRowsTest : public SuiteServerDataPathTest {
 protected:
  // The rows of the object and the messages its open and reading took,
  // with the given batch size: through the SQL object (one exchange to
  // open) or through the dataset alone (two).
  QueryRun Run(database::TQ3Database& session, sql::Tq3SQL& object,
               const std::vector<std::string>& columns, uint32_t batch, bool throughTheObject) {
    auto current = database::MakeCurrent(session);
    std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
    sql::TQueryReturn giveBack(query);
    appclient::TDistributedSQLQueryDS& ds = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
    const uint32_t kept = ds.BatchSize;
    struct Restore {
      appclient::TDistributedSQLQueryDS& ds;
      uint32_t batch;
      ~Restore() { ds.BatchSize = batch; }
    } restore{ds, kept};
    ds.BatchSize = batch;
    const int64_t before = gMessagesThisThread;
    if (throughTheObject) {
      query->GenerateSQLFromSqlObject(object);
      query->Open();
    } else {
      ds.Close();
      ds.SqlObject().Clear();
      ds.SqlObject().AssignStreamForm(object);
      ds.Open();
    }
    QueryRun run;
    run.rows = Rows(ds, columns);
    run.messages = gMessagesThisThread - before;
    ds.Close();
    return run;
  }

  // Resources ordered by ID, those the condition picks.
  static std::unique_ptr<sql::Tq3SQL> Resources(database::TQ3Database& session,
                                                const std::string& condition) {
    std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
    object->AddSQLTable("RES", "RES");
    object->AddSQLField("RES", "RES_ID");
    object->AddSQLField("RES", "RES_DESCR");
    object->AddSQLField("", "RES.RES_ID * 10", "TENFOLD");
    object->SetCondition(condition);
    object->AddSQLSortField("RES", "RES_ID");
    return object;
  }
};

TEST_P(FirstRowsTest, OneExchangeReadsWhatTwoDidForEveryBatchSize) {
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  LinkEveryTable(*session);
  const std::vector<std::string> columns{"RES_ID", "RES_DESCR", "TENFOLD"};
  const std::vector<std::string> all = Lines(demo_test::Sqlite3(
      server_->DatabasePath(), "SELECT RES_ID, RES_DESCR, RES_ID * 10 FROM RES ORDER BY RES_ID"));
  ASSERT_GE(all.size(), 3u);
  const auto n = static_cast<uint32_t>(all.size());
  struct Case {
    const char* what;
    std::string condition;
    uint32_t batch;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"an empty result", "RES.RES_ID < 0", 20, {}},
      {"fewer rows than the batch", "", n + 5, all},
      {"exactly the batch", "", n, all},
      {"one row more than the batch", "", n - 1, all},
      {"a batch of one row", "", 1, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<sql::Tq3SQL> object = Resources(*session, c.condition);
    // Read once first, so that both runs find the rows in the record cache.
    Run(*session, *object, columns, c.batch, false);
    const QueryRun two = Run(*session, *object, columns, c.batch, false);
    const QueryRun one = Run(*session, *object, columns, c.batch, true);
    EXPECT_EQ(two.rows, c.expected);
    EXPECT_EQ(one.rows, c.expected);
    EXPECT_EQ(two.messages - one.messages, 1);
  }
  // A result within one batch is opened and read in a single message.
  std::unique_ptr<sql::Tq3SQL> object = Resources(*session, "");
  EXPECT_EQ(Run(*session, *object, columns, n + 5, true).messages, 1);
}

// jsmith reads only his own resource's bookings: the rows that come with
// the open are his, as the rows of a separate fetch are.
TEST_P(FirstRowsTest, TheFirstRowsAreOnlyThoseTheUserReads) {
  std::unique_ptr<database::TQ3Database> session = LogOn("jsmith", kUserPassword);
  const ExpectedBookings stored = StoredBookings(server_->DatabasePath());
  ASSERT_FALSE(stored.own.empty());
  ASSERT_LT(stored.own.size(), stored.all.size());
  std::unique_ptr<sql::Tq3SQL> object = session->GetSQLObject();
  object->AddSQLTable("BKG", "BKG");
  object->AddSQLField("BKG", "BKG_ID");
  object->AddSQLField("BKG", "BKG_RES_ID");
  object->AddSQLSortField("BKG", "BKG_ID");
  const std::vector<std::string> columns{"BKG_ID", "BKG_RES_ID"};
  for (uint32_t batch : {static_cast<uint32_t>(stored.own.size()), 2u, 64000u}) {
    SCOPED_TRACE(batch);
    EXPECT_EQ(Run(*session, *object, columns, batch, true).rows, stored.own);
    EXPECT_EQ(Run(*session, *object, columns, batch, false).rows, stored.own);
  }
}

// A query the server refuses at its open fails with the server's words on
// both paths, and the query reads again afterwards.
TEST_P(FirstRowsTest, AnOpenTheServerRefusesFailsAsBeforeAndTheQueryReadsAfterwards) {
  std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
  std::unique_ptr<sql::Tq3SQL> bad = session->GetSQLObject();
  bad->AddSQLTable("RES", "RES");
  bad->AddSQLField("RES", "RES_ID");
  bad->AddSQLField("", "NO_SUCH_COLUMN + 1", "BROKEN");
  const std::vector<std::string> columns{"RES_ID"};
  std::string messages[2];
  for (bool throughTheObject : {false, true}) {
    try {
      Run(*session, *bad, columns, 20, throughTheObject);
      ADD_FAILURE() << "the open of a query with an unknown column succeeded";
    } catch (const std::exception& e) {
      messages[throughTheObject ? 1 : 0] = e.what();
    }
  }
  EXPECT_NE(messages[1].find("NO_SUCH_COLUMN"), std::string::npos) << messages[1];
  EXPECT_EQ(messages[1], messages[0]);
  std::unique_ptr<sql::Tq3SQL> good = Resources(*session, "");
  const std::vector<std::string> all = Lines(demo_test::Sqlite3(
      server_->DatabasePath(), "SELECT RES_ID, RES_DESCR, RES_ID * 10 FROM RES ORDER BY RES_ID"));
  EXPECT_EQ(Run(*session, *good, {"RES_ID", "RES_DESCR", "TENFOLD"}, 20, true).rows, all);
}

INSTANTIATE_TEST_SUITE_P(Transports, FirstRowsTest, ::testing::ValuesIn(kEveryTransport),
                         TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
