#include "sql/dialects/date_pattern.h"

#include <cctype>

namespace kov::sql {

namespace {

std::string Digits(int value, size_t width) {
  std::string text = std::to_string(value);
  while (text.size() < width) text.insert(text.begin(), '0');
  return text;
}

}  // namespace

std::string FormatSqlDate(std::string_view pattern, core::TDateTime dt) {
  const core::DateParts p = core::DecodeDateTime(dt);
  std::string out;
  bool afterHour = false;
  size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '"' || c == '\'') {
      const size_t close = pattern.find(c, i + 1);
      const size_t end = close == std::string_view::npos ? pattern.size() : close;
      out.append(pattern.substr(i + 1, end - i - 1));
      i = end == pattern.size() ? end : end + 1;
      continue;
    }
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t run = 1;
    while (i + run < pattern.size() &&
           std::tolower(static_cast<unsigned char>(pattern[i + run])) == lower)
      ++run;
    const size_t width = run >= 2 ? 2 : 1;
    switch (lower) {
      case 'y':
        out += run >= 3 ? Digits(p.year, 4) : Digits(p.year % 100, 2);
        break;
      case 'm':
        out += Digits(afterHour ? p.minute : p.month, width);
        break;
      case 'd':
        out += Digits(p.day, width);
        break;
      case 'h':
        out += Digits(p.hour, width);
        break;
      case 'n':
        out += Digits(p.minute, width);
        break;
      case 's':
        out += Digits(p.second, width);
        break;
      default:
        // Separators and other characters are copied and keep "mm" after an
        // hour meaning minutes.
        out.append(pattern.substr(i, run));
        i += run;
        continue;
    }
    afterHour = lower == 'h';
    i += run;
  }
  return out;
}

}  // namespace kov::sql
