#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/http/http_message.h"

// The HTTP and HTTPS listener. Connections are read asynchronously by a few
// network threads, so a slow client holds no worker; each complete request
// then runs from start to end on one thread of a bounded worker pool (code
// above keeps per-thread state for the request it serves), and its reply is
// written asynchronously again.
namespace kov::platform {

// Connections answered with 503 that may be lingering at once.
inline constexpr size_t kMaxLingeringRefusals = 256;

struct HttpServerOptions {
  // Addresses to listen on; each gets its own acceptor on `port`.
  std::vector<std::string> bindAddresses{"127.0.0.1"};
  uint16_t port = 0;  // 0: a free port the system picks (see Ports)
  // HTTPS: certificate chain, private key, optional CA file (PEM) and the
  // key's password. TLS 1.2 is the lowest version offered.
  bool tls = false;
  std::string certificateFile, keyFile, caFile, keyPassword;
  // Header lines after the request line; one more is answered with 431.
  // A chunked body's chunk lines (with their extensions) are held to
  // maxLineLength and its trailer to maxHeaderBytes: more is answered with
  // 400 and closed. Trailer fields never join the header fields.
  int maxHeaderLines = 1023;
  // The longest request line or header line, without its line end.
  size_t maxLineLength = 16384;
  // The whole header (request line and header lines); more is answered with
  // 431, so that one connection cannot hold lines x line length of memory.
  size_t maxHeaderBytes = 64 * 1024;
  // A request's header must arrive whole within this long of the wait for
  // it starting (however slowly its bytes trickle in); else the connection
  // is closed.
  int readTimeoutMs = 30000;
  // The body must then arrive whole within this long (0: readTimeoutMs).
  int bodyTimeoutMs = 0;
  // The largest body; a larger one is answered with 413.
  uint64_t bodyLimit = 8u << 20;
  // The bodies being received or served at once, in bytes, over all
  // connections (0: no bound): a body over 64 KiB counts from its header
  // (a chunked one at bodyLimit, its length being unknown) until its reply
  // goes out, and one that would pass the bound, or give one address group
  // more than half of it, is answered with 503 and closed. Without it,
  // bodyLimit times maxConnections could be in flight.
  uint64_t maxBodyBytesInFlight = 256u << 20;
  // The bytes a second at which one address group's request bodies are
  // read, over all its connections, while another group has connected or
  // sent a request in the last few seconds (0: as fast as they come). A
  // client alone is not held back; one sending large bodies over many
  // connections cannot take the network threads' whole time from the
  // others, whose requests are read between its reads.
  uint64_t bodyBytesPerSecondPerAddress = 0;
  // Open connections at most, in all and from one peer address as
  // platform::AddressGroup counts it (an IPv6 /64 is one peer) (0: no cap);
  // one more is answered with 503 and closed. Refused connections, which
  // linger a moment, count for neither; at most kMaxLingeringRefusals of
  // them linger at once, and past that a refused connection is closed
  // without a reply, so that a client connecting again and again cannot
  // spend the process's file descriptors.
  int maxConnections = 1000;
  int maxConnectionsPerAddress = 0;
  int workerThreads = 16;
  int networkThreads = 2;
  // Keep connections open between requests (HTTP/1.1 persistent
  // connections); false closes each after its reply.
  bool keepAlive = true;
};

using HttpHandler = std::function<void(const HttpRequestData&, HttpResponseData&)>;
// Tried on the network thread before a request goes to a worker: true when
// it has filled the reply itself, which then goes out at once, without the
// two hops between threads. For answers that need no per-thread state and
// do not block (a small file's look-up on the local file system); anything
// else answers false. An exception counts as false.
using HttpNetworkHandler = std::function<bool(const HttpRequestData&, HttpResponseData&)>;

// What the listener tells its owner, for the log.
enum class HttpEventKind {
  Refused,     // a client's request refused as the rules say (431, 413, 400, a TLS handshake)
  Overloaded,  // the first connection refused with 503 since the cap was last reached
  Failed,      // the server's own fault (a handler's error, a reply header dropped)
};
// Called on a worker thread, never on a network thread: a log write that
// blocks (an undrained standard error) must not stop connections being read
// and answered.
using HttpEventSink = std::function<void(HttpEventKind, const std::string&)>;

// Thread-safe. Start and Stop from one controlling thread; the handler runs
// on the worker threads, the network handler on the network threads.
class HttpServer {
 public:
  HttpServer(HttpServerOptions options, HttpHandler handler, HttpEventSink events = {},
             HttpNetworkHandler networkHandler = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds every address and starts the threads. Raises kov::Exception when
  // an address cannot be bound or the TLS files cannot be loaded.
  void Start();
  // Stops accepting, closes the connections, waits for running handlers.
  void Stop();
  // The bound ports, one per address, in the order of bindAddresses.
  std::vector<uint16_t> Ports() const;
  // Requests answered by either handler so far.
  uint64_t RequestCount() const;
  // Connections open now.
  size_t ConnectionCount() const;

  struct Impl;  // opaque: the network library stays in the .cpp

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace kov::platform
