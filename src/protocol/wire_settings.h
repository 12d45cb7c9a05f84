#pragma once

// Settings of the message layer, read once from the layered configuration.

#include <cstdint>

namespace kov::core {
class TCustomIniFile;
}

namespace kov::protocol {

inline constexpr int32_t DefaultMaxMessageSize = 64 * 1024 * 1024;

// Not thread-safe: one thread at a time. A value; the process-wide copies
// are set at start-up and read-only afterwards.
struct WireSettings {
  int32_t compressionThreshold = 10000;  // [COMPRESSION] THRESHOLD
  int32_t compressionMethod = 2;         // [COMPRESSION] METHOD
  int32_t compressionLevel = 1;          // [COMPRESSION] LEVEL
  int32_t maxBytesToSend = 2147483647;   // [COMMUNICATION] MaxBytesToSend
  // Largest message accepted or inflated, header included: [COMMUNICATION]
  // MaxMessageSize. Guards every allocation made from a length on the wire.
  int32_t maxMessageSize = DefaultMaxMessageSize;
  // Longest wait for the peer in one socket read or write: [COMMUNICATION]
  // SocketTimeout (ms).
  int32_t socketTimeoutMs = 3600000;

  // Settings the INI file leaves out keep the values of `defaults`.
  static WireSettings FromIni(core::TCustomIniFile& ini, const WireSettings& defaults);
  static WireSettings FromIni(core::TCustomIniFile& ini) { return FromIni(ini, WireSettings{}); }
};

// The process's settings, read from ConfigIni on first use.
const WireSettings& ClientWireSettings();

}  // namespace kov::protocol
