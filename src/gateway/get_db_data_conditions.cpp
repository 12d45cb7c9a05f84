// Conditions the server composed for a page, kept in the session under
// opaque keys: the browser holds a key, never SQL text, so what it sends back
// can only name a condition this session made. And the booking visibility
// condition, composed by the booking data access above the gateway.

#include <cstdio>
#include <utility>

#include "gateway/booking_condition_hook.h"
#include "gateway/get_db_data.h"
#include "platform/exception.h"
#include "platform/guid.h"
#include "platform/hook_slot.h"

namespace kov::gateway {

TBkgStatusConditionHook SetBkgStatusConditionHook(TBkgStatusConditionHook AHook) {
  return platform::ReplaceHook(std::move(AHook));
}

std::string TGetDbData::GetBkgStatusCondition(const RBkgVisibility& ABkgVisibility) {
  const TBkgStatusConditionHook& hook = platform::HookSlot<TBkgStatusConditionHook>();
  if (!hook) throw EBkgStatusConditionMissing();
  // Without the user's rights no condition can say what the user may see.
  if (FUserSec == nullptr) throw Exception("The user's rights are not known to the gateway");
  return hook(*this, ABkgVisibility);
}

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
