/*
 * Converts key bytes between hex text, a counted array on a stream, and a blob that puts a fixed
 * 12-byte header before a 32-byte key. Each direction that takes outside input checks its form and
 * raises EBadKeyInfo instead of returning a partial result.
 */
#include "protocol/cache_keys.h"

#include <cstring>

#include "core/stream/value_encoding.h"

namespace kov::protocol {

namespace {

constexpr uint8_t kBlobHeader[12] = {8, 2, 0, 0, 0x10, 0x66, 0, 0, 32, 0, 0, 0};

// Takes both letter cases, so text typed in lower case reads back too; -1 marks any other
// character.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string luKeyToString(const AlookupKeyInfo& info) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(info.size() * 2);
  for (uint8_t b : info) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

AlookupKeyInfo StringToluKey(const std::string& text) {
  if (text.size() % 2 != 0) throw EBadKeyInfo("A key text has an odd number of digits");
  AlookupKeyInfo info(text.size() / 2);
  for (size_t i = 0; i < info.size(); ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) throw EBadKeyInfo("A key text holds a character that is not hex");
    // The first digit is the high half: "3f" gives 3 * 16 + 15 = 63.
    info[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return info;
}

void writeluKeyToStream(const AlookupKeyInfo& info, core::TStream& stream) {
  core::writeIntToStream(static_cast<int32_t>(info.size()), stream);
  if (!info.empty()) stream.WriteBuffer(info.data(), static_cast<int64_t>(info.size()));
}

AlookupKeyInfo ReadluKeyFromStream(core::TStream& stream) {
  const int32_t count = core::ReadIntFromStream(stream);
  // Checked before the cast below, where a negative count would become an enormous size.
  if (count < 0 || count > kMaxKeyInfoSize)
    throw EBadKeyInfo("A key array of " + std::to_string(count) + " bytes is refused");
  AlookupKeyInfo info(static_cast<size_t>(count));
  if (count > 0) stream.ReadBuffer(info.data(), count);
  return info;
}

AlookupKeyInfo KeyBlobOf(const CacheKey& key) {
  // Sized once and filled by copy: GCC 12's bounds warning misreads a
  // vector grown by insert under ThreadSanitizer's optimisation.
  AlookupKeyInfo blob(static_cast<size_t>(kKeyBlobSize));
  // 12 + 32 = 44: the two copies fill the blob exactly, and a changed size stops the build.
  static_assert(sizeof kBlobHeader + std::tuple_size_v<CacheKey> == kKeyBlobSize);
  std::memcpy(blob.data(), kBlobHeader, sizeof kBlobHeader);
  std::memcpy(blob.data() + sizeof kBlobHeader, key.data(), key.size());
  return blob;
}

CacheKey KeyOfBlob(const AlookupKeyInfo& blob) {
  // The size test comes first, so neither the comparison nor the key copy can read past a short
  // blob.
  if (blob.size() != static_cast<size_t>(kKeyBlobSize) ||
      std::memcmp(blob.data(), kBlobHeader, sizeof kBlobHeader) != 0)
    throw EBadKeyInfo("The bytes are not an AES-256 key blob");
  CacheKey key;
  std::memcpy(key.data(), blob.data() + sizeof kBlobHeader, key.size());
  return key;
}

}  // namespace kov::protocol
