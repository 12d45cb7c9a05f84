#pragma once

// A server on a demonstration database of its own, reached in process
// (through libkovaniserver.so), over loopback TCP or TLS, or through the
// HTTP tunnel, and portal
// sessions of the "DST" driver logged on to it. The communicators count
// the messages they exchange.

#include <atomic>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "appclient/communicator.h"
#include "appclient/connection/connection_settings.h"
#include "appclient/dll_communicator.h"
#include "appclient/ms_http_tunnel_communicator.h"
#include "appclient/driver/dist_database.h"
#include "appclient/driver/dist_query.h"
#include "appclient/socket_communicator.h"
#include "appserver/dispatch/dispatcher.h"
#include "appserver/main/server_database.h"
#include "appserver/main/server_settings.h"
#include "appserver/security/password_store.h"
#include "appserver/transport/tcp_server.h"
#include "core/ini/config_ini.h"
#include "database/driver_registry.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_structure.h"
#include "sql/query.h"
#include "sql/sql_object.h"
#include "demo/demo_server.h"
#include "server/start/connection_hashing.h"
#include "settings_guard.h"
#include "support/temp_folder.h"
#include "support/test_kdc.h"

namespace kov::appserver::datapath_test {

using demo_test::CallLibrary;
using demo_test::Transport;

inline constexpr const char* kAdminPassword = "admin pass 1";
inline constexpr const char* kUserPassword = "smith pass 2";

// Whether the bytes hold the text, as UTF-8 or as UTF-16LE (record blocks
// and schema definitions carry text in either form).
inline bool Carries(const std::vector<uint8_t>& bytes, const std::string& ascii) {
  std::string wide;
  for (char c : ascii) {
    wide += c;
    wide += '\0';
  }
  const std::string all(bytes.begin(), bytes.end());
  return all.find(ascii) != std::string::npos || all.find(wide) != std::string::npos;
}

// Messages the counting communicators sent from this thread. Counted per
// thread: after a large reply a connection's keep-alive timer sends an
// acknowledgement of its own whenever its tick finds the link idle, which
// under load can fall between a test's messages, and it is not the test's.
inline thread_local int64_t gMessagesThisThread = 0;

// Every message the counting communicators of this process sent, as handed
// to the link, while a SentMessagesRecorder lives.
class SentMessagesRecorder {
 public:
  SentMessagesRecorder() { Active() = this; }
  ~SentMessagesRecorder() { Active() = nullptr; }
  SentMessagesRecorder(const SentMessagesRecorder&) = delete;
  SentMessagesRecorder& operator=(const SentMessagesRecorder&) = delete;

  static void Note(const protocol::TCommandStream& sent) {
    if (SentMessagesRecorder* recorder = Active()) {
      std::lock_guard guard(recorder->lock_);
      recorder->bytes_.insert(recorder->bytes_.end(), sent.Message(),
                              sent.Message() + sent.MessageSize());
    }
  }
  std::vector<uint8_t> Bytes() {
    std::lock_guard guard(lock_);
    return bytes_;
  }

 private:
  static std::atomic<SentMessagesRecorder*>& Active() {
    static std::atomic<SentMessagesRecorder*> active{nullptr};
    return active;
  }
  std::mutex lock_;
  std::vector<uint8_t> bytes_;
};

// Rewrites every reply the counting communicators of this process receive
// while it lives: a server that answers wrongly.
class ReplyTamperer {
 public:
  using Rewrite = std::function<void(protocol::TCommandStream& reply)>;
  explicit ReplyTamperer(Rewrite rewrite) : rewrite_(std::move(rewrite)) { Active() = this; }
  ~ReplyTamperer() { Active() = nullptr; }
  ReplyTamperer(const ReplyTamperer&) = delete;
  ReplyTamperer& operator=(const ReplyTamperer&) = delete;

  static void Apply(protocol::TCommandStream& reply) {
    if (ReplyTamperer* tamperer = Active()) tamperer->rewrite_(reply);
  }

 private:
  static std::atomic<ReplyTamperer*>& Active() {
    static std::atomic<ReplyTamperer*> active{nullptr};
    return active;
  }
  Rewrite rewrite_;
};

// Rewrites every message the counting communicators of this process hand
// to the link while it lives: a man in the middle.
class RequestTamperer {
 public:
  using Rewrite = std::function<void(protocol::TCommandStream& request)>;
  explicit RequestTamperer(Rewrite rewrite) : rewrite_(std::move(rewrite)) { Active() = this; }
  ~RequestTamperer() { Active() = nullptr; }
  RequestTamperer(const RequestTamperer&) = delete;
  RequestTamperer& operator=(const RequestTamperer&) = delete;

  static void Apply(protocol::TCommandStream& request) {
    if (RequestTamperer* tamperer = Active()) tamperer->rewrite_(request);
  }

 private:
  static std::atomic<RequestTamperer*>& Active() {
    static std::atomic<RequestTamperer*> active{nullptr};
    return active;
  }
  Rewrite rewrite_;
};

template <class Base>
class CountingCommunicator : public Base {
 public:
  void InternalSendReceiveData(protocol::TCommandStream& send,
                               protocol::TCommandStream& receive) override {
    ++gMessagesThisThread;
    SentMessagesRecorder::Note(send);
    RequestTamperer::Apply(send);
    Base::InternalSendReceiveData(send, receive);
    ReplyTamperer::Apply(receive);
  }
};

// A counting communicator that authenticates its link before the first
// message and seals every message, as "alice" of the test realm; the
// realm learns the server's name the first time the link names it.
template <class Base>
class SealingCommunicator : public CountingCommunicator<Base> {
 public:
  std::unique_ptr<appclient::TBaseAuthenticator> CreateAuthenticator(
      const std::string& target) override {
    std::string reason;
    if (test_support::TestKdc* kdc = test_support::SharedTestKdc(reason)) kdc->AddService(target);
    return CountingCommunicator<Base>::CreateAuthenticator(target);
  }
  static std::shared_ptr<appclient::TCommunicator> Make(appclient::CommunicatorSettings settings) {
    auto comm = std::make_shared<SealingCommunicator<Base>>();
    settings.communicationAuth = true;
    settings.wrapMessages = true;
    comm->SetSettings(settings);
    return comm;
  }
};

// Registers "CDLL", "CTCP", "CTLS", "CTLSI" and "CHTTP" once: the
// in-process, the TCP, the TCP communicator that trusts the test authority,
// the one that takes any certificate unchecked ([Connect] SSLInsecure) and
// the HTTP tunnel that trusts the authority, counting; and "SDLL" and
// "STCP", the in-process and TCP ones sealing.
inline void RegisterCountingCommunicators() {
  static const bool once = [] {
    appclient::RegisterCommunicator("SDLL", [] {
      appclient::CommunicatorSettings settings;
      settings.serverLibrary = KOV_SERVER_LIBRARY;
      return SealingCommunicator<appclient::TDLLServerCommunicator>::Make(settings);
    });
    appclient::RegisterCommunicator("STCP", [] {
      return SealingCommunicator<appclient::TSocketCommunicator>::Make(
          appclient::ClientCommunicatorSettings());
    });
    appclient::RegisterCommunicator("CDLL", [] {
      auto comm = std::make_shared<CountingCommunicator<appclient::TDLLServerCommunicator>>();
      appclient::CommunicatorSettings settings;
      settings.serverLibrary = KOV_SERVER_LIBRARY;
      comm->SetSettings(settings);
      return std::shared_ptr<appclient::TCommunicator>(comm);
    });
    appclient::RegisterCommunicator("CTCP", [] {
      return std::shared_ptr<appclient::TCommunicator>(
          std::make_shared<CountingCommunicator<appclient::TSocketCommunicator>>());
    });
    appclient::RegisterCommunicator("CTLS", [] {
      auto comm = std::make_shared<CountingCommunicator<appclient::TSocketCommunicator>>();
      appclient::CommunicatorSettings settings = comm->Settings();
      settings.sslCAFile = test_support::TestPki::Get().CaFile();
      comm->SetSettings(settings);
      return std::shared_ptr<appclient::TCommunicator>(comm);
    });
    appclient::RegisterCommunicator("CTLSI", [] {
      auto comm = std::make_shared<CountingCommunicator<appclient::TSocketCommunicator>>();
      appclient::CommunicatorSettings settings = comm->Settings();
      settings.sslInsecure = true;
      comm->SetSettings(settings);
      return std::shared_ptr<appclient::TCommunicator>(comm);
    });
    appclient::RegisterCommunicator("CHTTP", [] {
      auto comm = std::make_shared<CountingCommunicator<appclient::TMSHTTPTunnelCommunicator>>();
      appclient::CommunicatorSettings settings = comm->Settings();
      settings.sslCAFile = test_support::TestPki::Get().CaFile();
      comm->SetSettings(settings);
      return std::shared_ptr<appclient::TCommunicator>(comm);
    });
    return true;
  }();
  (void)once;
}

// Every transport a server test reaches the server by, for a suite that
// runs on all of them, and the name of each in the tests' names.
inline constexpr Transport kEveryTransport[] = {Transport::InProcess,       Transport::Tcp,
                                                Transport::Tls,             Transport::Tunnel,
                                                Transport::SealedInProcess, Transport::SealedTcp};
inline std::string TransportName(const ::testing::TestParamInfo<Transport>& info) {
  return demo_test::TransportLabel(info.param);
}

// The server on a demonstration database of its own, with passwords for
// Administrator and jsmith.
class DataPathServer : public demo_test::DemoServer {
 public:
  // The set-up statements run on the new database before the server starts.
  // serverSection: further lines of the server's [Server] section.
  DataPathServer(Transport transport, const test_support::TempFolder& folder,
                 std::vector<std::string> setUp = {}, std::string serverSection = "")
      : DemoServer(transport, folder, Options(std::move(setUp), std::move(serverSection))) {}

 private:
  static demo_test::DemoServerOptions Options(std::vector<std::string> setUp,
                                              std::string serverSection) {
    demo_test::DemoServerOptions o;
    o.setUp = std::move(setUp);
    o.serverSection = std::move(serverSection);
    o.name = "datapath";
    o.passwords = {{2, kAdminPassword}, {3, kUserPassword}};
    o.calculatedFields = true;
    o.loadLibrary = true;
    return o;
  }
};

// Process-wide set-up both ends need, and the settings a test puts in
// force while it lives: the calculated fields of the demonstration database
// and a cache folder of the test's own.
class PortalClientScope {
 public:
  explicit PortalClientScope(const test_support::TempFolder& folder)
      : dataLayer_(DataLayer()), savedConnection_(appclient::ConnectionSettings()) {
    appclient::RegisterDistDatabaseDrivers();
    server::InstallConnectionPasswordHashing();
    RegisterCountingCommunicators();
    appclient::TConnectionSettings connection = savedConnection_;
    connection.CacheRootDir = (folder.path() / "cache").string();
    appclient::SetConnectionSettings(connection);
  }
  ~PortalClientScope() { appclient::SetConnectionSettings(savedConnection_); }
  PortalClientScope(const PortalClientScope&) = delete;
  PortalClientScope& operator=(const PortalClientScope&) = delete;

  // The process's data layer with the demonstration calculated fields. The
  // server's one-time set-up runs first: it sets the data layer from the
  // configuration, which would otherwise replace the scoped settings.
  static sql::TDataLayerSettings DataLayer() {
    PrepareServerDataLayers(core::ConfigIni());
    sql::TDataLayerSettings s = sql::DataLayerSettings();
    s.CalcFieldsFile = std::string(KOV_SOURCE_DIR) + "/appserver/demo/CalcFields.Txt";
    return s;
  }

 private:
  sql::testing::ScopedDataLayerSettings dataLayer_;
  appclient::TConnectionSettings savedConnection_;
};

// A "DST" session logged on to the server's group as the user.
inline std::unique_ptr<database::TQ3Database> LogOnSession(const std::string& group,
                                                           const std::string& user,
                                                           const std::string& password) {
  std::unique_ptr<database::TQ3Database> session = database::GenericCreateDatabase("DST");
  session->SetDatabaseName(group);
  session->SetUserName(user);
  session->SetPassword(password);
  session->Open();
  return session;
}

// Links every table of the session's schema to the server now, as a first
// use of each would: what a comparison of message counts leaves out.
inline void LinkEveryTable(database::TQ3Database& session) {
  auto current = database::MakeCurrent(session);
  const int32_t count = session.DatabaseStructure()->Count();
  for (int32_t i = 0; i < count; ++i) session.InternalTableAt(i);
}

// Reads every resource's description through a query of the session, so
// that the resources' rows sit in its record cache; answers how many rows
// the session was given.
inline int ReadResources(database::TQ3Database& session) {
  auto current = database::MakeCurrent(session);
  std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
  sql::TQueryReturn giveBack(query);
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable("RES", "RES");
  object->AddSQLField("RES", "RES_DESCR");
  query->GenerateSQLFromSqlObject(*object);
  query->Open();
  int rows = 0;
  for (schema::TQ3DataSet& row : static_cast<appclient::Tq3DistQuery&>(*query).Dataset().Rows()) {
    (void)row;
    ++rows;
  }
  query->Close();
  return rows;
}

// Whether the session must fetch the row of ID from the server, met as a
// query meets it: with the change count the server stores for it now (read
// by the sqlite3 program). A row its record cache holds at that count is
// taken as it is, one from an earlier run's cache file included.
inline bool RowNeedsFetch(database::TQ3Database& session, const DataPathServer& server,
                          const std::string& table, int32_t id) {
  auto current = database::MakeCurrent(session);
  schema::TInternalTable* rows = static_cast<appclient::Tq3DistDatabase&>(session).TableByName(table);
  EXPECT_NE(rows, nullptr);
  if (rows == nullptr) return true;
  const std::string count = server.Sqlite3("SELECT " + table + "_CHANGE_COUNT FROM " + table +
                                           " WHERE " + table + "_ID = " + std::to_string(id));
  schema::TRefreshList refresh;
  rows->GetTableRecord(id, std::stoi(count), refresh);
  return !refresh.empty();
}

class DataPathTest : public ::testing::TestWithParam<Transport> {
 protected:
  DataPathTest() : folder_("datapath"), client_(folder_) {
    server_ = std::make_unique<DataPathServer>(GetParam(), folder_);
  }
  ~DataPathTest() override { server_.reset(); }

  // A "DST" session logged on to the server as the user.
  std::unique_ptr<database::TQ3Database> LogOn(const std::string& user,
                                               const std::string& password) {
    return LogOnSession(server_->Group(), user, password);
  }

  test_support::TempFolder folder_;
  PortalClientScope client_;
  std::unique_ptr<DataPathServer> server_;
};

// DataPathTest for a suite whose tests only read and change no setting of
// the server: one server per transport serves every test of the suite
// (GoogleTest runs a suite's tests one after another, shuffled among
// themselves), since none leaves anything the next could see. Each test
// still has its own folder, client settings and sessions. A sealed
// transport's server puts the test realm's credentials in force while it
// lives, so that it is undone in order, it serves one test.
class SuiteServerDataPathTest : public ::testing::TestWithParam<Transport> {
 protected:
  SuiteServerDataPathTest() : folder_("datapath"), client_(folder_) {
    const Transport transport = GetParam();
    auto& servers = Servers();
    if (servers.count(transport) == 0) {
      // The process has one in-process server: another transport's gives
      // way to this one.
      if (InProcess(transport))
        for (auto it = servers.begin(); it != servers.end();)
          it = InProcess(it->first) ? servers.erase(it) : std::next(it);
      if (DataPathServer::Unsealed(transport) != transport) {
        own_ = std::make_unique<ServerOfItsOwn>(transport);
        server_ = &own_->server;
        return;
      }
      servers[transport] = std::make_unique<ServerOfItsOwn>(transport);
    }
    server_ = &servers[transport]->server;
  }
  static void TearDownTestSuite() { Servers().clear(); }

  // A "DST" session logged on to the server as the user.
  std::unique_ptr<database::TQ3Database> LogOn(const std::string& user,
                                               const std::string& password) {
    return LogOnSession(server_->Group(), user, password);
  }

  test_support::TempFolder folder_;
  PortalClientScope client_;
  DataPathServer* server_ = nullptr;

 private:
  struct ServerOfItsOwn {
    explicit ServerOfItsOwn(Transport transport) : server(transport, folder) {}
    test_support::TempFolder folder{"datapath_suite"};
    DataPathServer server;
  };
  static bool InProcess(Transport transport) {
    return DataPathServer::Unsealed(transport) == Transport::InProcess;
  }
  static std::map<Transport, std::unique_ptr<ServerOfItsOwn>>& Servers() {
    static std::map<Transport, std::unique_ptr<ServerOfItsOwn>> servers;
    return servers;
  }
  std::unique_ptr<ServerOfItsOwn> own_;
};

// The data path's tests that log on and read, over every transport: they
// write nothing to the server's database and change none of its settings
// (a test that puts a process-wide setting the server also reads in force,
// such as the shared schemas, stays in DataPathTest), so they share one
// server per unsealed transport.
class DataPathReadTest : public SuiteServerDataPathTest {};

}  // namespace kov::appserver::datapath_test
