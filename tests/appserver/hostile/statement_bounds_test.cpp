// Queries a client may pass that would run for ever or answer millions of
// rows: each statement stops at the server's time limit, a result stops at
// its row limit, rows are held a batch at a time, and an open query never
// holds up another user's write. Portal sessions run over TCP and in
// process; the database file is checked with the sqlite3 command line.

#include <memory>
#include <string>

#include "appclient/driver/dist_query.h"
#include "appserver/db/read_only_select.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "appserver/sqlite/sqlite_rows.h"
#include "core/db/params.h"
#include "database/thread_state.h"
#include "demo/demo_support.h"
#include "hostile/bounds_fixture.h"
#include "hostile/hostile_fixture.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::appserver::hostile {
namespace {

// The portal fixture with the server started by each test, on the [Server]
// settings it gives, and sessions of the Administrator.
class StatementBounds : public HostileClientTest {
 protected:
  void SetUp() override {}

  void Start(const std::string& serverSettings) {
    demo_test::DemoServerOptions options;
    options.name = "limits";
    options.passwords = kPasswords;
    options.calculatedFields = true;
    options.serverSection = serverSettings;
    server_ = std::make_unique<demo_test::DemoServer>(GetParam(), folder_, options);
  }

  std::unique_ptr<database::TQ3Database> LogOn() const {
    return HostileClientTest::LogOn(kAdministrator, kAdministratorPassword);
  }

  // The bookings joined with themselves `ways` times, sorted on the last
  // copy's end, so that the first row comes only after every row is made.
  static std::unique_ptr<sql::Tq3SQL> CrossJoin(database::TQ3Database& session, int ways) {
    std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
    for (int i = 0; i < ways; ++i) object->AddSQLTable("BKG", "B" + std::to_string(i));
    object->AddSQLField("B0", "BKG_ID");
    object->AddSQLSortField("B" + std::to_string(ways - 1), "BKG_END");
    return object;
  }

  // Opens the query and reads every row; answers the count of rows, or the
  // failure's message.
  static std::string ReadAll(database::TQ3Database& session, sql::Tq3SQL& object) {
    auto current = database::MakeCurrent(session);
    std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
    sql::TQueryReturn giveBack(query);
    try {
      query->GenerateSQLFromSqlObject(object);
      query->Open();
      auto& rows = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
      int64_t count = 0;
      for (; !rows.Eof(); rows.Next()) ++count;
      query->Close();
      return std::to_string(count);
    } catch (const std::exception& e) {
      return e.what();
    }
  }
};

TEST_P(StatementBounds, AStatementPastItsTimeLimitIsStoppedAndTheServerGoesOn) {
  Start("StatementTimeLimit=300\n");
  std::unique_ptr<database::TQ3Database> session = LogOn();
  const std::string outcome = ReadAll(*session, *CrossJoin(*session, 4));
  EXPECT_NE(outcome.find("ran longer than the server's limit of 300 ms and was stopped"),
            std::string::npos)
      << outcome;
  // The same session, and a second user's logon, go on at once.
  EXPECT_EQ(ReadAll(*session, *CrossJoin(*session, 1)), "67");
  EXPECT_NO_THROW(LogOn());
}

TEST_P(StatementBounds, AResultBeyondTheRowLimitIsRefusedAndOneWithinItAnswered) {
  Start("MaxQueryRows=100\nQueryBatchRows=10\n");
  std::unique_ptr<database::TQ3Database> session = LogOn();
  EXPECT_EQ(ReadAll(*session, *CrossJoin(*session, 1)), "67");
  const std::string outcome = ReadAll(*session, *CrossJoin(*session, 2));
  EXPECT_NE(outcome.find("The query answers more than the server's limit of 100 rows"),
            std::string::npos)
      << outcome;
}

TEST_P(StatementBounds, AValueBeyondTheSizeLimitIsRefusedAndOneWithinItAnswered) {
  Start("MaxValueSize=100000\n");
  std::unique_ptr<database::TQ3Database> session = LogOn();
  auto sized = [&](int bytes) {
    std::unique_ptr<sql::Tq3SQL> object = session->GetSQLObject();
    object->AddSQLTable("RES", "RES");
    object->AddSQLField("RES", "RES_ID");
    object->AddSQLField("", "length(hex(zeroblob(" + std::to_string(bytes) + ")))", "BIG");
    return object;
  };
  EXPECT_EQ(ReadAll(*session, *sized(1000)), "8");
  // hex() doubles it past the limit: refused, not made.
  const std::string outcome = ReadAll(*session, *sized(60000));
  EXPECT_NE(outcome.find("too big"), std::string::npos) << outcome;
  EXPECT_EQ(ReadAll(*session, *CrossJoin(*session, 1)), "67");
}

KOV_HOSTILE_TRANSPORTS(StatementBounds);

// A query left open between fetches holds only a read of the file, which
// in write-ahead mode never holds off a writer: the sqlite3 command line
// (which does not wait for locks) writes at once.
TEST(OpenQuery, HoldsABatchOfRowsAndNeverHoldsOffAWriter) {
  sql::testing::ScopedDataLayerSettings dataLayer{datapath_test::PortalClientScope::DataLayer()};
  BoundedServer server;
  server.statementLimits.batchRows = 25;
  server.Start();
  EXPECT_EQ(server.Sqlite3("PRAGMA journal_mode"), "wal");
  ServerUser administrator;
  administrator.userID = 2;
  administrator.logon = "Administrator";
  administrator.authenticated = true;
  std::shared_ptr<database::TQ3Database> session = server.database->OpenUserSession(administrator);
  auto& sqlite = dynamic_cast<TSqliteDatabase&>(*session);
  auto current = database::MakeCurrent(sqlite);
  TReadOnlyCursor cursor(sqlite, "SELECT A.BKG_ID FROM BKG A, BKG B, BKG C", core::TParams());
  TSqliteDataSet rows;
  cursor.ReadBatch(rows, static_cast<size_t>(sqlite.Limits().batchRows));
  EXPECT_EQ(rows.RowCount(), 25u);
  EXPECT_FALSE(cursor.AtEnd());
  EXPECT_EQ(server.Sqlite3("UPDATE BKG SET BKG_CHANGE_COUNT = BKG_CHANGE_COUNT + 1 WHERE "
                           "BKG_ID = 1; SELECT changes();"),
            "1");
  cursor.ReadBatch(rows, 25);
  EXPECT_EQ(cursor.RowsRead(), 50);
}

}  // namespace
}  // namespace kov::appserver::hostile
