#pragma once

// The hostile-client suite's fixture: a server on a demonstration database
// of the test's own, reached in process (libkovaniserver.so) or over
// loopback TCP, with rules of the test's choosing written into the file
// before the server starts, and a portal session logged on as the
// low-rights user jsmith. Besides the portal's own calls, a test sends what
// a hostile peer would: raw creations and commands of any server class,
// with parameters written byte by byte. Afterwards it reads the file with
// the sqlite3 program, the independent oracle of what was stored.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../datapath/datapath_fixture.h"
#include "../demo/demo_support.h"
#include "appclient/command_stream.h"
#include "appclient/connection/distributed_connection.h"
#include "appclient/data/reply_reading.h"
#include "appclient/driver/dist_database.h"
#include "appclient/remote_object.h"

namespace kov::appserver::hostile_test {

using datapath_test::Transport;

inline constexpr const char* kAdministrator = "Administrator";
inline constexpr const char* kAdministratorPassword = datapath_test::kAdminPassword;
// jsmith: user 3, resource 2, role 2 ("USERS").
inline constexpr const char* kLowRightsUser = "jsmith";
inline constexpr const char* kLowRightsPassword = datapath_test::kUserPassword;

// The low-rights user's row and column rules are the demonstration
// database's own: a value rule (TAC) of role 3 ("OWN BOOKINGS") lets jsmith
// read, edit, add and delete only the bookings of its own resource (2), and
// field access of role 4 ("NO CONTACT DETAILS", type "FLA", through the role
// group "Staff") takes away the resources' e-mail addresses. Tests add rules
// of their own to these.
inline const std::vector<std::string> kLowRightsRules = {};

// The server of one test, started on a demonstration database after the
// set-up statements ran on it.
class HostileServer {
 public:
  HostileServer(Transport transport, const test_support::TempFolder& folder,
                const std::vector<std::string>& setUp)
      : transport_(transport), path_((folder.path() / "hostile.db").string()) {
    CreateDemoDatabase(path_);
    {
      PasswordStore passwords(path_);
      passwords.SetPassword(2, kAdministratorPassword);
      passwords.SetPassword(3, kLowRightsPassword);
    }
    for (const std::string& statement : setUp) {
      const std::string out = Sqlite3(statement);
      if (!out.empty()) throw Exception("Set-up statement failed: " + out + " in: " + statement);
    }
    if (transport == Transport::InProcess) {
      // The library's server reads this file when it next sets up a client.
      const std::string ini = (folder.path() / "server.ini").string();
      std::ofstream(ini) << "[Database]\nPath=" << path_ << "\n[Server]\nConfigFolder="
                         << folder.path().string() << "\n";
      ::setenv("KOVANI_SERVER_INI", ini.c_str(), 1);
      appclient::CreateCommunicator("CDLL")->Connect("");
      datapath_test::CallLibrary("BeforeFreeLibrary");
      group_ = "CDLL_hostile";
      return;
    }
    ServerDatabaseSettings s;
    s.path = path_;
    s.defaultPath = false;
    s.configFolder = folder.path().string();
    database_ = TServerDatabase::Open(s);
    ServerSettings settings;
    settings.port = 0;
    tcp_ = std::make_unique<TcpServer>(
        settings, std::make_shared<TDispatcher>(DefaultServantRegistry(), settings.wire,
                                                database_->Environment()));
    tcp_->Start();
    group_ = "CTCP_127.0.0.1:" + std::to_string(tcp_->Port());
  }
  ~HostileServer() {
    if (transport_ == Transport::InProcess) {
      ::unsetenv("KOVANI_SERVER_INI");
      datapath_test::CallLibrary("BeforeFreeLibrary");
    }
  }
  HostileServer(const HostileServer&) = delete;
  HostileServer& operator=(const HostileServer&) = delete;

  const std::string& Group() const { return group_; }
  const std::string& DatabasePath() const { return path_; }
  // What the sqlite3 program prints for the SQL on the server's file.
  std::string Sqlite3(const std::string& sql) const { return demo_test::Sqlite3(path_, sql); }

 private:
  Transport transport_;
  std::string path_;
  std::string group_;
  std::shared_ptr<TServerDatabase> database_;
  std::unique_ptr<TcpServer> tcp_;
};

// A server-side object created and driven by hand, as a hostile peer
// would, on the session's own connection.
class RawObject : public appclient::TBaseCSObject {
 public:
  using Writer = std::function<void(appclient::TCommandStream&)>;

  RawObject(std::shared_ptr<appclient::TCommunicator> communicator, const std::string& className,
            const Writer& creation = {})
      : TBaseCSObject(std::move(communicator)) {
    appclient::TCommandStream& stream = GetCommunicator().ClientCommandStream;
    stream.Clear();
    stream.WriteOCString(className);
    if (creation) creation(stream);
    Create(stream);
  }

  // Calls the command and hands its reply, at the body, to `read`. A
  // server exception passes on as the client raises it.
  void Call(int32_t command, const Writer& params,
            const std::function<void(appclient::TCommandStream&)>& read) {
    appclient::TCommunicator& comm = GetCommunicator();
    std::lock_guard guard(comm.CommunicationLock());
    GetHandle();
    appclient::TCommandStream& stream = comm.ClientCommandStream;
    InitFunctionCall(stream, command);
    if (params) params(stream);
    read(*appclient::RequireReply(comm.IssueCommand(stream)));
  }
  // The reply's body as bytes.
  std::vector<uint8_t> Call(int32_t command, const Writer& params = {}) {
    std::vector<uint8_t> body;
    Call(command, params, [&](appclient::TCommandStream& reply) {
      body.resize(static_cast<size_t>(std::max<int64_t>(reply.Size() - reply.Position(), 0)));
      if (!body.empty()) reply.Read(body.data(), static_cast<int64_t>(body.size()));
    });
    return body;
  }
};

// Whether the bytes hold the text, as UTF-8 or as UTF-16LE (record blocks
// carry text in either form).
inline bool Carries(const std::vector<uint8_t>& bytes, const std::string& ascii) {
  std::string wide;
  for (char c : ascii) {
    wide += c;
    wide += '\0';
  }
  const std::string all(bytes.begin(), bytes.end());
  return all.find(ascii) != std::string::npos || all.find(wide) != std::string::npos;
}

class HostileClientTest : public ::testing::TestWithParam<Transport> {
 protected:
  HostileClientTest()
      : folder_("hostile"),
        dataLayer_(DataLayer()),
        savedConnection_(appclient::ConnectionSettings()) {
    PrepareServerDataLayers(core::ConfigIni());
    appclient::RegisterDistDatabaseDrivers();
    security::InstallConnectionPasswordHashing();
    datapath_test::RegisterCountingCommunicators();
    appclient::TConnectionSettings connection = savedConnection_;
    connection.CacheRootDir = (folder_.path() / "cache").string();
    appclient::SetConnectionSettings(connection);
  }
  ~HostileClientTest() override {
    session_.reset();
    server_.reset();
    appclient::SetConnectionSettings(savedConnection_);
  }

  // The statements run on the database before the server starts; the
  // low-rights user's row and column rules unless a test says otherwise.
  virtual std::vector<std::string> SetUpStatements() const { return kLowRightsRules; }

  void SetUp() override {
    server_ = std::make_unique<HostileServer>(GetParam(), folder_, SetUpStatements());
    session_ = LogOn(kLowRightsUser, kLowRightsPassword);
  }

  static sql::TDataLayerSettings DataLayer() {
    sql::TDataLayerSettings s = sql::DataLayerSettings();
    s.CalcFieldsFile = std::string(KOV_SOURCE_DIR) + "/appserver/demo/CalcFields.Txt";
    return s;
  }

  // A portal session ("DST" driver) logged on to the server as the user.
  std::unique_ptr<database::TQ3Database> LogOn(const std::string& user,
                                               const std::string& password) const {
    std::unique_ptr<database::TQ3Database> session = database::GenericCreateDatabase("DST");
    session->SetDatabaseName(server_->Group());
    session->SetUserName(user);
    session->SetPassword(password);
    session->Open();
    return session;
  }

  // The low-rights session's connection to the server.
  std::shared_ptr<appclient::TCommunicator> Communicator() const {
    return static_cast<appclient::Tq3DistDatabase&>(*session_)
        .Connection()
        .ConnectionCommunicator();
  }

  // What the sqlite3 program prints for the SQL on the server's file.
  std::string Sqlite3(const std::string& sql) const { return server_->Sqlite3(sql); }

  test_support::TempFolder folder_;
  sql::testing::ScopedDataLayerSettings dataLayer_;
  appclient::TConnectionSettings savedConnection_;
  std::unique_ptr<HostileServer> server_;
  std::unique_ptr<database::TQ3Database> session_;
};

// Runs a suite of the fixture over both transports.
#define KOV_HOSTILE_TRANSPORTS(Suite)                                                 \
  INSTANTIATE_TEST_SUITE_P(Transports, Suite,                                        \
                           ::testing::Values(Transport::InProcess, Transport::Tcp), \
                           [](const ::testing::TestParamInfo<Transport>& info) {     \
                             return info.param == Transport::InProcess ? "InProcess" \
                                                                       : "Tcp";      \
                           })

}  // namespace kov::appserver::hostile_test
