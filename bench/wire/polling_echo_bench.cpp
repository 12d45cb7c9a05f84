// A bare TCP echo of the 24-byte empty call where both ends poll as the
// server's and the client's sockets do: each read asks without waiting for
// up to 200 us before it sleeps in the kernel. Compared with the empty calls
// of wire_bench.cpp, it is the fair baseline for sockets that poll: the
// blocking echo there is woken by the scheduler on every message.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

namespace {

bool SendAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool PollingRead(int fd, uint8_t* p, size_t n) {
  const auto spinUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
  while (n > 0) {
    const bool spin = std::chrono::steady_clock::now() < spinUntil;
    const ssize_t r = ::recv(fd, p, n, spin ? MSG_DONTWAIT : 0);
    if (r < 0 && spin && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

void NoDelay(int fd) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void BM_PollingTcpEcho(benchmark::State& state) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener, 1);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::thread echo([listener] {
    const int fd = ::accept(listener, nullptr, nullptr);
    NoDelay(fd);
    uint8_t buffer[24];
    while (PollingRead(fd, buffer, 24) && SendAll(fd, buffer, 24)) {
    }
    ::close(fd);
  });
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  NoDelay(fd);
  ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  uint8_t message[24] = {24};
  for (auto _ : state) {
    SendAll(fd, message, 24);
    PollingRead(fd, message, 24);
  }
  ::close(fd);
  echo.join();
  ::close(listener);
}
BENCHMARK(BM_PollingTcpEcho)->UseRealTime();

}  // namespace
