/*
 * Combines and tests security sets on their bits, checking scNotSet first so that it is never
 * merged as an ordinary member.
 */
#include "schema/security_sets.h"

namespace kov::schema {

TSecurity AndSecurity(TSecurity Sec1, TSecurity Sec2) {
  if (Sec1.Contains(core::scNotSet)) return Sec2;
  if (Sec2.Contains(core::scNotSet)) return Sec1;
  return TSecurity::FromBits(static_cast<uint16_t>(Sec1.Bits() & Sec2.Bits()));
}

TSecurity OrSecurity(TSecurity Sec1, TSecurity Sec2) {
  if (Sec1.Contains(core::scNotSet)) return Sec2;
  if (Sec2.Contains(core::scNotSet)) return Sec1;
  return TSecurity::FromBits(static_cast<uint16_t>(Sec1.Bits() | Sec2.Bits()));
}

// A negative Int keeps its low nine bits: -1 gives 511.
TSecurity IntToSecurity(int32_t Int) {
  return TSecurity::FromBits(static_cast<uint16_t>(static_cast<uint32_t>(Int) & 511u));
}

// An empty Required is held by any set.
bool SecurityContains(TSecurity Set, TSecurity Required) {
  return (Set.Bits() & Required.Bits()) == Required.Bits();
}

}  // namespace kov::schema
