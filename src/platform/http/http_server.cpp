#include "platform/http/http_server.h"

#include <malloc.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <ctime>
#include <utility>  // before Asio, whose awaitable.hpp needs std::exchange

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "platform/address_group.h"
#include "platform/http/cookie_header.h"
#include "platform/http/read_pacer.h"
#include "platform/http/request_body.h"
#include "platform/http/worker_pool.h"
#include "platform/exception.h"
#include "platform/text/log_text.h"
#include "platform/tls.h"

namespace kov::platform {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

class ConnectionBase : public std::enable_shared_from_this<ConnectionBase> {
 public:
  virtual ~ConnectionBase() = default;
  virtual void Start() = 0;
  // Answers 503 without reading a request and closes.
  virtual void RefuseBusy() = 0;
  virtual void Close() = 0;
  // The peer's address group, and whether the connection counts against
  // the caps (it was admitted); set once before it starts.
  std::string group;
  bool admitted = false;
};

// Header values that carry a line end would let a handler's text start a
// header or a body of its own.
bool SafeHeaderText(std::string_view text) {
  for (char c : text)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// After a refusal the client's unread bytes are drained for a while before
// the socket closes, so that the close does not reset the connection and
// lose the refusal on its way.
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr size_t kLingerBytes = 1u << 20;
// Bodies up to this size are not counted against the bytes in flight: the
// connection cap bounds them.
constexpr uint64_t kUncountedBody = 64u << 10;
// A request or reply body this large leaves freed memory behind in the
// allocator's arenas; a trim after such requests hands it back to the
// system.
constexpr uint64_t kLargeBody = 256u << 10;
constexpr auto kTrimDelay = std::chrono::seconds(1);

// The connection's read buffer holds the header, then whatever line the
// parser waits for whole (a chunk line, the trailer), never a body: room for
// the header, one more line and one read.
size_t ReadBufferLimit(const HttpServerOptions& o) {
  return o.maxHeaderBytes + o.maxLineLength + 16384;
}

// The transfer codings of a request, as RFC 9112 frames them: none, or
// "chunked" once and last, without a Content-Length. 0 when the request is
// framed soundly, else the status it is refused with (and closed): 400 for
// a framing the length cannot be told from (another coding last, chunked
// twice, a Content-Length beside them), 501 for a coding before chunked
// this server does not decode.
template <class Fields>
int TransferCodingRefusal(const Fields& fields) {
  bool present = false, chunkedLast = false, other = false;
  int chunked = 0;
  for (const auto& field : fields) {
    if (field.name() != http::field::transfer_encoding) continue;
    present = true;
    beast::string_view list = field.value();
    while (!list.empty()) {
      const size_t comma = list.find(',');
      beast::string_view coding = list.substr(0, comma);
      list = comma == beast::string_view::npos ? beast::string_view() : list.substr(comma + 1);
      while (!coding.empty() && (coding.front() == ' ' || coding.front() == '\t'))
        coding.remove_prefix(1);
      while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t'))
        coding.remove_suffix(1);
      if (coding.empty()) continue;  // an empty list element counts for nothing
      chunkedLast = beast::iequals(coding, "chunked");
      if (chunkedLast)
        ++chunked;
      else
        other = true;
    }
  }
  if (!present) return 0;
  if (!chunkedLast || chunked != 1 || fields.count(http::field::content_length) > 0) return 400;
  return other ? 501 : 0;
}

}  // namespace

// The bytes of the bodies in flight over all connections, and by address
// group: one group may hold at most half of them, so that one client
// announcing large bodies (and sending none of their bytes) leaves room for
// everyone else's.
class BodyBudget {
 public:
  explicit BodyBudget(uint64_t limit) : limit_(limit) {}
  bool Take(const std::string& group, uint64_t bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    if (limit_ > 0) {
      if (used_ + bytes > limit_) return false;
      const auto it = byGroup_.find(group);
      if ((it == byGroup_.end() ? 0 : it->second) + bytes > limit_ / 2) return false;
    }
    used_ += bytes;
    byGroup_[group] += bytes;
    return true;
  }
  void Give(const std::string& group, uint64_t bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    used_ -= bytes;
    const auto it = byGroup_.find(group);
    if (it != byGroup_.end() && (it->second -= bytes) == 0) byGroup_.erase(it);
  }

 private:
  const uint64_t limit_;
  std::mutex lock_;
  uint64_t used_ = 0;
  std::unordered_map<std::string, uint64_t> byGroup_;
};

struct HttpServer::Impl {
  // Declared first so that they outlive the I/O context, whose destruction
  // frees the connections still waiting in it.
  std::mutex connectionsLock;
  std::unordered_map<ConnectionBase*, std::weak_ptr<ConnectionBase>> connections;
  // Admitted connections open now, in all and by address group.
  size_t admitted = 0;
  std::unordered_map<std::string, int> admittedByGroup;
  std::unique_ptr<BodyBudget> bodies;
  std::unique_ptr<BodyReadPacer> pacer;
  std::atomic<bool> stopping{false};
  // A trim of the allocator is waiting for its time.
  std::atomic<bool> trimPending{false};
  std::optional<asio::ssl::context> ssl;
  HttpServerOptions options;
  HttpHandler handler;
  HttpNetworkHandler networkHandler;
  HttpEventSink events;
  asio::io_context ioc;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::unique_ptr<WorkerPool> workers;
  std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
  std::vector<uint16_t> ports;
  std::vector<std::thread> networkThreads;
  std::atomic<uint64_t> requests{0};
  // Set by the first connection refused over the cap, cleared by the next
  // one accepted under it: a run of refusals is reported once.
  std::atomic<bool> overloaded{false};
  // The same for requests refused for the bytes in flight.
  std::atomic<bool> bodiesFull{false};
  // Set by the first reply given a body its status forbids: logged once.
  std::atomic<bool> bodyDropped{false};
  bool started = false;

  // After a large body: once the burst has passed (a second later), the
  // memory freed since is given back to the system. Without it the
  // allocator keeps the peak of a run of large requests for good, its
  // arenas being trimmed only at their tops.
  void TrimSoon() {
    if (stopping || trimPending.exchange(true)) return;
    auto timer = std::make_shared<asio::steady_timer>(ioc, kTrimDelay);
    timer->async_wait([this, timer](error_code) {
      if (stopping || !workers) {
        trimPending = false;
        return;
      }
      workers->Post([this] {
        trimPending = false;
        ::malloc_trim(0);
      });
    });
  }

  // Handed to a worker: the sink writes the log, which may block.
  void Event(HttpEventKind kind, std::string text) {
    if (events && workers)
      workers->Post([this, kind, text = std::move(text)] { events(kind, text); });
  }
  void Accept(tcp::acceptor& acceptor);
  void Forget(ConnectionBase* connection) {
    std::lock_guard<std::mutex> guard(connectionsLock);
    connections.erase(connection);
    if (!connection->admitted) return;
    --admitted;
    const auto it = admittedByGroup.find(connection->group);
    if (it != admittedByGroup.end() && --it->second <= 0) admittedByGroup.erase(it);
  }
  // Why the connection finds no room (empty when it does, and then it is
  // counted). Call under connectionsLock.
  std::string Admit(ConnectionBase& connection) {
    if (options.maxConnections > 0 && admitted >= static_cast<size_t>(options.maxConnections))
      return std::to_string(options.maxConnections) + " are open";
    int& fromGroup = admittedByGroup[connection.group];
    if (options.maxConnectionsPerAddress > 0 && fromGroup >= options.maxConnectionsPerAddress) {
      if (fromGroup == 0) admittedByGroup.erase(connection.group);
      return std::to_string(options.maxConnectionsPerAddress) + " are open from " +
             connection.group;
    }
    ++fromGroup;
    ++admitted;
    connection.admitted = true;
    pacer->Seen(connection.group, BodyReadPacer::Clock::now());
    return std::string();
  }
};

namespace {

template <class Stream>
class Connection : public ConnectionBase {
 public:
  template <class... Args>
  Connection(HttpServer::Impl& server, Args&&... args)
      : server_(server), stream_(std::forward<Args>(args)...),
        buffer_(ReadBufferLimit(server.options)) {
    error_code ec;
    auto& socket = beast::get_lowest_layer(stream_).socket();
    remote_ = socket.remote_endpoint(ec).address().to_string();
    localPort_ = socket.local_endpoint(ec).port();
  }
  ~Connection() override {
    ReleaseBody();
    server_.Forget(this);
  }
  const std::string& Remote() const { return remote_; }

  void Start() override {
    if constexpr (kTls) {
      Expire();
      stream_.async_handshake(asio::ssl::stream_base::server,
                              [self = Self()](error_code ec) {
                                if (ec) {
                                  self->server_.Event(HttpEventKind::Refused,
                                                      "TLS handshake with " + self->remote_ +
                                                          " failed: " + ec.message());
                                  return self->CloseSocket();
                                }
                                self->BeginRequest();
                              });
    } else {
      BeginRequest();
    }
  }

  void RefuseBusy() override {
    if constexpr (kTls) {
      // The refusal needs the handshake first.
      Expire();
      stream_.async_handshake(asio::ssl::stream_base::server, [self = Self()](error_code ec) {
        if (ec) return self->CloseSocket();
        self->Refuse(503);
      });
    } else {
      Refuse(503);
    }
  }

  void Close() override {
    asio::post(stream_.get_executor(), [self = Self()] { self->CloseSocket(); });
  }

 private:
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;
  enum class Scan { NeedMore, Complete, TooLarge };

  std::shared_ptr<Connection> Self() {
    return std::static_pointer_cast<Connection>(shared_from_this());
  }
  void Expire() {
    const int ms = server_.options.readTimeoutMs;
    beast::get_lowest_layer(stream_).expires_after(std::chrono::milliseconds(ms > 0 ? ms : 30000));
  }
  void ExpireBody() {
    const int ms = server_.options.bodyTimeoutMs;
    if (ms <= 0) return Expire();
    beast::get_lowest_layer(stream_).expires_after(std::chrono::milliseconds(ms));
  }

  void BeginRequest() {
    ReleaseBody();
    Expire();  // one deadline for the whole header, not one per read
    scanned_ = 0;
    headerLines_ = 0;
    sawRequestLine_ = false;
    parser_.reset();
    ContinueHeader();
  }

  // The header is read line by line into the buffer so that the line-length
  // and line-count limits hold before any of it is parsed.
  void ContinueHeader() {
    switch (ScanHeader()) {
      case Scan::Complete: return ParseHeader();
      case Scan::TooLarge: return Refuse(431);
      case Scan::NeedMore: break;
    }
    // The scan bounds what the buffer holds, which leaves room for a read.
    const size_t room = std::min<size_t>(8192, buffer_.max_size() - buffer_.size());
    if (room == 0) return Refuse(431);
    stream_.async_read_some(buffer_.prepare(room), [self = Self()](error_code ec, size_t n) {
      if (ec) return self->CloseSocket();
      self->buffer_.commit(n);
      self->ContinueHeader();
    });
  }

  Scan ScanHeader() {
    const size_t maxLine = server_.options.maxLineLength;
    for (;;) {
      const char* data = static_cast<const char*>(buffer_.data().data());
      const size_t size = buffer_.size();
      if (size == scanned_) return Scan::NeedMore;
      const void* found = std::memchr(data + scanned_, '\n', size - scanned_);
      if (!found) return size - scanned_ > maxLine + 1 ? Scan::TooLarge : Scan::NeedMore;
      const size_t lineEnd = static_cast<size_t>(static_cast<const char*>(found) - data);
      size_t length = lineEnd - scanned_;
      if (length > 0 && data[lineEnd - 1] == '\r') --length;
      if (length > maxLine) return Scan::TooLarge;
      if (length == 0) {
        if (!sawRequestLine_) {  // blank lines before a request are skipped
          buffer_.consume(lineEnd + 1);
          scanned_ = 0;
          continue;
        }
        headerEnd_ = lineEnd + 1;
        return Scan::Complete;
      }
      if (!sawRequestLine_)
        sawRequestLine_ = true;
      else if (++headerLines_ > server_.options.maxHeaderLines)
        return Scan::TooLarge;
      scanned_ = lineEnd + 1;
      if (scanned_ > server_.options.maxHeaderBytes) return Scan::TooLarge;
    }
  }

  void ParseHeader() {
    parser_.emplace();
    parser_->header_limit(static_cast<uint32_t>(headerEnd_ + 1));
    parser_->body_limit(server_.options.bodyLimit);
    parser_->on_chunk_header(chunkHeader_);
    // The scan found the whole header in the buffer: parsed in place, with
    // no read and no trip through the I/O queue.
    error_code ec;
    const size_t used = parser_->put(asio::const_buffer(buffer_.data().data(), headerEnd_), ec);
    if (!ec && !parser_->is_header_done()) ec = http::error::partial_message;
    if (ec) return ReadFailed(ec);
    buffer_.consume(used);
    AfterHeader();
  }

  void AfterHeader() {
    const auto& req = parser_->get();
    server_.pacer->Seen(group, BodyReadPacer::Clock::now());
    headerFields_ = static_cast<size_t>(std::distance(req.begin(), req.end()));
    // One Host, and in HTTP/1.1 exactly one (RFC 9112 section 3.2), counted
    // among the header's fields before a trailer can add any: two name two
    // sites, and a front end may have routed by the other.
    const size_t hosts = req.count(http::field::host);
    if (hosts > 1 || (req.version() >= 11 && hosts == 0)) return Refuse(400);
    if (const int refusal = TransferCodingRefusal(req)) return Refuse(refusal);
    // An HTTP/1.0 client knows no transfer codings: a front end speaking
    // 1.0 may have framed the body otherwise, so the connection closes
    // after the reply (RFC 9112 section 6.1) and nothing read after this
    // body is taken for a request.
    closeAfterReply_ = req.version() < 11 && req.count(http::field::transfer_encoding) > 0;
    // The declared length against the limit before any of the body is read
    // (read from the field itself: the parser's optional trips GCC's
    // uninitialised-use check).
    const auto declared = req[http::field::content_length];
    uint64_t length = 0;
    if (!declared.empty() &&
        std::from_chars(declared.data(), declared.data() + declared.size(), length).ec ==
            std::errc() &&
        length > server_.options.bodyLimit)
      return Refuse(413);
    if (parser_->is_done()) return Dispatch();
    // A chunked body's length is known only at its end: it counts at the
    // most it may be.
    if (!TakeBody(parser_->chunked() ? server_.options.bodyLimit : length)) return Refuse(503);
    if (beast::iequals(req[http::field::expect], "100-continue")) {
      Expire();
      asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                        [self = Self()](error_code ec, size_t) {
                          if (ec) return self->CloseSocket();
                          self->ReadBody();
                        });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    ExpireBody();  // one deadline for the whole body, the pauses included
    ReadSomeBody();
  }
  // The body a read at a time, each counted against the address group's
  // pace, the read that ends it too (a body read in one go would otherwise
  // never count); when the group is ahead of its pace, what comes next (the
  // next read, or the request's dispatch) waits.
  void ReadSomeBody() {
    http::async_read_some(stream_, buffer_, *parser_, [self = Self()](error_code ec, size_t n) {
      if (ec) return self->ReadFailed(ec);
      const auto wait = self->server_.pacer->Spend(self->group, n, BodyReadPacer::Clock::now());
      if (wait <= BodyReadPacer::Clock::duration::zero()) return self->AfterBodyRead();
      auto timer = std::make_shared<asio::steady_timer>(self->stream_.get_executor(), wait);
      timer->async_wait([self, timer](error_code) {
        if (self->server_.stopping) return self->CloseSocket();
        self->AfterBodyRead();
      });
    });
  }
  void AfterBodyRead() {
    if (parser_->is_done()) return Dispatch();
    ReadSomeBody();
  }

  // Counts a body over kUncountedBody against the bytes in flight; false
  // when there is no room for it.
  bool TakeBody(uint64_t bytes) {
    if (bytes <= kUncountedBody) return true;
    if (!server_.bodies->Take(group, bytes)) {
      if (!server_.bodiesFull.exchange(true))
        server_.Event(HttpEventKind::Overloaded,
                      "Refusing request bodies with 503: " +
                          std::to_string(server_.options.maxBodyBytesInFlight) +
                          " bytes are in flight, or half of them from " + group);
      return false;
    }
    server_.bodiesFull = false;
    bodyTaken_ = bytes;
    return true;
  }
  void ReleaseBody() {
    if (bodyTaken_ == 0) return;
    server_.bodies->Give(group, bodyTaken_);
    if (bodyTaken_ >= kLargeBody) server_.TrimSoon();
    bodyTaken_ = 0;
  }

  void ReadFailed(error_code ec) {
    if (ec == http::error::body_limit) return Refuse(413);
    if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
        ec == asio::error::operation_aborted || ec == asio::error::eof ||
        ec == asio::error::connection_reset)
      return CloseSocket();
    if (ec.category() == http::make_error_code(http::error::bad_target).category())
      return Refuse(400);
    CloseSocket();
  }

  void Refuse(int status) {
    auto res = std::make_shared<HttpResponseData>();
    res->status = status;
    res->body = HttpStatusText(status);
    res->SetHeader("Content-Type", "text/plain; charset=utf-8");
    res->closeConnection = true;
    if (status != 503)
      server_.Event(HttpEventKind::Refused, "Refused a request from " + remote_ + " with " +
                                                std::to_string(status) + " " +
                                                HttpStatusText(status));
    head_ = false;
    version_ = 11;
    Write(res);
  }

  void Dispatch() {
    auto& msg = parser_->get();
    auto req = std::make_shared<HttpRequestData>();
    req->method = std::string(msg.method_string());
    req->target = std::string(msg.target());
    const size_t q = req->target.find('?');
    req->path = req->target.substr(0, q);
    if (q != std::string::npos) req->query = req->target.substr(q + 1);
    req->version = static_cast<int>(msg.version());
    // Only the header's fields: the parser adds a trailer's to them, and a
    // field sent after the body must not pass for one of the header (a
    // front end that checked the header never saw it).
    size_t fields = 0;
    for (const auto& field : msg) {
      if (fields++ == headerFields_) break;
      req->headers.push_back({std::string(field.name_string()), std::string(field.value())});
    }
    req->body = std::move(msg.body());
    req->remoteAddress = remote_;
    req->serverPort = localPort_;
    req->secure = kTls;
    keepAliveWanted_ = msg.keep_alive() && !closeAfterReply_;
    head_ = msg.method() == http::verb::head;
    version_ = msg.version();
    ++server_.requests;
    if (server_.networkHandler) {
      auto res = std::make_shared<HttpResponseData>();
      bool answered = false;
      try {
        answered = server_.networkHandler(*req, *res);
      } catch (...) {
        answered = false;  // the worker answers it, and reports what fails there
      }
      if (answered) return Write(res);
    }
    server_.workers->Post([self = Self(), req] {
      auto res = std::make_shared<HttpResponseData>();
      try {
        self->server_.handler(*req, *res);
      } catch (const std::exception& e) {
        self->server_.Event(HttpEventKind::Failed, LogSafeText("Error answering " + req->path + ": " + e.what()));
        *res = HttpResponseData{};
        res->status = 500;
        res->body = HttpStatusText(500);
      } catch (...) {
        *res = HttpResponseData{};
        res->status = 500;
        res->body = HttpStatusText(500);
      }
      asio::post(self->stream_.get_executor(), [self, res] { self->Write(res); });
    });
  }

  template <class Message>
  void FillHeader(Message& msg, const HttpResponseData& res, bool keep) {
    msg.version(version_);
    msg.result(static_cast<unsigned>(res.status));
    msg.reason(res.reason.empty() ? HttpStatusText(res.status) : res.reason);
    for (const HttpHeader& h : res.headers) {
      if (h.name.empty() || !SafeHeaderText(h.name) || !SafeHeaderText(h.value)) {
        server_.Event(HttpEventKind::Failed, "Dropped a reply header with a line end: " + LogSafeText(h.name));
        continue;
      }
      msg.insert(h.name, h.value);
    }
    // Every reply is dated, refusals included: caches and the conditional
    // requests of the static files measure age by it.
    if (msg.find(http::field::date) == msg.end())
      msg.set(http::field::date, HttpDate(static_cast<int64_t>(std::time(nullptr))));
    msg.keep_alive(keep);
  }

  void Write(const std::shared_ptr<HttpResponseData>& res) {
    // The request's body is gone by now (the handler's copy with it).
    ReleaseBody();
    if (res->body.size() >= kLargeBody) server_.TrimSoon();
    const bool keep = server_.options.keepAlive && keepAliveWanted_ && !res->closeConnection &&
                      !server_.stopping;
    DropForbiddenBody(*res);
    if (!res->filePath.empty()) {
      auto msg = std::make_shared<http::response<http::file_body>>();
      error_code ec;
      msg->body().open(res->filePath.c_str(), beast::file_mode::scan, ec);
      if (!ec) {
        FillHeader(*msg, *res, keep);
        msg->prepare_payload();
        const std::string removeAfter = res->deleteFileAfterSend ? res->filePath : std::string();
        return Send(msg, keep, removeAfter);
      }
      res->filePath.clear();
      res->status = 404;
      res->body = HttpStatusText(404);
    }
    auto msg = std::make_shared<http::response<http::string_body>>();
    FillHeader(*msg, *res, keep);
    msg->body() = std::move(res->body);
    msg->prepare_payload();
    // A 304 may carry Content-Length only as the length of the full reply
    // it stands for, which is not known here; a "0" would tell a cache that
    // updates its stored headers from the 304 that its copy is empty.
    if (msg->result() == http::status::not_modified) msg->content_length(boost::none);
    Send(msg, keep, {});
  }

  // A 1xx, 204 or 304 reply carries no body: one a handler gave it would
  // make the message writer throw on this network thread, which nothing
  // above catches. The body goes (a temporary file with it) and the first
  // such reply is logged.
  void DropForbiddenBody(HttpResponseData& res) {
    const bool bodiless = res.status < 200 || res.status == 204 || res.status == 304;
    if (!bodiless || (res.body.empty() && res.filePath.empty())) return;
    if (res.deleteFileAfterSend && !res.filePath.empty()) ::unlink(res.filePath.c_str());
    res.filePath.clear();
    res.deleteFileAfterSend = false;
    res.body.clear();
    if (!server_.bodyDropped.exchange(true))
      server_.Event(HttpEventKind::Failed,
                    "Dropped the body of a " + std::to_string(res.status) +
                        " reply, which carries none (the first such reply; later ones are not "
                        "logged)");
  }

  template <class Body>
  void Send(const std::shared_ptr<http::response<Body>>& msg, bool keep, std::string removeAfter) {
    if (head_) {
      // A HEAD reply announces the body's length and sends none.
      auto head = std::make_shared<http::response<http::empty_body>>();
      head->base() = msg->base();
      Expire();
      http::async_write(stream_, *head, [self = Self(), head, msg, keep, removeAfter](
                                            error_code ec, size_t) {
        self->AfterWrite(ec, keep, removeAfter);
      });
      return;
    }
    Expire();
    http::async_write(stream_, *msg,
                      [self = Self(), msg, keep, removeAfter](error_code ec, size_t) {
                        self->AfterWrite(ec, keep, removeAfter);
                      });
  }

  void AfterWrite(error_code ec, bool keep, const std::string& removeAfter) {
    if (!removeAfter.empty()) ::unlink(removeAfter.c_str());
    if (ec) return CloseSocket();
    if (keep) return BeginRequest();
    GracefulClose();
  }

  void GracefulClose() {
    if constexpr (kTls) {
      beast::get_lowest_layer(stream_).expires_after(kLingerTime);
      stream_.async_shutdown([self = Self()](error_code) { self->CloseSocket(); });
    } else {
      error_code ec;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
      lingered_ = 0;
      beast::get_lowest_layer(stream_).expires_after(kLingerTime);
      Drain();
    }
  }

  void Drain() {
    stream_.async_read_some(asio::buffer(drain_), [self = Self()](error_code ec, size_t n) {
      self->lingered_ += n;
      if (ec || self->lingered_ > kLingerBytes) return self->CloseSocket();
      self->Drain();
    });
  }

  void CloseSocket() {
    error_code ec;
    beast::get_lowest_layer(stream_).socket().close(ec);
  }

  HttpServer::Impl& server_;
  Stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<AppendStringBody>> parser_;
  std::string remote_;
  uint16_t localPort_ = 0;
  size_t scanned_ = 0;
  size_t headerEnd_ = 0;
  int headerLines_ = 0;
  bool sawRequestLine_ = false;
  bool keepAliveWanted_ = false;
  bool head_ = false;
  unsigned version_ = 11;
  size_t lingered_ = 0;
  std::array<char, 4096> drain_{};
  // The header's field count: the fields after it are the trailer's.
  size_t headerFields_ = 0;
  // The request's framing leaves the connection unfit for another request.
  bool closeAfterReply_ = false;
  // The bytes this request's body counts against the bytes in flight.
  uint64_t bodyTaken_ = 0;
  // A chunk line's extensions are held to the line length (the parser
  // keeps a reference to this).
  std::function<void(uint64_t, beast::string_view, error_code&)> chunkHeader_ =
      [this](uint64_t, beast::string_view extensions, error_code& ec) {
        if (extensions.size() > server_.options.maxLineLength)
          ec = http::error::bad_chunk_extension;
      };
};

}  // namespace

void HttpServer::Impl::Accept(tcp::acceptor& acceptor) {
  acceptor.async_accept(asio::make_strand(ioc), [this, &acceptor](error_code ec, tcp::socket socket) {
    if (stopping) return;
    if (ec) {
      if (ec == asio::error::operation_aborted) return;
      // Out of descriptors and the like: try again a little later.
      auto timer = std::make_shared<asio::steady_timer>(ioc, std::chrono::milliseconds(20));
      timer->async_wait([this, &acceptor, timer](error_code) { Accept(acceptor); });
      return;
    }
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    std::shared_ptr<ConnectionBase> connection;
    std::string remote;
    if (ssl) {
      auto made = std::make_shared<Connection<beast::ssl_stream<beast::tcp_stream>>>(
          *this, std::move(socket), *ssl);
      remote = made->Remote();
      connection = std::move(made);
    } else {
      auto made = std::make_shared<Connection<beast::tcp_stream>>(*this, std::move(socket));
      remote = made->Remote();
      connection = std::move(made);
    }
    connection->group = AddressGroup(remote);
    std::string busy;
    bool lingerFull = false;
    {
      std::lock_guard<std::mutex> guard(connectionsLock);
      busy = Admit(*connection);
      // The connections listed and not admitted are the refusals lingering.
      lingerFull = !busy.empty() && connections.size() - admitted >= kMaxLingeringRefusals;
      // A refused connection is listed too, so that Stop closes it.
      if (!lingerFull) connections.emplace(connection.get(), connection);
    }
    if (lingerFull) {
      // Closed as it goes out of scope: no reply, no descriptor kept.
      if (!overloaded.exchange(true))
        Event(HttpEventKind::Overloaded, "Refusing connections: " + busy);
    } else if (busy.empty()) {
      overloaded = false;
      connection->Start();
    } else {
      if (!overloaded.exchange(true))
        Event(HttpEventKind::Overloaded, "Refusing connections with 503: " + busy);
      connection->RefuseBusy();
    }
    Accept(acceptor);
  });
}

HttpServer::HttpServer(HttpServerOptions options, HttpHandler handler, HttpEventSink events,
                       HttpNetworkHandler networkHandler)
    : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->handler = std::move(handler);
  impl_->networkHandler = std::move(networkHandler);
  impl_->events = std::move(events);
}

HttpServer::~HttpServer() { Stop(); }

void HttpServer::Start() {
  Impl& s = *impl_;
  if (s.started) return;
  const HttpServerOptions& o = s.options;
  if (o.tls) {
    try {
      s.ssl.emplace(asio::ssl::context::tls_server);
      // The versions and suites of every TLS link here.
      ApplyTlsPolicy(s.ssl->native_handle(), true);
      s.ssl->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                         asio::ssl::context::no_sslv3 | asio::ssl::context::single_dh_use);
      if (!o.keyPassword.empty()) {
        const std::string password = o.keyPassword;
        s.ssl->set_password_callback(
            [password](size_t, asio::ssl::context::password_purpose) { return password; });
      }
      s.ssl->use_certificate_chain_file(o.certificateFile);
      s.ssl->use_private_key_file(o.keyFile, asio::ssl::context::pem);
      if (!o.caFile.empty() && ::access(o.caFile.c_str(), R_OK) == 0)
        s.ssl->load_verify_file(o.caFile);
    } catch (const boost::system::system_error& e) {
      s.ssl.reset();
      throw Exception("Cannot set up HTTPS with the certificate \"" + o.certificateFile +
                      "\" and the key \"" + o.keyFile + "\": " + e.code().message());
    }
  }
  for (const std::string& address : o.bindAddresses) {
    try {
      const tcp::endpoint endpoint(asio::ip::make_address(address), o.port);
      auto acceptor = std::make_unique<tcp::acceptor>(s.ioc);
      acceptor->open(endpoint.protocol());
      acceptor->set_option(asio::socket_base::reuse_address(true));
      acceptor->bind(endpoint);
      acceptor->listen(asio::socket_base::max_listen_connections);
      s.ports.push_back(acceptor->local_endpoint().port());
      s.acceptors.push_back(std::move(acceptor));
    } catch (const boost::system::system_error& e) {
      s.acceptors.clear();
      s.ports.clear();
      throw Exception("Cannot listen on " + address + " port " + std::to_string(o.port) + ": " +
                      e.code().message());
    }
  }
  s.bodies = std::make_unique<BodyBudget>(o.maxBodyBytesInFlight);
  s.pacer = std::make_unique<BodyReadPacer>(o.bodyBytesPerSecondPerAddress);
  s.workers = std::make_unique<WorkerPool>(o.workerThreads);
  s.work.emplace(s.ioc.get_executor());
  for (auto& acceptor : s.acceptors) s.Accept(*acceptor);
  for (int i = 0; i < std::max(1, o.networkThreads); ++i)
    s.networkThreads.emplace_back([&s] { s.ioc.run(); });
  s.started = true;
}

void HttpServer::Stop() {
  Impl& s = *impl_;
  if (!s.started) return;
  s.stopping = true;
  asio::post(s.ioc, [&s] {
    for (auto& acceptor : s.acceptors) {
      error_code ec;
      acceptor->close(ec);
    }
  });
  std::vector<std::shared_ptr<ConnectionBase>> open;
  {
    std::lock_guard<std::mutex> guard(s.connectionsLock);
    for (auto& [raw, weak] : s.connections)
      if (auto c = weak.lock()) open.push_back(std::move(c));
  }
  for (auto& c : open) c->Close();
  open.clear();
  s.workers->Join();
  s.work.reset();
  s.ioc.stop();
  for (auto& t : s.networkThreads) t.join();
  s.networkThreads.clear();
  s.started = false;
}

std::vector<uint16_t> HttpServer::Ports() const { return impl_->ports; }

uint64_t HttpServer::RequestCount() const { return impl_->requests; }

size_t HttpServer::ConnectionCount() const {
  std::lock_guard<std::mutex> guard(impl_->connectionsLock);
  return impl_->connections.size();
}

}  // namespace kov::platform
