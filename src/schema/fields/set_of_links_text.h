#pragma once

// How a set-of-links column reads: as its linked rows' descriptions, as
// text. A column declared as text keeps its type and size; one declared
// otherwise (as an integer, say) reads as wide text of kSetOfLinksTextSize
// characters, the size the schema loader declares such columns with.

#include <cstdint>

#include "core/field_type.h"

namespace kov::schema {

class TFieldInfo;

inline constexpr uint16_t kSetOfLinksTextSize = 1000;

struct TSetOfLinksText {
  core::TFieldType type;
  uint16_t size;
};
TSetOfLinksText SetOfLinksText(TFieldInfo& Field);

}  // namespace kov::schema
