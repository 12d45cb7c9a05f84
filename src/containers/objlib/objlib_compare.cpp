/*
 * Orders UTF-8 strings by decoding them to code points and comparing in passes: folded letters,
 * then length, then case, then raw bytes. CompareString runs all of them, and CompareStringNoCase
 * stops after length.
 */
#include "containers/objlib/objlib_compare.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <vector>

#include "platform/utf16.h"

namespace kov::containers {

// These three ignore their arguments. As the order of a TOrderedList, CompareLess makes Insert put
// each object at the head and CompareGreater at the tail.
TComparison CompareEqual(const TObject*, const TObject*) { return cmpEqual; }
TComparison CompareLess(const TObject*, const TObject*) { return cmpLess; }
TComparison CompareGreater(const TObject*, const TObject*) { return cmpGreater; }

namespace {

// Unicode case mapping from the C library's UTF-8 locale; ASCII only when that
// locale is missing. Created once and only read afterwards.
locale_t CaseLocale() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

char32_t Fold(char32_t c) {
  if (locale_t loc = CaseLocale()) return static_cast<char32_t>(towlower_l(c, loc));
  return (c >= U'A' && c <= U'Z') ? c + 32 : c;
}

bool IsUpper(char32_t c) { return Fold(c) != c; }

std::vector<char32_t> CodePoints(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) out.push_back(DecodeUtf8(s, pos));
  return out;
}

// Needed because TComparison is not signed: -1 becomes cmpLess, which is 1.
TComparison FromSign(int r) { return r < 0 ? cmpLess : (r > 0 ? cmpGreater : cmpEqual); }

TComparison Collate(std::string_view lhs, std::string_view rhs, bool ignoreCase) {
  const std::vector<char32_t> a = CodePoints(lhs), b = CodePoints(rhs);
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char32_t fa = Fold(a[i]), fb = Fold(b[i]);
    if (fa != fb) return fa < fb ? cmpLess : cmpGreater;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? cmpLess : cmpGreater;
  if (ignoreCase) return cmpEqual;
  // Case decides only once all letters and the lengths agree. For "ab" and "Ab" the first
  // difference gives 0 - 1 = -1, so "ab" is less.
  for (size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    const int caseOrder = int(IsUpper(a[i])) - int(IsUpper(b[i]));
    if (caseOrder != 0) return FromSign(caseOrder);
    // Reached when both are upper-case forms sharing one lower-case form, since characters that
    // fold to themselves cannot differ here.
    return a[i] < b[i] ? cmpLess : cmpGreater;
  }
  // Malformed bytes decode alike (U+FFFD); only identical strings are equal.
  if (lhs != rhs) return lhs < rhs ? cmpLess : cmpGreater;
  return cmpEqual;
}

}  // namespace

TComparison CompareString(std::string_view Lhs, std::string_view Rhs) {
  return Collate(Lhs, Rhs, false);
}

TComparison CompareStringNoCase(std::string_view Lhs, std::string_view Rhs) {
  return Collate(Lhs, Rhs, true);
}

}  // namespace kov::containers
