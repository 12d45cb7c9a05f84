/*
 * Lays the INI file's entries over a set of defaults and keeps the one copy the process shares.
 */
#include "protocol/wire_settings.h"

#include <algorithm>

#include "core/ini/config_ini.h"
#include "core/ini/ini_file.h"

namespace kov::protocol {

WireSettings WireSettings::FromIni(core::TCustomIniFile& ini, const WireSettings& defaults) {
  WireSettings s = defaults;
  s.compressionThreshold = ini.ReadInteger("COMPRESSION", "THRESHOLD", s.compressionThreshold);
  s.compressionMethod = ini.ReadInteger("COMPRESSION", "METHOD", s.compressionMethod);
  s.compressionLevel = ini.ReadInteger("COMPRESSION", "LEVEL", s.compressionLevel);
  // The floors replace a zero or negative entry with the smallest value let through: a
  // SocketTimeout of -5 becomes 1.
  s.maxBytesToSend =
      std::max(1, ini.ReadInteger("COMMUNICATION", "MaxBytesToSend", s.maxBytesToSend));
  s.maxMessageSize =
      std::max(24, ini.ReadInteger("COMMUNICATION", "MaxMessageSize", s.maxMessageSize));
  s.socketTimeoutMs =
      std::max(1, ini.ReadInteger("COMMUNICATION", "SocketTimeout", s.socketTimeoutMs));
  return s;
}

const WireSettings& ClientWireSettings() {
  // Built on the first call, with concurrent first callers waiting; later INI edits are not seen.
  static const WireSettings settings = WireSettings::FromIni(core::ConfigIni());
  return settings;
}

}  // namespace kov::protocol
