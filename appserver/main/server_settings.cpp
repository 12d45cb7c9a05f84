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
  // Replies and requests wait for the peer at most a minute unless the INI
  // file says otherwise; the same lower bound as the client's applies.
  appclient::WireSettings wireDefaults;
  wireDefaults.socketTimeoutMs = 60000;
  s.wire = appclient::WireSettings::FromIni(ini, wireDefaults);
  return s;
}

}  // namespace kov::appserver
