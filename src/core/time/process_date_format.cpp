/*
 * Builds the process's date format settings from the C library's LC_TIME data.
 * DateFormatSettingsFromLocale opens a locale, takes its strftime patterns, works out each
 * separator, has FormatFromStrftime translate the patterns, and copies the month, day and AM/PM
 * names. What the locale leaves empty or the notation cannot express stays at the defaults of
 * TDateFormatSettings. ProcessDateFormatSettings caches one such result, and a namespace-scope
 * reference forces that to happen during static initialisation.
 */
#include "core/time/process_date_format.h"

#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <memory>
#include <type_traits>

namespace kov::core {

namespace {

// The copy has the same length as the text, so positions found in it also fit the original.
std::string LowerAsciiCopy(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The notation form of one conversion; nothing when it has none.
std::optional<std::string_view> StrftimeConversion(char c) {
  switch (c) {
    case 'd': return "dd";
    case 'e': return "d";
    case 'm': return "mm";
    case 'y': return "yy";
    case 'Y': return "yyyy";
    case 'b': case 'h': return "mmm";
    case 'B': return "mmmm";
    case 'a': return "ddd";
    case 'A': return "dddd";
    // The slashes are quoted because a bare "/" would be replaced by the DateSeparator of the
    // settings.
    case 'D': return "mm\"/\"dd\"/\"yy";
    case 'F': return "yyyy\"-\"mm\"-\"dd";
    // Both clocks map to "hh", since the notation switches to 1-12 by itself when an am/pm token
    // follows the hour.
    case 'H': case 'I': return "hh";
    case 'k': case 'l': return "h";
    // Minutes are "nn", because "mm" means the month unless an hour token comes before it.
    case 'M': return "nn";
    case 'S': return "ss";
    case 'p': return "ampm";
    case 'P': return "am/pm";
    case 'T': return "hh\":\"nn\":\"ss";
    case 'R': return "hh\":\"nn";
    case 'r': return "hh\":\"nn\":\"ss ampm";
    default: return std::nullopt;
  }
}

// A literal character of the pattern as the notation copies it: letters,
// quotes and the two separator characters are read by the notation, so they
// are quoted.
void AppendFormatLiteral(char c, std::string& out) {
  // A double quote cannot stand inside double quotes, so it is wrapped in single ones.
  if (c == '"') {
    out += "'\"'";
  } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '\'' || c == '/' || c == ':') {
    out.append("\"").append(1, c).append("\"");
  } else {
    out += c;
  }
}

// The separator a pattern puts between its first two fields.
char PatternSeparator(std::string_view pattern, char fallback) {
  // "%d.%m.%Y" gives '.', the character after the first conversion. "%T" is too short to enter the
  // loop and gives the fallback.
  for (size_t i = 0; i + 2 < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    size_t next = i + 1;
    if (pattern[next] == 'E' || pattern[next] == 'O') ++next;
    // Only the first conversion is looked at; when another follows directly, or the pattern ends,
    // the fallback is used.
    if (next + 1 < pattern.size() && pattern[next + 1] != '%') return pattern[next + 1];
    return fallback;
  }
  return fallback;
}

using TimeLocaleHandle = std::unique_ptr<std::remove_pointer_t<locale_t>, decltype(&freelocale)>;

TimeLocaleHandle OpenTimeLocaleNamed(const char* name) {
  // A null name is treated like "", the locale the environment selects.
  locale_t locale = newlocale(LC_TIME_MASK, name != nullptr ? name : "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0))
    locale = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  return TimeLocaleHandle(locale, &freelocale);
}

std::string TimeLocaleItem(nl_item item, locale_t locale) {
  // The text is copied because the C library owns it and it may not outlive the locale handle.
  const char* text = nl_langinfo_l(item, locale);
  return text != nullptr ? std::string(text) : std::string();
}

// Made before main, so the settings never change while threads read them.
const TDateFormatSettings& kProcessDateSettingsAtStartUp = ProcessDateFormatSettings();

}  // namespace

std::string WidenTwoDigitYear(std::string_view AShortDateFormat) {
  const std::string lower = LowerAsciiCopy(AShortDateFormat);
  std::string widened(AShortDateFormat);
  // In "dd/MM/yy" the match is at 6, and repeating the two characters found there gives
  // "dd/MM/yyyy" in the format's own letter case.
  const size_t first = lower.find("yy");
  if (first != std::string::npos && lower.find("yyyy") == std::string::npos)
    widened.insert(first, widened.substr(first, 2));
  return widened;
}

std::optional<std::string> FormatFromStrftime(std::string_view APattern, char ASeparator,
                                              bool ATimePattern) {
  std::string out;
  for (size_t i = 0; i < APattern.size(); ++i) {
    const char c = APattern[i];
    if (c != '%') {
      // With '.' as separator "%d.%m.%Y" becomes "dd/mm/yyyy"; formatting turns each "/" back into
      // '.' through DateSeparator.
      if (c == ASeparator)
        out += ATimePattern ? ':' : '/';
      else
        AppendFormatLiteral(c, out);
      continue;
    }
    // A percent sign at the very end has no conversion letter, so the whole pattern is refused.
    if (++i == APattern.size()) return std::nullopt;
    char spec = APattern[i];
    if ((spec == 'E' || spec == 'O') && i + 1 < APattern.size()) spec = APattern[++i];
    if (spec == '%') {
      AppendFormatLiteral('%', out);
    } else if (spec == 'n') {
      out += '\n';
    } else if (spec == 't') {
      out += '\t';
    } else if (const std::optional<std::string_view> form = StrftimeConversion(spec)) {
      out += *form;
    } else {
      // One unknown conversion rejects the whole pattern, so the caller never gets half a format.
      return std::nullopt;
    }
  }
  return out;
}

TDateFormatSettings DateFormatSettingsFromLocale(const char* ALocaleName) {
  TDateFormatSettings settings;
  const TimeLocaleHandle locale = OpenTimeLocaleNamed(ALocaleName);
  const std::string dateFormat = TimeLocaleItem(D_FMT, locale.get());
  const std::string timeFormat = TimeLocaleItem(T_FMT, locale.get());
  const char dateSeparator = PatternSeparator(dateFormat, '/');
  const char timeSeparator = PatternSeparator(timeFormat, ':');
  if (const auto form = FormatFromStrftime(dateFormat, dateSeparator, false);
      form && !form->empty()) {
    // Format and separator are replaced together, as the "/" in the format stands for this very
    // separator. If the pattern is refused, both defaults stay.
    settings.ShortDateFormat = *form;
    settings.DateSeparator = std::string(1, dateSeparator);
  }
  if (const auto form = FormatFromStrftime(timeFormat, timeSeparator, true);
      form && !form->empty()) {
    settings.LongTimeFormat = *form;
    settings.TimeSeparator = std::string(1, timeSeparator);
  }
  // This runs after the choice above, so it covers a translated format and the default alike:
  // "%m/%d/%y" ends as "mm/dd/yyyy".
  settings.ShortDateFormat = WidenTwoDigitYear(settings.ShortDateFormat);
  // Adding i relies on the month items being numbered consecutively from January.
  for (int i = 0; i < 12; ++i) {
    std::string shortName = TimeLocaleItem(static_cast<nl_item>(ABMON_1 + i), locale.get());
    std::string longName = TimeLocaleItem(static_cast<nl_item>(MON_1 + i), locale.get());
    if (!shortName.empty()) settings.ShortMonthNames[static_cast<size_t>(i)] = std::move(shortName);
    if (!longName.empty()) settings.LongMonthNames[static_cast<size_t>(i)] = std::move(longName);
  }
  // DAY_1 and ABDAY_1 are Sunday, which matches the Sunday-first order of the name arrays.
  for (int i = 0; i < 7; ++i) {
    std::string shortName = TimeLocaleItem(static_cast<nl_item>(ABDAY_1 + i), locale.get());
    std::string longName = TimeLocaleItem(static_cast<nl_item>(DAY_1 + i), locale.get());
    if (!shortName.empty()) settings.ShortDayNames[static_cast<size_t>(i)] = std::move(shortName);
    if (!longName.empty()) settings.LongDayNames[static_cast<size_t>(i)] = std::move(longName);
  }
  std::string am = TimeLocaleItem(AM_STR, locale.get());
  std::string pm = TimeLocaleItem(PM_STR, locale.get());
  // A locale may have no AM or PM text; the defaults then keep "ampm" from writing nothing.
  if (!am.empty()) settings.TimeAMString = std::move(am);
  if (!pm.empty()) settings.TimePMString = std::move(pm);
  return settings;
}

const TDateFormatSettings& ProcessDateFormatSettings() {
  // The function-local static is built on the first call, whichever initialiser makes it, so other
  // start-up code can call this too.
  static const TDateFormatSettings settings = DateFormatSettingsFromLocale("");
  return settings;
}

}  // namespace kov::core
