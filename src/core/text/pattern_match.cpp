#include "core/text/pattern_match.h"

#include <algorithm>
#include <vector>

#include "core/text/string_utils.h"
#include "platform/utf16.h"

namespace kov::core {

namespace {

// One candidate walk over src; no combinators. The candidates are 1-based
// positions in ptrn that the next source character may meet. The last
// anyString collapses them to one, so there is no backtracking.
bool WildcardMatch(std::u16string_view src, std::u16string_view ptrn, bool caseSensitive,
                   char16_t anyString, char16_t anyChar, char16_t escapeChar) {
  const int64_t plen = static_cast<int64_t>(ptrn.size());
  if (src.empty()) return ptrn.empty() || (plen == 1 && ptrn[0] == anyString);

  std::vector<int64_t> candidates{1};
  std::vector<int64_t> next;
  bool starFound = false;
  int64_t starPos = 1;
  for (const char16_t c : src) {
    if (starFound &&
        std::find(candidates.begin(), candidates.end(), starPos + 1) == candidates.end()) {
      candidates.push_back(starPos + 1);
      std::sort(candidates.begin(), candidates.end());
    }
    next.clear();
    for (size_t j = 0; j < candidates.size(); ++j) {
      const int64_t cand = candidates[j];
      if (cand > plen) continue;
      const char16_t p = ptrn[cand - 1];
      if (p == anyString) {
        if (cand == plen) return true;
        starPos = cand;
        starFound = true;
        // Everything walked so far is superseded: restart on the position
        // after the anyString for this same source character.
        candidates.assign(1, cand + 1);
        next.clear();
        j = static_cast<size_t>(-1);
        continue;
      }
      int64_t advanced = 0;
      if (p == anyChar) {
        advanced = cand + 1;
      } else if (p == escapeChar) {
        if (cand < plen && CharsMatch(c, ptrn[cand], caseSensitive)) advanced = cand + 2;
      } else if (CharsMatch(c, p, caseSensitive)) {
        advanced = cand + 1;
      }
      if (advanced > 0 && std::find(next.begin(), next.end(), advanced) == next.end()) {
        next.push_back(advanced);
      }
    }
    std::sort(next.begin(), next.end());
    candidates.swap(next);
  }
  for (const int64_t cand : candidates) {
    if (cand == plen + 1 || (cand == plen && ptrn[plen - 1] == anyString)) return true;
  }
  return false;
}

// "!!" applies to one operand; repeated, it negates again.
bool OperandMatch(std::u16string_view src, std::u16string_view ptrn, bool caseSensitive,
                  char16_t anyString, char16_t anyChar, char16_t escapeChar) {
  bool negate = false;
  while (ptrn.size() >= 2 && ptrn[0] == u'!' && ptrn[1] == u'!') {
    negate = !negate;
    ptrn.remove_prefix(2);
  }
  return WildcardMatch(src, ptrn, caseSensitive, anyString, anyChar, escapeChar) != negate;
}

}  // namespace

// Splitting at the first "||" (then "&&") again and again is a left-to-right
// split into operands, so both are walked in loops rather than recursively.
bool PatternMatch(std::u16string_view src, std::u16string_view ptrn, bool caseSensitive,
                  char16_t anyString, char16_t anyChar, char16_t escapeChar) {
  while (true) {
    const size_t orAt = ptrn.find(u"||");
    std::u16string_view alternative = ptrn.substr(0, orAt);
    bool all = true;
    while (all) {
      const size_t andAt = alternative.find(u"&&");
      all = OperandMatch(src, alternative.substr(0, andAt), caseSensitive, anyString, anyChar,
                         escapeChar);
      if (andAt == std::u16string_view::npos) break;
      alternative.remove_prefix(andAt + 2);
    }
    if (all) return true;
    if (orAt == std::u16string_view::npos) return false;
    ptrn.remove_prefix(orAt + 2);
  }
}

bool PatternMatch(std::string_view src, std::string_view ptrn, bool caseSensitive,
                  char16_t anyString, char16_t anyChar, char16_t escapeChar) {
  return PatternMatch(ToUtf16(src), ToUtf16(ptrn), caseSensitive, anyString, anyChar, escapeChar);
}

}  // namespace kov::core
