#include "sql/dialects/date_pattern.h"

#include "core/time/date_format.h"

namespace kov::sql {

namespace {

bool IsQuote(char c) { return c == '"' || c == '\''; }

// The letters of a date or time part; "/" and ":" pass as separators.
bool IsPatternToken(char c) {
  constexpr std::string_view kTokens = "ymdhnsYMDHNS/:";
  return kTokens.find(c) != std::string_view::npos;
}

// The pattern with every other character quoted, so "T" of an ISO pattern,
// "a/p" or "z" are copied into the literal as they always were rather than
// read as formatter tokens. Quoted text stays as it is.
std::string QuoteOtherCharacters(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size() + 8);
  size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (IsQuote(c)) {
      const size_t close = pattern.find(c, i + 1);
      const size_t end = close == std::string_view::npos ? pattern.size() : close + 1;
      out.append(pattern.substr(i, end - i));
      i = end;
    } else if (IsPatternToken(c)) {
      out += c;
      ++i;
    } else {
      size_t end = i + 1;
      while (end < pattern.size() && !IsQuote(pattern[end]) && !IsPatternToken(pattern[end])) ++end;
      out += '"';
      out.append(pattern.substr(i, end - i));
      out += '"';
      i = end;
    }
  }
  return out;
}

}  // namespace

std::string FormatSqlDate(std::string_view pattern, core::TDateTime dt) {
  if (pattern.empty()) return {};
  // The default settings are the invariant ones, with "/" and ":".
  static const core::TDateFormatSettings kInvariant;
  return core::FormatDateTime(QuoteOtherCharacters(pattern), dt, kInvariant);
}

}  // namespace kov::sql
