#pragma once

// The portal's connection and the server together: the demonstration
// database in a temporary folder with passwords for Administrator and
// jsmith, the server's start-up on it and its TCP listener on a free port,
// and the client's connection opened through the "TCP" communicator.
// A wrapper around the server's connection servant records the number of
// table definitions each schema fetch answered, so tests can see what
// travelled without reading the (compressed) bytes.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include "appclient/connection/connection_settings.h"
#include "appclient/connection/distributed_connection.h"
#include "appclient/connection/password_hashing.h"
#include "appserver/dispatch/dispatcher.h"
#include "appserver/dispatch/servant.h"
#include "appserver/main/server_database.h"
#include "appserver/main/server_settings.h"
#include "appserver/security/password_store.h"
#include "appserver/servants/default_servants.h"
#include "appserver/transport/tcp_server.h"
#include "core/ini/mem_ini.h"
#include "core/stream/value_encoding.h"
#include "demo/demo_server.h"
#include "protocol/command_stream.h"
#include "protocol/wire_settings.h"
#include "server/start/connection_hashing.h"
#include "settings_guard.h"
#include "support/structure_version_guard.h"
#include "support/temp_folder.h"

namespace kov::appserver::e2e {

inline constexpr int32_t kAdministratorID = 2;
inline constexpr int32_t kSmithID = 3;
inline constexpr const char* kAdministratorPassword = "Adm1n-pass";
inline constexpr const char* kSmithPassword = "sm1th-pass";

// What the server's schema fetches answered, per fetch: the number of table
// definitions sent and of deleted names.
struct StructureReplies {
  std::atomic<int32_t> fetches{0};
  std::atomic<int32_t> lastDefinitions{-1};
};

// The server's connection servant, passed through; the definitions count
// of each command-1 reply is noted.
class TObservedConnection : public TServant {
 public:
  TObservedConnection(std::unique_ptr<TServant> inner, std::shared_ptr<StructureReplies> replies)
      : inner_(std::move(inner)), replies_(std::move(replies)) {}
  void Command(int32_t commandId, protocol::TCommandStream& params, protocol::TCommandStream& reply,
               ClientContext& context) override {
    const int64_t start = reply.Position();
    inner_->Command(commandId, params, reply, context);
    if (commandId != protocol::cmGetStructure) return;
    const int64_t end = reply.Position();
    reply.SetPosition(start);
    replies_->lastDefinitions = core::ReadIntFromStream(reply);
    reply.SetPosition(end);
    ++replies_->fetches;
  }

 private:
  std::unique_ptr<TServant> inner_;
  std::shared_ptr<StructureReplies> replies_;
};

using demo_test::PrepareServerDataLayersOnce;
using demo_test::TestServerDataLayer;

class EndToEnd : public ::testing::Test {
 protected:
  EndToEnd() {
    demo_test::PrepareDemoDatabase(
        databasePath, {{kAdministratorID, kAdministratorPassword}, {kSmithID, kSmithPassword}});
    PrepareServerDataLayersOnce();
    database = TServerDatabase::Open(demo_test::DemoDatabaseSettings(databasePath, folder.str()));

    ServantRegistry registry = DefaultServantRegistry();
    const ServantFactory plain = *registry.Find("TDistributedConnection");
    ServantDeclaration declaration = registry.Class("TDistributedConnection")->declaration;
    registry.Register(
        "TDistributedConnection",
        [plain, replies = structureReplies](protocol::TCommandStream& params,
                                            ClientContext& context) -> std::unique_ptr<TServant> {
          return std::make_unique<TObservedConnection>(plain(params, context), replies);
        },
        std::move(declaration));
    ServerSettings settings;
    settings.port = 0;
    auto dispatcher =
        std::make_shared<TDispatcher>(std::move(registry), settings.wire, database->Environment());
    server = std::make_unique<TcpServer>(settings, dispatcher);
    server->Start();

    server::InstallConnectionPasswordHashing();
    // The portal's password check, as start-up installs it; the one
    // before comes back afterwards.
    savedPolicy_ = appclient::ConnectionPasswordPolicy();
    server::InstallConnectionPasswordPolicy();
    appclient::TConnectionSettings client;
    client.CacheRootDir = cacheRoot.str();
    appclient::SetConnectionSettings(client);
  }
  ~EndToEnd() override {
    appclient::SetCurrentCommunicator(nullptr);
    server->Stop();
    appclient::SetConnectionSettings(savedConnection);
    appclient::SetConnectionPasswordPolicy(savedPolicy_);
  }

  std::string ConnectString() const { return "TCP_127.0.0.1:" + std::to_string(server->Port()); }

  // Logs on as the portal does; raises EConnectionFailed when refused.
  std::unique_ptr<appclient::TDistributedConnection> LogOn(const std::string& logon,
                                                           const std::string& password) {
    core::TMemIniFile noAliases("");
    return appclient::TDistributedConnection::CreateForGroup(noAliases, ConnectString(), password,
                                                             false, logon, "", "", false, -1);
  }

  std::string Query(const std::string& sql) const { return demo_test::Sqlite3(databasePath, sql); }

  appclient::TConnectionPasswordPolicy savedPolicy_;
  test_support::StructureVersionGuard version{129};
  // The process's connection settings, put back when the test ends.
  const appclient::TConnectionSettings savedConnection = appclient::ConnectionSettings();
  test_support::TempFolder folder{"e2e"};
  test_support::TempFolder cacheRoot{"e2e-cache"};
  std::string databasePath = folder / "demo.db";
  // The process-wide start-up runs once, before the settings of this test.
  bool prepared = PrepareServerDataLayersOnce();
  // Scripts are found in the test's folder, which is also the
  // configuration folder.
  sql::testing::ScopedDataLayerSettings dataLayer{TestServerDataLayer(folder.str())};
  std::shared_ptr<StructureReplies> structureReplies = std::make_shared<StructureReplies>();
  std::shared_ptr<TServerDatabase> database;
  std::unique_ptr<TcpServer> server;
};

}  // namespace kov::appserver::e2e
