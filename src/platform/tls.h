#pragma once

// TLS over a platform::Socket, on OpenSSL: the settings of either side
// turned into a shared context, and the errors a handshake raises. A socket
// starts TLS on a context (Socket::StartTlsClient / StartTlsServer) and
// from then on carries all its bytes inside the session.
//
// Both sides offer TLS 1.2 and later only, and take TLS 1.2 only with
// forward-secret AEAD suites (ECDHE with AES-GCM or ChaCha20-Poly1305), and
// TLS 1.3 with its own suites, which are all of that kind (ApplyTlsPolicy,
// which the HTTPS server uses too). A client checks the server's
// certificate chain against its trusted certificates and the certificate's
// names against the host it connected to, unless it was built insecure on
// purpose.

#include <memory>
#include <string>

#include "platform/socket.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace kov::platform {

class ESslException : public ESocketError {
 public:
  KOV_ERROR_NAME("ESslException")
  using ESocketError::ESocketError;
};
// The peer's certificate was refused, or ours could not be loaded.
class ESslCertException : public ESslException {
 public:
  KOV_ERROR_NAME("ESslCertException")
  using ESslException::ESslException;
};

// The TLS 1.2 suites either side accepts (OpenSSL's names), strongest first.
inline constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256";

// Not thread-safe: one thread at a time. A value.
struct TlsClientOptions {
  // PEM file of the certificates trusted to sign the server's; empty: the
  // system's trusted certificates.
  std::string caFile;
  // Off only by an explicit setting: the server's certificate is then taken
  // unchecked, and the link is open to anyone in the middle.
  bool verifyPeer = true;
};

// Not thread-safe: one thread at a time. A value.
struct TlsServerOptions {
  std::string certificateFile;  // PEM: the certificate, then any chain
  std::string keyFile;          // PEM: the unencrypted private key
};

// An OpenSSL context for one side, shared by the sockets that use it.
// Thread-safe once built (OpenSSL contexts may be shared between threads).
class TlsContext {
 public:
  // Raise ESslCertException when a file cannot be loaded or the key does
  // not match the certificate.
  static std::shared_ptr<const TlsContext> Client(const TlsClientOptions& options);
  static std::shared_ptr<const TlsContext> Server(const TlsServerOptions& options);
  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  bool IsServer() const { return server_; }
  bool VerifiesPeer() const { return verifyPeer_; }
  SSL_CTX* Handle() const { return ctx_; }

 private:
  TlsContext(SSL_CTX* ctx, bool server, bool verifyPeer)
      : ctx_(ctx), server_(server), verifyPeer_(verifyPeer) {}
  SSL_CTX* ctx_;
  bool server_;
  bool verifyPeer_;
};

// Sets the versions and suites above on an OpenSSL context of either side
// (a server's own order of suites wins). OpenSSL's defaults would also
// take CBC suites with SHA-1 and suites without forward secrecy. Raises
// ESslException when OpenSSL refuses the list.
void ApplyTlsPolicy(SSL_CTX* ctx, bool server);

// The text of OpenSSL's most recent errors on this thread (and clears them).
std::string TakeOpenSslErrors();

}  // namespace kov::platform
