#pragma once

// The TLS session of one socket (platform::Socket's side of platform/tls.h).
// The socket owns it and calls it only from the thread that uses the socket.

#include <cstddef>
#include <memory>
#include <string>

namespace kov::platform {

class TlsContext;
struct TlsSession;

struct TlsSessionDeleter {
  void operator()(TlsSession* session) const noexcept;
};
using TlsSessionPtr = std::unique_ptr<TlsSession, TlsSessionDeleter>;

// Runs the handshake on the connected, blocking descriptor, whose send and
// receive time-outs bound each wait; with a positive timeoutMs its reads
// all end within it. host is what the client checks the server's
// certificate against (unused by a server). Raises ESslException,
// ESslCertException or ESocketTimeout.
TlsSessionPtr TlsHandshake(int fd, std::shared_ptr<const TlsContext> context,
                           const std::string& host, int timeoutMs);
// Up to count deciphered bytes; 0 when the peer has closed. With a
// positive timeoutMs the whole read, however many pieces its record comes
// in, ends within it. Raises ESocketTimeout when the time ran out.
size_t TlsRead(TlsSession& session, void* data, size_t count, int timeoutMs);
// Enciphers and sends all bytes. Raises ESocketTimeout or ESocketClosed.
void TlsWrite(TlsSession& session, const void* data, size_t count);
// Deciphered bytes held by the session, or raw bytes of a record not yet
// deciphered: a read would not need to wait for the socket.
bool TlsHasPending(const TlsSession& session);
std::string TlsVersion(const TlsSession& session);
// Sends the last bytes and the closing alert, as far as the socket takes
// them without a wait.
void TlsClose(TlsSession& session, const void* last, size_t count) noexcept;

}  // namespace kov::platform
