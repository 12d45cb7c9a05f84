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
  s.tlsCertificateFile = ini.ReadString("Server", "TLSCertificateFile", "");
  s.tlsKeyFile = ini.ReadString("Server", "TLSKeyFile", "");
  s.tlsRequired = ini.ReadBool("Server", "TLSRequired", s.tlsRequired);
  auto atLeast = [&](const char* key, int32_t floor, int32_t& value) {
    value = std::max(floor, ini.ReadInteger("Server", key, value));
  };
  atLeast("MaxConnectionsPerAddress", 1, s.maxConnectionsPerAddress);
  atLeast("HeaderTimeout", 1, s.headerTimeout);
  atLeast("MessageTimeout", 1, s.messageTimeout);
  atLeast("LogonTimeout", 1, s.logonTimeout);
  atLeast("MaxRecoverableSessions", 1, s.maxRecoverableSessions);
  atLeast("MaxRecoverableSessionsPerAddress", 1, s.maxRecoverableSessionsPerAddress);
  atLeast("MaxRequestSize", 1024, s.limits.maxRequestSize);
  atLeast("MaxBatchMembers", 1, s.limits.maxBatchMembers);
  atLeast("MaxObjectsPerClient", 1, s.limits.maxObjectsPerClient);
  // Each share derives from the one above it unless set: an address takes a
  // quarter of the whole, a client a quarter of its address's share and never
  // more, so one client cannot fill its address's share and starve the other
  // clients of that address (a portal's users among them).
  atLeast("MaxHeldQueryBytes", 1024, s.limits.maxHeldQueryBytes);
  s.limits.maxHeldQueryBytesPerAddress = s.limits.maxHeldQueryBytes / 4;
  atLeast("MaxHeldQueryBytesPerAddress", 1024, s.limits.maxHeldQueryBytesPerAddress);
  s.limits.maxHeldQueryBytesPerClient = s.limits.maxHeldQueryBytesPerAddress / 4;
  atLeast("MaxHeldQueryBytesPerClient", 1024, s.limits.maxHeldQueryBytesPerClient);
  s.limits.maxHeldQueryBytesPerClient =
      std::min(s.limits.maxHeldQueryBytesPerClient, s.limits.maxHeldQueryBytesPerAddress);
  // Replies and requests wait for the peer at most a minute unless the INI
  // file says otherwise; the same lower bound as the client's applies.
  protocol::WireSettings wireDefaults;
  wireDefaults.socketTimeoutMs = 60000;
  s.wire = protocol::WireSettings::FromIni(ini, wireDefaults);
  return s;
}

}  // namespace kov::appserver
