#pragma once

// The object library's three-valued comparison and its stock compare functions.

#include <cstdint>
#include <string_view>

namespace kov::containers {

class TObject;

// Stored in one byte; less is 1 and greater is 2 (not -1 and 1).
enum TComparison : uint8_t { cmpEqual = 0, cmpLess = 1, cmpGreater = 2 };

// cmpLess when Lhs orders before Rhs, cmpGreater when after, else cmpEqual.
// A plain function (not a closure) so that it can be registered and found
// again by identity when a container's ordering is written by name.
using TCompareFunc = TComparison (*)(const TObject* Lhs, const TObject* Rhs);

TComparison CompareEqual(const TObject* Lhs, const TObject* Rhs);
TComparison CompareLess(const TObject* Lhs, const TObject* Rhs);
TComparison CompareGreater(const TObject* Lhs, const TObject* Rhs);

// Case-sensitive collation of two UTF-8 strings: letters compare alphabetically
// first (case folded), then a lower-case letter orders before its upper-case
// form, then by code point. Only identical strings compare equal.
TComparison CompareString(std::string_view Lhs, std::string_view Rhs);
// The same collation without the case step: strings that differ only in case
// compare equal.
TComparison CompareStringNoCase(std::string_view Lhs, std::string_view Rhs);

}  // namespace kov::containers
