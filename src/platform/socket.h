#pragma once

// A small blocking TCP socket over POSIX. Every wait has a time-out (poll),
// a peer that closes is reported, and nothing loops for ever.
//
// ReceiveAll reads ahead: the bytes that arrived after those asked for are
// kept in the socket and answer the next read, so a message's header and body
// (or two messages sent together) cost one system call. Reading is meant for
// one thread at a time; Shutdown may come from any thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/exception.h"
#include "platform/tls_session.h"

namespace kov::platform {

class ESocketError : public Exception {
 public:
  KOV_ERROR_NAME("ESocketError")
  KOV_ERROR_CATEGORY(kUnavailable)
  using Exception::Exception;
};
// The wait of a read, write, connect or accept ran out.
class ESocketTimeout : public ESocketError {
 public:
  KOV_ERROR_NAME("ESocketTimeout")
  using ESocketError::ESocketError;
};
// The peer closed the connection before the expected bytes arrived.
class ESocketClosed : public ESocketError {
 public:
  KOV_ERROR_NAME("ESocketClosed")
  using ESocketError::ESocketError;
};

// The cores this machine has (at least 1): what a spinning wait may take.
unsigned CoreCount();

// Once TLS has started (StartTlsClient, StartTlsServer), every send and
// receive goes through the session; the time-outs, holding and closing work
// as before.
// Requires: one thread at a time, except Shutdown, which another thread may
// call while the socket is open to wake a blocked read (never during Close
// or a move).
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
  // timeoutMs. With more, the bytes may wait for the next send, so that both
  // leave in one system call and one segment; a receive, a wait for input or
  // a close sends what waits first.
  void SendAll(const void* data, size_t count, int timeoutMs, bool more = false);
  // Some bytes (at least 1, at most count), waiting up to timeoutMs for the
  // first; 0 when the peer has closed. Raises ESocketTimeout. Bytes read
  // ahead are answered first, without a wait.
  size_t ReceiveSome(void* data, size_t count, int timeoutMs);
  // Exactly count bytes; raises ESocketClosed on a close in between. May read
  // past count into the socket's read-ahead.
  void ReceiveAll(void* data, size_t count, int timeoutMs);
  // The same, where the first bytes may take firstTimeoutMs and all of
  // count must have come within restTimeoutMs after them: a peer that starts
  // and then trickles is not waited for byte by byte. Raises ESocketTimeout.
  // With began, tells when the first bytes were there.
  void ReceiveAllWithin(void* data, size_t count, int firstTimeoutMs, int restTimeoutMs,
                        std::chrono::steady_clock::time_point* began = nullptr);
  // Exactly count bytes, all by the deadline and each wait at most
  // timeoutMs (when positive). Raises ESocketTimeout.
  void ReceiveAllBy(void* data, size_t count, std::chrono::steady_clock::time_point deadline,
                    int timeoutMs = -1);
  // Waits until a read would not block; false on time-out.
  bool WaitReadable(int timeoutMs);
  // Whether the peer has ended its side of the connection, or it failed,
  // looking without waiting or reading (bytes still unread do not hide
  // it): another thread may ask while the descriptor stays open.
  bool PeerHasClosed() const;
  // Copies up to count of the bytes that have arrived without taking them:
  // the next read still answers them. Waits up to timeoutMs for the first;
  // 0 when none came or the peer has closed. Only while plain and nothing
  // was read ahead (before the first read of a connection).
  size_t Peek(void* data, size_t count, int timeoutMs);
  // Bytes read ahead and not yet answered (with TLS: 1 while the session
  // holds bytes of its own, which it answers without a wait).
  size_t ReadAheadSize() const;

  // Starts TLS on the open socket, as client or server: the handshake must
  // end within timeoutMs. A client checks the server's certificate for host
  // (a name or a numeric address) unless its context was made insecure.
  // Raises ESslException, ESslCertException (platform/tls.h) or
  // ESocketTimeout; bytes already read ahead must not be waiting.
  void StartTlsClient(std::shared_ptr<const TlsContext> context, const std::string& host,
                      int timeoutMs);
  void StartTlsServer(std::shared_ptr<const TlsContext> context, int timeoutMs);
  bool IsTls() const { return tls_ != nullptr; }
  // The session's protocol version ("TLSv1.3"); empty while plain.
  std::string TlsVersionName() const;
  // How long ReceiveAll keeps asking for bytes that have not arrived before
  // it puts the thread to sleep (0, the default: sleep at once). A caller
  // that expects an answer within microseconds spares itself the wake-up.
  // The whole spin is spent only while the peer keeps answering within it;
  // after a longer wait the next spin is kColdSpin at most, so a quiet peer
  // costs little. Nothing spins while the machine has no core to spare
  // (as many threads runnable as cores), and at most half the cores spin
  // at once in the process; a read beyond that sleeps at once.
  void SetReceiveSpin(std::chrono::microseconds spin) { receiveSpin_ = spin; }
  static constexpr std::chrono::microseconds kColdSpin{30};

  // The peer's numeric address and the local port.
  std::string PeerAddress() const;
  uint16_t LocalPort() const;

 private:
  void SetTimeout(int option, int timeoutMs, int& current);
  // Sends the held bytes, then count bytes of data, in as few calls as the
  // system takes.
  void SendWithHeld(const uint8_t* data, size_t count, int timeoutMs, bool more);
  // Sends the held bytes now (before a receive, which may wait on the peer's
  // answer to them).
  void SendHeld() {
    if (!held_.empty()) SendWithHeld(nullptr, 0, heldTimeoutMs_, false);
  }
  void StartTls(std::shared_ptr<const TlsContext> context, const std::string& host,
                int timeoutMs);
  // Copies up to count read-ahead bytes to data; answers how many.
  size_t TakeReadAhead(void* data, size_t count);
  // One receive into data (at most count) that also fills the empty
  // read-ahead; answers the bytes given to data, 0 when the peer has closed.
  size_t ReceiveWithReadAhead(void* data, size_t count, int timeoutMs);

  int fd_ = -1;
  int sendTimeoutMs_ = -1;
  int receiveTimeoutMs_ = -1;
  std::chrono::microseconds receiveSpin_{0};
  // Whether the last receive's bytes came within the spin.
  bool peerPrompt_ = false;
  std::unique_ptr<uint8_t[]> ahead_;
  size_t aheadStart_ = 0;
  size_t aheadEnd_ = 0;
  // Bytes sent with more that wait for the next send, and that send's
  // time-out.
  std::vector<uint8_t> held_;
  int heldTimeoutMs_ = 0;
  TlsSessionPtr tls_;
};

// A listening TCP socket. Port 0 lets the system choose; Port() tells which.
// Requires: one thread at a time, except Shutdown, which another thread may
// call while the listener is open to wake a blocked Accept.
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
