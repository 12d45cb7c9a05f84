#include "appserver/main/server_settings.h"

#include <algorithm>

#include "core/ini/ini_file.h"

namespace kov::appserver {

ServerSettings ServerSettings::FromIni(core::TCustomIniFile& ini) {
  ServerSettings s;
  s.listenAddress = ini.ReadString("Server", "ListenAddress", s.listenAddress);
  s.port = ini.ReadInteger("Server", "Port", s.port);
  s.maxConnections = std::max(1, ini.ReadInteger("Server", "MaxConnections", s.maxConnections));
  s.idleTimeout = std::max(1000, ini.ReadInteger("Server", "IdleTimeout", s.idleTimeout));
  s.sessionIdleLimit =
      std::max(600000, ini.ReadInteger("Server", "SessionIdleLimit", s.sessionIdleLimit));
  s.wire = appclient::WireSettings::FromIni(ini);
  // Replies and requests wait for the peer at most as long as an idle link.
  s.wire.socketTimeoutMs = ini.ReadInteger("COMMUNICATION", "SocketTimeout", 60000);
  return s;
}

}  // namespace kov::appserver
