#pragma once

// What client and server exchange about the keys of encrypted cache files:
// byte arrays on the wire, their text form, and the key blob the server
// keeps for the client.
//
// Byte array: the byte count as a signed 32-bit little-endian integer, then
// the bytes. Text form: two upper-case hexadecimal digits per byte.
// Key blob (44 bytes): type 8, version 2, 16-bit reserved 0, algorithm
// 0x00006610 and key length 32 (32-bit little-endian each), then the 32 key
// bytes of one AES-256 key.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "platform/exception.h"

namespace kov::protocol {

using AlookupKeyInfo = std::vector<uint8_t>;
using CacheKey = std::array<uint8_t, 32>;

inline constexpr int32_t kKeyBlobSize = 44;
// The largest byte array either side reads: a token or a key blob is far
// smaller, and a larger count is refused before any allocation.
inline constexpr int32_t kMaxKeyInfoSize = 4096;

class EBadKeyInfo : public Exception {
 public:
  KOV_ERROR_NAME("EBadKeyInfo")
  KOV_ERROR_CATEGORY(kInvalidInput)
  using Exception::Exception;
};

// The class name of the server's answer to a token it keeps no key under:
// a file sealed under that token can never be opened again.
inline constexpr const char* kUnknownCacheKeyClass = "ECacheKeyUnknown";

std::string luKeyToString(const AlookupKeyInfo& info);
// Raises EBadKeyInfo for text that is not an even run of hex digits.
AlookupKeyInfo StringToluKey(const std::string& text);
void writeluKeyToStream(const AlookupKeyInfo& info, core::TStream& stream);
// Raises EBadKeyInfo for a negative count or one over kMaxKeyInfoSize.
AlookupKeyInfo ReadluKeyFromStream(core::TStream& stream);

AlookupKeyInfo KeyBlobOf(const CacheKey& key);
// Raises EBadKeyInfo when the bytes are not an AES-256 key blob.
CacheKey KeyOfBlob(const AlookupKeyInfo& blob);

}  // namespace kov::protocol
