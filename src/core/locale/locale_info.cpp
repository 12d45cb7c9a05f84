/*
 * Translates the platform's locale items into texts of the Windows kind and reads typed values
 * back out of them. FromItems does the mapping; the process-wide copy is filled on first use and
 * can be replaced through SetInfo. The queries parse the text at each call, so an overridden
 * number that is malformed raises only when it is read.
 */
#include "core/locale/locale_info.h"

#include <charconv>

#include "platform/convert_error.h"
#include "platform/text/user_locale.h"
#include "platform/utf16.h"

namespace kov::core {

namespace {

// Windows hands an item over in a buffer of 20 characters, so only its first
// 19 UTF-16 units arrive.
std::string Item(const std::string& value) { return Utf16Copy(value, 1, 19); }

char16_t FirstUnit(const std::string& value) {
  // Just one unit is kept, so a longer separator loses its tail.
  const std::u16string units = ToUtf16(Item(value));
  return units.empty() ? u'\0' : units[0];
}

int32_t ItemAsInteger(const std::string& value) {
  const std::string text = Item(value);
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars takes a minus but no plus, so "+5" needs its sign skipped; a lone "+" leaves an
  // empty range and raises below.
  if (first != last && *first == '+') ++first;
  int32_t result = 0;
  auto [ptr, ec] = std::from_chars(first, last, result);
  // Requiring ptr to reach the end rejects trailing characters, as in "2x".
  if (text.empty() || ec != std::errc() || ptr != last || first == last) {
    throw EConvertError("'" + text + "' is not a valid integer value");
  }
  return result;
}

bool UsesTwelveHourClock(const std::string& t_fmt) {
  for (size_t i = 0; i + 1 < t_fmt.size(); ++i) {
    if (t_fmt[i] != '%') continue;
    const char c = t_fmt[i + 1];
    if (c == 'I' || c == 'l' || c == 'r' || c == 'p' || c == 'P') return true;
    // Steps over the conversion character, so in "%%I" the second percent sign does not start a
    // conversion.
    ++i;
  }
  return false;
}

LocaleInfo& ProcessLocale() {
  // Callers share this one object, so references obtained from Info() see what SetInfo assigns.
  static LocaleInfo info = LocaleInfo::FromProcessLocale();
  return info;
}

}  // namespace

LocaleInfo LocaleInfo::FromItems(const platform::UserLocaleItems& items) {
  LocaleInfo info;
  if (!items.decimal_point.empty()) info.decimal_symbol = items.decimal_point;
  // Unlike the decimal point, an empty separator is taken over, as it means no grouping.
  info.thousands_separator = items.thousands_sep;
  info.currency_symbol = items.currency_symbol;
  if (items.frac_digits >= 0) info.currency_decimal_places = std::to_string(items.frac_digits);
  info.currency_thousands_separator = items.mon_thousands_sep;
  // Falls back on decimal_symbol, which must therefore be set first.
  info.currency_decimal_symbol =
      items.mon_decimal_point.empty() ? info.decimal_symbol : items.mon_decimal_point;
  if (items.p_cs_precedes >= 0) {
    const bool before = items.p_cs_precedes == 1;
    const bool blank = items.p_sep_by_space == 1;
    // Bit 0 means after the amount and bit 1 means with a blank: p_cs_precedes 0 with
    // p_sep_by_space 1 gives 1 + 2 = "3".
    info.currency_position = std::to_string((before ? 0 : 1) + (blank ? 2 : 0));
  }
  info.time_format = std::string(UsesTwelveHourClock(items.time_format) ? "0" : "1");
  return info;
}

LocaleInfo LocaleInfo::FromProcessLocale() { return FromItems(platform::ReadUserLocale("")); }

const LocaleInfo& CurrentLocale::Info() { return ProcessLocale(); }

void CurrentLocale::SetInfo(const LocaleInfo& info) { ProcessLocale() = info; }

char16_t CurrentLocale::GetDecimalSymbol(const LocaleInfo& locale) {
  return FirstUnit(locale.decimal_symbol);
}

char16_t CurrentLocale::GetThousandsSeparator(const LocaleInfo& locale) {
  return FirstUnit(locale.thousands_separator);
}

int32_t CurrentLocale::GetDecimalPlaces(const LocaleInfo& locale) {
  return ItemAsInteger(locale.decimal_places);
}

std::string CurrentLocale::GetCurrencySymbol(const LocaleInfo& locale) {
  return Item(locale.currency_symbol);
}

int32_t CurrentLocale::GetCurrencyDecimalPlaces(const LocaleInfo& locale) {
  return ItemAsInteger(locale.currency_decimal_places);
}

char16_t CurrentLocale::GetCurrencyThousandsSeparator(const LocaleInfo& locale) {
  return FirstUnit(locale.currency_thousands_separator);
}

char16_t CurrentLocale::GetCurrencyDecimalSymbol(const LocaleInfo& locale) {
  return FirstUnit(locale.currency_decimal_symbol);
}

bool CurrentLocale::IsCurrencyPrefix(const LocaleInfo& locale) {
  const std::string position = Item(locale.currency_position);
  // Any other text, an empty one included, counts as a suffix.
  return position == "0" || position == "2";
}

bool CurrentLocale::Is24HoursFormat(const LocaleInfo& locale) {
  return !locale.time_format.empty() && locale.time_format[0] == '1';
}

}  // namespace kov::core
