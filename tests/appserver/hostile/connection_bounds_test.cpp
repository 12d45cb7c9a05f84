// Peers that hold connections open without speaking, crowd the server from
// one address, or invent recoverable-framing clients: the server closes the
// silent ones promptly, refuses newcomers beyond its limits with a clear
// kind-4 message, and keeps room for others. These are TCP's own cases,
// over plain links and over TLS.

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "hostile/bounds_fixture.h"
#include "platform/tls.h"
#include "protocol/tls_header.h"
#include "support/test_pki.h"
#include "tcp_relay.h"

namespace kov::appserver::hostile {
namespace {

class ConnectionBounds : public ::testing::Test {
 protected:
  // A connection that has been served one message, so that it counts as
  // open before the next one comes.
  platform::Socket Served() { return Served(server.RawSocket()); }
  static platform::Socket Served(platform::Socket socket) {
    const Bytes create = Creation("TKeepAlive");
    socket.SendAll(create.data(), create.size(), 5000);
    Bytes reply;
    EXPECT_TRUE(ReadMessage(socket, reply));
    return socket;
  }

  // The refusal a connection was answered with, or "" when it was served.
  Reply Refusal(platform::Socket& socket) {
    Bytes message;
    if (!ReadMessage(socket, message, 20000)) return {};
    return ParseReply(message);
  }

  // Sends a whole header declaring a body of `body` bytes, then the body a
  // byte every 10 ms; answers the bytes of it sent before a send failed
  // (the server had ended the connection) or all of them.
  static int TrickledBytes(platform::Socket& socket, int body) {
    const Bytes header = Message(kCall, 1, 0, {}, 0, 24 + body);
    socket.SendAll(header.data(), header.size(), 5000);
    int sent = 0;
    try {
      for (; sent < body; ++sent) {
        const uint8_t byte = 0;
        socket.SendAll(&byte, 1, 5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    } catch (const platform::ESocketError&) {
    }
    return sent;
  }

  BoundedServer server;
};

// The cases of peers that connect and then misbehave, over each TCP link.
class ConnectionBoundsOverLinks : public ConnectionBounds,
                                  public ::testing::WithParamInterface<Transport> {
 protected:
  void Start() { server.Start(GetParam()); }
  platform::Socket RawSocket() { return server.RawSocket(GetParam()); }
  platform::Socket Served() { return ConnectionBounds::Served(RawSocket()); }
};

// Until a client has logged on, the logon time-out bounds the whole
// connection, its messages' bytes included: neither a header stalled
// within the header time-out nor a body trickled within the message
// time-out keeps it open past the logon time-out.
TEST_P(ConnectionBoundsOverLinks, APeerThatNeverLogsOnIsClosedAtTheLogonTimeOutMidMessage) {
  server.settings.logonTimeout = 300;
  server.settings.headerTimeout = 60000;
  server.settings.messageTimeout = 60000;
  Start();
  platform::Socket stalled = RawSocket();
  const uint8_t twoBytes[2] = {0x30, 0x00};
  stalled.SendAll(twoBytes, 2, 5000);
  EXPECT_TRUE(ServerCloses(stalled));

  platform::Socket trickler = RawSocket();
  // A byte every 10 ms: 600 of them would pass the logon time-out twenty
  // times over.
  EXPECT_LT(TrickledBytes(trickler, 600), 600);
  EXPECT_TRUE(ServerCloses(trickler));
  EXPECT_TRUE(Eventually([&] { return server.Counters().timedOutConnections.load() == 2; }));
}

// A connection that says nothing, or begins a message and stalls within its
// header, is closed after the header time-out, not after the idle time.
TEST_P(ConnectionBoundsOverLinks, ASilentOrStalledPeerIsClosedAfterTheHeaderTimeOut) {
  server.settings.headerTimeout = 200;
  Start();
  ASSERT_GE(server.settings.idleTimeout, 600000);
  platform::Socket silent = RawSocket();
  platform::Socket stalled = RawSocket();
  const uint8_t twoBytes[2] = {0x30, 0x00};
  stalled.SendAll(twoBytes, 2, 5000);
  EXPECT_TRUE(ServerCloses(silent));
  EXPECT_TRUE(ServerCloses(stalled));

  // Between messages a client may be quiet for the idle time; once its
  // next message has begun, the header must follow.
  platform::Socket served = Served();
  served.SendAll(twoBytes, 2, 5000);
  EXPECT_TRUE(ServerCloses(served));
  EXPECT_TRUE(Eventually([&] { return server.Counters().openConnections.load() == 0; }));
}

// A peer that sends a message's header whole and then trickles its body a
// byte at a time is closed once the message time-out has passed since the
// message began, and counted; one that sends a message in a few pieces
// within it is served.
TEST_P(ConnectionBoundsOverLinks, APeerTricklingAMessageIsClosedAndCountedAnHonestSlowOneServed) {
  server.settings.messageTimeout = 1000;
  Start();
  platform::Socket honest = RawSocket();
  const Bytes create = Creation("TKeepAlive");
  for (size_t at = 0; at < create.size(); at += 10) {
    honest.SendAll(create.data() + at, std::min<size_t>(10, create.size() - at), 5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  Bytes reply;
  ASSERT_TRUE(ReadMessage(honest, reply));
  EXPECT_EQ(ParseReply(reply).kind, kResult);

  platform::Socket trickler = RawSocket();
  // One byte every few milliseconds would take far longer than the limit
  // to bring 4096; the server ends it first.
  EXPECT_LT(TrickledBytes(trickler, 4096), 4096);
  EXPECT_TRUE(ServerCloses(trickler));
  EXPECT_TRUE(Eventually([&] { return server.Counters().timedOutConnections.load() == 1; }));
  // The honest peer is still served.
  honest.SendAll(create.data(), create.size(), 5000);
  ASSERT_TRUE(ReadMessage(honest, reply));
  EXPECT_EQ(ParseReply(reply).kind, kResult);
}

// Over TLS a message is bounded the same way: a peer whose record trickles
// in a byte at a time is closed and counted once the time is up, not kept
// for as long as each single byte comes within the socket's time-out.
TEST_F(ConnectionBounds, APeerTricklingATlsRecordIsClosedAndCounted) {
  const test_support::TestPki& pki = test_support::TestPki::Get();
  server.settings.tlsCertificateFile = pki.ServerCertificate();
  server.settings.tlsKeyFile = pki.ServerKey();
  server.settings.headerTimeout = 2000;
  server.settings.messageTimeout = 2000;
  server.Start();
  TcpRelay relay(server.tcp->Port());
  platform::Socket trickler = platform::Socket::Connect("127.0.0.1", relay.Port(), 5000);
  protocol::TCommandStream header("TLS header", 64);
  header.SetUnicode(false);
  protocol::WriteTlsHeader(header);
  header.WriteToSocket(trickler, false);
  protocol::TCommandStream answer("TLS header answer", 64);
  answer.SetUnicode(false);
  answer.ReadFromSocket(trickler);
  ASSERT_TRUE(protocol::IsTlsHeader(answer));
  platform::TlsClientOptions options;
  options.caFile = pki.CaFile();
  trickler.StartTlsClient(platform::TlsContext::Client(options), "127.0.0.1", 5000);

  // One record of some 4 KB: at a byte every 10 ms it would take 40 s.
  relay.TrickleToServer();
  Bytes message = Message(kCall, 1, 0, {}, 0, 24 + 4096);
  message.resize(message.size() + 4096, 0);
  trickler.SendAll(message.data(), message.size(), 5000);
  EXPECT_TRUE(ServerCloses(trickler));
  EXPECT_TRUE(Eventually([&] { return server.Counters().timedOutConnections.load() == 1; }));
}

TEST_F(ConnectionBounds, NewcomersFromAFullAddressAreRefusedClearlyAndOthersStillServed) {
  server.settings.maxConnectionsPerAddress = 3;
  server.Start();
  std::vector<platform::Socket> held;
  for (int i = 0; i < 3; ++i) held.push_back(Served());
  ASSERT_EQ(server.Counters().openConnections.load(), 3);

  platform::Socket newcomer = server.RawSocket();
  const Reply refusal = Refusal(newcomer);
  EXPECT_EQ(refusal.kind, kError);
  EXPECT_EQ(refusal.errorClass, "EConnectionRejection");
  EXPECT_EQ(refusal.error,
            "The server is serving its limit of 3 connections from 127.0.0.1; try again later");
  EXPECT_TRUE(ServerCloses(newcomer));
  EXPECT_EQ(server.Counters().refusedConnections.load(), 1);
  EXPECT_EQ(server.Counters().openConnections.load(), 3);

  // A freed place is taken again.
  held.pop_back();
  ASSERT_TRUE(Eventually([&] { return server.Counters().openConnections.load() == 2; }));
  platform::Socket next = Served();
  EXPECT_EQ(server.Counters().openConnections.load(), 3);
}

TEST_F(ConnectionBounds, NewcomersToAFullServerAreRefusedClearly) {
  server.settings.maxConnections = 2;
  server.Start();
  platform::Socket first = Served();
  platform::Socket second = Served();
  platform::Socket third = server.RawSocket();
  const Reply refusal = Refusal(third);
  EXPECT_EQ(refusal.errorClass, "EConnectionRejection");
  EXPECT_EQ(refusal.error, "The server is serving its limit of 2 connections; try again later");
  EXPECT_EQ(server.Counters().openConnections.load(), 2);
}

// A message of the recoverable framing: negated length and the footer with
// the message id, the recovery point and the client's GUID.
Bytes Recoverable(const Bytes& message, int32_t msgid, uint8_t client) {
  Bytes out = message;
  PutInt(out, msgid);
  PutInt(out, 0);
  std::array<uint8_t, 16> guid{};
  guid[0] = client;
  guid[15] = 0x5a;
  out.insert(out.end(), guid.begin(), guid.end());
  PutInt(out, 0);
  const int32_t negated = -static_cast<int32_t>(out.size());
  std::memcpy(out.data(), &negated, 4);
  return out;
}

TEST_P(ConnectionBoundsOverLinks, InventedRecoverableClientsAreBoundedPerAddress) {
  server.settings.maxRecoverableSessionsPerAddress = 3;
  Start();
  platform::Socket socket = RawSocket();
  auto send = [&](uint8_t client) {
    const Bytes m = Recoverable(Creation("TKeepAlive"), 0, client);
    socket.SendAll(m.data(), m.size(), 5000);
    Bytes reply;
    return ReadMessage(socket, reply) ? ParseReply(reply) : Reply{};
  };
  for (uint8_t client = 1; client <= 3; ++client) EXPECT_EQ(send(client).kind, kResult);
  EXPECT_EQ(server.Counters().recoverableSessions.load(), 3);
  const Reply refused = send(4);
  EXPECT_EQ(refused.errorClass, "EConnectionRejection");
  EXPECT_EQ(refused.error,
            "The server remembers its limit of 3 recoverable clients from 127.0.0.1; try again "
            "later");
  EXPECT_EQ(server.Counters().recoverableSessions.load(), 3);
  EXPECT_EQ(server.Counters().liveObjects.load(), 3);
}

// Invented recoverable clients that never log on hold their places only
// until the logon time-out, not the half-hour a logged-on one is kept: a
// newcomer of the same address finds room again then. The time-out also
// bounds each connection's own TLS handshake, so it leaves room for a slow one
// on a loaded machine.
TEST_P(ConnectionBoundsOverLinks, RecoverableClientsThatNeverLogOnAreForgottenAtTheLogonTimeOut) {
  server.settings.maxRecoverableSessionsPerAddress = 3;
  server.settings.logonTimeout = 1500;
  Start();
  ASSERT_GE(server.settings.sessionIdleLimit, 600000);
  auto send = [](platform::Socket& socket, uint8_t client) {
    const Bytes m = Recoverable(Creation("TKeepAlive"), 0, client);
    socket.SendAll(m.data(), m.size(), 5000);
    Bytes reply;
    return ReadMessage(socket, reply) ? ParseReply(reply) : Reply{};
  };
  {
    platform::Socket socket = RawSocket();
    for (uint8_t client = 1; client <= 3; ++client) EXPECT_EQ(send(socket, client).kind, kResult);
    EXPECT_EQ(send(socket, 4).errorClass, "EConnectionRejection");
  }
  EXPECT_TRUE(Eventually([&] { return server.Counters().recoverableSessions.load() == 0; }));
  EXPECT_EQ(server.Counters().liveObjects.load(), 0);
  platform::Socket socket = RawSocket();
  EXPECT_EQ(send(socket, 4).kind, kResult);
}

INSTANTIATE_TEST_SUITE_P(Transports, ConnectionBoundsOverLinks,
                         ::testing::Values(Transport::Tcp, Transport::Tls), TransportName);

}  // namespace
}  // namespace kov::appserver::hostile
