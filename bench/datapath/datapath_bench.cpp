// 1,000 rows of one table read through a "DST" session, in process (the
// server library) and over loopback TCP, against the same statement on
// SQLite alone. The session's record cache holds the rows after the first
// run, as it does in a portal that keeps its sessions: each run passes the
// query, takes the keys and change counts and resolves the rows from the
// cache.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "appclient/communicator.h"
#include "appclient/connection/connection_settings.h"
#include "appclient/dll_communicator.h"
#include "appclient/driver/dist_database.h"
#include "appclient/driver/dist_query.h"
#include "appserver/demo/demo_database.h"
#include "appserver/dispatch/dispatcher.h"
#include "appserver/servants/default_servants.h"
#include "appserver/main/server_database.h"
#include "appserver/main/server_settings.h"
#include "appserver/security/password_store.h"
#include "appserver/transport/tcp_server.h"
#include "core/ini/config_ini.h"
#include "database/driver_registry.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "schema/dataset/q3_dataset.h"
#include "server/start/connection_hashing.h"
#include "sql/data_layer_settings.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace {

using namespace kov;
namespace fs = std::filesystem;

constexpr int kRows = 1000;
constexpr const char* kPassword = "bench password";
constexpr const char* kStatement = "SELECT GRD_ID, GRD_DESCR, GRD_CHANGE_COUNT FROM GRD";

// The demonstration database with GRD grown to kRows rows, in a folder of
// its own, and both servers on it.
class Servers {
 public:
  Servers() {
    char pattern[] = "/tmp/kov_bench_datapath_XXXXXX";
    folder_ = ::mkdtemp(pattern);
    path_ = folder_ + "/bench.db";
    appserver::CreateDemoDatabase(path_);
    Exec("DELETE FROM GRD; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
         "WHERE i < " + std::to_string(kRows) +
         ") INSERT INTO GRD (GRD_ID, GRD_DESCR, GRD_CHANGE_COUNT) SELECT i, 'Grade number ' || i, "
         "1 FROM n; UPDATE IDC SET IDC_IDCOUNT = " + std::to_string(kRows) +
         " WHERE IDC_TABLE = 'GRD'");
    appserver::PasswordStore(path_).SetPassword(2, kPassword);

    core::TCustomIniFile& ini = core::ConfigIni();
    appserver::PrepareServerDataLayers(ini);
    sql::TDataLayerSettings layer = sql::DataLayerSettings();
    layer.CalcFieldsFile = calcFields();
    sql::SetDataLayerSettings(layer);
    appclient::RegisterDistDatabaseDrivers();
    server::InstallConnectionPasswordHashing();
    appclient::TConnectionSettings connection = appclient::ConnectionSettings();
    connection.CacheRootDir = folder_ + "/cache";
    appclient::SetConnectionSettings(connection);

    const std::string serverIni = folder_ + "/server.ini";
    std::ofstream(serverIni) << "[Database]\nPath=" << path_
                             << "\nCalculatedFieldsFile=" << calcFields() << "\n";
    ::setenv("KOVANI_SERVER_INI", serverIni.c_str(), 1);
    auto comm = appclient::CreateCommunicator("DLL");
    appclient::CommunicatorSettings settings;
    settings.serverLibrary = KOV_SERVER_LIBRARY;
    comm->SetSettings(settings);
    comm->Connect("");

    appserver::ServerDatabaseSettings s;
    s.path = path_;
    s.defaultPath = false;
    s.configFolder = folder_;
    database_ = appserver::TServerDatabase::Open(s);
    appserver::ServerSettings tcp;
    tcp.port = 0;
    tcp_ = std::make_unique<appserver::TcpServer>(
        tcp, std::make_shared<appserver::TDispatcher>(appserver::DefaultServantRegistry(),
                                                      tcp.wire, database_->Environment()));
    tcp_->Start();
  }
  ~Servers() {
    tcp_.reset();
    database_.reset();
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  const std::string& Path() const { return path_; }
  std::string TcpGroup() const { return "TCP_127.0.0.1:" + std::to_string(tcp_->Port()); }

 private:
  static std::string calcFields() {
    return std::string(KOV_SOURCE_DIR) + "/appserver/demo/CalcFields.Txt";
  }
  void Exec(const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path_.c_str(), &db);
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }

  std::string folder_;
  std::string path_;
  std::shared_ptr<appserver::TServerDatabase> database_;
  std::unique_ptr<appserver::TcpServer> tcp_;
};

Servers& TheServers() {
  static Servers servers;
  return servers;
}

void BM_SqliteAlone(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(TheServers().Path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  for (auto _ : state) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, kStatement, -1, &stmt, nullptr);
    int64_t sum = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string name(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
      sum += sqlite3_column_int(stmt, 0) + sqlite3_column_int(stmt, 2) +
             static_cast<int64_t>(name.size());
    }
    sqlite3_finalize(stmt);
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SqliteAlone);

void ThroughSession(benchmark::State& state, const std::string& group) {
  std::unique_ptr<database::TQ3Database> session = database::GenericCreateDatabase("DST");
  session->SetDatabaseName(group);
  session->SetUserName("Administrator");
  session->SetPassword(kPassword);
  session->Open();
  auto current = database::MakeCurrent(*session);
  int rows = 0;
  for (auto _ : state) {
    std::unique_ptr<sql::Tq3Query> query = session->GetQuery();
    sql::TQueryReturn giveBack(query);
    std::unique_ptr<sql::Tq3SQL> object = session->GetSQLObject();
    object->AddSQLTable("GRD", "GRD");
    object->AddSQLField("GRD", "GRD_ID");
    object->AddSQLField("GRD", "GRD_DESCR");
    object->AddSQLField("GRD", "GRD_CHANGE_COUNT");
    query->GenerateSQLFromSqlObject(*object);
    query->Open();
    schema::TQ3DataSet& ds = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
    schema::TField& id = ds.FieldByName("GRD_ID");
    schema::TField& name = ds.FieldByName("GRD_DESCR");
    schema::TField& count = ds.FieldByName("GRD_CHANGE_COUNT");
    int64_t sum = 0;
    rows = 0;
    for (schema::TQ3DataSet& row : ds.Rows()) {
      (void)row;
      sum += id.AsInteger() + count.AsInteger() + static_cast<int64_t>(name.AsString().size());
      ++rows;
    }
    query->Close();
    benchmark::DoNotOptimize(sum);
  }
  if (rows != kRows) state.SkipWithError("the session did not read every row");
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_InProcessSession(benchmark::State& state) {
  TheServers();
  ThroughSession(state, "DLL_bench");
}
BENCHMARK(BM_InProcessSession)->Unit(benchmark::kMillisecond);

void BM_TcpLoopbackSession(benchmark::State& state) {
  ThroughSession(state, TheServers().TcpGroup());
}
BENCHMARK(BM_TcpLoopbackSession)->Unit(benchmark::kMillisecond);

}  // namespace
