// The logon over loopback TCP: the client's socket communicator against the
// server's listener, with replies compressed once the logon succeeded.

#include <gtest/gtest.h>

#include "appclient/remote_object.h"
#include "appclient/socket_communicator.h"
#include "appserver/servants/default_servants.h"
#include "appserver/transport/tcp_server.h"
#include "core/objects/streamable.h"
#include "logon_fixture.h"
#include "protocol/protocol_errors.h"

namespace kov::appserver::test {
namespace {

// Puts a real listener and socket client in place of the fixture's in-process dispatcher, while
// reusing its database, environment and message helpers. A call is made in two halves: Start opens
// it on the communicator's one command stream, the test appends parameters, and Send issues it.
class LogonOverTcp : public LogonFixture {
 protected:
  void SetUp() override {
    ServerSettings settings;
    // Port 0 lets the system pick a free port, so the address is known only after Start, through
    // Port().
    settings.port = 0;
    // Small enough that the schema reply travels compressed (the client
    // inflates it before it is read).
    settings.wire.compressionThreshold = 64;
    // The server gets a copy of the environment, so later changes to the fixture's own do not
    // reach it. The copied openUserSession still captures this fixture, which must outlive the
    // server.
    server = std::make_unique<TcpServer>(
        settings, std::make_shared<TDispatcher>(DefaultServantRegistry(), settings.wire,
                                                std::make_shared<ServerEnvironment>(environment)));
    server->Start();
    comm = std::make_shared<appclient::TSocketCommunicator>();
    appclient::CommunicatorSettings commSettings;
    commSettings.connectTimeout = 2000;
    comm->SetSettings(commSettings);
    ASSERT_TRUE(comm->Connect("127.0.0.1:" + std::to_string(server->Port())));
  }

  TCommandStream& Start(appclient::TBaseCSObject& object, int32_t command) {
    object.InitFunctionCall(comm->ClientCommandStream, command);
    return comm->ClientCommandStream;
  }
  TCommandStream& Send() { return *comm->IssueCommand(comm->ClientCommandStream); }

  // Unicode switch and logon request; the reply's fields.
  ClientLogonReply Logon(appclient::TBaseCSObject& connection, const std::string& name) {
    connection.Create("TDistributedConnection");
    Start(connection, kEstablishUnicode);
    Send();
    // Both switches follow the server's answer to the Unicode command and come before the logon's
    // strings are written.
    comm->SetEstablishedUnicode(true);
    comm->ClientCommandStream.SetUnicode(true);
    WriteLogonFields(Start(connection, kConnect2), name);
    return ReadLogonReply(Send());
  }

  std::unique_ptr<TcpServer> server;
  std::shared_ptr<appclient::TSocketCommunicator> comm;
};

TEST_F(LogonOverTcp, AHashedPasswordLogsOnAndTheSchemaFollows) {
  appclient::TBaseCSObject connection(comm);
  const ClientLogonReply r = Logon(connection, "alice");
  EXPECT_EQ(r.userID, 1);
  Start(connection, kSendHashedPW).WriteString(SecondHash("alice-pw", r));
  TCommandStream& accepted = Send();
  ASSERT_TRUE(core::ReadBoolFromStream(accepted));
  // Only alice's delegates, stored under her resource 11, are expected. They were inserted as
  // Carol, Bob but arrive as Bob, Carol.
  EXPECT_EQ(ReadTrailer(accepted).second,
            (std::vector<ClientDelegate>{{12, "Bob"}, {14, "Carol"}}));

  comm->SetCompressionEnabled(true);
  core::writeIntToStream(0, Start(connection, kGetStructure));
  TCommandStream& schema = Send();
  // The version matches the 129 sent in the logon, and is set before the tables are read from the
  // stream.
  schema.SetStructureVersion(129);
  core::TStringList tables;
  core::StreamToStrings(schema, tables, core::StreamableClassOf<schema::TTableInfo>());
  // The fixture's structure has four tables, so one is expected not to reach the client.
  EXPECT_EQ(tables.Count(), 3);
}

TEST_F(LogonOverTcp, AWrongPasswordIsRefusedAndNothingElseRuns) {
  appclient::TBaseCSObject connection(comm);
  const ClientLogonReply r = Logon(connection, "alice");
  Start(connection, kSendHashedPW).WriteString(SecondHash("not-it", r));
  // A wrong password is answered with an ordinary reply holding false, not an exception, so the
  // connection can still carry the next command.
  EXPECT_FALSE(core::ReadBoolFromStream(Send()));
  core::writeIntToStream(0, Start(connection, kGetStructure));
  try {
    Send();
    FAIL() << "the schema was sent before the logon";
  } catch (const protocol::EServerException& e) {
    // The client's text joins a prefix, the server's exception class and its message.
    EXPECT_STREQ(e.what(), "SERVER EXCEPTION: ENotLoggedOn: Not logged on");
  }
}

}  // namespace
}  // namespace kov::appserver::test
