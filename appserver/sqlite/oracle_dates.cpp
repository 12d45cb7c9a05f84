/*
 * Converts between text and day numbers by a short fixed list of Oracle date models. Both
 * directions first test the model against that list, then split it into elements and walk them in
 * order: reading moves one position through the text, writing appends to a result. A day number
 * counts days from 1899-12-30 with the time of day as its fraction. Unknown models, text that does
 * not fit and values that are no date all end as EOracleFunctionError.
 */
#include "appserver/sqlite/oracle_dates.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "appserver/sqlite/sqlite_error.h"
#include "core/text/ascii_case.h"
#include "core/time/date_time.h"

namespace kov::appserver {

namespace {

enum class Element {
  kYear4,
  kYear2,
  kMonth,
  kMonthName,
  kDay,
  kHour24,
  kMinute,
  kSecond,
  kLiteral
};

struct DateToken {
  Element element;
  char literal = 0;        // the separator of a kLiteral
  std::string_view model;  // the model's own letters (MON keeps its case)
};

// None of these has a two-digit year, so reading never has to choose a century.
constexpr std::array<const char*, 3> kBothWays = {"YYYY,MM,DD", "YYYY,MM,DD HH24:MI:SS",
                                                  "DD-MON-YYYY HH24:MI"};
constexpr std::array<const char*, 6> kToCharOnly = {"MM/DD/YYYY", "MM/DD/YY",   "DD/MM/YYYY",
                                                    "DD/MM/YY",   "YYYY/MM/DD", "YY/MM/DD"};
constexpr std::array<const char*, 12> kMonthNames = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

bool Accepted(std::string_view format, bool toChar) {
  for (const char* f : kBothWays)
    if (core::SameText(format, f)) return true;
  if (toChar)
    for (const char* f : kToCharOnly)
      if (core::SameText(format, f)) return true;
  return false;
}

// The model as elements; only called for accepted models, whose every
// letter run is one of these elements.
std::vector<DateToken> Tokenise(std::string_view format) {
  // The first match wins, so YYYY must stand before YY: the other way round, a four-digit year
  // would be split into two short ones.
  static constexpr std::array<std::pair<const char*, Element>, 8> kElements = {{
      {"YYYY", Element::kYear4},
      {"YY", Element::kYear2},
      {"MON", Element::kMonthName},
      {"MM", Element::kMonth},
      {"MI", Element::kMinute},
      {"DD", Element::kDay},
      {"HH24", Element::kHour24},
      {"SS", Element::kSecond},
  }};
  std::vector<DateToken> tokens;
  size_t i = 0;
  while (i < format.size()) {
    bool found = false;
    for (const auto& [name, element] : kElements) {
      const std::string_view n(name);
      // Near the end of the model the substring is simply shorter and cannot match a longer name.
      if (core::SameText(format.substr(i, n.size()), n)) {
        // The token's view points into the caller's model text, which must outlive the tokens.
        tokens.push_back({element, 0, format.substr(i, n.size())});
        i += n.size();
        found = true;
        break;
      }
    }
    // DD-MON-YYYY HH24:MI becomes nine tokens: five elements and the four separators between them.
    if (!found) tokens.push_back({Element::kLiteral, format[i++], {}});
  }
  return tokens;
}

std::string QuotedLiteral(std::string_view text) { return "'" + std::string(text) + "'"; }

[[noreturn]] void Unsupported(const char* function, std::string_view format) {
  throw EOracleFunctionError(std::string(function) + ": the date format " + QuotedLiteral(format) +
                             " is not supported");
}

// Reads 1 to `width` digits at `pos`; false when there is no digit.
bool ReadNumber(std::string_view text, size_t& pos, size_t width, int& value) {
  const size_t start = pos;
  value = 0;
  // The width stops the reading even when more digits follow, which also keeps the value small.
  // Given 20245 for a four-digit year it reads 2024, and the 5 then fails against the separator.
  while (pos < text.size() && pos - start < width && text[pos] >= '0' && text[pos] <= '9')
    value = value * 10 + (text[pos++] - '0');
  return pos > start;
}

// On failure the position stays where it was. It must not lie beyond the end of the text, where
// taking the substring would throw; exactly at the end it is empty and matches no month.
bool ReadMonthName(std::string_view text, size_t& pos, int& month) {
  for (size_t m = 0; m < kMonthNames.size(); ++m)
    if (core::SameText(text.substr(pos, 3), kMonthNames[m])) {
      month = static_cast<int>(m) + 1;
      pos += 3;
      return true;
    }
  return false;
}

// The month's abbreviation in the case of the model: all capitals, a
// capital then small letters, or all small.
std::string MonthName(int month, std::string_view model) {
  std::string name = kMonthNames[static_cast<size_t>(month - 1)];
  // The first two letters of the model decide: MON gives MAR, Mon gives Mar, and a small first
  // letter gives mar whatever follows.
  const bool firstUpper = model[0] >= 'A' && model[0] <= 'Z';
  const bool secondUpper = model[1] >= 'A' && model[1] <= 'Z';
  // The table holds capitals, and adding 32 turns an ASCII capital into its small letter.
  for (size_t k = 0; k < name.size(); ++k)
    if (!(firstUpper && (k == 0 || secondUpper))) name[k] = static_cast<char>(name[k] + 32);
  return name;
}

}  // namespace

double OracleToDate(std::string_view text, std::string_view format) {
  if (!Accepted(format, false)) Unsupported("to_date", format);
  // Each model that can be read has year, month and day, but some lack hours, minutes or seconds,
  // which then stay zero.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  size_t pos = 0;
  bool ok = true;
  for (const DateToken& t : Tokenise(format)) {
    switch (t.element) {
      case Element::kYear4:
        ok = ReadNumber(text, pos, 4, year);
        break;
      case Element::kMonth:
        ok = ReadNumber(text, pos, 2, month);
        break;
      case Element::kMonthName:
        ok = ReadMonthName(text, pos, month);
        break;
      case Element::kDay:
        ok = ReadNumber(text, pos, 2, day);
        break;
      case Element::kHour24:
        ok = ReadNumber(text, pos, 2, hour);
        break;
      case Element::kMinute:
        ok = ReadNumber(text, pos, 2, minute);
        break;
      case Element::kSecond:
        ok = ReadNumber(text, pos, 2, second);
        break;
      case Element::kYear2:
        ok = false;
        break;  // no accepted input model has it
      case Element::kLiteral:
        // The position moves only when a character is there, so it never passes the end of the
        // text.
        ok = pos < text.size() && text[pos++] == t.literal;
        break;
    }
    // Leaves the loop at the first mismatch, before a later element could set the flag to true
    // again.
    if (!ok) break;
  }
  // Text left over after the last element is refused as well, so a date followed by a time does
  // not pass under YYYY,MM,DD.
  if (!ok || pos != text.size())
    throw EOracleFunctionError("to_date: " + QuotedLiteral(text) + " does not match the date format " +
                               QuotedLiteral(format));
  core::TDateTime date = 0;
  // Digit counts alone let through values such as 31 February or 24:00, which are caught here.
  if (!core::TryEncodeDate(year, month, day, date) || hour > 23 || minute > 59 || second > 59)
    throw EOracleFunctionError("to_date: " + QuotedLiteral(text) + " is not a valid date");
  // 06:00:00 is 21600 seconds, or 0.25 of a day. On day 2 that gives 2.25, on day -2 it gives
  // -2.25: the same time, with the fraction added away from zero.
  const double time = ((hour * 60.0 + minute) * 60.0 + second) / 86400.0;
  // Before 1899-12-30 the fraction still runs forwards from the day.
  return date < 0 ? date - time : date + time;
}

std::string OracleToChar(double dayNumber, std::string_view format) {
  if (!Accepted(format, true)) Unsupported("to_char", format);
  core::DateParts p;
  try {
    // Oracle dates hold whole seconds.
    double whole = std::trunc(dayNumber);
    // The absolute value makes the fraction a time of day on either side of day zero. For
    // 1.9999999 the seconds round to 86400, so the result is day 2 at midnight rather than an hour
    // of 24 on day 1.
    double seconds = std::round(std::fabs(dayNumber - whole) * 86400.0);
    if (seconds >= 86400.0) {  // rounding reached the next midnight
      seconds = 0;
      whole += 1;
    }
    // Puts the rounded time back with the sign rule used for reading, so a negative day keeps its
    // clock time.
    p = core::DecodeDateTime(whole < 0 ? whole - seconds / 86400.0 : whole + seconds / 86400.0);
  } catch (const kov::Exception&) {
    // A number the decoder rejects is reported under the SQL function's name, with the value that
    // was passed.
    char number[32];
    std::snprintf(number, sizeof number, "%.15g", dayNumber);
    throw EOracleFunctionError(std::string("to_char: ") + number + " is not a date");
  }
  std::string out;
  char buffer[8];
  for (const DateToken& t : Tokenise(format)) {
    switch (t.element) {
      case Element::kYear4:
        std::snprintf(buffer, sizeof buffer, "%04d", p.year);
        break;
      case Element::kYear2:
        // 2024 becomes 24 and 1905 becomes 05.
        std::snprintf(buffer, sizeof buffer, "%02d", p.year % 100);
        break;
      case Element::kMonth:
        std::snprintf(buffer, sizeof buffer, "%02d", p.month);
        break;
      case Element::kDay:
        std::snprintf(buffer, sizeof buffer, "%02d", p.day);
        break;
      case Element::kHour24:
        std::snprintf(buffer, sizeof buffer, "%02d", p.hour);
        break;
      case Element::kMinute:
        std::snprintf(buffer, sizeof buffer, "%02d", p.minute);
        break;
      case Element::kSecond:
        std::snprintf(buffer, sizeof buffer, "%02d", p.second);
        break;
      case Element::kMonthName:
        out += MonthName(p.month, t.model);
        // Skips the shared append after the switch, since the buffer still holds the digits of an
        // earlier element, or nothing yet.
        continue;
      case Element::kLiteral:
        out += t.literal;
        continue;
    }
    out += buffer;
  }
  return out;
}

}  // namespace kov::appserver
