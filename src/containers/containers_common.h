#pragma once

#include <cstdint>

namespace kov::containers {

// Where a cursor stands: on no element (the next step starts from an end), or
// on a current node.
enum class TCursorState : uint8_t { csBOF_EOF = 0, csActive = 1 };
using enum TCursorState;

// How a keyed look-up treats a missing key.
enum class TGetEndCondition : uint8_t {
  geEqualOnly = 0,     // exact key only
  geMinGreaterEq = 1,  // else the smallest key greater than the given one
  geMaxLessEq = 2,     // else the greatest key smaller than the given one
};
using enum TGetEndCondition;

// Position of an iterator of the older hash tables: HighDW first, then LowDW.
struct IteratorPosition {
  uint32_t HighDW = 0;
  uint32_t LowDW = 0;
  friend bool operator==(const IteratorPosition&, const IteratorPosition&) = default;
};

inline constexpr IteratorPosition IterStartPosition{0, 0xFFFFFFFFu};  // before the first element
inline constexpr IteratorPosition IterEndPosition{0xFFFFFFFFu, 0xFFFFFFFFu};  // after the last

inline bool IsStartPos(const IteratorPosition& p) { return p == IterStartPosition; }
inline bool IsEndPos(const IteratorPosition& p) { return p == IterEndPosition; }

}  // namespace kov::containers
