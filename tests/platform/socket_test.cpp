#include "platform/socket.h"
#include "platform/socket_stop_group.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/piecewise_sender.h"

using kov::platform::ESocketClosed;
using kov::platform::ESocketError;
using kov::platform::ESocketTimeout;
using kov::platform::CutStopGroup;
using kov::platform::JoinStopGroup;
using kov::platform::ReopenStopGroup;
using kov::platform::Listener;
using kov::platform::Socket;

TEST(Socket, EveryWaitEndsWithATimeoutOrTheClose) {
  Listener listener("127.0.0.1", 0);
  ASSERT_NE(listener.Port(), 0);
  Socket client = Socket::Connect("127.0.0.1", listener.Port(), 2000);
  Socket server = listener.Accept(2000);
  ASSERT_TRUE(server.IsOpen());

  uint8_t buffer[8];
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(server.ReceiveSome(buffer, 8, 50), ESocketTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  client.SendAll("abcd", 4, 1000);
  EXPECT_THROW(server.ReceiveAll(buffer, 8, 1000), ESocketTimeout);  // 4 of 8 bytes, then silence
  client.Close();
  EXPECT_EQ(server.ReceiveSome(buffer, 8, 1000), 0u);
  EXPECT_THROW(server.ReceiveAll(buffer, 1, 1000), ESocketClosed);
}

TEST(Socket, ShutdownWakesABlockedReaderAndAccept) {
  Listener listener("127.0.0.1", 0);
  Socket client = Socket::Connect("127.0.0.1", listener.Port(), 2000);
  Socket server = listener.Accept(2000);
  std::thread reader([&] {
    uint8_t b;
    EXPECT_EQ(server.ReceiveSome(&b, 1, 60000), 0u);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  server.Shutdown();
  reader.join();
  EXPECT_FALSE(listener.Accept(50).IsOpen());
}

// A cut of the stop group wakes a read blocked on a member, names the
// member's peer, spares the sockets outside it and a member that closed or
// moved meanwhile, and cuts a socket that joins afterwards at once, until
// the group is opened again.
TEST(Socket, ACutOfTheStopGroupWakesItsMembersAndCutsLaterOnesUntilReopened) {
  ReopenStopGroup();
  Listener listener("127.0.0.1", 0);
  Socket member = Socket::Connect("127.0.0.1", listener.Port(), 2000);
  Socket memberPeer = listener.Accept(2000);
  Socket outside = Socket::Connect("127.0.0.1", listener.Port(), 2000);
  Socket outsidePeer = listener.Accept(2000);
  Socket closed = Socket::Connect("127.0.0.1", listener.Port(), 2000);
  Socket closedPeer = listener.Accept(2000);
  JoinStopGroup(member);
  JoinStopGroup(closed);
  closed.Close();
  // A member moved to another object stays a member there.
  Socket moved = std::move(member);
  std::thread reader([&] {
    uint8_t b;
    EXPECT_EQ(moved.ReceiveSome(&b, 1, 60000), 0u);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto began = std::chrono::steady_clock::now();
  const std::vector<std::string> cut = CutStopGroup();
  reader.join();
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  EXPECT_EQ(cut, std::vector<std::string>{"127.0.0.1:" + std::to_string(listener.Port())});
  // Outside the group nothing changed.
  outsidePeer.SendAll("x", 1, 1000);
  uint8_t b;
  EXPECT_EQ(outside.ReceiveSome(&b, 1, 1000), 1u);
  // A socket that joins after the cut is cut as it joins.
  Socket late = Socket::Connect("127.0.0.1", listener.Port(), 2000);
  Socket latePeer = listener.Accept(2000);
  JoinStopGroup(late);
  EXPECT_EQ(late.ReceiveSome(&b, 1, 60000), 0u);
  // Opened again, the group lets a member be until the next cut.
  ReopenStopGroup();
  Socket again = Socket::Connect("127.0.0.1", listener.Port(), 2000);
  Socket againPeer = listener.Accept(2000);
  JoinStopGroup(again);
  againPeer.SendAll("y", 1, 1000);
  EXPECT_EQ(again.ReceiveSome(&b, 1, 1000), 1u);
  ReopenStopGroup();
}

TEST(Socket, RefusedAndUnresolvableConnectsRaise) {
  uint16_t freePort;
  {
    Listener probe("127.0.0.1", 0);
    freePort = probe.Port();
  }
  EXPECT_THROW(Socket::Connect("127.0.0.1", freePort, 1000), ESocketError);
  EXPECT_THROW(Socket::Connect("no-such-host.invalid", 80, 1000), ESocketError);
  EXPECT_THROW(Listener("not an address", 0), ESocketError);
}

namespace {

// A connected pair in this process, over loopback TCP as the server uses.
std::pair<Socket, Socket> TcpPair(Listener& listener) {
  Socket client = Socket::Connect("127.0.0.1", listener.Port(), 2000);
  Socket server = listener.Accept(2000);
  EXPECT_TRUE(server.IsOpen());
  return {std::move(client), std::move(server)};
}

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = 2463534242u;
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return bytes;
}

}  // namespace

// Whatever the segments the bytes come in, a mix of exact and partial reads
// answers them once each, in order: nothing read ahead is lost or repeated.
TEST(Socket, ReadAheadKeepsTheStreamWhateverTheSegments) {
  struct Case {
    const char* name;
    size_t total;
    std::vector<size_t> sends;  // sizes sent in turn, repeated to the end
  };
  const Case cases[] = {
      {"all at once", 70000, {70000}},
      {"one byte at a time", 1500, {1}},
      {"header-sized pieces", 20000, {24}},
      {"irregular pieces", 70000, {5, 19, 1000, 3, 16384, 16385, 7}},
  };
  // Reads in turn: positive sizes are exact reads, negative ones partial.
  const std::vector<long> reads = {24, 100, 1, -50, 20000, 7, -16384, 24, 3000};
  Listener listener("127.0.0.1", 0);
  // Without a spin every wait sleeps; with a long one most bytes are taken
  // by the receives that do not wait.
  for (const auto spin : {std::chrono::microseconds{0}, std::chrono::microseconds{2000}})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " spin " + std::to_string(spin.count()));
      auto [writer, reader] = TcpPair(listener);
      reader.SetReceiveSpin(spin);
      const std::vector<uint8_t> sent = Pattern(c.total);
      PiecewiseSender sender(writer, sent, c.sends);
      std::vector<uint8_t> got(sent.size());
      EXPECT_NO_THROW({
        size_t at = 0;
        for (size_t i = 0; at < got.size(); ++i) {
          const long r = reads[i % reads.size()];
          const size_t want = std::min(static_cast<size_t>(r < 0 ? -r : r), got.size() - at);
          if (r > 0) {
            reader.ReceiveAll(got.data() + at, want, 5000);
            at += want;
          } else {
            const size_t n = reader.ReceiveSome(got.data() + at, want, 5000);
            if (n == 0) throw ESocketClosed("closed early");
            at += n;
          }
        }
      });
      reader.Close();
      sender.Join();
      EXPECT_EQ(got, sent);
      EXPECT_EQ(reader.ReadAheadSize(), 0u);
    }
}

// Bytes read ahead answer without a wait; once they are used up the waits,
// time-outs and the peer's close behave as they do without them.
TEST(Socket, ReadAheadIsAnsweredFirstThenTimeoutsAndClosesApply) {
  Listener listener("127.0.0.1", 0);
  // A spin before sleeping changes none of it.
  for (const auto spin : {std::chrono::microseconds{0}, std::chrono::microseconds{5000}}) {
    SCOPED_TRACE("spin " + std::to_string(spin.count()));
    {
      auto [writer, reader] = TcpPair(listener);
      reader.SetReceiveSpin(spin);
      writer.SendAll("0123456789", 10, 1000);
      char got[16] = {};
      reader.ReceiveAll(got, 4, 5000);
      EXPECT_EQ(std::string(got, 4), "0123");
      EXPECT_TRUE(reader.WaitReadable(0));  // nothing waits in the system, six bytes in the socket
      EXPECT_EQ(reader.ReceiveSome(got, 3, 50), 3u);
      EXPECT_EQ(std::string(got, 3), "456");
      // Three kept bytes, then silence: the rest of the read times out.
      EXPECT_THROW(reader.ReceiveAll(got, 8, 50), ESocketTimeout);
      EXPECT_FALSE(reader.WaitReadable(0));
      EXPECT_THROW(reader.ReceiveSome(got, 8, 50), ESocketTimeout);
    }
    {
      auto [writer, reader] = TcpPair(listener);
      reader.SetReceiveSpin(spin);
      writer.SendAll("0123456789", 10, 1000);
      writer.Close();
      char got[16] = {};
      reader.ReceiveAll(got, 4, 5000);
      EXPECT_THROW(reader.ReceiveAll(got, 7, 5000), ESocketClosed);  // six kept, then the close
      EXPECT_EQ(reader.ReceiveSome(got, 1, 1000), 0u);
    }
    {
      // A moved socket keeps what it read ahead; a closed one drops it.
      auto [writer, reader] = TcpPair(listener);
      writer.SendAll("abcdef", 6, 1000);
      char got[8] = {};
      reader.ReceiveAll(got, 2, 5000);
      Socket moved = std::move(reader);
      EXPECT_EQ(moved.ReadAheadSize(), 4u);
      moved.ReceiveAll(got, 4, 1000);
      EXPECT_EQ(std::string(got, 4), "cdef");
      writer.SendAll("ghij", 4, 1000);
      moved.ReceiveAll(got, 1, 5000);
      EXPECT_EQ(moved.ReadAheadSize(), 3u);
      moved.Close();
      EXPECT_EQ(moved.ReadAheadSize(), 0u);
      EXPECT_FALSE(moved.WaitReadable(0));
      EXPECT_THROW(moved.ReceiveAll(got, 1, 100), ESocketClosed);
    }
  }
}

// Bytes sent with more wait in the sender until its next send, a receive, a
// wait for input or its close; then everything arrives once, in order.
TEST(Socket, BytesSentWithMoreLeaveWithTheNextSendOrBeforeAWait) {
  Listener listener("127.0.0.1", 0);
  char got[64] = {};
  {
    auto [writer, reader] = TcpPair(listener);
    writer.SendAll("ab", 2, 1000, /*more=*/true);
    writer.SendAll("cd", 2, 1000, /*more=*/true);
    EXPECT_FALSE(reader.WaitReadable(100)) << "held back";
    writer.SendAll("ef", 2, 1000);
    reader.ReceiveAll(got, 6, 5000);
    EXPECT_EQ(std::string(got, 6), "abcdef");
  }
  {
    // A question sent with more is not left waiting while its answer is
    // awaited: the wait sends it, whichever way the sender waits.
    for (int way = 0; way < 3; ++way) {
      SCOPED_TRACE("way " + std::to_string(way));
      auto [asker, answerer] = TcpPair(listener);
      asker.SendAll("ping", 4, 1000, /*more=*/true);
      std::thread echo([&answerer = answerer] {
        char q[4];
        answerer.ReceiveAll(q, 4, 5000);
        answerer.SendAll(q, 4, 1000);
      });
      if (way == 0) {
        asker.ReceiveAll(got, 4, 5000);
      } else if (way == 1) {
        EXPECT_EQ(asker.ReceiveSome(got, 4, 5000), 4u);
      } else {
        EXPECT_TRUE(asker.WaitReadable(5000));
        asker.ReceiveAll(got, 4, 5000);
      }
      echo.join();
      EXPECT_EQ(std::string(got, 4), "ping");
    }
  }
  {
    auto [writer, reader] = TcpPair(listener);
    writer.SendAll("last", 4, 1000, /*more=*/true);
    writer.Close();
    reader.ReceiveAll(got, 4, 5000);
    EXPECT_EQ(std::string(got, 4), "last");
    EXPECT_EQ(reader.ReceiveSome(got, 1, 1000), 0u);
  }
  {
    // More than the sender holds goes at once, after what was held.
    auto [writer, reader] = TcpPair(listener);
    const std::vector<uint8_t> big = Pattern(200000);
    std::thread send([&writer = writer, &big] {
      writer.SendAll("xy", 2, 1000, /*more=*/true);
      writer.SendAll(big.data(), big.size(), 5000, /*more=*/true);
      writer.SendAll("!", 1, 1000);
    });
    std::vector<uint8_t> received(big.size() + 3);
    reader.ReceiveAll(received.data(), received.size(), 5000);
    send.join();
    EXPECT_EQ(std::string(received.begin(), received.begin() + 2), "xy");
    EXPECT_TRUE(std::equal(big.begin(), big.end(), received.begin() + 2));
    EXPECT_EQ(received.back(), '!');
  }
}
