#include "core/time/date_format.h"

#include <algorithm>

#include "core/time/calendar_dates.h"

namespace kov::core {

namespace {

// The short and long date and time formats of the settings may use the
// composite tokens again; beyond this depth those write nothing, so a
// settings format that names itself cannot recurse without end.
constexpr int kMaxFormatNesting = 2;

char FormatLetter(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool FormatTokenAt(std::string_view text, size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (FormatLetter(text[at + i]) != prefix[i]) return false;
  return true;
}

void AppendPadded(std::string& out, int value, size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) out.append(width - digits.size(), '0');
  out += digits;
}

class DateFormatter {
 public:
  DateFormatter(TDateTime value, const TDateFormatSettings& settings)
      : parts_(DecodeDateTime(value)), settings_(settings) {}

  void Write(std::string& out, std::string_view format, int depth) const {
    if (format.empty()) format = "c";
    char lastLetter = 0;
    size_t i = 0;
    while (i < format.size()) {
      const char c = format[i];
      if (c == '"' || c == '\'') {
        const size_t close = format.find(c, i + 1);
        const size_t end = close == std::string_view::npos ? format.size() : close;
        out.append(format.substr(i + 1, end - i - 1));
        i = end == format.size() ? end : end + 1;
        continue;
      }
      if (c == '/') {
        out += settings_.DateSeparator;
        ++i;
        continue;
      }
      if (c == ':') {
        out += settings_.TimeSeparator;
        ++i;
        continue;
      }
      const char letter = FormatLetter(c);
      if (letter == 'a') {
        // Markers are read one at a time: "aam/pm" is an "a" and a marker.
        const size_t used = WriteAmPm(out, format, i);
        if (used == 0) out += c;
        lastLetter = letter;
        i += used == 0 ? 1 : used;
        continue;
      }
      // A run of one letter is one token, however long: the width of the
      // field is capped, never split into a second token.
      const size_t run = RunLength(format, i);
      switch (letter) {
        case 'y':
          if (run >= 3)
            AppendPadded(out, parts_.year, 4);
          else
            AppendPadded(out, parts_.year % 100, 2);
          break;
        case 'm':
          if (lastLetter == 'h' && run <= 2)
            AppendPadded(out, parts_.minute, run);
          else if (run <= 2)
            AppendPadded(out, parts_.month, run);
          else if (run == 3)
            out += settings_.ShortMonthNames[parts_.month - 1];
          else
            out += settings_.LongMonthNames[parts_.month - 1];
          break;
        case 'd':
          WriteDay(out, run, depth);
          break;
        case 'h':
          AppendPadded(out, TwelveHourClock(format, i + run) ? TwelveHour() : parts_.hour,
                       std::min<size_t>(run, 2));
          break;
        case 'n':
          AppendPadded(out, parts_.minute, std::min<size_t>(run, 2));
          break;
        case 's':
          AppendPadded(out, parts_.second, std::min<size_t>(run, 2));
          break;
        case 'z':
          AppendPadded(out, parts_.millisecond, run == 1 ? 1 : 3);
          break;
        case 't':
          Nested(out, run == 1 ? settings_.ShortTimeFormat : settings_.LongTimeFormat, depth);
          break;
        case 'c':
          Nested(out, settings_.ShortDateFormat, depth);
          if (HasTimeOfDay() && depth < kMaxFormatNesting) {
            out += ' ';
            Nested(out, settings_.LongTimeFormat, depth);
          }
          break;
        default:
          // Copied as it is, the whole run at once.
          out.append(format.substr(i, run));
          i += run;
          continue;
      }
      lastLetter = letter;
      i += run;
    }
  }

 private:
  static size_t RunLength(std::string_view format, size_t at) {
    const char letter = FormatLetter(format[at]);
    size_t run = 1;
    while (at + run < format.size() && FormatLetter(format[at + run]) == letter) ++run;
    return run;
  }

  // From the decoded parts, so the name agrees with the day written when the
  // time rounds up to the next day.
  int32_t WeekDay() const { return DayOfWeek(EncodeDate(parts_.year, parts_.month, parts_.day)); }

  bool HasTimeOfDay() const {
    return parts_.hour != 0 || parts_.minute != 0 || parts_.second != 0 || parts_.millisecond != 0;
  }

  int TwelveHour() const {
    const int hour = parts_.hour % 12;
    return hour == 0 ? 12 : hour;
  }

  // An hour uses the 12-hour clock when an am/pm marker follows it before
  // the next hour token (quoted text skipped).
  static bool TwelveHourClock(std::string_view format, size_t from) {
    size_t i = from;
    while (i < format.size()) {
      const char c = format[i];
      if (c == '"' || c == '\'') {
        const size_t close = format.find(c, i + 1);
        if (close == std::string_view::npos) return false;
        i = close + 1;
        continue;
      }
      const char letter = FormatLetter(c);
      if (letter == 'h') return false;
      if (letter == 'a' && (FormatTokenAt(format, i, "am/pm") ||
                            FormatTokenAt(format, i, "a/p") || FormatTokenAt(format, i, "ampm")))
        return true;
      ++i;
    }
    return false;
  }

  // Writes an am/pm marker starting at `at`; the characters of the format it
  // took, or 0 when none starts there.
  size_t WriteAmPm(std::string& out, std::string_view format, size_t at) const {
    const bool pm = parts_.hour >= 12;
    if (FormatTokenAt(format, at, "am/pm")) {
      out.append(format.substr(pm ? at + 3 : at, 2));
      return 5;
    }
    if (FormatTokenAt(format, at, "a/p")) {
      out += format[pm ? at + 2 : at];
      return 3;
    }
    if (FormatTokenAt(format, at, "ampm")) {
      out += pm ? settings_.TimePMString : settings_.TimeAMString;
      return 4;
    }
    return 0;
  }

  void WriteDay(std::string& out, size_t count, int depth) const {
    switch (count) {
      case 1:
      case 2:
        AppendPadded(out, parts_.day, count);
        break;
      case 3:
        out += settings_.ShortDayNames[WeekDay() - 1];
        break;
      case 4:
        out += settings_.LongDayNames[WeekDay() - 1];
        break;
      case 5:
        Nested(out, settings_.ShortDateFormat, depth);
        break;
      default:
        Nested(out, settings_.LongDateFormat, depth);
        break;
    }
  }

  void Nested(std::string& out, std::string_view format, int depth) const {
    if (depth < kMaxFormatNesting) Write(out, format, depth + 1);
  }

  DateParts parts_;
  const TDateFormatSettings& settings_;
};

}  // namespace

std::string FormatDateTime(std::string_view format, TDateTime value,
                           const TDateFormatSettings& settings) {
  std::string out;
  DateFormatter(value, settings).Write(out, format, 0);
  return out;
}

}  // namespace kov::core
