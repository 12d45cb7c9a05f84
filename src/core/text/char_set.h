#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kov::core {

// A set of 8-bit character codes (0 to 255). A UTF-16 unit above 255 is never
// a member; code 0 stands for the start or the end of the text wherever a set
// lists the neighbours a match may have.
class TCharSet {
 public:
  constexpr TCharSet() = default;

  // The set of the given ASCII or Latin-1 characters.
  static constexpr TCharSet Of(std::string_view chars) {
    TCharSet s;
    for (char c : chars) s.Include(static_cast<unsigned char>(c));
    return s;
  }
  static constexpr TCharSet Range(unsigned lo, unsigned hi) {
    TCharSet s;
    for (unsigned c = lo; c <= hi && c < 256; ++c) s.Include(c);
    return s;
  }

  constexpr void Include(unsigned code) {
    if (code < 256) bits_[code >> 6] |= uint64_t{1} << (code & 63);
  }
  constexpr bool Contains(char32_t c) const { return c < 256 && (bits_[c >> 6] >> (c & 63)) & 1; }
  // True for the set of every code 0 to 255, which callers use to mean
  // "accept any character, including those above 255".
  constexpr bool IsAll() const {
    return bits_[0] == ~uint64_t{0} && bits_[1] == ~uint64_t{0} && bits_[2] == ~uint64_t{0} &&
           bits_[3] == ~uint64_t{0};
  }

  constexpr TCharSet operator|(const TCharSet& o) const {
    TCharSet s;
    for (int i = 0; i < 4; ++i) s.bits_[i] = bits_[i] | o.bits_[i];
    return s;
  }
  constexpr TCharSet operator~() const {
    TCharSet s;
    for (int i = 0; i < 4; ++i) s.bits_[i] = ~bits_[i];
    return s;
  }
  constexpr bool operator==(const TCharSet&) const = default;

 private:
  std::array<uint64_t, 4> bits_{};
};

inline constexpr TCharSet AllChars = TCharSet::Range(0, 255);
inline constexpr TCharSet TxtChars = TCharSet::Range('0', '9') | TCharSet::Range('A', 'Z') |
                                     TCharSet::Of("_") | TCharSet::Range('a', 'z');
// Characters that may precede the start of a word (code 0 included, so the
// start of the text qualifies).
inline constexpr TCharSet PriorWordStartChars = ~TxtChars;
inline constexpr TCharSet DefaultWhiteSpaceChars = TCharSet::Of(" ");
inline constexpr TCharSet SqrBrckStart = TCharSet::Of("[");
inline constexpr TCharSet SqrBrckEnd = TCharSet::Of("]");

}  // namespace kov::core
