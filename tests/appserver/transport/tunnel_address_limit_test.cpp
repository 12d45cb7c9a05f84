// The tunnel listener against one peer that holds connections open: like
// the TCP listener, it serves at most MaxConnectionsPerAddress connections
// of one address, so that another address still gets in.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "appserver/transport/tunnel_server.h"
#include "protocol/tunnel_header.h"
#include "test_servants.h"

namespace kov::appserver {
namespace {

// A loopback connection from `source` to the port; -1 when it fails.
int ConnectFrom(const char* source, uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  timeval wait{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(TunnelAddressLimit, OneAddressHoldingConnectionsOpenLeavesRoomForAnother) {
  ServerSettings settings;
  settings.port = 0;
  settings.maxConnections = 4;
  settings.maxConnectionsPerAddress = 1;
  auto dispatcher = std::make_shared<TDispatcher>(TestRegistry(std::make_shared<TestProbe>()),
                                                  settings.wire, nullptr, settings.limits);
  TunnelSettings tunnel;
  tunnel.port = 0;
  TunnelServer server(settings, tunnel, dispatcher);
  server.Start();

  // 127.0.0.1 opens as many connections as the server takes in all and
  // leaves each with half a request.
  std::vector<int> held;
  for (int i = 0; i < settings.maxConnections; ++i) {
    const int fd = ConnectFrom("127.0.0.1", server.Port());
    ASSERT_GE(fd, 0);
    const std::string partial = "POST /comm3 HTTP/1.1\r\n";
    ASSERT_EQ(::send(fd, partial.data(), partial.size(), 0), static_cast<ssize_t>(partial.size()));
    held.push_back(fd);
  }
  // 127.0.0.2 then asks for a tunnel session.
  std::string body;
  protocol::AppendTunnelHeader(body, protocol::TClientPassedCmndMessage{});
  const std::string request = "POST /comm3 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                              "Content-Length: 48\r\n\r\n" + body;
  const int other = ConnectFrom("127.0.0.2", server.Port());
  ASSERT_GE(other, 0);
  ASSERT_EQ(::send(other, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  char answer[64] = {};
  const ssize_t n = ::recv(other, answer, sizeof answer - 1, 0);
  ::close(other);
  for (int fd : held) ::close(fd);
  server.Stop();
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(answer).substr(0, 15), "HTTP/1.1 200 OK");
}

}  // namespace
}  // namespace kov::appserver
