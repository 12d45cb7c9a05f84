#pragma once

// A TCP relay between a client and a server for fault injection: it can cut
// a reply after some bytes, cut every connection, switch to another server,
// and it records what clients sent. It may also reach the server from
// another loopback address than the client's (127.0.0.2, say), so that the
// server sees a second peer address.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"

class TcpRelay {
 public:
  // With a source address, the relay's connections to the server leave
  // from it.
  explicit TcpRelay(uint16_t upstream, std::string sourceAddress = {})
      : listener_("127.0.0.1", 0), upstream_(upstream), source_(std::move(sourceAddress)) {
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }
  ~TcpRelay() {
    stopping_ = true;
    listener_.Shutdown();
    acceptor_.join();
    CutAll();
    for (auto& t : pipes_) t.join();
  }

  uint16_t Port() const { return listener_.Port(); }
  void SetUpstream(uint16_t port) { upstream_ = port; }
  // The next server-to-client traffic passes only this many bytes, then both
  // sides of that connection are closed.
  void CutReplyAfter(int bytes) { cutAfter_ = bytes; }
  void CutAll() {
    std::lock_guard guard(lock_);
    for (auto* s : live_) s->Shutdown();
  }
  // From now on, client-to-server traffic passes a byte every 10 ms: a peer
  // that trickles, whatever its client sends (TLS records included).
  void TrickleToServer() { trickle_ = true; }
  // For connections made from now on: server-to-client traffic passes in
  // pieces of these sizes in turn, each sent on its own after a short pause,
  // so that the client's reads end at every place within a message.
  void SplitReplies(std::vector<size_t> pieces) {
    std::lock_guard guard(lock_);
    pieces_ = std::move(pieces);
  }
  std::vector<uint8_t> ClientBytes() {
    std::lock_guard guard(lock_);
    return fromClients_;
  }
  int Connections() const { return connections_; }

 private:
  void AcceptLoop() {
    while (!stopping_) {
      kov::platform::Socket client = listener_.Accept(200);
      if (!client.IsOpen()) continue;
      ++connections_;
      pipes_.emplace_back([this, c = std::move(client)]() mutable { Pipe(std::move(c)); });
    }
  }

  void Pipe(kov::platform::Socket client) {
    kov::platform::Socket server;
    try {
      server = source_.empty() ? kov::platform::Socket::Connect("127.0.0.1", upstream_, 2000)
                               : ConnectFrom(source_, upstream_);
    } catch (...) {
      return;
    }
    std::vector<size_t> pieces;
    {
      std::lock_guard guard(lock_);
      live_.push_back(&client);
      live_.push_back(&server);
      pieces = pieces_;
    }
    uint8_t buffer[65536];
    size_t nextPiece = 0;
    for (bool open = true; open && !stopping_;) {
      pollfd fds[2] = {{client.Handle(), POLLIN, 0}, {server.Handle(), POLLIN, 0}};
      if (::poll(fds, 2, 200) <= 0) continue;
      for (int i = 0; i < 2 && open; ++i) {
        if (fds[i].revents == 0) continue;
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n <= 0) {
          open = false;
          break;
        }
        size_t pass = static_cast<size_t>(n);
        bool cut = false;
        if (i == 0) {
          std::lock_guard guard(lock_);
          fromClients_.insert(fromClients_.end(), buffer, buffer + n);
        } else if (const int limit = cutAfter_.exchange(-1); limit >= 0) {
          pass = std::min(pass, static_cast<size_t>(limit));
          cut = true;
        }
        try {
          if (i == 0 && trickle_) {
            for (size_t at = 0; at < pass && !stopping_; ++at) {
              server.SendAll(buffer + at, 1, 2000);
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
          } else if (i == 1 && !pieces.empty()) {
            for (size_t at = 0; at < pass && !stopping_;) {
              const size_t piece = std::min(pieces[nextPiece++ % pieces.size()], pass - at);
              std::this_thread::sleep_for(std::chrono::microseconds(300));
              client.SendAll(buffer + at, piece, 2000);
              at += piece;
            }
          } else if (pass > 0) {
            (i == 0 ? server : client).SendAll(buffer, pass, 2000);
          }
        } catch (...) {
          open = false;
        }
        if (cut) open = false;
      }
    }
    std::lock_guard guard(lock_);
    std::erase(live_, &client);
    std::erase(live_, &server);
  }

  // A blocking connection to the server's loopback port from the source
  // address.
  static kov::platform::Socket ConnectFrom(const std::string& source, uint16_t port) {
    kov::platform::Socket socket(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (!socket.IsOpen() ||
        ::bind(socket.Handle(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(socket.Handle(), reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0)
      throw kov::platform::ESocketError("Cannot reach the server from " + source);
    return socket;
  }

  kov::platform::Listener listener_;
  std::atomic<uint16_t> upstream_;
  const std::string source_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> cutAfter_{-1};
  std::atomic<bool> trickle_{false};
  std::vector<size_t> pieces_;
  std::atomic<int> connections_{0};
  std::mutex lock_;
  std::vector<kov::platform::Socket*> live_;
  std::vector<uint8_t> fromClients_;
  std::thread acceptor_;
  std::list<std::thread> pipes_;
};

// The header fields of each whole message in a recorded byte run (lengths
// may be negated by the recoverable framing).
struct RecordedMessage {
  int32_t length, kind;
};
inline std::vector<RecordedMessage> SplitMessages(const std::vector<uint8_t>& bytes) {
  std::vector<RecordedMessage> out;
  size_t at = 0;
  while (at + 24 <= bytes.size()) {
    int32_t length, kind;
    std::memcpy(&length, bytes.data() + at, 4);
    std::memcpy(&kind, bytes.data() + at + 4, 4);
    out.push_back({length, kind});
    at += static_cast<size_t>(length < 0 ? -static_cast<int64_t>(length) : length);
  }
  return out;
}
