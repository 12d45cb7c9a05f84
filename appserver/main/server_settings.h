#pragma once

// Settings of the stand-in server, from its INI file layered under the
// command line ("Key=Value" for the [Server] section, "Section.Key=Value"
// for others).

#include <cstdint>
#include <string>

#include "appserver/dispatch/server_limits.h"
#include "protocol/wire_settings.h"

namespace kov::core {
class TCustomIniFile;
}

namespace kov::appserver {

struct ServerSettings {
  std::string listenAddress = "127.0.0.1";  // [Server] ListenAddress
  int32_t port = 11372;                     // [Server] Port (0: any free port)
  // Connections served at once; each has a thread of its own, so this is
  // also the thread limit ([Server] MaxConnections). Newcomers beyond it are
  // answered with a refusal and closed.
  int32_t maxConnections = 256;
  // Connections served at once for one peer address ([Server]
  // MaxConnectionsPerAddress).
  int32_t maxConnectionsPerAddress = 64;
  // A new connection's first message must begin within this, and once any
  // message has begun its whole header must follow within this ([Server]
  // HeaderTimeout, ms).
  int32_t headerTimeout = 10000;
  // Once a message's first bytes have come, the whole message must follow
  // within this ([Server] MessageTimeout, ms), however its bytes trickle.
  int32_t messageTimeout = 120000;
  // A connection on which no client has logged on within this after it
  // opened is closed, and a recoverable-framing or tunnel client that has
  // not logged on within this of its first message is forgotten ([Server]
  // LogonTimeout, ms): clients log on at once.
  int32_t logonTimeout = 30000;
  // A connection that sends nothing for this long is closed ([Server]
  // IdleTimeout, ms; clients send a keep-alive every 300 s).
  int32_t idleTimeout = 900000;
  // A recoverable-framing client unheard of for this long is forgotten with
  // its objects ([Server] SessionIdleLimit, ms; at least 10 minutes).
  int32_t sessionIdleLimit = 1800000;
  // Recoverable-framing clients remembered at once, in all and for one peer
  // address ([Server] MaxRecoverableSessions, MaxRecoverableSessionsPerAddress).
  int32_t maxRecoverableSessions = 1024;
  int32_t maxRecoverableSessionsPerAddress = 64;
  // TLS: the PEM files of the server's certificate (with any chain) and its
  // private key ([Server] TLSCertificateFile, TLSKeyFile). With both set, a
  // client that begins with the TLS header message is answered in kind and
  // continues inside TLS; with TLSRequired ([Server] TLSRequired) every
  // other connection is refused.
  std::string tlsCertificateFile;
  std::string tlsKeyFile;
  bool tlsRequired = false;
  // Request size, batch members, objects per client and the memory of open
  // queries ([Server] MaxRequestSize, MaxBatchMembers, MaxObjectsPerClient,
  // MaxHeldQueryBytesPerClient, MaxHeldQueryBytesPerAddress,
  // MaxHeldQueryBytes).
  ServerLimits limits;
  // Message limits, compression threshold and socket waits ([COMPRESSION]
  // THRESHOLD, [COMMUNICATION] MaxMessageSize, SocketTimeout).
  protocol::WireSettings wire;

  static ServerSettings FromIni(core::TCustomIniFile& ini);
};

}  // namespace kov::appserver
