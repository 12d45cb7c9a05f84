// Queries a client may pass that would run for ever or answer millions of
// rows: each statement stops at the server's time limit, a result stops at
// its row limit, rows are held a batch at a time, and an open query never
// holds up another user's write. Portal sessions run over TCP and in
// process; the database file is checked with the sqlite3 command line.

#include <stdlib.h>

#include <fstream>
#include <memory>
#include <string>

#include "appclient/driver/dist_query.h"
#include "appserver/db/read_only_select.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "appserver/sqlite/sqlite_rows.h"
#include "core/ini/ini_file.h"
#include "core/db/params.h"
#include "database/thread_state.h"
#include "hostile/bounds_fixture.h"
#include "datapath/datapath_fixture.h"
#include "demo/demo_support.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::appserver::hostile {
namespace {

using datapath_test::kAdminPassword;

// The server over its own demonstration database, with the [Server]
// settings the test gives, in process (the library reads them from the
// file named by KOVANI_SERVER_INI) or behind a TCP listener.
class LimitedServer {
 public:
  LimitedServer(Transport transport, const test_support::TempFolder& folder,
                const std::string& serverSettings)
      : transport_(transport), path_(folder / "limits.db") {
    CreateDemoDatabase(path_);
    PasswordStore(path_).SetPassword(2, kAdminPassword);
    const std::string ini = folder / "server.ini";
    std::ofstream(ini) << "[Database]\nPath=" << path_ << "\nCalculatedFieldsFile=" << KOV_SOURCE_DIR
                       << "/appserver/demo/CalcFields.Txt\n[Server]\nConfigFolder=" << folder.str()
                       << "\n"
                       << serverSettings;
    datapath_test::RegisterCountingCommunicators();
    if (transport == Transport::InProcess) {
      ::setenv("KOVANI_SERVER_INI", ini.c_str(), 1);
      datapath_test::CallLibrary("BeforeFreeLibrary");
      group_ = "CDLL_limits";
      return;
    }
    core::TIniFile file(ini);
    database_ = TServerDatabase::Open(ServerDatabaseSettings::FromIni(file));
    ServerSettings settings = ServerSettings::FromIni(file);
    settings.port = 0;
    tcp_ = std::make_unique<TcpServer>(
        settings, std::make_shared<TDispatcher>(DefaultServantRegistry(), settings.wire,
                                                database_->Environment(), settings.limits));
    tcp_->Start();
    group_ = "CTCP_127.0.0.1:" + std::to_string(tcp_->Port());
  }
  ~LimitedServer() {
    if (transport_ == Transport::InProcess) {
      ::unsetenv("KOVANI_SERVER_INI");
      datapath_test::CallLibrary("BeforeFreeLibrary");
    }
  }

  const std::string& Group() const { return group_; }
  const std::string& DatabasePath() const { return path_; }

 private:
  Transport transport_;
  std::string path_;
  std::string group_;
  std::shared_ptr<TServerDatabase> database_;
  std::unique_ptr<TcpServer> tcp_;
};

class StatementBounds : public ::testing::TestWithParam<Transport> {
 protected:
  StatementBounds() : savedConnection_(appclient::ConnectionSettings()) {
    PrepareServerDataLayers(core::ConfigIni());
    appclient::RegisterDistDatabaseDrivers();
    security::InstallConnectionPasswordHashing();
    appclient::TConnectionSettings connection = savedConnection_;
    connection.CacheRootDir = folder_ / "cache";
    appclient::SetConnectionSettings(connection);
  }
  ~StatementBounds() override {
    server_.reset();
    appclient::SetConnectionSettings(savedConnection_);
  }

  void Start(const std::string& serverSettings) {
    server_ = std::make_unique<LimitedServer>(GetParam(), folder_, serverSettings);
  }

  std::unique_ptr<database::TQ3Database> LogOn() {
    std::unique_ptr<database::TQ3Database> session = database::GenericCreateDatabase("DST");
    session->SetDatabaseName(server_->Group());
    session->SetUserName("Administrator");
    session->SetPassword(kAdminPassword);
    session->Open();
    return session;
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
    static_cast<appclient::Tq3DistDatabase&>(session).MakeCurrent();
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

  test_support::TempFolder folder_{"statement-bounds"};
 public:
  static sql::TDataLayerSettings DataLayer() {
    sql::TDataLayerSettings s = sql::DataLayerSettings();
    s.CalcFieldsFile = std::string(KOV_SOURCE_DIR) + "/appserver/demo/CalcFields.Txt";
    return s;
  }

 protected:
  sql::testing::ScopedDataLayerSettings dataLayer_{DataLayer()};
  appclient::TConnectionSettings savedConnection_;
  std::unique_ptr<LimitedServer> server_;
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

INSTANTIATE_TEST_SUITE_P(BothTransports, StatementBounds,
                         ::testing::Values(Transport::Tcp, Transport::InProcess), TransportName);

// A query left open between fetches holds only a read of the file, which
// in write-ahead mode never holds off a writer: the sqlite3 command line
// (which does not wait for locks) writes at once.
TEST(OpenQuery, HoldsABatchOfRowsAndNeverHoldsOffAWriter) {
  sql::testing::ScopedDataLayerSettings dataLayer{StatementBounds::DataLayer()};
  BoundedServer server;
  server.statementLimits.batchRows = 25;
  server.Start();
  EXPECT_EQ(demo_test::Sqlite3(server.databasePath, "PRAGMA journal_mode"), "wal");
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
  EXPECT_EQ(demo_test::Sqlite3(server.databasePath,
                               "UPDATE BKG SET BKG_CHANGE_COUNT = BKG_CHANGE_COUNT + 1 WHERE "
                               "BKG_ID = 1; SELECT changes();"),
            "1");
  cursor.ReadBatch(rows, 25);
  EXPECT_EQ(cursor.RowsRead(), 50);
}

}  // namespace
}  // namespace kov::appserver::hostile
