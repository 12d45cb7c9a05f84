// The server's notification sockets over real loopback connections: the
// greeting and token, claims, which subscribers a commit's events reach,
// the connection limits, and a subscriber too slow to keep up.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "appserver/main/server_settings.h"
#include "appserver/notify/notification_hub.h"
#include "appserver/notify/notification_listener.h"
#include "core/text/string_list.h"
#include "database/changes/data_event.h"
#include "platform/socket.h"
#include "protocol/command_stream.h"
#include "protocol/notification_wire.h"

namespace kov::appserver {
namespace {

using namespace std::chrono_literals;
constexpr int kWait = 5000;

struct Peer {
  platform::Socket socket;
  NotificationToken token{};
};

class NotificationHubTest : public ::testing::Test {
 protected:
  void Start(ServerSettings settings = {}, NotificationSettings notify = {}) {
    settings.listenAddress = "127.0.0.1";
    listener_ = std::make_unique<NotificationListener>(settings, notify, hub_);
    listener_->Start();
    ASSERT_NE(hub_->Port(), 0);
  }

  platform::Socket Open() { return platform::Socket::Connect("127.0.0.1", hub_->Port(), kWait); }

  // Connects, greets plainly and reads the token.
  Peer Greeted() {
    Peer p{Open(), {}};
    p.socket.SendAll(&protocol::kNotificationGreetingPlain, 1, kWait);
    p.socket.ReceiveAll(p.token.data(), p.token.size(), kWait);
    return p;
  }

  // Whether the server closed the connection within the wait (anything it
  // sends first is read away).
  static bool ClosedByServer(platform::Socket& socket, int waitMs = kWait) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    uint8_t buffer[4096];
    try {
      while (std::chrono::steady_clock::now() < until)
        if (socket.WaitReadable(50) && socket.ReceiveSome(buffer, sizeof buffer, 50) == 0)
          return true;
    } catch (const platform::ESocketTimeout&) {
      return false;
    } catch (const platform::ESocketError&) {
      return true;
    }
    return false;
  }

  // Connects with both ends' socket buffers set small and hands the
  // server's end to the hub as its listener would, then greets: how much
  // the connection holds does not depend on the machine's automatic buffer
  // sizes, which may grow to tens of MB on loopback.
  Peer SmallBufferedGreeted() {
    static constexpr int kBuffer = 16 * 1024;
    const auto shrink = [](int fd) {
      for (const int option : {SO_RCVBUF, SO_SNDBUF})
        EXPECT_EQ(::setsockopt(fd, SOL_SOCKET, option, &kBuffer, sizeof kBuffer), 0);
    };
    platform::Listener listener("127.0.0.1", 0);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    shrink(fd);  // before the connect, which settles the window
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(listener.Port());
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    Peer p{platform::Socket(fd), {}};
    platform::Socket served = listener.Accept(kWait);
    shrink(served.Handle());
    EXPECT_EQ(hub_->Admit(std::move(served), "127.0.0.1"), "");
    p.socket.SendAll(&protocol::kNotificationGreetingPlain, 1, kWait);
    p.socket.ReceiveAll(p.token.data(), p.token.size(), kWait);
    return p;
  }

  static database::TKODataEventList Events(const std::string& what, size_t bodySize = 2) {
    database::TKODataEventList events;
    auto event = std::make_unique<database::TKODataEvent>(what, "test_event",
                                                          std::string(bodySize, 'x'));
    event->signDataEvent(46000, 1, 2, "Administrator");
    events.addDataEvent(std::move(event));
    return events;
  }
  static core::TStringList Tables(std::initializer_list<const char*> codes) {
    core::TStringList list;
    for (const char* code : codes) list.Add(code);
    return list;
  }

  std::shared_ptr<NotificationHub> hub_ = std::make_shared<NotificationHub>();
  std::unique_ptr<NotificationListener> listener_;
};

TEST_F(NotificationHubTest, AnUnclaimedConnectionGetsItsTokenThenNothingAndIsClosedAtTheClaimTimeOut) {
  ServerSettings settings;
  settings.logonTimeout = 300;
  Start(settings);
  Peer a = Greeted();
  Peer b = Greeted();
  EXPECT_NE(a.token, b.token);
  // A guessed token claims nothing.
  NotificationToken guess = a.token;
  guess[7] ^= 1;
  EXPECT_EQ(hub_->Claim(guess, this, {}), 0u);
  auto events = Events("Unseen");
  hub_->Publish(events, Tables({}), nullptr);
  EXPECT_FALSE(a.socket.WaitReadable(100));
  EXPECT_TRUE(ClosedByServer(a.socket));
}

TEST_F(NotificationHubTest, AClaimedConnectionGetsTheEventsOfOthersOnTablesItsUserMayRead) {
  Start();
  int ownerA = 0, ownerB = 0, ownerC = 0;
  Peer a = Greeted(), b = Greeted(), c = Greeted();
  ASSERT_NE(hub_->Claim(a.token, &ownerA, {"GRD", "RES"}), 0u);
  ASSERT_NE(hub_->Claim(b.token, &ownerB, {"GRD"}), 0u);
  ASSERT_NE(hub_->Claim(c.token, &ownerC, {"RES"}), 0u);
  // A token is claimed once.
  EXPECT_EQ(hub_->Claim(b.token, &ownerC, {"GRD"}), 0u);

  auto events = Events("Grade added");
  hub_->Publish(events, Tables({"GRD"}), &ownerA);

  protocol::TCommandStream frame("Test frame", 256);
  frame.ReadMessageFromSocket(b.socket, nullptr, kWait, kWait, kWait);
  // The header, read by hand: length, kind 3, no object, command 1.
  int32_t header[6];
  std::memcpy(header, frame.Message(), sizeof header);
  EXPECT_EQ(header[0], frame.MessageSize());
  EXPECT_EQ(header[1], protocol::ctNotification);
  EXPECT_EQ(header[2], 0);
  EXPECT_EQ(header[3], protocol::kNotifyDataEvents);
  frame.SetUnicode(true);
  frame.MoveToParameterStreamStart();
  database::TKODataEventList received;
  received.ReadFromStream(frame);
  ASSERT_EQ(received.count(), 1);
  EXPECT_EQ(received.getDataEvent(0)->What(), "Grade added");
  EXPECT_EQ(received.getDataEvent(0)->WhoLogon(), "Administrator");

  // Not the publisher, not the one who may not read GRD.
  EXPECT_FALSE(a.socket.WaitReadable(200));
  EXPECT_FALSE(c.socket.WaitReadable(0));

  // Events that touched no table go to everyone but the publisher.
  auto notice = Events("Notice");
  hub_->Publish(notice, Tables({}), &ownerB);
  frame.ReadMessageFromSocket(a.socket, nullptr, kWait, kWait, kWait);
  frame.ReadMessageFromSocket(c.socket, nullptr, kWait, kWait, kWait);
  EXPECT_FALSE(b.socket.WaitReadable(200));
}

TEST_F(NotificationHubTest, ADroppedSubscriptionClosesItsConnection) {
  Start();
  Peer a = Greeted();
  const uint64_t id = hub_->Claim(a.token, this, {});
  ASSERT_NE(id, 0u);
  hub_->Drop(id);
  EXPECT_TRUE(ClosedByServer(a.socket));
}

struct GreetingCase {
  const char* name;
  uint8_t greeting;
  bool tlsRequired;
};

class NotificationGreetingTest : public NotificationHubTest,
                                 public ::testing::WithParamInterface<GreetingCase> {};

TEST_P(NotificationGreetingTest, IsRefusedWithoutAToken) {
  ServerSettings settings;
  settings.tlsRequired = GetParam().tlsRequired;
  // TLSRequired without a certificate: the listener alone is tested here.
  Start(settings);
  platform::Socket socket = Open();
  socket.SendAll(&GetParam().greeting, 1, kWait);
  EXPECT_TRUE(ClosedByServer(socket));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotificationGreetingTest,
    ::testing::Values(GreetingCase{"TlsWithoutACertificate", 'S', false},
                      GreetingCase{"UnknownGreeting", 'X', false},
                      GreetingCase{"PlainWhenTlsIsRequired", 'P', true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NotificationHubTest, ConnectionsBeyondThePerAddressLimitAreRefused) {
  ServerSettings settings;
  settings.maxConnectionsPerAddress = 2;
  settings.logonTimeout = 500;
  Start(settings);
  Peer a = Greeted(), b = Greeted();
  platform::Socket third = Open();
  EXPECT_TRUE(ClosedByServer(third));
  // The places come free when the unclaimed two are closed, and are taken
  // again.
  const auto until = std::chrono::steady_clock::now() + 10s;
  bool admitted = false;
  while (!admitted && std::chrono::steady_clock::now() < until) {
    try {
      Peer again = Greeted();
      admitted = true;
    } catch (const platform::ESocketError&) {
      std::this_thread::sleep_for(10ms);
    }
  }
  EXPECT_TRUE(admitted);
}

TEST_F(NotificationHubTest, AnUnclaimedConnectionItsClientClosedGivesItsPlaceBackBeforeTheClaimTimeOut) {
  ServerSettings settings;
  settings.maxConnectionsPerAddress = 1;
  settings.logonTimeout = 60000;
  Start(settings);
  {
    Peer gone = Greeted();
    gone.socket.Close();
  }
  // Long before the claim time-out the place is free again.
  const auto until = std::chrono::steady_clock::now() + 5s;
  bool admitted = false;
  while (!admitted && std::chrono::steady_clock::now() < until) {
    try {
      Peer again = Greeted();
      admitted = true;
    } catch (const platform::ESocketError&) {
      std::this_thread::sleep_for(10ms);
    }
  }
  EXPECT_TRUE(admitted);
  EXPECT_LE(hub_->ConnectionCount(), 1u);
}

TEST_F(NotificationHubTest, ASubscriberThatDoesNotReadLosesTheOldestFramesAndIsClosedNotWaitedFor) {
  ServerSettings settings;
  settings.headerTimeout = 500;  // the send time-out
  NotificationSettings notify;
  notify.queueLength = 4;
  Start(settings, notify);
  Peer slow = SmallBufferedGreeted();
  ASSERT_NE(hub_->Claim(slow.token, this, {}), 0u);
  const auto publish = [this](int i) {
    auto events = Events("Big " + std::to_string(i), 64 * 1024);
    hub_->Publish(events, Tables({}), nullptr);
  };
  // First the subscriber reads a little after each frame comes, a small part
  // of a frame: however slowly the publisher runs on a loaded machine, frames
  // come far faster than they are read, and the queue overflows a few frames
  // after the socket buffers fill, long before the send time-out.
  std::vector<uint8_t> buffer(4 * 1024);
  const auto until = std::chrono::steady_clock::now() + 20s;
  for (int i = 0; hub_->DroppedFrames() == 0 && std::chrono::steady_clock::now() < until; ++i) {
    publish(i);
    try {
      if (slow.socket.WaitReadable(0)) slow.socket.ReceiveSome(buffer.data(), buffer.size(), 10);
    } catch (const platform::ESocketError&) {
    }
  }
  EXPECT_GT(hub_->DroppedFrames(), 0);
  // Then it reads nothing while frames keep coming until a send blocks: far
  // more than the socket buffers hold, and the publisher must not wait. The
  // slow one is closed once a frame cannot leave within the time-out.
  const auto closeBy = std::chrono::steady_clock::now() + 20s;
  for (int i = 0; hub_->ConnectionCount() > 0 && std::chrono::steady_clock::now() < closeBy;
       ++i) {
    publish(i);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(hub_->ConnectionCount(), 0u);
}

}  // namespace
}  // namespace kov::appserver
