#pragma once

// Settings of the stand-in server, from its INI file layered under the
// command line ("Key=Value" for the [Server] section, "Section.Key=Value"
// for others).

#include <cstdint>
#include <string>

#include "appclient/wire_settings.h"

namespace kov::core {
class TCustomIniFile;
}

namespace kov::appserver {

struct ServerSettings {
  std::string listenAddress = "127.0.0.1";  // [Server] ListenAddress
  int32_t port = 11372;                     // [Server] Port (0: any free port)
  // Connections served at once; each has a thread of its own, so this is
  // also the thread limit ([Server] MaxConnections).
  int32_t maxConnections = 256;
  // A connection that sends nothing for this long is closed ([Server]
  // IdleTimeout, ms; clients send a keep-alive every 300 s).
  int32_t idleTimeout = 900000;
  // A recoverable-framing client unheard of for this long is forgotten with
  // its objects ([Server] SessionIdleLimit, ms; at least 10 minutes).
  int32_t sessionIdleLimit = 1800000;
  // Message limits, compression threshold and socket waits ([COMPRESSION]
  // THRESHOLD, [COMMUNICATION] MaxMessageSize, SocketTimeout).
  appclient::WireSettings wire;

  static ServerSettings FromIni(core::TCustomIniFile& ini);
};

}  // namespace kov::appserver
