#pragma once

// Key handlers and key providers: the stateless policy types over which every
// tree and hash table of the container library is generic. A handler supplies
// Compare, Equal, Dispose and HashValue on keys as static functions; a
// provider supplies GetElementKey. The bases raise EAbstractError for every
// operation a descendant does not supply.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/exception.h"

namespace kov::containers {

template <class T>
struct GHandler {
  using KeyType = T;
  static int32_t Compare(const T&, const T&) { throw EAbstractError(); }
  static bool Equal(const T&, const T&) { throw EAbstractError(); }
  static void Dispose(T&) {}
  static int32_t HashValue(const T&) { throw EAbstractError(); }
};

// A handler whose Equal is "Compare is zero", where Compare is the most
// derived handler's own (the CRTP parameter), not the base's.
template <class T, class Derived>
struct GCompareHandler : GHandler<T> {
  using CompareHandlerBase = GCompareHandler;
  static bool Equal(const T& a, const T& b) { return Derived::Compare(a, b) == 0; }
};

// Equality of two keys as a container asks it of handler H: H's own Equal,
// except that an Equal H inherits unchanged from a GCompareHandler is "H's
// own Compare is zero", so a handler derived from one (say from
// TCaseIndependentStringHandler) that supplies only Compare gets an Equal
// that agrees with it (a static Equal cannot see the derived Compare). The
// two addresses are compared as a plain condition, which the optimiser
// folds: GCC does not always take their comparison for a constant
// expression (it depends on what else the translation unit holds).
template <class H, class K>
bool HandlerEqual(const K& a, const K& b) {
  if constexpr (requires { typename H::CompareHandlerBase; }) {
    if (&H::Equal == &H::CompareHandlerBase::Equal) return H::Compare(a, b) == 0;
  }
  return H::Equal(a, b);
}

template <class Element, class Key>
struct GProvider {
  using ElementType = Element;
  using KeyType = Key;
  static Key GetElementKey(const Element&) { throw EAbstractError(); }
};

// The element is its own key: turns a map into a set.
template <class T>
struct GSelfProvider : GProvider<T, T> {
  static const T& GetElementKey(const T& e) { return e; }
};

// ELF (PJW) hash of a byte range, starting from 0; 0 for a length of 0 or less.
// Results lie in 0..0x0FFFFFFF.
int32_t HashBuffer(const void* data, int32_t length);
// Continues a running ELF hash.
int32_t HashBuffer(const void* data, int32_t length, int32_t hashVal);

// One step of the system's 32-bit linear congruential generator: Seed becomes
// Seed * 134775813 + 1 (mod 2^32); the result is the upper half of
// Seed * Range (unsigned), so it lies in 0..Range-1.
// Inline: hash tables with integer keys and the sort's shuffle call it once
// per element.
inline int32_t FixRandInt(int32_t range, int32_t& seed) {
  const uint32_t next = static_cast<uint32_t>(seed) * 134775813u + 1u;
  seed = static_cast<int32_t>(next);
  return static_cast<int32_t>((static_cast<uint64_t>(next) * static_cast<uint32_t>(range)) >> 32);
}

// A key that orders code points as their UTF-16 code-unit sequences order: a
// supplementary character sorts by its surrogates (0xD800..0xDFFF), which is
// below U+E000..U+FFFF.
inline uint64_t Utf16OrderKey(char32_t cp) {
  if (cp < 0x10000) return static_cast<uint64_t>(cp) << 16;
  cp -= 0x10000;
  return (static_cast<uint64_t>(0xD800 + (cp >> 10)) << 16) | (0xDC00 + (cp & 0x3FF));
}
// Ordinal comparison of two UTF-8 strings by their UTF-16 code units, so that
// supplementary characters order as their surrogates do.
int32_t CompareUtf16Ordinal(std::string_view a, std::string_view b);
// The same with the ASCII letters a-z folded to A-Z (no other letter folds).
int32_t CompareUtf16OrdinalNoCase(std::string_view a, std::string_view b);
// ELF hash over the UTF-16LE bytes of the text, optionally with a-z folded.
int32_t HashUtf16(std::string_view text, bool foldAscii);

struct TStandardStringHandler : GHandler<std::string> {
  // Ordinal by UTF-16 code units; where two different texts decode alike
  // (bytes that are not UTF-8 decode as U+FFFD), by their bytes, so that
  // Compare is 0 exactly when Equal is true.
  static int32_t Compare(const std::string& a, const std::string& b) {
    const int32_t c = CompareUtf16Ordinal(a, b);
    if (c != 0) return c;
    const int d = a.compare(b);
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
  }
  static bool Equal(const std::string& a, const std::string& b) { return a == b; }
  static int32_t HashValue(const std::string& s) { return HashUtf16(s, false); }
};

struct TCaseIndependentStringHandler : GCompareHandler<std::string, TCaseIndependentStringHandler> {
  static int32_t Compare(const std::string& a, const std::string& b) {
    return CompareUtf16OrdinalNoCase(a, b);
  }
  static int32_t HashValue(const std::string& s) { return HashUtf16(s, true); }
};

struct TStandardIntegerHandler : GHandler<int32_t> {
  static int32_t Compare(int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }
  static bool Equal(int32_t a, int32_t b) { return a == b; }
  static int32_t HashValue(int32_t key) {
    int32_t seed = key;
    return FixRandInt(2147483647, seed);
  }
};

// Not derived from GHandler, but offers the same four operations.
struct TStandardPointerHandler {
  using KeyType = const void*;
  static int32_t Compare(const void* a, const void* b) {
    const auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  static bool Equal(const void* a, const void* b) { return a == b; }
  static void Dispose(const void*&) {}
  static int32_t HashValue(const void* p) {
    auto seed = static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)));
    return FixRandInt(2147483647, seed);
  }
};

}  // namespace kov::containers
