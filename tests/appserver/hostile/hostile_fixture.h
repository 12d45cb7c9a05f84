#pragma once

// The hostile-client suite's shared fixture layer: the transports and their
// parameterisation, the users and their passwords, and the two ways a test
// starts its server on a demonstration database of its own. The portal
// fixture below reaches the server in process (libkovaniserver.so) or over
// loopback TCP, with rules of the test's choosing written into the file
// before the server starts, and a portal session logged on as the
// low-rights user jsmith; a suite whose tests write only rows shares one
// such server per transport, each test's rows put back at its end
// (RestoringHostileClientTest). Besides the portal's own calls, a test sends what
// a hostile peer would: raw creations and commands of any server class,
// with parameters written byte by byte. Afterwards it reads the file with
// the sqlite3 program, the independent oracle of what was stored.
//
// Extensions: hostile_session.h adds a client that writes each message
// field by field, bounds_fixture.h peers that lay messages out byte by
// byte; both reach the DispatcherServer below.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "../datapath/datapath_fixture.h"
#include "../demo/demo_server.h"
#include "../demo/suite_servers.h"
#include "appclient/connection/distributed_connection.h"
#include "appclient/data/reply_reading.h"
#include "appclient/driver/dist_database.h"
#include "appclient/remote_object.h"
#include "appserver/dispatch/dispatcher.h"
#include "appserver/main/server_database.h"
#include "appserver/main/server_settings.h"
#include "appserver/servants/default_servants.h"
#include "appserver/transport/tcp_server.h"
#include "protocol/command_stream.h"
#include "support/temp_folder.h"

namespace kov::appserver::hostile {

using demo_test::Transport;

inline std::string TransportName(const ::testing::TestParamInfo<Transport>& info) {
  return demo_test::TransportLabel(info.param);
}

// Runs a parameterised suite over both transports.
#define KOV_HOSTILE_TRANSPORTS(Suite)         \
  INSTANTIATE_TEST_SUITE_P(Transports, Suite, \
                           ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName)
// The same and over TLS, so that the server's TLS path is attacked as its
// plain one is.
#define KOV_HOSTILE_TRANSPORTS_WITH_TLS(Suite)                                                 \
  INSTANTIATE_TEST_SUITE_P(                                                                    \
      Transports, Suite, ::testing::Values(Transport::InProcess, Transport::Tcp, Transport::Tls), \
      TransportName)

inline constexpr const char* kAdministrator = "Administrator";
inline constexpr int32_t kAdministratorID = 2;
inline constexpr const char* kAdministratorPassword = datapath_test::kAdminPassword;
// jsmith: user 3, resource 2, role 2 ("USERS").
inline constexpr const char* kLowRightsUser = "jsmith";
inline constexpr int32_t kLowRightsID = 3;
inline constexpr const char* kLowRightsPassword = datapath_test::kUserPassword;
// The passwords every hostile server's database starts with.
inline const std::vector<std::pair<int32_t, std::string>> kPasswords = {
    {kAdministratorID, kAdministratorPassword}, {kLowRightsID, kLowRightsPassword}};

// The low-rights user's row and column rules are the demonstration
// database's own: a value rule (TAC) of role 3 ("OWN BOOKINGS") lets jsmith
// read, edit, add and delete only the bookings of its own resource (2), and
// field access of role 4 ("NO CONTACT DETAILS", type "FLA", through the role
// group "Staff") takes away the resources' e-mail addresses; value rules of
// role 5 ("OWN NOTES AND FILTERS") leave it every notebook node and saved
// filter to read but only its own to write. Tests add rules
// of their own to these.
inline const std::vector<std::string> kLowRightsRules = {};

// The server over a fresh demonstration database, served by a dispatcher
// of the test's own: in-process peers talk to it directly, and its
// listener on a free port (when it listens) takes TCP ones. Tests set the
// limits before Start.
class DispatcherServer {
 public:
  explicit DispatcherServer(const std::vector<std::pair<int32_t, std::string>>& passwords = {}) {
    settings.port = 0;
    demo_test::PrepareDemoDatabase(databasePath, passwords);
  }
  ~DispatcherServer() {
    if (tcp) tcp->Stop();
  }
  DispatcherServer(const DispatcherServer&) = delete;
  DispatcherServer& operator=(const DispatcherServer&) = delete;

  // The server on the database as it is now; `configure` may change the
  // database's settings first.
  void Start(bool listen = true,
             const std::function<void(ServerDatabaseSettings&)>& configure = {}) {
    ServerDatabaseSettings s = demo_test::DemoDatabaseSettings(databasePath, folder.str());
    s.statementLimits = statementLimits;
    if (configure) configure(s);
    database = TServerDatabase::Open(s);
    dispatcher = std::make_shared<TDispatcher>(DefaultServantRegistry(), settings.wire,
                                               database->Environment(), settings.limits);
    if (!listen) return;
    tcp = std::make_unique<TcpServer>(settings, dispatcher);
    tcp->Start();
  }

  // What the sqlite3 program prints for the SQL on the server's file.
  std::string Sqlite3(const std::string& sql) const {
    return demo_test::Sqlite3(databasePath, sql);
  }
  // Writes set-up rows with the sqlite3 program; raises when that fails.
  void Sqlite3Write(const std::string& sql) const { demo_test::Sqlite3Write(databasePath, sql); }

  // The process-wide start-up runs before the settings of a test.
  bool prepared = demo_test::PrepareServerDataLayersOnce();
  ServerSettings settings;
  StatementLimits statementLimits;
  test_support::TempFolder folder{"hostile"};
  std::string databasePath = folder / "demo.db";
  std::shared_ptr<TServerDatabase> database;
  std::shared_ptr<TDispatcher> dispatcher;
  std::unique_ptr<TcpServer> tcp;
};

// A server-side object created and driven by hand, as a hostile peer
// would, on the session's own connection.
class RawObject : public appclient::TBaseCSObject {
 public:
  using Writer = std::function<void(protocol::TCommandStream&)>;

  RawObject(std::shared_ptr<appclient::TCommunicator> communicator, const std::string& className,
            const Writer& creation = {})
      : TBaseCSObject(std::move(communicator)) {
    protocol::TCommandStream& stream = GetCommunicator().ClientCommandStream;
    stream.Clear();
    stream.WriteOCString(className);
    if (creation) creation(stream);
    Create(stream);
  }

  // Calls the command and hands its reply, at the body, to `read`. A
  // server exception passes on as the client raises it.
  void Call(int32_t command, const Writer& params,
            const std::function<void(protocol::TCommandStream&)>& read) {
    appclient::TCommunicator& comm = GetCommunicator();
    std::lock_guard guard(comm.CommunicationLock());
    GetHandle();
    protocol::TCommandStream& stream = comm.ClientCommandStream;
    InitFunctionCall(stream, command);
    if (params) params(stream);
    read(*appclient::RequireReply(comm.IssueCommand(stream)));
  }
  // The reply's body as bytes.
  std::vector<uint8_t> Call(int32_t command, const Writer& params = {}) {
    std::vector<uint8_t> body;
    Call(command, params, [&](protocol::TCommandStream& reply) {
      body.resize(static_cast<size_t>(std::max<int64_t>(reply.Size() - reply.Position(), 0)));
      if (!body.empty()) reply.Read(body.data(), static_cast<int64_t>(body.size()));
    });
    return body;
  }
};

using datapath_test::Carries;

class HostileClientTest : public ::testing::TestWithParam<Transport> {
 protected:
  HostileClientTest() : folder_("hostile"), client_(folder_) {}
  ~HostileClientTest() override {
    session_.reset();
    server_.reset();
  }

  // The statements run on the database before the server starts; the
  // low-rights user's row and column rules unless a test says otherwise.
  virtual std::vector<std::string> SetUpStatements() const { return kLowRightsRules; }

  // The test's server: the users' passwords and the set-up statements.
  demo_test::DemoServerOptions ServerOptions() const {
    demo_test::DemoServerOptions options;
    options.name = "hostile";
    options.passwords = kPasswords;
    options.setUp = SetUpStatements();
    return options;
  }

  void SetUp() override {
    server_ = std::make_unique<demo_test::DemoServer>(GetParam(), folder_, ServerOptions());
    session_ = LogOn(kLowRightsUser, kLowRightsPassword);
  }

  // The server the test's sessions reach.
  virtual const demo_test::DemoServer& Served() const { return *server_; }

  // A portal session ("DST" driver) logged on to the server as the user.
  std::unique_ptr<database::TQ3Database> LogOn(const std::string& user,
                                               const std::string& password) const {
    return datapath_test::LogOnSession(Served().Group(), user, password);
  }

  // The low-rights session's connection to the server.
  std::shared_ptr<appclient::TCommunicator> Communicator() const {
    return static_cast<appclient::Tq3DistDatabase&>(*session_)
        .Connection()
        .ConnectionCommunicator();
  }

  // What the sqlite3 program prints for the SQL on the server's file.
  std::string Sqlite3(const std::string& sql) const { return Served().Sqlite3(sql); }
  // Writes set-up rows with the sqlite3 program; raises when that fails.
  void Sqlite3Write(const std::string& sql) const { Served().Sqlite3Write(sql); }

  test_support::TempFolder folder_;
  datapath_test::PortalClientScope client_;
  std::unique_ptr<demo_test::DemoServer> server_;
  std::unique_ptr<database::TQ3Database> session_;
};

// HostileClientTest for a suite whose tests write only rows (through the
// server or the sqlite3 program) and change none of the server's settings
// nor anything else it keeps between clients: the suite's tests share one
// server per transport, started with the suite's set-up statements, and at
// each test's end, once its sessions are closed, the server's file is put
// back as it was when the server started (suite_servers.h).
class RestoringHostileClientTest : public HostileClientTest {
 protected:
  // The test's own members and the sessions of its body are gone by now.
  ~RestoringHostileClientTest() override {
    session_.reset();
    if (suiteServer_ != nullptr) Servers().Restore(GetParam());
  }

  void SetUp() override {
    Servers().StartingWith(SetUpStatements());
    suiteServer_ = &Servers().For(GetParam(), [this](Transport t,
                                                     const test_support::TempFolder& f) {
      return std::make_unique<demo_test::DemoServer>(t, f, ServerOptions());
    });
    session_ = LogOn(kLowRightsUser, kLowRightsPassword);
  }
  static void TearDownTestSuite() { Servers().Clear(); }

  const demo_test::DemoServer& Served() const override { return *suiteServer_; }

 private:
  static demo_test::SuiteServers<demo_test::DemoServer>& Servers() {
    static demo_test::SuiteServers<demo_test::DemoServer> servers;
    return servers;
  }
  demo_test::DemoServer* suiteServer_ = nullptr;
};

}  // namespace kov::appserver::hostile
