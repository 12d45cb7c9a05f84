/*
 * Runs TLS over a socket with OpenSSL. A TlsContext holds the certificates and policy;
 * TlsHandshake builds a session on it, which the read, write and close functions then use. OpenSSL
 * reaches the socket through the BIO defined here, whose data pointer leads to the session's
 * SocketEnd, so a deadline or closing flag set there steers the callbacks. Time-outs come back as
 * BIO retry flags, which surface as WANT_READ or WANT_WRITE and become ESocketTimeout.
 */
#include "platform/tls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/tls_session.h"

namespace kov::platform {

// Empties this thread's OpenSSL error queue, oldest entry first, joined by "; ". Entries left
// behind would mislead a later SSL_get_error, which consults that queue.
std::string TakeOpenSslErrors() {
  std::string text;
  while (const unsigned long code = ERR_get_error()) {
    char line[256];
    ERR_error_string_n(code, line, sizeof line);
    if (!text.empty()) text += "; ";
    text += line;
  }
  return text.empty() ? "no further detail" : text;
}

// The cipher list governs TLS 1.2 only; OpenSSL sets the TLS 1.3 suites separately and they keep
// their defaults here. On a server, its own order of suites wins over the client's.
void ApplyTlsPolicy(SSL_CTX* ctx, bool server) {
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_cipher_list(ctx, kTls12Ciphers) != 1)
    throw ESslException("Cannot set the TLS suites: " + TakeOpenSslErrors());
  if (server) SSL_CTX_set_options(ctx, SSL_OP_CIPHER_SERVER_PREFERENCE);
}

namespace {

// Owns a context until it is handed to its TlsContext.
struct ContextDeleter {
  void operator()(SSL_CTX* ctx) const noexcept { SSL_CTX_free(ctx); }
};

SSL_CTX* NewContext(const SSL_METHOD* method, bool server) {
  std::unique_ptr<SSL_CTX, ContextDeleter> owned(SSL_CTX_new(method));
  if (!owned) throw ESslException("Cannot create a TLS context: " + TakeOpenSslErrors());
  SSL_CTX* ctx = owned.get();
  ApplyTlsPolicy(ctx, server);
  // Messages carry their own length, so a cut-off stream is seen anyway; a
  // peer that just closes is reported as closed.
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
  // A read that meets only a handshake message, such as a TLS 1.3 session ticket, goes on to the
  // next record instead of asking for a retry, which would be taken for a time-out here.
  SSL_CTX_set_mode(ctx, SSL_MODE_AUTO_RETRY);
  return owned.release();
}

// The descriptor a session's bytes go through, whether a write may wait
// (not while closing), and when the read under way must have its bytes (no
// limit when unset).
struct SocketEnd {
  int fd = -1;
  bool closing = false;
  std::optional<std::chrono::steady_clock::time_point> readDeadline;
};

// Bounds the session's reads for the life of the object (none when
// timeoutMs is not positive).
class ReadDeadlineScope {
 public:
  ReadDeadlineScope(SocketEnd& end, int timeoutMs) : end_(end) {
    if (timeoutMs > 0)
      end_.readDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  }
  // Clears the deadline rather than restoring an earlier one, so scopes on one SocketEnd must not
  // nest.
  ~ReadDeadlineScope() { end_.readDeadline.reset(); }
  ReadDeadlineScope(const ReadDeadlineScope&) = delete;
  ReadDeadlineScope& operator=(const ReadDeadlineScope&) = delete;

 private:
  SocketEnd& end_;
};

// Waits for the descriptor to be readable until the deadline: false when
// the time ran out first.
bool ReadableBy(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Rounded up, so that 0.3 ms left waits 1 ms instead of counting as expired. It is worked out
    // anew on each turn, so a signal or a clamped wait does not move the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, INT32_MAX)));
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return true;  // the recv reports the error
  }
}

// A BIO over the socket that never raises SIGPIPE and reports the socket's
// time-outs as a retry (which the session turns into ESocketTimeout).
int BioWrite(BIO* bio, const char* data, int count) {
  auto* end = static_cast<SocketEnd*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  for (;;) {
    // A short count is a success: OpenSSL calls again for the rest. While closing, a full send
    // buffer gives EAGAIN at once instead of blocking.
    const ssize_t n =
        ::send(end->fd, data, static_cast<size_t>(count), MSG_NOSIGNAL | (end->closing ? MSG_DONTWAIT : 0));
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_write(bio);
    return -1;
  }
}

int BioRead(BIO* bio, char* data, int count) {
  auto* end = static_cast<SocketEnd*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  // One record may come in many pieces: the whole read, not each piece,
  // is bounded, so a peer that trickles cannot stretch it.
  if (end->readDeadline && !ReadableBy(end->fd, *end->readDeadline)) {
    BIO_set_retry_read(bio);
    return -1;
  }
  for (;;) {
    const ssize_t n = ::recv(end->fd, data, static_cast<size_t>(count), 0);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      BIO_set_retry_read(bio);
      return -1;
    }
    // A reset counts as the end of the stream, so TlsRead returns 0 for it as for an orderly
    // close.
    if (errno == ECONNRESET) return 0;
    return -1;
  }
}

// The handshake flushes the BIO and fails unless that succeeds; nothing is buffered here, so flush
// just answers 1.
long BioControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

const BIO_METHOD* SocketBioMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "kov socket");
    BIO_meth_set_write(m, BioWrite);
    BIO_meth_set_read(m, BioRead);
    BIO_meth_set_ctrl(m, BioControl);
    return m;
  }();
  return method;
}

// Whether the error says the two sides found no version or suite both take:
// the alert a client gets, or what a server finds itself.
bool NoCommonGround(unsigned long error) {
  // Reason numbers are unique only within one OpenSSL library, so the library is checked first.
  if (ERR_GET_LIB(error) != ERR_LIB_SSL) return false;
  switch (ERR_GET_REASON(error)) {
    case SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE:
    case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
    case SSL_R_NO_SHARED_CIPHER:
    case SSL_R_UNSUPPORTED_PROTOCOL:
    case SSL_R_WRONG_CIPHER_RETURNED:
      return true;
    default:
      return false;
  }
}

bool IsNumericAddress(const std::string& host) {
  in6_addr address{};
  return ::inet_pton(AF_INET, host.c_str(), &address) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

}  // namespace

std::shared_ptr<const TlsContext> TlsContext::Client(const TlsClientOptions& options) {
  SSL_CTX* ctx = NewContext(TLS_client_method(), false);
  // The TlsContext takes over ctx at once, so a throw below frees it through the destructor.
  std::shared_ptr<const TlsContext> context(new TlsContext(ctx, false, options.verifyPeer));
  if (!options.verifyPeer) {
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    return context;
  }
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  const int loaded = options.caFile.empty()
                         ? SSL_CTX_set_default_verify_paths(ctx)
                         : SSL_CTX_load_verify_locations(ctx, options.caFile.c_str(), nullptr);
  if (loaded != 1)
    throw ESslCertException("Cannot load the trusted certificates " +
                            (options.caFile.empty() ? std::string("of the system")
                                                    : "from " + options.caFile) +
                            ": " + TakeOpenSslErrors());
  return context;
}

std::shared_ptr<const TlsContext> TlsContext::Server(const TlsServerOptions& options) {
  SSL_CTX* ctx = NewContext(TLS_server_method(), true);
  std::shared_ptr<const TlsContext> context(new TlsContext(ctx, true, false));
  if (SSL_CTX_use_certificate_chain_file(ctx, options.certificateFile.c_str()) != 1)
    throw ESslCertException("Cannot load the TLS certificate " + options.certificateFile + ": " +
                            TakeOpenSslErrors());
  if (SSL_CTX_use_PrivateKey_file(ctx, options.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
    throw ESslCertException("Cannot load the TLS key " + options.keyFile + ": " +
                            TakeOpenSslErrors());
  if (SSL_CTX_check_private_key(ctx) != 1)
    throw ESslCertException("The TLS key " + options.keyFile + " does not match the certificate " +
                            options.certificateFile);
  return context;
}

TlsContext::~TlsContext() { SSL_CTX_free(ctx_); }

// ---------------------------------------------------------------- session

struct TlsSession {
  std::shared_ptr<const TlsContext> context;
  // The BIO keeps the address of this member, so a session has to stay where it was allocated.
  SocketEnd end;
  SSL* ssl = nullptr;
  ~TlsSession() { SSL_free(ssl); }
};

void TlsSessionDeleter::operator()(TlsSession* session) const noexcept { delete session; }

TlsSessionPtr TlsHandshake(int fd, std::shared_ptr<const TlsContext> context,
                           const std::string& host, int timeoutMs) {
  ERR_clear_error();
  TlsSessionPtr session(new TlsSession);
  session->context = std::move(context);
  session->end.fd = fd;
  const TlsContext& ctx = *session->context;
  session->ssl = SSL_new(ctx.Handle());
  BIO* bio = session->ssl == nullptr ? nullptr : BIO_new(SocketBioMethod());
  if (bio == nullptr) throw ESslException("Cannot start a TLS session: " + TakeOpenSslErrors());
  BIO_set_data(bio, &session->end);
  BIO_set_init(bio, 1);
  // One BIO serves both directions; passed twice, it uses up a single reference, which ssl now
  // owns.
  SSL_set_bio(session->ssl, bio, bio);
  SSL* ssl = session->ssl;
  if (!ctx.IsServer() && ctx.VerifiesPeer()) {
    // OpenSSL takes an empty name as no name to check: any certificate the
    // authorities signed would then pass for this server.
    if (host.empty())
      throw ESslCertException("The server's certificate cannot be checked: no host name was given");
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    // A wildcard has to be a whole label: * may match, w* may not.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const bool named = IsNumericAddress(host) ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1
                                              : SSL_set1_host(ssl, host.c_str()) == 1;
    if (!named) throw ESslException("Cannot check the server's certificate for " + host);
  }
  // The server name extension carries names, not addresses. It is sent even when the certificate
  // is not verified, since a server may choose its certificate by it.
  if (!ctx.IsServer() && !host.empty() && !IsNumericAddress(host))
    SSL_set_tlsext_host_name(ssl, host.c_str());
  int rc = 0;
  {
    const ReadDeadlineScope bound(session->end, timeoutMs);
    rc = ctx.IsServer() ? SSL_accept(ssl) : SSL_connect(ssl);
  }
  if (rc == 1) return session;
  const int error = SSL_get_error(ssl, rc);
  // Asked before the general causes, as a refused certificate also ends as a plain protocol error.
  // The result stays X509_V_OK until a certificate fails, so an earlier time-out falls through to
  // the checks below.
  const long verified = SSL_get_verify_result(ssl);
  if (!ctx.IsServer() && ctx.VerifiesPeer() && verified != X509_V_OK) {
    ERR_clear_error();
    throw ESslCertException(std::string("The server's certificate was refused: ") +
                            X509_verify_cert_error_string(verified));
  }
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
    throw ESocketTimeout("The TLS handshake timed out");
  if (error == SSL_ERROR_SYSCALL || error == SSL_ERROR_ZERO_RETURN)
    throw ESslException("The peer closed the connection during the TLS handshake");
  if (NoCommonGround(ERR_peek_error()))
    throw ESslException(
        "The TLS handshake failed: the peer offers no TLS version or suite this side accepts "
        "(TLS 1.2 or later, forward-secret AEAD suites only): " +
        TakeOpenSslErrors());
  throw ESslException("The TLS handshake failed: " + TakeOpenSslErrors());
}

// Returns 1 to count bytes, possibly fewer than asked, or 0 when the connection has ended or count
// is 0.
size_t TlsRead(TlsSession& session, void* data, size_t count, int timeoutMs) {
  if (count == 0) return 0;
  const ReadDeadlineScope bound(session.end, timeoutMs);
  size_t n = 0;
  if (SSL_read_ex(session.ssl, data, count, &n) == 1) return n;
  switch (SSL_get_error(session.ssl, 0)) {
    case SSL_ERROR_ZERO_RETURN:
      return 0;
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      throw ESocketTimeout("Socket receive timed out");
    case SSL_ERROR_SYSCALL:
      ERR_clear_error();
      return 0;
    default:
      throw ESslException("TLS receive failed: " + TakeOpenSslErrors());
  }
}

// Success means the whole buffer was written, since partial writes are not enabled; n needs no
// check.
void TlsWrite(TlsSession& session, const void* data, size_t count) {
  size_t n = 0;
  if (count == 0 || SSL_write_ex(session.ssl, data, count, &n) == 1) return;
  switch (SSL_get_error(session.ssl, 0)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      throw ESocketTimeout("Socket send timed out");
    case SSL_ERROR_SYSCALL:
    case SSL_ERROR_ZERO_RETURN:
      ERR_clear_error();
      throw ESocketClosed("Connection closed by peer");
    default:
      throw ESslException("TLS send failed: " + TakeOpenSslErrors());
  }
}

// Bytes OpenSSL has already taken from the socket no longer make the descriptor readable, so a
// caller has to ask here before polling it.
bool TlsHasPending(const TlsSession& session) { return SSL_has_pending(session.ssl) == 1; }

std::string TlsVersion(const TlsSession& session) { return SSL_get_version(session.ssl); }

// Sends the last bytes and then the close notice as a best effort: failures are dropped, and the
// peer's own notice is not awaited.
void TlsClose(TlsSession& session, const void* last, size_t count) noexcept {
  // Set first, so that neither send below waits for a peer that has stopped reading; it is not
  // cleared again.
  session.end.closing = true;
  size_t n = 0;
  if (count > 0) (void)SSL_write_ex(session.ssl, last, count, &n);
  (void)SSL_shutdown(session.ssl);
  ERR_clear_error();
}

}  // namespace kov::platform
