#pragma once

// The benchmarks' servers: the demonstration database with GRD grown to a
// given number of rows, in a folder of its own, served by the in-process
// server library (InProcessGroup, "DLL_bench" for a program's first
// servers) and by two TCP servers on loopback ports.
//
// A process has one in-process server, the library's, and a program whose
// benchmark files each make servers of their own has several databases:
// the library's server is started again on the database of the servers
// whose benchmark logs on next (InProcessGroup), so that each benchmark
// reads its own rows whatever ran before it. Sessions a benchmark keeps
// past its own run are let go first (OnGivingWay): none is left open on a
// server that is stopped.
// The program's build defines KOV_SERVER_LIBRARY and KOV_SOURCE_DIR.
// The database is built as of the seed's own day, so that its dates are
// those seed.sql writes, which the benchmarks' own rows and dates are
// placed among, and the process's calendar is moved into the seed's week
// (UseDemoSeedCalendar), whatever day they run.
//
// The two TCP servers differ in one setting only: the first keeps the
// default [COMPRESSION] THRESHOLD (replies of 10,000 bytes and more leave
// compressed), the second ("plain") has it raised above any message, as an
// operator turns compression off on a fast link, so its replies leave as
// they are. A client compresses its own requests by its own [COMPRESSION]
// THRESHOLD, which is the whole process's: a cached or cold read of 10,000
// rows and more sends its refresh's ID lists in requests above the default.
// With KOV_BENCH_CLIENT_COMPRESSION_THRESHOLD set, the program's client
// reads its configuration from the servers' folder, where that value is its
// [COMPRESSION] THRESHOLD; every TCP benchmark of that run then sends its
// requests by it, so the plain server's connections are plain both ways.

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "appclient/communicator.h"
#include "appclient/connection/connection_settings.h"
#include "appclient/dll_communicator.h"
#include "appclient/driver/dist_database.h"
#include "appserver/demo/demo_database.h"
#include "appserver/dispatch/dispatcher.h"
#include "appserver/main/server_database.h"
#include "appserver/main/server_settings.h"
#include "appserver/security/password_store.h"
#include "appserver/servants/default_servants.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "appserver/transport/tcp_server.h"
#include "benchmarks_end.h"
#include "core/ini/config_ini.h"
#include "core/ini/mem_ini.h"
#include "database/driver_registry.h"
#include "database/session.h"
#include "protocol/wire_settings.h"
#include "server/start/connection_hashing.h"
#include "sql/data_layer_settings.h"

namespace kov::bench_support {

namespace fs = std::filesystem;

inline constexpr const char* kBenchPassword = "bench password";

// Not thread-safe: made once, before the benchmarks run.
class DemoBenchServers {
 public:
  explicit DemoBenchServers(int rows) {
    // As the server programs do, before SQLite's first use.
    appserver::ConfigureSqliteLibrary();
    appserver::UseDemoSeedCalendar();
    char pattern[] = "/tmp/kov_bench_XXXXXX";
    folder_ = ::mkdtemp(pattern);
    path_ = folder_ + "/bench.db";
    appserver::CreateDemoDatabase(path_, appserver::kDemoSeedDay);
    Exec("DELETE FROM GRD; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
         "WHERE i < " + std::to_string(rows) +
         ") INSERT INTO GRD (GRD_ID, GRD_DESCR, GRD_CHANGE_COUNT) SELECT i, 'Grade number ' || i, "
         "1 FROM n; UPDATE IDC SET IDC_IDCOUNT = " + std::to_string(rows) +
         " WHERE IDC_TABLE = 'GRD'");
    appserver::PasswordStore(path_).SetPassword(2, kBenchPassword);

    ConfigureClientCompression();
    core::TCustomIniFile& ini = core::ConfigIni();
    appserver::PrepareServerDataLayers(ini);
    sql::TDataLayerSettings layer = sql::DataLayerSettings();
    layer.CalcFieldsFile = calcFields();
    sql::SetDataLayerSettings(layer);
    appclient::RegisterDistDatabaseDrivers();
    server::InstallConnectionPasswordHashing();
    serverIni_ = folder_ + "/server.ini";
    std::ofstream(serverIni_) << "[Database]\nPath=" << path_
                              << "\nCalculatedFieldsFile=" << calcFields() << "\n";
    static int made = 0;
    group_ = ++made == 1 ? "DLL_bench" : "DLL_bench" + std::to_string(made);
    InProcessGroup();

    appserver::ServerDatabaseSettings s;
    s.path = path_;
    s.defaultPath = false;
    s.configFolder = folder_;
    database_ = appserver::TServerDatabase::Open(s);
    tcp_ = StartTcpServer("");
    plainTcp_ = StartTcpServer("[COMPRESSION]\nTHRESHOLD=" +
                               std::to_string(std::numeric_limits<int32_t>::max()) + "\n");
  }
  ~DemoBenchServers() {
    plainTcp_.reset();
    tcp_.reset();
    database_.reset();
    // The library's server lets the file go before its folder does. The
    // sessions a fixture keeps are its members after its servers, gone
    // already.
    if (InProcessOwner() == this) {
      appclient::BeforeFreeServerLibrary();
      InProcessOwner() = nullptr;
    }
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  const std::string& Path() const { return path_; }
  // The group through which a session logs on to these servers' database
  // in process: called before each logon, it first makes the library's
  // server serve this database when it serves another servers' (whose
  // kept sessions are let go, OnGivingWay, before it stops). Sessions
  // opened earlier on this database stay on it.
  const std::string& InProcessGroup() {
    DemoBenchServers*& owner = InProcessOwner();
    if (owner == this) return group_;
    if (owner != nullptr) owner->GiveWay();
    ::setenv("KOVANI_SERVER_INI", serverIni_.c_str(), 1);
    appclient::TConnectionSettings connection = appclient::ConnectionSettings();
    connection.CacheRootDir = folder_ + "/cache";
    appclient::SetConnectionSettings(connection);
    // The next client the library sets up starts its server again from
    // the file named above.
    appclient::BeforeFreeServerLibrary();
    auto comm = appclient::CreateCommunicator("DLL");
    appclient::CommunicatorSettings settings;
    settings.serverLibrary = KOV_SERVER_LIBRARY;
    // Another build's server library, for a before-and-after run of two
    // builds side by side.
    if (const char* library = ::getenv("KOV_BENCH_SERVER_LIBRARY")) settings.serverLibrary = library;
    comm->SetSettings(settings);
    comm->Connect("");
    owner = this;
    LetGoAtBenchmarksEnd();
    return group_;
  }
  // What lets go of the in-process sessions a benchmark keeps past its own
  // run (a fixture's, declared after its servers so that they go first),
  // before another servers' benchmark stops the library's server; the
  // benchmark opens them again when next it runs.
  void OnGivingWay(std::function<void()> letGo) { givingWay_.push_back(std::move(letGo)); }
  // Administrator's session over the in-process server, open.
  std::unique_ptr<database::TQ3Database> OpenInProcessSession() {
    std::unique_ptr<database::TQ3Database> session = database::GenericCreateDatabase("DST");
    session->SetDatabaseName(InProcessGroup());
    session->SetUserName("Administrator");
    session->SetPassword(kBenchPassword);
    session->Open();
    return session;
  }
  // Runs statements on the database file directly (the benchmark's own rows,
  // written before the timing starts); raises with SQLite's message when one
  // fails, so that a benchmark never measures rows that are not there.
  void Exec(const std::string& sql) const {
    sqlite3* db = nullptr;
    sqlite3_open(path_.c_str(), &db);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error != nullptr ? error : sqlite3_errmsg(db);
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("benchmark rows not written: " + message);
  }
  std::string TcpGroup() const { return "TCP_127.0.0.1:" + std::to_string(tcp_->Port()); }
  // The server whose replies are never compressed.
  std::string PlainTcpGroup() const {
    return "TCP_127.0.0.1:" + std::to_string(plainTcp_->Port());
  }

 private:
  // A TCP server on any free loopback port, its settings read from a server
  // INI file of these lines after the port's, as the server program reads
  // its own.
  std::unique_ptr<appserver::TcpServer> StartTcpServer(const std::string& moreLines) {
    const std::string file = folder_ + "/tcp" + std::to_string(++tcpServers_) + ".ini";
    std::ofstream(file) << "[Server]\nPort=0\n" << moreLines;
    core::TMemIniFile ini(file);
    const appserver::ServerSettings settings = appserver::ServerSettings::FromIni(ini);
    auto server = std::make_unique<appserver::TcpServer>(
        settings, std::make_shared<appserver::TDispatcher>(appserver::DefaultServantRegistry(),
                                                           settings.wire, database_->Environment()));
    server->Start();
    return server;
  }

  // The client's [COMPRESSION] THRESHOLD from the environment, through a
  // configuration file of the client's own in the servers' folder: set
  // before the process's configuration is first read, and checked.
  void ConfigureClientCompression() {
    const char* threshold = ::getenv("KOV_BENCH_CLIENT_COMPRESSION_THRESHOLD");
    if (threshold == nullptr) return;
    const std::string folder = folder_ + "/client";
    fs::create_directories(folder);
    std::ofstream(folder + "/ClntCnfg.Ini") << "[COMPRESSION]\nTHRESHOLD=" << threshold << "\n";
    core::SetConfigFolder(folder);
    if (std::to_string(protocol::ClientWireSettings().compressionThreshold) != threshold)
      throw std::runtime_error(
          "The client's compression threshold was read before the benchmark could set it");
  }

  // The servers whose database the library's server serves.
  static DemoBenchServers*& InProcessOwner() {
    static DemoBenchServers* owner = nullptr;
    return owner;
  }
  void GiveWay() {
    for (const std::function<void()>& letGo : givingWay_) letGo();
  }
  // Once the benchmarks have run, the sessions kept on the library's
  // server are let go as before another servers' run: the servers
  // themselves are statics, destroyed only after the thread-locals a
  // closing session reaches.
  static void LetGoAtBenchmarksEnd() {
    static const bool registered = [] {
      AtBenchmarksEnd([] {
        if (DemoBenchServers* owner = InProcessOwner()) owner->GiveWay();
      });
      return true;
    }();
    (void)registered;
  }

  static std::string calcFields() {
    return std::string(KOV_SOURCE_DIR) + "/appserver/demo/CalcFields.Txt";
  }
  std::string folder_;
  std::string path_;
  std::string serverIni_;
  std::string group_;
  std::vector<std::function<void()>> givingWay_;
  std::shared_ptr<appserver::TServerDatabase> database_;
  std::unique_ptr<appserver::TcpServer> tcp_;
  std::unique_ptr<appserver::TcpServer> plainTcp_;
  int tcpServers_ = 0;
};

}  // namespace kov::bench_support
