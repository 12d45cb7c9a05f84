// Round trips of an empty call (a 24-byte message each way): over loopback
// TCP through the communicator and the server's listener, and in-process
// through the server library, against a bare TCP echo of the same 24 bytes
// written with plain sockets. And the reading of large messages (100,000
// bytes, larger than a stream's start size) through a command stream,
// against plain exact reads of the same bytes into one buffer.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "appclient/communicator.h"
#include "appclient/remote_object.h"
#include "appclient/socket_communicator.h"
#include "appserver/dispatch/dispatcher.h"
#include "appserver/servants/default_servants.h"
#include "appserver/transport/tcp_server.h"
#include "platform/socket.h"
#include "protocol/command_stream.h"

using namespace kov;

namespace {

// One send or recv may move fewer bytes than asked, so the loop goes on from where the last one
// stopped: after 10 of 24 bytes, p moves on by 10 and 14 remain. A recv of 0 means the other end
// has closed and gives false, as an error does.
bool ExactIo(int fd, void* data, size_t n, bool write) {
  auto* p = static_cast<uint8_t*>(data);
  while (n > 0) {
    // MSG_NOSIGNAL makes a send to a closed connection return an error instead of raising SIGPIPE,
    // which would end the process by default.
    const ssize_t r = write ? ::send(fd, p, n, MSG_NOSIGNAL) : ::recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

void BM_BareTcpEcho(benchmark::State& state) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so the kernel picks a free one at bind. getsockname then writes it into
  // addr, which the connect below uses.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener, 1);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::thread echo([listener] {
    const int fd = ::accept(listener, nullptr, nullptr);
    // Without TCP_NODELAY a small message may be held back to be joined with later data, which
    // would distort the round trip. Both ends set it.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    uint8_t buffer[24];
    // The work is done in the condition: read 24 bytes, send them back, and stop when either
    // fails.
    while (ExactIo(fd, buffer, 24, false) && ExactIo(fd, buffer, 24, true)) {
    }
    ::close(fd);
  });
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  uint8_t message[24] = {24};
  for (auto _ : state) {
    ExactIo(fd, message, 24, true);
    ExactIo(fd, message, 24, false);
  }
  ::close(fd);
  // Closing the client's end makes the echo's recv return 0, which ends its loop. Joining before
  // that close would wait forever.
  echo.join();
  ::close(listener);
}
// Much of a round trip is spent waiting for another thread, which this thread's CPU time would not
// show, so wall time is used.
BENCHMARK(BM_BareTcpEcho)->UseRealTime();

// Expects a connected communicator. The object is created once, outside the timing, and each
// iteration sets up the same command stream anew before issuing it.
void EmptyCalls(benchmark::State& state, const std::shared_ptr<appclient::TCommunicator>& comm) {
  appclient::TBaseCSObject object(comm);
  object.Create("TKeepAlive");
  for (auto _ : state) {
    object.InitFunctionCall(comm->ClientCommandStream, 0);
    benchmark::DoNotOptimize(comm->IssueCommand(comm->ClientCommandStream));
  }
}

void BM_TcpEmptyCall(benchmark::State& state) {
  appserver::ServerSettings settings;
  // Port 0 asks for a free port, so the address to connect to is known only from Port() after
  // Start().
  settings.port = 0;
  appserver::TcpServer server(settings, std::make_shared<appserver::TDispatcher>(
                                            appserver::DefaultServantRegistry(), settings.wire));
  server.Start();
  // Declared after the server, so it is destroyed first and the client is gone before the server
  // is.
  auto comm = std::make_shared<appclient::TSocketCommunicator>();
  if (!comm->Connect("127.0.0.1:" + std::to_string(server.Port()))) {
    state.SkipWithError("cannot connect");
    return;
  }
  EmptyCalls(state, comm);
}
BENCHMARK(BM_TcpEmptyCall)->UseRealTime();

void BM_InprocEmptyCall(benchmark::State& state) {
  auto comm = appclient::CreateCommunicator("DLL");
  appclient::CommunicatorSettings settings;
  // KOV_SERVER_LIBRARY is a macro that must be defined when this is compiled. The settings are
  // handed over before Connect.
  settings.serverLibrary = KOV_SERVER_LIBRARY;
  comm->SetSettings(settings);
  if (!comm->Connect("")) {
    state.SkipWithError("cannot load the server library");
    return;
  }
  EmptyCalls(state, comm);
}
BENCHMARK(BM_InprocEmptyCall)->UseRealTime();

constexpr int32_t kLargeBody = 100000;

// A loopback connection whose far end sends one large message after another
// until it is closed.
class LargeMessageSource {
 public:
  // One thread can connect and then accept, because the kernel completes the connection while it
  // waits in the listener's queue. The message is built once and its bytes, header included, are
  // copied to wire_.
  LargeMessageSource() : listener_("127.0.0.1", 0) {
    protocol::TCommandStream message(64);
    message.SetCommandType(protocol::ctReturnedResult);
    std::vector<uint8_t> body(kLargeBody, 7);
    message.Write(body.data(), kLargeBody);
    wire_.assign(message.Message(), message.Message() + message.MessageSize());
    reader_ = platform::Socket::Connect("127.0.0.1", listener_.Port(), 2000);
    writer_ = listener_.Accept(2000);
    // Started last, since the thread uses wire_, writer_ and stop_.
    thread_ = std::thread([this] {
      // Closing the reader makes a send fail with this exception. If it left the thread's
      // function, the whole process would be terminated.
      try {
        while (!stop_) writer_.SendAll(wire_.data(), wire_.size(), 5000);
      } catch (const platform::ESocketError&) {
      }
    });
  }
  // The order matters: the flag alone does not wake a send that is blocked on full buffers,
  // closing the reader does, and only then can the join finish promptly.
  ~LargeMessageSource() {
    stop_ = true;
    reader_.Close();
    thread_.join();
  }
  platform::Socket& Reader() { return reader_; }
  size_t MessageSize() const { return wire_.size(); }

 private:
  platform::Listener listener_;
  std::vector<uint8_t> wire_;
  platform::Socket reader_, writer_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void BM_BareReadLargeMessage(benchmark::State& state) {
  LargeMessageSource source;
  // Allocated once, before the timing, with room for the header and the body.
  std::vector<uint8_t> buffer(source.MessageSize());
  for (auto _ : state) {
    // Two reads, the header and then the rest. Together they take exactly one message, so the next
    // iteration starts at a header again.
    source.Reader().ReceiveAll(buffer.data(), protocol::CommandHeaderSize, 5000);
    source.Reader().ReceiveAll(buffer.data() + protocol::CommandHeaderSize,
                               buffer.size() - protocol::CommandHeaderSize, 5000);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.MessageSize()));
}
BENCHMARK(BM_BareReadLargeMessage);

void BM_StreamReadLargeMessage(benchmark::State& state) {
  LargeMessageSource source;
  // One stream serves all iterations, as the single buffer does in the bare read.
  protocol::TCommandStream stream;
  for (auto _ : state) {
    stream.ReadMessageFromSocket(source.Reader(), nullptr);
    benchmark::DoNotOptimize(stream.Message());
  }
  // Counts whole messages with their headers, as the bare read does, so the two rates can be
  // compared.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.MessageSize()));
}
BENCHMARK(BM_StreamReadLargeMessage);

}  // namespace
