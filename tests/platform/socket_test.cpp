#include "platform/socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using kov::platform::ESocketClosed;
using kov::platform::ESocketError;
using kov::platform::ESocketTimeout;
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
