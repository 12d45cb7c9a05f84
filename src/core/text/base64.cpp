/*
 * Packs each three input bytes into 24 bits and emits them as four 6-bit alphabet characters,
 * padding a short last group with "=".
 */
#include "core/text/base64.h"

#include <cstdint>

namespace kov::core {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kMimeLine = 76;
}  // namespace

std::string EncodeBase64(std::string_view bytes, bool mimeLines) {
  std::string out;
  const size_t encoded = (bytes.size() + 2) / 3 * 4;
  out.reserve(encoded + (mimeLines ? encoded / kMimeLine * 2 : 0));
  size_t lineLength = 0;
  auto put = [&](char c) {
    // The break is written just before the 77th character, so output of exactly 76 ends without
    // one.
    if (mimeLines && lineLength == kMimeLine) {
      out += "\r\n";
      lineLength = 0;
    }
    out += c;
    ++lineLength;
  };
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t left = bytes.size() - i;
    const uint32_t b0 = static_cast<unsigned char>(bytes[i]);
    const uint32_t b1 = left > 1 ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    const uint32_t b2 = left > 2 ? static_cast<unsigned char>(bytes[i + 2]) : 0;
    // Missing bytes count as zero: the single byte 0x4D gives 0x4D0000, whose top sextets 19 and
    // 16 yield "TQ==".
    const uint32_t triple = (b0 << 16) | (b1 << 8) | b2;
    put(kAlphabet[(triple >> 18) & 63]);
    put(kAlphabet[(triple >> 12) & 63]);
    put(left > 1 ? kAlphabet[(triple >> 6) & 63] : '=');
    put(left > 2 ? kAlphabet[triple & 63] : '=');
  }
  return out;
}

}  // namespace kov::core
