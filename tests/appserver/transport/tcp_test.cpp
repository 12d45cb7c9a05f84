// Both ends over loopback TCP: the client's communicators against the
// server's listener, with a relay in between where faults are injected.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "appclient/remote_object.h"
#include "appclient/socket_communicator.h"
#include "appserver/transport/tcp_server.h"
#include "core/ini/mem_ini.h"
#include "core/stream/value_encoding.h"
#include "protocol/protocol_errors.h"
#include "tcp_relay.h"
#include "test_servants.h"

using namespace kov::appclient;
using namespace kov::protocol;
using namespace kov::appserver;

namespace {

class Loopback : public ::testing::Test {
 protected:
  std::shared_ptr<TestProbe> probe = std::make_shared<TestProbe>();

  std::unique_ptr<TcpServer> StartServer() {
    ServerSettings settings;
    settings.port = 0;  // any free port, so parallel test runs never collide
    auto server = std::make_unique<TcpServer>(
        settings, std::make_shared<TDispatcher>(TestRegistry(probe), settings.wire));
    server->Start();
    return server;
  }

  template <typename Comm>
  std::shared_ptr<Comm> Connect(uint16_t port, int32_t recoverAttempts = 50) {
    auto comm = std::make_shared<Comm>();
    CommunicatorSettings settings;
    settings.recoverconnectionattempts = recoverAttempts;
    settings.recoverconnectionWait = 20;
    settings.connectTimeout = 2000;
    comm->SetSettings(settings);
    EXPECT_TRUE(comm->Connect("127.0.0.1:" + std::to_string(port)));
    return comm;
  }

  // Calls a command of the object and answers the int32 reply.
  static int32_t CallInt(TBaseCSObject& object, int32_t command) {
    TCommunicator& comm = object.GetCommunicator();
    object.InitFunctionCall(comm.ClientCommandStream, command);
    TCommandStream* reply = comm.IssueCommand(comm.ClientCommandStream);
    return kov::core::ReadIntFromStream(*reply);
  }
};

}  // namespace

TEST_F(Loopback, TcpCreatesCallsAndFreesAndServerErrorsComeBack) {
  auto server = StartServer();
  auto comm = Connect<TSocketCommunicator>(server->Port());
  {
    TBaseCSObject object(comm);
    object.Create("TTestServant");
    EXPECT_EQ(CallInt(object, tcCount), 1);
    EXPECT_EQ(CallInt(object, tcCount), 2);
    try {
      CallInt(object, tcFail);
      FAIL();
    } catch (const EServerException& e) {
      EXPECT_STREQ(e.what(), "SERVER EXCEPTION: EBookingClash: booking clashes with booking 12");
    }
    TKeepAlive keepAlive(comm, 300000);
    EXPECT_TRUE(keepAlive.KeepAliveMessage());
  }
  EXPECT_EQ(comm->ObjectCount(), 0);
}

TEST_F(Loopback, CompressedBodiesTravelBothWaysOnBothFramings) {
  auto server = StartServer();
  std::vector<std::shared_ptr<TCommunicator>> comms = {
      Connect<TSocketCommunicator>(server->Port()),
      Connect<TNewProtocolSocketCommunicator>(server->Port())};
  SetCompressionAllowed(true);
  for (auto& comm : comms) {
    comm->SetCompressionEnabled(true);
    TBaseCSObject object(comm);
    object.Create("TTestServant");
    for (size_t size : {9999u, 10000u, 200000u}) {
      TCommandStream& s = comm->ClientCommandStream;
      object.InitFunctionCall(s, tcEcho);
      const std::string body(size, 'k');
      s.Write(body.data(), static_cast<int64_t>(size));
      TCommandStream* reply = comm->IssueCommand(s);
      ASSERT_EQ(reply->Size(), static_cast<int64_t>(size)) << comm->CommunictorCode();
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply->Body()), size), body);
      EXPECT_EQ(reply->CompressionMechanism(), 0);  // inflated on arrival
    }
  }
  SetCompressionAllowed(false);
}

// Replies that reach the client in pieces of every size (a header cut
// anywhere, a body crossing what the socket reads ahead, a reply and the
// next in one piece) arrive whole, compressed or not, on both framings,
// while the client asks for them before it sleeps.
TEST_F(Loopback, RepliesInPiecesOfEverySizeArriveWhole) {
  auto server = StartServer();
  TcpRelay relay(server->Port());
  relay.SplitReplies({1, 5, 24, 700, 16385, 3, 40000});
  SetCompressionAllowed(true);
  std::vector<std::shared_ptr<TCommunicator>> comms = {
      Connect<TSocketCommunicator>(relay.Port()),
      Connect<TNewProtocolSocketCommunicator>(relay.Port())};
  for (auto& comm : comms) {
    for (const bool compressed : {false, true}) {
      SCOPED_TRACE(comm->CommunictorCode() + (compressed ? " compressed" : " plain"));
      comm->SetCompressionEnabled(compressed);
      TBaseCSObject object(comm);
      object.Create("TTestServant");
      for (size_t size : {0u, 1u, 23u, 16000u, 16385u, 70000u, 300000u}) {
        TCommandStream& s = comm->ClientCommandStream;
        object.InitFunctionCall(s, tcEcho);
        std::string body;
        for (int row = 0; body.size() < size; ++row) body += "row " + std::to_string(row) + ";";
        body.resize(size);
        s.Write(body.data(), static_cast<int64_t>(size));
        TCommandStream* reply = comm->IssueCommand(s);
        ASSERT_EQ(reply->Size(), static_cast<int64_t>(size));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply->Body()), size), body);
      }
      // The link is still in step: a small reply follows the large ones.
      const int before = probe->calls;
      EXPECT_EQ(CallInt(object, tcCount), before + 1);
    }
  }
  SetCompressionAllowed(false);
}

// A socket communicator that notes the compression method of each reply as
// it came off the wire, before the reply is inflated.
class WireMethodCommunicator : public TSocketCommunicator {
 public:
  void InternalReceiveData(TCommandStream& stream) override {
    CheckAlive();
    stream.ReadFromSocket(ClientSock);
    methods.push_back(stream.CompressionMechanism());
    DecryptStream(stream);
    stream.MoveToParameterStreamStart();
  }
  std::vector<int32_t> methods;
};

// The server's [COMPRESSION] THRESHOLD decides whether a large reply leaves
// compressed: by default it does; raised above the message it leaves plain,
// and the client reads it either way.
TEST_F(Loopback, TheServersCompressionThresholdDecidesWhetherALargeReplyLeavesCompressed) {
  struct Case {
    const char* threshold;  // nullptr: the setting left out
    int32_t wireMethod;
  };
  for (const Case& c : {Case{nullptr, 2}, Case{"2147483647", 0}, Case{"300000", 0}}) {
    SCOPED_TRACE(c.threshold ? c.threshold : "default");
    kov::core::TMemIniFile ini("");
    ini.WriteString("Server", "Port", "0");
    if (c.threshold) ini.WriteString("COMPRESSION", "THRESHOLD", c.threshold);
    const ServerSettings settings = ServerSettings::FromIni(ini);
    TcpServer server(settings, std::make_shared<TDispatcher>(TestRegistry(probe), settings.wire));
    server.Start();
    auto comm = Connect<WireMethodCommunicator>(server.Port());
    SetCompressionAllowed(true);
    comm->SetCompressionEnabled(true);
    {
      TBaseCSObject object(comm);
      object.Create("TTestServant");
      TCommandStream& s = comm->ClientCommandStream;
      object.InitFunctionCall(s, tcEcho);
      std::string body;
      for (int row = 0; body.size() < 200000; ++row) body += "row " + std::to_string(row) + ";";
      s.Write(body.data(), static_cast<int64_t>(body.size()));
      comm->methods.clear();
      TCommandStream* reply = comm->IssueCommand(s);
      EXPECT_EQ(comm->methods, std::vector<int32_t>{c.wireMethod});
      ASSERT_EQ(reply->Size(), static_cast<int64_t>(body.size()));
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply->Body()), body.size()), body);
    }
    SetCompressionAllowed(false);
  }
}

// Clients at once, each with bodies that compress and bodies that do not,
// in both directions: what arrives is what was sent, whichever thread of
// either end compressed it.
TEST_F(Loopback, ClientsAtOnceGetTheirOwnBodiesBackCompressedOrNot) {
  auto server = StartServer();
  std::vector<std::thread> clients;
  std::atomic<int> wrong{0};
  for (int c = 0; c < 8; ++c) {
    clients.emplace_back([&, c] {
      auto comm = Connect<TSocketCommunicator>(server->Port());
      SetCompressionAllowed(true);
      comm->SetCompressionEnabled(true);
      TBaseCSObject object(comm);
      object.Create("TTestServant");
      std::mt19937 gen(static_cast<uint32_t>(c));
      for (int round = 0; round < 12; ++round) {
        std::string body;
        if (round % 3 == 2) {
          body.resize(12000 + gen() % 20000);
          for (char& ch : body) ch = static_cast<char>(gen());
        } else {
          while (body.size() < 10000 + static_cast<size_t>(round) * 4000)
            body += "client " + std::to_string(c) + " row " + std::to_string(gen() % 1000) + ";";
        }
        TCommandStream& s = comm->ClientCommandStream;
        object.InitFunctionCall(s, tcEcho);
        s.Write(body.data(), static_cast<int64_t>(body.size()));
        TCommandStream* reply = comm->IssueCommand(s);
        if (reply->CompressionMechanism() != 0 ||
            std::string(reinterpret_cast<const char*>(reply->Body()),
                        static_cast<size_t>(reply->Size())) != body)
          ++wrong;
      }
      SetCompressionAllowed(false);
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(wrong, 0);
}

TEST_F(Loopback, AServerThatGoesAwayFailsTheCommandInsteadOfHanging) {
  auto server = StartServer();
  TcpRelay relay(server->Port());
  auto comm = Connect<TSocketCommunicator>(relay.Port());
  TBaseCSObject object(comm);
  object.Create("TTestServant");
  relay.CutReplyAfter(10);
  try {
    CallInt(object, tcCount);
    FAIL();
  } catch (const kov::Exception& e) {
    EXPECT_STREQ(
        e.what(),
        "An unexpected error occurred, possibly due to a loss of the connection to the server");
  }
  object.InitFunctionCall(comm->ClientCommandStream, tcCount);
  EXPECT_THROW(comm->IssueCommand(comm->ClientCommandStream), kov::Exception);
}

TEST_F(Loopback, EveryCreationOutsideATransactionFollowsAnEmptyBatch) {
  auto server = StartServer();
  TcpRelay relay(server->Port());
  auto comm = Connect<TSocketCommunicator>(relay.Port());
  {
    TBaseCSObject a(comm), b(comm);
    a.Create("TTestServant");
    b.Create("TKeepAlive");
  }
  comm->Disconnect();
  std::vector<std::pair<int32_t, int32_t>> seen;
  for (const auto& m : SplitMessages(relay.ClientBytes())) seen.emplace_back(m.kind, m.length);
  const std::vector<std::pair<int32_t, int32_t>> expected = {
      {ctBatch, 24}, {ctCreationCommand, 24 + 4 + 12},
      {ctBatch, 24}, {ctCreationCommand, 24 + 4 + 10},
      {ctBatch, 24}, {ctDestructor, 24},
      {ctBatch, 24}, {ctDestructor, 24}};
  EXPECT_EQ(seen, expected);
}

TEST_F(Loopback, RecoverableFramingResendsALostReplyWithoutRunningTheCallAgain) {
  auto server = StartServer();
  TcpRelay relay(server->Port());
  auto comm = Connect<TNewProtocolSocketCommunicator>(relay.Port());
  TBaseCSObject object(comm);
  object.Create("TTestServant");
  relay.CutReplyAfter(13);  // the reply breaks off inside its header
  EXPECT_EQ(CallInt(object, tcCount), 1);
  EXPECT_EQ(probe->calls, 1);
  EXPECT_EQ(CallInt(object, tcCount), 2);
  EXPECT_GE(relay.Connections(), 2);
  // Every message went out with a negated length.
  for (const auto& m : SplitMessages(relay.ClientBytes())) EXPECT_LT(m.length, 0);
}

TEST_F(Loopback, RecoverableFramingWaitsWhileTheServerIsBusy) {
  // Three attempts at most, unless the server answers "busy": each busy
  // answer starts the count again.
  constexpr int32_t kAttempts = 3;
  constexpr size_t kResends = kAttempts + 5;
  auto server = StartServer();
  TcpRelay relay(server->Port());
  auto comm = Connect<TNewProtocolSocketCommunicator>(relay.Port(), kAttempts);
  TBaseCSObject object(comm);
  object.Create("TTestServant");
  size_t sentBeforeCut = 0;
  size_t sentBeforeRelease = 0;
  std::thread fault([&] {
    probe->WaitUntilBlocked();
    sentBeforeCut = SplitMessages(relay.ClientBytes()).size();
    relay.CutAll();  // the connection drops while the call runs
    // The call is released once the client has resent it more often than
    // its attempts allow; the bound only keeps a broken client from hanging
    // the test.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((sentBeforeRelease = SplitMessages(relay.ClientBytes()).size()) <
               sentBeforeCut + kResends &&
           std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    probe->Release();
  });
  EXPECT_EQ(CallInt(object, tcBlock), 1);
  fault.join();
  EXPECT_EQ(probe->calls, 1);
  EXPECT_GE(sentBeforeRelease, sentBeforeCut + kResends);
}

TEST_F(Loopback, RecoverableFramingRecognisesARestartedServer) {
  auto server = StartServer();
  TcpRelay relay(server->Port());
  auto comm = Connect<TNewProtocolSocketCommunicator>(relay.Port());
  TBaseCSObject object(comm);
  object.Create("TTestServant");
  EXPECT_EQ(CallInt(object, tcCount), 1);
  server.reset();
  auto restarted = StartServer();
  relay.SetUpstream(restarted->Port());
  relay.CutAll();

  TCommandStream call(256), reply(256);
  object.InitFunctionCall(call, tcCount);
  try {
    comm->SendReceiveData(call, reply);
    FAIL();
  } catch (const kov::Exception& e) {
    EXPECT_STREQ(e.what(), "Wrong Server Instance - server may have restarted");
  }
  // Through IssueCommand it is one of the transport failures.
  object.InitFunctionCall(comm->ClientCommandStream, tcCount);
  EXPECT_THROW(comm->IssueCommand(comm->ClientCommandStream), ECommunicationError);
  EXPECT_EQ(probe->calls, 1);
}

// A recoverable client keeps its session, and with it its last reply, while
// it is away. The session's reply buffer, grown for an earlier large reply,
// shrinks to what that last reply needs once the client's connection ends:
// sessions of clients that are away do not each hold a large buffer idle.
TEST_F(Loopback, AnAwayClientsSessionHoldsNoMoreThanItsLastReplyNeeds) {
  auto server = StartServer();
  constexpr int kClients = 4;
  struct Client {
    std::shared_ptr<TNewProtocolSocketCommunicator> comm;
    std::unique_ptr<TBaseCSObject> object;
  };
  std::vector<Client> clients;
  const std::string large(200000, 'x');
  for (int i = 0; i < kClients; ++i) {
    Client c{Connect<TNewProtocolSocketCommunicator>(server->Port()), nullptr};
    c.object = std::make_unique<TBaseCSObject>(c.comm);
    c.object->Create("TTestServant");
    TCommandStream& s = c.comm->ClientCommandStream;
    c.object->InitFunctionCall(s, tcEcho);
    s.Write(large.data(), static_cast<int64_t>(large.size()));
    ASSERT_EQ(c.comm->IssueCommand(s)->Size(), static_cast<int64_t>(large.size()));
    CallInt(*c.object, tcCount);
    c.comm->recoverabledisconnect();
    clients.push_back(std::move(c));
  }
  for (int i = 0; i < 2000 && server->ConnectionCount() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(server->ConnectionCount(), 0u);
  ASSERT_EQ(server->Sessions().Count(), static_cast<size_t>(kClients));
  // Only the sessions' cached replies are left: a 4-byte result each.
  EXPECT_LE(server->Counters().messageMemory->held.load(), kClients * 1024);
  // Each comes back to its object.
  for (Client& c : clients) {
    ASSERT_TRUE(c.comm->recoverconnection());
    EXPECT_EQ(CallInt(*c.object, tcCount),
              2 * kClients + 1 + static_cast<int>(&c - clients.data()));
    c.object.reset();
    c.comm->Disconnect();
  }
}

TEST_F(Loopback, RecoverableClientKeepsItsObjectsAcrossReconnectsUntilItSaysGoodbye) {
  auto server = StartServer();
  auto comm = Connect<TNewProtocolSocketCommunicator>(server->Port());
  auto object = std::make_unique<TBaseCSObject>(comm);
  object->Create("TTestServant");
  EXPECT_EQ(server->Sessions().Count(), 1u);
  comm->recoverabledisconnect();
  ASSERT_TRUE(comm->recoverconnection());
  EXPECT_EQ(CallInt(*object, tcCount), 1);
  object.reset();
  comm->Disconnect();
  for (int i = 0; i < 100 && server->Sessions().Count() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(server->Sessions().Count(), 0u);
}
