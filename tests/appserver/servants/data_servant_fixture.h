#pragma once

// Clients logged on to a server database in a temporary SQLite file, each
// with its own session through the SQLITE driver and the schema loaded from
// the file, talking to the servants through a dispatcher. The file is
// checked with the sqlite3 command line.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "appserver/dispatch/client_context.h"
#include "appserver/dispatch/dispatcher.h"
#include "appserver/dispatch/servant_registry.h"
#include "appserver/servants/default_servants.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "database/driver_registry.h"
#include "database/schema_load/schema_load.h"
#include "database/session.h"
#include "protocol/command_stream.h"
#include "protocol/wire_settings.h"
#include "schema/tables/table_structure.h"
#include "security/script_evaluator.h"
#include "support/run_command.h"
#include "support/sqlite3_program.h"
#include "support/temp_folder.h"

namespace kov::appserver::testing {

using protocol::TCommandStream;
using protocol::WireSettings;

struct TestClient {
  ClientContext context;
  std::shared_ptr<database::TQ3Database> session;
  std::shared_ptr<schema::TTableStructure> structure;
};

// The activities table the data servant tests share.
inline constexpr const char* kCreateActivities =
    "CREATE TABLE ACT (ACT_ID INTEGER PRIMARY KEY, ACT_NAME VARCHAR(40), "
    "ACT_DEPT VARCHAR(10), ACT_HOURS DOUBLE, ACT_CHANGE_COUNT INTEGER);";

class DataServantTest : public ::testing::Test {
 protected:
  // Rows are secured by the security logic language.
  void SetUp() override {
    RegisterSqliteDriver();
    security::RegisterSecurityLogic();
  }

  // Runs statements on the file with the sqlite3 command line; answers its
  // output.
  std::string Cli(const std::string& statements) {
    return test_support::RunCommand("sqlite3 '" + file + "' \"" + statements + "\"");
  }
  // Writes set-up rows with the sqlite3 program; raises when that fails.
  void Sqlite3Write(const std::string& sql) const { test_support::Sqlite3Write(file, sql); }

  // A client logged on as the user, its session open on the file with the
  // schema the file holds now.
  std::unique_ptr<TestClient> Logon(int32_t userID = 1) {
    auto client = std::make_unique<TestClient>();
    client->session = database::GenericCreateDatabase(kSqliteDriverCode);
    client->session->SetDatabaseName(file);
    client->session->SetConnected(true);
    client->structure = std::make_shared<schema::TTableStructure>();
    database::LoadSchemaTables(*client->session, *client->structure,
                               database::TSchemaLoadSettings{});
    client->session->SetStructure(client->structure);
    client->context.unicode = true;
    client->context.user.userID = userID;
    client->context.user.logon = "user" + std::to_string(userID);
    client->context.user.authenticated = true;
    client->context.session = client->session;
    return client;
  }

  std::unique_ptr<TCommandStream> Message(const ClientContext& context, int32_t kind) const {
    auto s = std::make_unique<TCommandStream>(256, WireSettings{});
    dispatcher.Prepare(*s, context);
    s->SetCommandType(kind);
    return s;
  }

  // Runs the request; answers the reply, positioned at its body.
  std::unique_ptr<TCommandStream> Run(ClientContext& context, TCommandStream& request) const {
    auto reply = std::make_unique<TCommandStream>(256, WireSettings{});
    request.FillInLength();
    dispatcher.Process(context, request, *reply);
    reply->MoveToParameterStreamStart();
    return reply;
  }

  // Creates the class (the parameters written by `write`); answers the
  // handle, failing the test on a refusal.
  int32_t Create(ClientContext& context, const std::string& className,
                 const std::function<void(TCommandStream&)>& write = {}) const {
    auto request = Message(context, protocol::ctCreationCommand);
    request->WriteOCString(className);
    if (write) write(*request);
    auto reply = Run(context, *request);
    EXPECT_EQ(reply->CommandType(), protocol::ctReturnedResult) << Failure(*reply);
    return reply->ObjectAddress();
  }

  std::unique_ptr<TCommandStream> Call(ClientContext& context, int32_t handle, int32_t command,
                                       const std::function<void(TCommandStream&)>& write = {})
      const {
    auto request = Message(context, protocol::ctObjectCommand);
    request->SetObjectAddress(handle);
    request->SetCommandID(command);
    if (write) write(*request);
    return Run(context, *request);
  }

  // The message of a kind-4 reply; "" for any other reply.
  static std::string Failure(TCommandStream& reply) {
    if (reply.CommandType() != protocol::ctException) return "";
    reply.MoveToParameterStreamStart();
    const std::string className = reply.ReadString();
    const std::string message = reply.ReadString();
    reply.MoveToParameterStreamStart();
    return className + ": " + message;
  }

  test_support::TempFolder folder{"data_servants"};
  std::string file = folder / "server.db";
  TDispatcher dispatcher{DefaultServantRegistry(), WireSettings{}};
};

}  // namespace kov::appserver::testing
