#pragma once

#include <cstdint>

#include "containers/handlers.h"
#include "core/variant/variant.h"

namespace kov::core {

// Key handler of variants, for ordered containers (a collection is a set of
// variants in this order). Comparisons that cannot be made raise, as the
// variant rules do. Variants have no hash: HashValue stays abstract.
struct TStandardVariantHandler : containers::GHandler<Variant> {
  static int32_t Compare(const Variant& a, const Variant& b) {
    if (VarEqual(a, b)) return 0;
    return VarCompareOp(a, b, TVarCompareOp::Greater) ? 1 : -1;
  }
  static bool Equal(const Variant& a, const Variant& b) { return VarEqual(a, b); }
};

}  // namespace kov::core
