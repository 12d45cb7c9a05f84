// Conditions the server composed for a page, kept in the session under
// opaque keys: the browser holds a key, never SQL text, so what it sends back
// can only name a condition this session made.

#include <cstdio>

#include "gateway/get_db_data.h"
#include "platform/exception.h"
#include "platform/guid.h"

namespace kov::gateway {

std::string TGetDbData::KeepCondition(const std::string& ACondition) {
  uint8_t bytes[16];
  if (!platform::CryptoRandomBytes(bytes, sizeof bytes))
    throw Exception("No random bytes for a condition key");
  std::string key;
  for (uint8_t b : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b);
    key += hex;
  }
  FKeptConditions[key] = ACondition;
  return key;
}

std::string TGetDbData::KeptCondition(const std::string& AKey) const {
  if (AKey.empty()) return {};
  auto found = FKeptConditions.find(AKey);
  if (found == FKeptConditions.end()) throw Exception("Unknown condition key");
  return found->second;
}

}  // namespace kov::gateway
