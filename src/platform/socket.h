#pragma once

// A small blocking TCP socket over POSIX. Every wait has a time-out (poll),
// a peer that closes is reported, and nothing loops for ever.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/exception.h"

namespace kov::platform {

class ESocketError : public Exception {
 public:
  using Exception::Exception;
};
// The wait of a read, write, connect or accept ran out.
class ESocketTimeout : public ESocketError {
 public:
  using ESocketError::ESocketError;
};
// The peer closed the connection before the expected bytes arrived.
class ESocketClosed : public ESocketError {
 public:
  using ESocketError::ESocketError;
};

class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() { Close(); }
  Socket(Socket&& other) noexcept { *this = std::move(other); }
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Connects to host:port (a numeric address or a host name) within the
  // time-out; raises ESocketError or ESocketTimeout.
  static Socket Connect(const std::string& host, uint16_t port, int timeoutMs);

  bool IsOpen() const { return fd_ >= 0; }
  int Handle() const { return fd_; }
  void Close();
  // Ends both directions; a thread blocked in a read of this socket wakes
  // with "closed". Safe to call from another thread.
  void Shutdown();

  // Sends all bytes; raises on failure or when the peer accepts nothing for
  // timeoutMs.
  void SendAll(const void* data, size_t count, int timeoutMs);
  // Some bytes (at least 1, at most count), waiting up to timeoutMs for the
  // first; 0 when the peer has closed. Raises ESocketTimeout.
  size_t ReceiveSome(void* data, size_t count, int timeoutMs);
  // Exactly count bytes; raises ESocketClosed on a close in between.
  void ReceiveAll(void* data, size_t count, int timeoutMs);
  // Waits until a read would not block; false on time-out.
  bool WaitReadable(int timeoutMs);

  // The peer's numeric address and the local port.
  std::string PeerAddress() const;
  uint16_t LocalPort() const;

 private:
  void SetTimeout(int option, int timeoutMs, int& current);

  int fd_ = -1;
  int sendTimeoutMs_ = -1;
  int receiveTimeoutMs_ = -1;
};

// A listening TCP socket. Port 0 lets the system choose; Port() tells which.
class Listener {
 public:
  Listener(const std::string& address, uint16_t port, int backlog = 64);
  ~Listener() { Close(); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  uint16_t Port() const { return port_; }
  // The next connection, or a closed socket when none came within timeoutMs
  // or the listener was shut down.
  Socket Accept(int timeoutMs);
  // Wakes a thread waiting in Accept; later accepts answer closed sockets.
  void Shutdown();
  void Close();

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace kov::platform
