#include "platform/guid.h"

#include <openssl/rand.h>

#include <climits>

namespace kov::platform {

bool CryptoRandomBytes(uint8_t* buffer, size_t count) {
  while (count > 0) {
    const int chunk = count > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
    if (RAND_bytes(buffer, chunk) != 1) return false;
    buffer += chunk;
    count -= static_cast<size_t>(chunk);
  }
  return true;
}

std::optional<GuidBytes> NewGuid() {
  GuidBytes guid{};
  if (!CryptoRandomBytes(guid.data(), guid.size())) return std::nullopt;
  // The version sits in the high nibble of the third group, stored
  // little-endian, so in byte 7; the variant in byte 8.
  guid[7] = static_cast<uint8_t>((guid[7] & 0x0F) | 0x40);
  guid[8] = static_cast<uint8_t>((guid[8] & 0x3F) | 0x80);
  return guid;
}

std::string GuidToString(const GuidBytes& guid) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Byte order of each group in the text: Data1..Data3 little-endian.
  static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::string text = "{";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    const uint8_t b = guid[static_cast<size_t>(kOrder[i])];
    text += kHex[b >> 4];
    text += kHex[b & 0x0F];
  }
  text += '}';
  return text;
}

std::optional<std::string> NewGuidString() {
  const std::optional<GuidBytes> guid = NewGuid();
  if (!guid) return std::nullopt;
  return GuidToString(*guid);
}

}  // namespace kov::platform
