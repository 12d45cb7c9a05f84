/*
 * Takes TDistributedConnection through whole logons against the fixture's scripted server. A test
 * adjusts a LogonReply where needed, opens a connection, then checks the recorded requests and
 * what the connection reports. Before a further logon it puts a new server in place, so the record
 * starts empty. The later tests cover the state each thread keeps about its current connection:
 * scopes put it aside and back, and destroying the connection on whatever thread must clear it
 * everywhere.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "appclient/connection/connection_errors.h"
#include "appclient/connection/connection_state.h"
#include "appclient/connection/password_hashing.h"
#include "connection/connection_fixture.h"
#include "core/stream/stream_version.h"
#include "protocol/protocol_errors.h"
#include "schema/record_settings.h"
#include "support/error_of.h"
#include "support/hex.h"
#include "support/run_command.h"

using namespace kov;
using namespace kov::appclient;
using namespace kov::protocol;
using kov::test_support::LogonReply;
using kov::test_support::RunCommand;
using kov::test_support::ScriptedLogon;

namespace {

// The second hash as Python's hashlib computes it: SHA-256 of the password
// and the first nonce, then of that upper-case hex and the second nonce.
std::string PythonDoubleHash(const std::string& password, const std::string& n1,
                             const std::string& n2) {
  // A separate program works out the expected value, so an error in the client's own hashing
  // cannot repeat itself in the expectation.
  std::string out = RunCommand("/usr/bin/python3 -c \"import hashlib;h=hashlib.sha256(b'" +
                               password + n1 + "').hexdigest().upper();print(hashlib.sha256((h+'" +
                               n2 + "').encode()).hexdigest().upper())\"");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Reads a request body field by field.
struct BodyReader {
  explicit BodyReader(const std::string& body) : stream(static_cast<int32_t>(body.size()) + 64) {
    // The recorded strings are in UTF-16, so this must be set before any of them is read.
    stream.SetUnicode(true);
    stream.Write(body.data(), static_cast<int64_t>(body.size()));
    // Writing the body left the position at its end; reading starts again at the first parameter.
    stream.MoveToParameterStreamStart();
  }
  // Each read moves the stream on, so the fields must be taken in the order they were sent,
  // including those a test does not check.
  int32_t Int() { return core::ReadIntFromStream(stream); }
  uint16_t Word() { return core::ReadwordFromStream(stream); }
  bool Bool() { return core::ReadBoolFromStream(stream); }
  std::string Str() { return core::ReadStringFromStream(stream); }
  // True once nothing is left over, which catches a field added to the end of a request.
  bool AtEnd() { return stream.Position() == stream.Size(); }
  TCommandStream stream;
};

}  // namespace

TEST_F(ScriptedLogon, LogsOnWithHashedPasswordAtVersion129) {
  auto connection = Open();
  EXPECT_EQ(server->connectedTo, "server-a:11372");
  // Calls() gives just the command numbers of calls; batches and creations are found in received.
  EXPECT_EQ(server->Calls(),
            (std::vector<int32_t>{cmEstablishUnicode, cmConnect2, CmSendHashedPW, cmGetStructure}));
  ASSERT_EQ(server->received.front().kind, ctBatch);  // the empty batch before the creation
  EXPECT_TRUE(server->received.front().body.empty());
  EXPECT_EQ(server->received[1].kind, ctCreationCommand);

  // The logon request, field by field; the first bytes as written by hand.
  const std::string& body = server->LastCall(cmConnect2)->body;
  // Hex 81 is 129, the structure version as a little-endian integer; the 01 after it is the Bool
  // read below.
  const std::vector<uint8_t> start = test_support::Hex("81000000 01");
  EXPECT_EQ(body.substr(0, 5), std::string(start.begin(), start.end()));
  BodyReader r(body);
  EXPECT_EQ(r.Int(), 129);
  EXPECT_TRUE(r.Bool());
  // The value depends on the machine, so it is kept and compared with its second appearance
  // further down.
  const int32_t codePage = r.Int();
  EXPECT_EQ(r.Str(), "jsmith");
  r.Str();                 // machine name
  EXPECT_EQ(r.Str(), "");  // never the password
  EXPECT_EQ(r.Str(), "");  // database user
  EXPECT_EQ(r.Str(), "");  // database password
  EXPECT_EQ(r.Int(), 129);
  EXPECT_EQ(r.Int(), codePage);
  r.Str();  // the process's user
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.Word(), 0);
  EXPECT_TRUE(r.AtEnd());

  BodyReader hashed(server->LastCall(CmSendHashedPW)->body);
  // What is sent is the double hash over both nonces of the reply, not the password.
  EXPECT_EQ(hashed.Str(), PythonDoubleHash("secret", "N1", "N2"));

  EXPECT_TRUE(connection->Initialized());
  EXPECT_EQ(connection->UserID(), 11);
  EXPECT_EQ(connection->ResID(), 21);
  EXPECT_EQ(connection->ServerCode(), "KOV");
  EXPECT_EQ(connection->ServerMessages(), "Maintenance at noon");
  EXPECT_EQ(connection->ServerMessageTitle(), "Welcome");
  EXPECT_EQ(connection->CacheID(), 5);
  EXPECT_EQ(connection->WarningMessage(), "Your licence ends soon");
  ASSERT_EQ(connection->DelegatesList().NumberOfDelegates(), 2);
  EXPECT_EQ(connection->DelegatesList().DelegateName(1), "Bob");
  // Built from the cache root, the server code, the structure version and the user ID: KOV, 129
  // and 11.
  EXPECT_EQ(connection->CacheDirectory(), cache_.str() + "KOV_129/11/");
  EXPECT_EQ(connection->Group(), "SCRIPTED_server-a:11372");
  // The limit sent in the logon reply has reached the communicator.
  EXPECT_EQ(connection->ConnectionCommunicator()->GetMaxSendAllowed(), 1 << 20);
}

// With no password step the client must read the warning and the delegates from the cmConnect2
// reply itself, and CmSendHashedPW must not appear among the calls.
TEST_F(ScriptedLogon, TrailerFollowsTheLogonReplyWithoutPasswordStep) {
  LogonReply reply;
  reply.needsPasswordAuthentication = false;
  reply.warning = "No password here";
  reply.delegates = {{40, "Cy"}};
  Script(reply);
  auto connection = Open();
  EXPECT_EQ(server->Calls(),
            (std::vector<int32_t>{cmEstablishUnicode, cmConnect2, cmGetStructure}));
  EXPECT_EQ(connection->WarningMessage(), "No password here");
  EXPECT_EQ(connection->DelegatesList().DelegateID(0), 40);
}

TEST_F(ScriptedLogon, FailedLogonsSayWhy) {
  struct Case {
    const char* name;
    LogonReply reply;
    const char* expected;
  };
  // Each case starts from the standard reply and changes one field, so that field alone accounts
  // for the failure.
  std::vector<Case> cases;
  cases.push_back({"wrong password", LogonReply{}, "Could not connect to database: login failed"});
  cases.back().reply.passwordAccepted = false;
  cases.push_back({"clear-text first hash", LogonReply{}, ""});
  cases.back().reply.alg1 = "PlainText";
  cases.back().expected =
      "Could not connect to database: The server asked for a clear-text password, which is "
      "never sent";
  // The message pointer is copied into the new case before push_back can move the vector's
  // storage, and it points to a literal, so sharing it is valid.
  cases.push_back({"clear-text second hash", LogonReply{}, cases.back().expected});
  // The spelling differs from the PlainText used above, which shows that case is ignored.
  cases.back().reply.alg2 = "plaintext";
  cases.push_back(
      {"forced password change", LogonReply{}, "Could not connect to database: password expired"});
  cases.back().reply.forcePasswordChange = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server of the case before was told to close, so each case needs a new one.
    server = std::make_shared<test_support::ScriptedServer>();
    Next() = server;
    Script(c.reply);
    EXPECT_EQ(test_support::ErrorOf<EConnectionFailed>([&] { Open(); }), c.expected);
    // A failed logon must not leave its communicator current on the thread, and must close it.
    EXPECT_EQ(CurrentCommunicator(), nullptr);
    EXPECT_TRUE(server->Closing());
  }
}

TEST_F(ScriptedLogon, ServerRejectionsAndUnreachableServers) {
  // Both spellings of the exception's class name have to be recognised as a rejection.
  for (const char* spelling : {"EConnectionRejection", "EConnectionRection"}) {
    SCOPED_TRACE(spelling);
    // Throws from the connect step, as if the server had answered it with an exception. No reply
    // needs scripting, because the logon gets no further.
    struct Rejecting : test_support::ScriptedServer {
      std::string className;
      bool InternalConnect(const std::string&) override {
        throw EServerException(className, "too many users", "");
      }
    };
    auto rejecting = std::make_shared<Rejecting>();
    rejecting->className = spelling;
    Next() = rejecting;
    EXPECT_EQ(test_support::ErrorOf<EConnectionFailed>([&] { Open(); }),
              "Could not connect to database: Connection rejected by server: too many users");
  }
  server = std::make_shared<test_support::ScriptedServer>();
  // Here connecting fails without an exception, so the message carries no reason from the server.
  server->connects = false;
  Next() = server;
  EXPECT_EQ(test_support::ErrorOf<EConnectionFailed>([&] { Open(); }),
            "Could not connect to database: Could not connect to Server");
}

TEST_F(ScriptedLogon, ServerAliasSectionsAreTriedInTurn) {
  core::TMemIniFile aliases("");
  // G stands for the sections G_1 and G_2. Both servers of G_1 must be tried before the one in
  // G_2.
  aliases.WriteString("G_1", "a", "SCRIPTED_one");
  aliases.WriteString("G_1", "b", "SCRIPTED_two");
  aliases.WriteString("G_2", "c", "SCRIPTED_three");
  // The logon dialog's keys of the alias are no servers, whatever they hold.
  aliases.WriteString("G_1", "Password", "SCRIPTED_secret");
  aliases.WriteString("G_1", "USER", "SCRIPTED_jsmith");
  aliases.WriteString("G_2", "CanChangePassword", "SCRIPTED_1");
  std::vector<std::string> tried;
  struct Refusing : test_support::ScriptedServer {
    // A class declared inside a function cannot use that function's local variables, so the list
    // is passed in through a pointer.
    std::vector<std::string>* tried = nullptr;
    bool InternalConnect(const std::string& address) override {
      tried->push_back(address);
      return address == "three";
    }
  };
  // Every attempt makes a new communicator; each refuses but "three".
  Maker() = [&]() -> std::shared_ptr<test_support::ScriptedServer> {
    auto refusing = std::make_shared<Refusing>();
    refusing->tried = &tried;
    // Each attempt gets the standard replies, since the one that connects has to complete the
    // logon.
    refusing->script = server->script;
    return refusing;
  };
  auto connection = TDistributedConnection::CreateForGroup(aliases, "G", "secret", false, "jsmith",
                                                           "", "", false, -1);
  // Three attempts also prove that the dialog's keys were skipped; otherwise secret, jsmith or 1
  // would be among the addresses.
  ASSERT_EQ(tried.size(), 3u);
  EXPECT_EQ(tried[2], "three");
  // The order within a section is left open, so the first two addresses are sorted before they are
  // compared.
  std::sort(tried.begin(), tried.begin() + 2);
  EXPECT_EQ(tried[0], "one");
  EXPECT_EQ(tried[1], "two");
}

TEST(ConnectStrings, CommunicatorVersionAndAddress) {
  struct Case {
    const char* text;
    const char* communicator;
    int32_t version;
    const char* address;
  };
  // The first underscore ends the communicator part, so NPTCP:129_host_2 keeps host_2 as its
  // address. Without an underscore the whole text is the address, and without a colon before it
  // the version is 0.
  for (const Case& c : std::vector<Case>{{"TCP_host:11372", "TCP", 0, "host:11372"},
                                         {"NPTCP:129_host_2", "NPTCP", 129, "host_2"},
                                         {"TCP:120_h", "TCP", 120, "h"},
                                         {"127.0.0.1", "", 0, "127.0.0.1"},
                                         {"_h", "", 0, "h"}}) {
    SCOPED_TRACE(c.text);
    const TConnectString parsed = SplitConnectString(c.text);
    EXPECT_EQ(parsed.Communicator, c.communicator);
    EXPECT_EQ(parsed.Version, c.version);
    EXPECT_EQ(parsed.Address, c.address);
  }
  // 119 is the nearest value refused; 120 was accepted in the table above.
  EXPECT_EQ(test_support::ErrorOf<Exception>([] { SplitConnectString("TCP:119_h"); }),
            "Stream version 119 in the connect string is below 120, the lowest a server "
            "connection speaks");
  // The digits before the x are not taken as version 12; the whole text is refused.
  EXPECT_EQ(test_support::ErrorOf<Exception>([] { SplitConnectString("TCP:12x_h"); }),
            "Invalid stream version \"12x\" in the connect string");
}

TEST_F(ScriptedLogon, ConnectStringBelowTheFloorLeavesTheVersionAlone) {
  core::TMemIniFile noAliases("");
  // The text shows the nesting: the reason found in the connect string sits inside the message for
  // the server, which sits inside the one for the database.
  EXPECT_EQ(test_support::ErrorOf<EConnectionFailed>([&] {
              TDistributedConnection::CreateForGroup(noAliases, "SCRIPTED:100_h", "secret", false,
                                                     "jsmith", "", "", false, -1);
            }),
            "Could not connect to database: Could not connect to Server: Stream version 100 in "
            "the connect string is below 120, the lowest a server connection speaks");
  // The bad version is refused before it is put in force and before anything is sent.
  EXPECT_EQ(core::StreamStructureVersion(), 129);
  EXPECT_TRUE(server->received.empty());
}

TEST_F(ScriptedLogon, DelegateNamedInAdvanceOnlyWhenListed) {
  // 32 is Bob in the standard reply. The scripted server answers with resource 32 and user 132,
  // while the IDs of the logon, 21 and 11, stay available as the originating ones.
  auto acting = Open(32);
  BodyReader request(server->LastCall(cmSetDelegate)->body);
  EXPECT_EQ(request.Int(), 32);
  EXPECT_EQ(acting->ResID(), 32);
  EXPECT_EQ(acting->UserID(), 132);
  EXPECT_EQ(acting->OriginatingResID(), 21);
  EXPECT_EQ(acting->OriginatingUserID(), 11);

  server = std::make_shared<test_support::ScriptedServer>();
  Next() = server;
  Script(LogonReply{});
  // 99 is not among the delegates, so no cmSetDelegate is sent and the connection stays with the
  // user who logged on.
  auto himself = Open(99);
  EXPECT_EQ(server->LastCall(cmSetDelegate), nullptr);
  EXPECT_EQ(himself->ResID(), 21);
}

TEST_F(ScriptedLogon, ThreadStateIsForgottenWithItsConnection) {
  auto connection = Open();
  // This scope stays open to the end of the test, so the checks after the join see a state cleared
  // by the destruction and not by the scope's end.
  const auto current = connection->MakeCurrentConnection();
  EXPECT_EQ(CurrentConnection(), connection.get());
  EXPECT_EQ(CurrentUserID(), 11);
  EXPECT_EQ(CurrentResID(), 21);
  TDistributedConnection* seenByOther = nullptr;
  std::thread other([&] {
    // Makes the connection current on a second thread as well, so its destruction has two threads'
    // states to clear.
    const auto otherCurrent = connection->MakeCurrentConnection();
    connection.reset();  // destroyed on another thread
    seenByOther = CurrentConnection();
  });
  other.join();
  EXPECT_EQ(seenByOther, nullptr);
  EXPECT_EQ(CurrentConnection(), nullptr);
  EXPECT_EQ(CurrentUserID(), 0);
  EXPECT_EQ(CurrentStructure(), nullptr);

  // The schema a logon fetched is the thread's current one until its
  // connection goes, even when the connection was never made current.
  server = std::make_shared<test_support::ScriptedServer>();
  Next() = server;
  Script(LogonReply{});
  auto unused = Open();
  EXPECT_NE(CurrentStructure(), nullptr);
  // The current schema is the very object the connection holds, so it must be forgotten when the
  // connection goes.
  EXPECT_EQ(CurrentStructure(), unused->StoredStructure());
  unused.reset();
  EXPECT_EQ(CurrentStructure(), nullptr);
}

// A thread's state put aside by a nested scope still forgets a connection
// destroyed on another thread meanwhile, and so does the state before it.
TEST_F(ScriptedLogon, AStatePutAsideForgetsAConnectionDestroyedMeanwhile) {
  auto connection = Open();
  {
    const auto current = connection->MakeCurrentConnection();
    {
      // An empty scope hides the connection and its schema, and puts the state that refers to them
      // aside.
      const TCurrentConnectionScope none(nullptr);
      EXPECT_EQ(CurrentConnection(), nullptr);
      EXPECT_EQ(CurrentStructure(), nullptr);
      // The join comes in the same statement, so the connection is gone before the empty scope
      // ends.
      std::thread([&] { connection.reset(); }).join();
    }
    // The state that comes back must have lost its reference; otherwise it would hold a pointer to
    // a destroyed connection.
    EXPECT_EQ(CurrentConnection(), nullptr);
    EXPECT_EQ(CurrentUserID(), 0);
    EXPECT_EQ(CurrentResID(), 0);
    EXPECT_EQ(CurrentStructure(), nullptr);
  }
  // The logon had already made its schema current before the outer scope began, so the state which
  // that scope put aside had something to forget too.
  EXPECT_EQ(CurrentConnection(), nullptr);
  EXPECT_EQ(CurrentStructure(), nullptr);

  // A thread that refers to no connection puts nothing aside to forget:
  // its scopes come and go with the connection's values and leave none.
  server = std::make_shared<test_support::ScriptedServer>();
  Next() = server;
  Script(LogonReply{});
  auto other = Open();
  // A new thread starts with no trace of the logon, which ran on the test's own thread.
  std::thread([&] {
    EXPECT_EQ(CurrentConnection(), nullptr);
    {
      const auto current = other->MakeCurrentConnection();
      EXPECT_EQ(CurrentConnection(), other.get());
      EXPECT_EQ(CurrentUserID(), 11);
    }
    EXPECT_EQ(CurrentConnection(), nullptr);
    EXPECT_EQ(CurrentUserID(), 0);
    EXPECT_EQ(CurrentStructure(), nullptr);
  }).join();
}

// Threads that made a connection current put their states aside and back
// again and again while the connection is destroyed: whichever moment the
// destruction falls in, every thread ends up forgetting it, in its own state
// and in the state its scope put aside.
TEST_F(ScriptedLogon, StatesMovingAsideWhileTheirConnectionGoesAllForgetIt) {
  auto connection = Open();
  constexpr int kThreads = 6;
  // Counts the six workers and this thread, so the connection is not destroyed until each worker
  // has made it current.
  std::latch inside(kThreads + 1);
  std::atomic<bool> gone{false};
  std::mutex faultsLock;
  std::vector<std::string> faults;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Faults are collected under a lock with the thread's number and reported together after the
      // join.
      const auto fault = [&](const std::string& what) {
        std::lock_guard guard(faultsLock);
        faults.push_back(std::to_string(t) + ": " + what);
      };
      {
        const auto current = connection->MakeCurrentConnection();
        inside.arrive_and_wait();
        // Runs for as long as the connection exists and then 200 rounds more, so states are moved
        // before, during and after its destruction.
        for (int after = 0; after < 200;) {
          if (gone.load()) ++after;
          const TCurrentConnectionScope none(nullptr);
          if (CurrentConnection() != nullptr) fault("a connection inside an empty scope");
          // A second level puts the empty state aside as well; both scopes are undone, in reverse
          // order, at the end of each round.
          const TCurrentConnectionScope nested(nullptr);
        }
        // The inner scopes have ended, so this looks at the state they brought back, from which
        // the connection must be missing.
        if (CurrentConnection() != nullptr || CurrentUserID() != 0 || CurrentResID() != 0 ||
            CurrentStructure() != nullptr)
          fault("the destroyed connection is still current");
      }
      // The thread had no connection before its scope, so it must have none after it.
      if (CurrentConnection() != nullptr || CurrentUserID() != 0 || CurrentStructure() != nullptr)
        fault("the state before the scope came back changed");
    });
  inside.arrive_and_wait();
  connection.reset();
  // Set after the destruction is complete, so the 200 counted rounds all run without the
  // connection.
  gone = true;
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
  EXPECT_EQ(CurrentConnection(), nullptr);
  EXPECT_EQ(CurrentStructure(), nullptr);
}

TEST_F(ScriptedLogon, KeepAliveOnlyWhereTheCommunicatorNeedsOne) {
  auto without = Open();
  EXPECT_EQ(without->KeepAlive(), nullptr);

  server = std::make_shared<test_support::ScriptedServer>();
  // The scripted communicator now says that it needs a keep-alive; the server above left this at
  // its default.
  server->keepAlives = true;
  Next() = server;
  Script(LogonReply{});
  auto with = Open();
  ASSERT_NE(with->KeepAlive(), nullptr);
  EXPECT_EQ(with->KeepAlive()->SendInterval(), 300000);
  // The keep-alive has a counterpart on the server: the last message of the logon creates an
  // object of that class.
  const auto& last = server->received.back();
  EXPECT_EQ(last.kind, ctCreationCommand);
  EXPECT_NE(last.body.find("TKeepAlive"), std::string::npos);
}

TEST_F(ScriptedLogon, BeforeVersion127TheTrailerHasNoDelegates) {
  // Overrides the fixture's 129 for this test and is undone when the test body ends, before
  // TearDown.
  test_support::StructureVersionGuard version(126);
  // Asks for 32, which the scripted values do contain, but a trailer of this version does not
  // carry them. The list stays empty and the request has no effect.
  auto connection = Open(32);
  // Hex 7E is 126.
  const std::vector<uint8_t> start = test_support::Hex("7E000000 01");
  EXPECT_EQ(server->LastCall(cmConnect2)->body.substr(0, 5),
            std::string(start.begin(), start.end()));
  EXPECT_EQ(connection->WarningMessage(), "Your licence ends soon");
  EXPECT_EQ(connection->DelegatesList().NumberOfDelegates(), 0);
  EXPECT_EQ(server->LastCall(cmSetDelegate), nullptr);
  // The version is part of the path, so this cache lies apart from the one for version 129.
  EXPECT_EQ(connection->CacheDirectory(), cache_.str() + "KOV_126/11/");
}

// The fixture itself: after a logon, whatever the process and the thread
// had before it is in force again (a later test, or a second run of the
// program's tests in one process, finds what it set).
TEST(ScriptedLogonFixture, PutsBackWhatItFound) {
  // Lets a plain test run the fixture by hand: the using lines make its protected members
  // callable, and TestBody has to be defined because it is pure virtual in the base.
  struct OneRun : ScriptedLogon {
    void TestBody() override {}
    using ScriptedLogon::Open;
    using ScriptedLogon::SetUp;
    using ScriptedLogon::TearDown;
  };
  schema::TRecordLayerSettings found;
  // Values that are easy to recognise, so the checks at the end can tell them from those the
  // fixture sets.
  found.DefaultBatchSize = 123;
  found.SharedStructure = true;
  const schema::TRecordLayerSettings before = schema::RecordLayerSettings();
  schema::SetRecordLayerSettings(found);
  const TConnectionPasswordHashing hashingBefore =
      SetConnectionPasswordHashing({[](const std::string&, const std::string&, const std::string&) {
                                      // Returns a fixed text, which shows later whether this
                                      // hashing or the server's is installed.
                                      return std::string("found");
                                    },
                                    [] { return std::string("nonce"); }});
  auto current = std::make_shared<test_support::ScriptedServer>();
  {
    TCurrentCommunicatorScope scope(current);
    {
      // The inner block destroys the fixture before the checks, so what its members put back in
      // their destructors is done as well.
      OneRun run;
      run.SetUp();
      // The connection is destroyed at once, while the fixture's settings are still in force.
      run.Open().reset();
      run.TearDown();
    }
    EXPECT_EQ(CurrentCommunicator(), current);
    EXPECT_EQ(schema::RecordLayerSettings().DefaultBatchSize, 123);
    EXPECT_TRUE(schema::RecordLayerSettings().SharedStructure);
    EXPECT_EQ(ConnectionPasswordHashing().HashPW("SHA256", "text", "nonce"), "found");
  }
  // This test has no fixture of its own, so it must put back the hashing and the settings it
  // replaced.
  SetConnectionPasswordHashing(hashingBefore);
  schema::SetRecordLayerSettings(before);
}
