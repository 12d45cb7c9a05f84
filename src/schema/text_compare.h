#pragma once

// Name comparisons of the schema: table, field and link names are compared
// without regard to case throughout.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/text/ascii_case.h"

namespace kov::schema {

using core::SameText;

// ASCII letters upper-cased; other characters unchanged.
inline std::string UpperCase(std::string_view s) { return core::UpperAscii(s); }

// Hash and equality of names compared as SameText compares them, for
// unordered containers keyed by name; both take any string view, so a
// look-up makes no copy of the name. Names are hashed eight bytes at a
// time, each word's ASCII letters upper-cased at once; names given as they
// are stored (the usual look-up) compare equal without case folding.
//
// The hash is deliberately not declared noexcept: the standard library then
// keeps each entry's hash code beside it, so a look-up walking its bucket
// compares codes instead of hashing every name it passes again to find
// where the bucket ends (a dataset's fields are looked up by name many
// times a row).
struct SameTextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const {
    uint64_t hash = 14695981039346656037ull ^ s.size();
    size_t at = 0;
    for (; at + 8 <= s.size(); at += 8) hash = Mix(hash, UpperWord(Word(s.data() + at, 8)));
    if (at < s.size()) hash = Mix(hash, UpperWord(Word(s.data() + at, s.size() - at)));
    return static_cast<size_t>(hash ^ (hash >> 29));
  }

 private:
  static uint64_t Word(const char* bytes, size_t count) {
    uint64_t word = 0;
    std::memcpy(&word, bytes, count);
    return word;
  }
  // The word with each byte from 'a' to 'z' upper-cased, every other byte
  // (bytes from 0x80 among them) as it was.
  static uint64_t UpperWord(uint64_t word) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    const uint64_t low = word & ~kHigh;
    const uint64_t fromA = low + (0x80 - 'a') * kOnes;     // high bit: at least 'a'
    const uint64_t pastZ = low + (0x80 - 'z' - 1) * kOnes;  // high bit: past 'z'
    const uint64_t letters = fromA & ~pastZ & ~word & kHigh;
    return word - (letters >> 2);  // 0x20 off each lower-case letter
  }
  static uint64_t Mix(uint64_t hash, uint64_t word) { return (hash ^ word) * 1099511628211ull; }
};
struct SameTextEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b || SameText(a, b); }
};

}  // namespace kov::schema
