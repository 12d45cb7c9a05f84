#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>
#include <atomic>
#include <mutex>
#include <set>
#include <utility>

#include "platform/socket_stop_group.h"
#include "platform/tls.h"

namespace kov::platform {

namespace {

std::string SystemText(int error) { return std::strerror(error); }

// Waits for the events on fd; false on time-out. EINTR restarts the wait.
bool PollFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int r = ::poll(&p, 1, timeoutMs);
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) throw ESocketError("Socket wait failed: " + SystemText(errno));
  }
}

uint16_t LocalPortOf(int fd) {
  sockaddr_storage sa{};
  socklen_t len = sizeof sa;
  if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ntohs(sa.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&sa)->sin6_port
                                        : reinterpret_cast<sockaddr_in*>(&sa)->sin_port);
}

// Room for the bytes that follow a read: a header's body, or the next
// message, up to the size of a usual reply.
constexpr size_t kReadAheadSize = 16384;
// The most bytes a send with more keeps back for the next send.
constexpr size_t kHeldBytes = 65536;

// The threads the kernel counts as runnable now, this one included (the
// fourth field of /proc/loadavg, "running/total"); -1 when it cannot be read.
int RunnableThreads() {
  const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[128];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return -1;
  text[n] = 0;
  double loads[3];
  int running = -1;
  if (std::sscanf(text, "%lf %lf %lf %d/", &loads[0], &loads[1], &loads[2], &running) != 4)
    return -1;
  return running;
}

// Whether the machine has a core to spare: fewer threads runnable than
// cores when last counted, at most 10 ms ago. Where the count cannot be
// read, cores are taken to be free.
bool CoresIdle() {
  static std::atomic<int64_t> countedAt{std::numeric_limits<int64_t>::min() / 2};
  static std::atomic<bool> idle{true};
  constexpr int64_t kRecount = 10'000'000;  // ns
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  int64_t last = countedAt.load(std::memory_order_relaxed);
  // One thread recounts; the others take the last count meanwhile.
  if (now - last >= kRecount &&
      countedAt.compare_exchange_strong(last, now, std::memory_order_relaxed)) {
    const int runnable = RunnableThreads();
    idle.store(runnable < 0 || runnable < static_cast<int>(CoreCount()), std::memory_order_relaxed);
  }
  return idle.load(std::memory_order_relaxed);
}

// A spin pays only while a core is free for it: a thread that spins while
// others wait for a core takes their time, and its peer's. No thread spins
// while the machine has no core to spare, and at most half the cores spin
// at once in the process; a read beyond that sleeps at once.
class SpinSlot {
 public:
  SpinSlot() {
    if (!CoresIdle()) return;
    int n = spinning_.load(std::memory_order_relaxed);
    while (n < Cap())
      if (spinning_.compare_exchange_weak(n, n + 1, std::memory_order_relaxed)) {
        held_ = true;
        return;
      }
  }
  ~SpinSlot() {
    if (held_) spinning_.fetch_sub(1, std::memory_order_relaxed);
  }
  SpinSlot(const SpinSlot&) = delete;
  SpinSlot& operator=(const SpinSlot&) = delete;
  bool Held() const { return held_; }

 private:
  static int Cap() {
    static const int cap = static_cast<int>(std::max(1u, CoreCount() / 2));
    return cap;
  }
  static inline std::atomic<int> spinning_{0};
  bool held_ = false;
};

// One receive into the parts; 0 when the peer has closed or reset. EINTR
// restarts it; the socket's receive time-out running out raises.
size_t ReceiveParts(int fd, iovec* parts, size_t count) {
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = count;
  for (;;) {
    const ssize_t n = ::recvmsg(fd, &message, 0);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) throw ESocketTimeout("Socket receive timed out");
    if (errno == ECONNRESET) return 0;
    throw ESocketError("Socket receive failed: " + SystemText(errno));
  }
}

// A receive that does not wait: false while nothing has arrived; true with
// the bytes taken (0 when the peer has closed).
bool TryReceiveParts(int fd, iovec* parts, size_t count, size_t& received) {
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = count;
  for (;;) {
    const ssize_t n = ::recvmsg(fd, &message, MSG_DONTWAIT);
    if (n >= 0) {
      received = static_cast<size_t>(n);
      return true;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
    if (errno == ECONNRESET) {
      received = 0;
      return true;
    }
    throw ESocketError("Socket receive failed: " + SystemText(errno));
  }
}

void SetNoDelay(int fd) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// The sockets of the stop group (socket_stop_group.h): a member's fd is
// moved and closed under this lock, so that a cut from another thread never
// reaches a descriptor that was closed or reused. `size` lets a close skip
// the lock while the group is empty.
struct StopGroup {
  std::mutex lock;
  std::set<const Socket*> members;
  std::atomic<size_t> size{0};
  bool cut = false;
};
StopGroup& TheStopGroup() {
  static StopGroup* group = new StopGroup;  // used until the process ends
  return *group;
}

}  // namespace

unsigned CoreCount() {
  static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return cores;
}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    Close();
    StopGroup& group = TheStopGroup();
    if (group.size.load() > 0) {
      std::lock_guard<std::mutex> guard(group.lock);
      if (group.members.erase(&other) > 0) group.members.insert(this);
      fd_ = std::exchange(other.fd_, -1);
    } else {
      fd_ = std::exchange(other.fd_, -1);
    }
    sendTimeoutMs_ = std::exchange(other.sendTimeoutMs_, -1);
    receiveTimeoutMs_ = std::exchange(other.receiveTimeoutMs_, -1);
    receiveSpin_ = std::exchange(other.receiveSpin_, std::chrono::microseconds{0});
    peerPrompt_ = std::exchange(other.peerPrompt_, false);
    ahead_ = std::move(other.ahead_);
    aheadStart_ = std::exchange(other.aheadStart_, 0);
    aheadEnd_ = std::exchange(other.aheadEnd_, 0);
    held_ = std::move(other.held_);
    other.held_.clear();
    heldTimeoutMs_ = other.heldTimeoutMs_;
    tls_ = std::move(other.tls_);
  }
  return *this;
}

void Socket::Close() {
  if (StopGroup& group = TheStopGroup(); group.size.load() > 0) {
    // Out of the group before the descriptor goes: a cut cannot reach it.
    std::lock_guard<std::mutex> guard(group.lock);
    if (group.members.erase(this) > 0) group.size = group.members.size();
  }
  if (fd_ >= 0) {
    // What waited for a next send leaves now, if the peer takes it at once,
    // as the system's own holding would send it at a close.
    if (tls_)
      TlsClose(*tls_, held_.data(), held_.size());
    else if (!held_.empty())
      (void)::send(fd_, held_.data(), held_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    tls_.reset();
    ::close(fd_);
    fd_ = -1;
  }
  sendTimeoutMs_ = receiveTimeoutMs_ = -1;
  aheadStart_ = aheadEnd_ = 0;
  held_.clear();
}

void Socket::Shutdown() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void JoinStopGroup(Socket& socket) {
  if (!socket.IsOpen()) return;
  StopGroup& group = TheStopGroup();
  std::lock_guard<std::mutex> guard(group.lock);
  if (group.cut) {
    socket.Shutdown();
    return;
  }
  group.members.insert(&socket);
  group.size = group.members.size();
}

std::vector<std::string> CutStopGroup() {
  StopGroup& group = TheStopGroup();
  std::lock_guard<std::mutex> guard(group.lock);
  group.cut = true;
  std::vector<std::string> peers;
  for (const Socket* member : group.members) {
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    const bool known =
        ::getpeername(member->Handle(), reinterpret_cast<sockaddr*>(&sa), &len) == 0;
    const uint16_t port = ntohs(sa.ss_family == AF_INET6
                                    ? reinterpret_cast<sockaddr_in6*>(&sa)->sin6_port
                                    : reinterpret_cast<sockaddr_in*>(&sa)->sin_port);
    peers.push_back(known ? member->PeerAddress() + ":" + std::to_string(port) : "?");
    if (member->Handle() >= 0) ::shutdown(member->Handle(), SHUT_RDWR);
  }
  return peers;
}

void ReopenStopGroup() {
  StopGroup& group = TheStopGroup();
  std::lock_guard<std::mutex> guard(group.lock);
  group.cut = false;
}

Socket Socket::Connect(const std::string& host, uint16_t port, int timeoutMs) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) throw ESocketError("Cannot resolve " + host + ": " + ::gai_strerror(rc));
  std::string failure = "no address";
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    Socket s(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
    if (!s.IsOpen()) {
      failure = SystemText(errno);
      continue;
    }
    int err = 0;
    if (::connect(s.fd_, a->ai_addr, a->ai_addrlen) != 0) {
      err = errno;
      if (err == EINPROGRESS) {
        if (!PollFor(s.fd_, POLLOUT, timeoutMs)) {
          failure = "timed out";
          continue;
        }
        socklen_t len = sizeof err;
        ::getsockopt(s.fd_, SOL_SOCKET, SO_ERROR, &err, &len);
      }
    }
    if (err != 0) {
      failure = SystemText(err);
      continue;
    }
    // Blocking from here on; every wait goes through poll with a time-out.
    ::fcntl(s.fd_, F_SETFL, ::fcntl(s.fd_, F_GETFL) & ~O_NONBLOCK);
    SetNoDelay(s.fd_);
    ::freeaddrinfo(found);
    return s;
  }
  ::freeaddrinfo(found);
  const std::string text = "Cannot connect to " + host + ":" + service + ": " + failure;
  if (failure == "timed out") throw ESocketTimeout(text);
  throw ESocketError(text);
}

// The waits are the socket's own send and receive time-outs, so a transfer
// costs one system call; they are set only when they change.
void Socket::SetTimeout(int option, int timeoutMs, int& current) {
  if (current == timeoutMs) return;
  timeval tv{};
  tv.tv_sec = timeoutMs / 1000;
  tv.tv_usec = (timeoutMs % 1000) * 1000;
  if (::setsockopt(fd_, SOL_SOCKET, option, &tv, sizeof tv) != 0)
    throw ESocketError("Cannot set the socket time-out: " + SystemText(errno));
  current = timeoutMs;
}

void Socket::SendAll(const void* data, size_t count, int timeoutMs, bool more) {
  if (fd_ < 0) throw ESocketClosed("Socket is closed");
  const auto* p = static_cast<const uint8_t*>(data);
  // Held bytes wait in the process rather than in the system, so that the
  // next send takes both in one call; a large message goes out at once.
  if (more && held_.size() + count <= kHeldBytes) {
    held_.insert(held_.end(), p, p + count);
    heldTimeoutMs_ = timeoutMs;
    return;
  }
  SendWithHeld(p, count, timeoutMs, more);
}

void Socket::SendWithHeld(const uint8_t* data, size_t count, int timeoutMs, bool more) {
  SetTimeout(SO_SNDTIMEO, timeoutMs, sendTimeoutMs_);
  if (tls_) {
    // One write makes as few records as the bytes allow.
    struct Release {
      std::vector<uint8_t>& held;
      ~Release() { held.clear(); }
    } release{held_};
    if (held_.empty()) {
      TlsWrite(*tls_, data, count);
    } else {
      held_.insert(held_.end(), data, data + count);
      TlsWrite(*tls_, held_.data(), held_.size());
    }
    return;
  }
  iovec parts[2] = {{held_.data(), held_.size()}, {const_cast<uint8_t*>(data), count}};
  iovec* part = held_.empty() ? parts + 1 : parts;
  size_t left = held_.size() + count;
  // The held bytes are never sent twice: after a failure the connection is
  // of no further use anyway.
  struct Release {
    std::vector<uint8_t>& held;
    ~Release() { held.clear(); }
  } release{held_};
  while (left > 0) {
    msghdr message{};
    message.msg_iov = part;
    message.msg_iovlen = static_cast<size_t>(parts + 2 - part);
    const ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL | (more ? MSG_MORE : 0));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) throw ESocketTimeout("Socket send timed out");
      if (errno == EPIPE || errno == ECONNRESET) throw ESocketClosed("Connection closed by peer");
      throw ESocketError("Socket send failed: " + SystemText(errno));
    }
    left -= static_cast<size_t>(n);
    for (auto sent = static_cast<size_t>(n); sent > 0;) {
      const size_t step = std::min(sent, part->iov_len);
      part->iov_base = static_cast<uint8_t*>(part->iov_base) + step;
      part->iov_len -= step;
      sent -= step;
      if (part->iov_len == 0 && part < parts + 1) ++part;
    }
  }
}

size_t Socket::ReceiveSome(void* data, size_t count, int timeoutMs) {
  if (fd_ < 0) throw ESocketClosed("Socket is closed");
  if (count > 0 && aheadEnd_ > aheadStart_) return TakeReadAhead(data, count);
  SendHeld();
  SetTimeout(SO_RCVTIMEO, timeoutMs, receiveTimeoutMs_);
  if (tls_) return TlsRead(*tls_, data, count, timeoutMs);
  iovec part{data, count};
  return ReceiveParts(fd_, &part, 1);
}

size_t Socket::TakeReadAhead(void* data, size_t count) {
  const size_t n = std::min(count, aheadEnd_ - aheadStart_);
  if (n == 0) return 0;
  std::memcpy(data, ahead_.get() + aheadStart_, n);
  aheadStart_ += n;
  if (aheadStart_ == aheadEnd_) aheadStart_ = aheadEnd_ = 0;
  return n;
}

size_t Socket::ReceiveWithReadAhead(void* data, size_t count, int timeoutMs) {
  if (fd_ < 0) throw ESocketClosed("Socket is closed");
  SendHeld();
  SetTimeout(SO_RCVTIMEO, timeoutMs, receiveTimeoutMs_);
  // The session reads ahead itself, a record at a time.
  if (tls_) return TlsRead(*tls_, data, count, timeoutMs);
  if (!ahead_) ahead_ = std::make_unique_for_overwrite<uint8_t[]>(kReadAheadSize);
  // The asked-for bytes land in place; only what follows them is copied later.
  iovec parts[2] = {{data, count}, {ahead_.get(), kReadAheadSize}};
  size_t n = 0;
  bool received = false;
  if (receiveSpin_.count() > 0) {
    const SpinSlot slot;
    const auto start = std::chrono::steady_clock::now();
    if (slot.Held()) {
      const auto until = start + (peerPrompt_ ? receiveSpin_ : std::min(receiveSpin_, kColdSpin));
      do {
        received = TryReceiveParts(fd_, parts, 2, n);
      } while (!received && std::chrono::steady_clock::now() < until);
    }
    // Without a core to spin on, one look that finds nothing would cost a
    // system call for nothing: the blocking receive answers at once what is
    // already there.
    if (!received) n = ReceiveParts(fd_, parts, 2);
    peerPrompt_ = std::chrono::steady_clock::now() - start <= receiveSpin_;
  } else {
    n = ReceiveParts(fd_, parts, 2);
  }
  if (n <= count) return n;
  aheadStart_ = 0;
  aheadEnd_ = n - count;
  return count;
}

void Socket::ReceiveAll(void* data, size_t count, int timeoutMs) {
  auto* p = static_cast<uint8_t*>(data);
  const size_t taken = TakeReadAhead(p, count);
  p += taken;
  count -= taken;
  while (count > 0) {
    const size_t n = ReceiveWithReadAhead(p, count, timeoutMs);
    if (n == 0) throw ESocketClosed("Connection closed by peer");
    p += n;
    count -= n;
  }
}

void Socket::ReceiveAllWithin(void* data, size_t count, int firstTimeoutMs, int restTimeoutMs,
                              std::chrono::steady_clock::time_point* began) {
  auto* p = static_cast<uint8_t*>(data);
  size_t n = TakeReadAhead(p, count);
  if (n == 0 && count > 0 && tls_) {
    // A TLS read ends only with a whole record: the first bytes of the
    // record start the clock, and the record itself is read within it.
    if (!WaitReadable(firstTimeoutMs > 0 ? firstTimeoutMs : -1))
      throw ESocketTimeout("Socket receive timed out");
  } else if (n == 0 && count > 0) {
    n = ReceiveWithReadAhead(p, count, firstTimeoutMs);
    if (n == 0) throw ESocketClosed("Connection closed by peer");
  }
  const auto now = std::chrono::steady_clock::now();
  if (began != nullptr) *began = now;
  ReceiveAllBy(p + n, count - n, now + std::chrono::milliseconds(restTimeoutMs));
}

void Socket::ReceiveAllBy(void* data, size_t count, std::chrono::steady_clock::time_point deadline,
                          int timeoutMs) {
  auto* p = static_cast<uint8_t*>(data);
  const size_t taken = TakeReadAhead(p, count);
  p += taken;
  count -= taken;
  while (count > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) throw ESocketTimeout("The rest of the data did not arrive in time");
    if (timeoutMs > 0) left = std::min<int64_t>(left, timeoutMs);
    const size_t n = ReceiveWithReadAhead(p, count, static_cast<int>(left));
    if (n == 0) throw ESocketClosed("Connection closed by peer");
    p += n;
    count -= n;
  }
}

bool Socket::WaitReadable(int timeoutMs) {
  if (fd_ < 0) return false;
  if (ReadAheadSize() > 0) return true;
  SendHeld();
  return PollFor(fd_, POLLIN, timeoutMs);
}

bool Socket::PeerHasClosed() const {
  if (fd_ < 0) return true;
  pollfd p{fd_, POLLRDHUP, 0};
  int r = 0;
  while ((r = ::poll(&p, 1, 0)) < 0 && errno == EINTR) {
  }
  return r > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

size_t Socket::Peek(void* data, size_t count, int timeoutMs) {
  if (fd_ < 0) throw ESocketClosed("Socket is closed");
  if (tls_ || aheadEnd_ > aheadStart_)
    throw ESocketError("Bytes can be peeked at only before a connection's first read");
  if (count == 0 || !WaitReadable(timeoutMs)) return 0;
  for (;;) {
    const ssize_t n = ::recv(fd_, data, count, MSG_PEEK | MSG_DONTWAIT);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    throw ESocketError("Socket receive failed: " + SystemText(errno));
  }
}

size_t Socket::ReadAheadSize() const {
  return aheadEnd_ - aheadStart_ + (tls_ && TlsHasPending(*tls_) ? 1 : 0);
}

void Socket::StartTlsClient(std::shared_ptr<const TlsContext> context, const std::string& host,
                            int timeoutMs) {
  if (context->IsServer()) throw ESslException("A server's TLS context cannot start a client");
  StartTls(std::move(context), host, timeoutMs);
}

void Socket::StartTlsServer(std::shared_ptr<const TlsContext> context, int timeoutMs) {
  if (!context->IsServer()) throw ESslException("A client's TLS context cannot accept");
  StartTls(std::move(context), std::string(), timeoutMs);
}

void Socket::StartTls(std::shared_ptr<const TlsContext> context, const std::string& host,
                      int timeoutMs) {
  if (fd_ < 0) throw ESocketClosed("Socket is closed");
  if (tls_) throw ESslException("TLS has already started on this connection");
  // Bytes read ahead would belong to the handshake, which reads the socket
  // itself: the peer spoke out of turn.
  if (aheadEnd_ > aheadStart_) throw ESslException("Unexpected data before the TLS handshake");
  SendHeld();
  SetTimeout(SO_SNDTIMEO, timeoutMs, sendTimeoutMs_);
  SetTimeout(SO_RCVTIMEO, timeoutMs, receiveTimeoutMs_);
  tls_ = TlsHandshake(fd_, std::move(context), host, timeoutMs);
}

std::string Socket::TlsVersionName() const { return tls_ ? TlsVersion(*tls_) : std::string(); }

std::string Socket::PeerAddress() const {
  sockaddr_storage sa{};
  socklen_t len = sizeof sa;
  if (fd_ < 0 || ::getpeername(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return {};
  char text[INET6_ADDRSTRLEN] = {};
  const void* addr =
      sa.ss_family == AF_INET6
          ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&sa)->sin6_addr)
          : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&sa)->sin_addr);
  ::inet_ntop(sa.ss_family, addr, text, sizeof text);
  return text;
}

uint16_t Socket::LocalPort() const { return LocalPortOf(fd_); }

// ---------------------------------------------------------------- Listener

Listener::Listener(const std::string& address, uint16_t port, int backlog) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(address.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) throw ESocketError("Invalid listen address " + address + ": " + ::gai_strerror(rc));
  fd_ = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  if (fd_ < 0) {
    ::freeaddrinfo(found);
    throw ESocketError("Cannot create socket: " + SystemText(errno));
  }
  const int one = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const bool ok =
      ::bind(fd_, found->ai_addr, found->ai_addrlen) == 0 && ::listen(fd_, backlog) == 0;
  const int err = errno;
  ::freeaddrinfo(found);
  if (!ok) {
    Close();
    throw ESocketError("Cannot listen on " + address + ":" + service + ": " + SystemText(err));
  }
  port_ = LocalPortOf(fd_);
}

Socket Listener::Accept(int timeoutMs) {
  if (fd_ < 0) return Socket();
  pollfd p{fd_, POLLIN, 0};
  const int r = ::poll(&p, 1, timeoutMs);
  if (r <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return Socket();
  const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return Socket();
  SetNoDelay(fd);
  return Socket(fd);
}

void Listener::Shutdown() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void Listener::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

}  // namespace kov::platform
