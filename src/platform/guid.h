#pragma once

// Globally unique identifiers from the system's cryptographic random source,
// in the braced upper-case text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
// Thread-safe.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kov::platform {

using GuidBytes = std::array<uint8_t, 16>;

// A random (version 4, RFC 4122 variant) identifier; nothing when the random
// source fails.
std::optional<GuidBytes> NewGuid();

// The braced text form: the first three groups as little-endian numbers of
// 4, 2 and 2 bytes, the last two as the bytes in order, upper-case hex.
std::string GuidToString(const GuidBytes& guid);

// A new identifier in its text form; nothing when the random source fails.
std::optional<std::string> NewGuidString();

// Fills the buffer from the cryptographic random source; false on failure.
bool CryptoRandomBytes(uint8_t* buffer, size_t count);

}  // namespace kov::platform
