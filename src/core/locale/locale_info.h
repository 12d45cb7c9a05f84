#pragma once

#include <cstdint>
#include <string>

namespace kov::platform {
struct UserLocaleItems;
}

namespace kov::core {

// The user's locale settings for numbers, currency and time, held as the
// texts of the Windows locale items they stand for. Filled from the process
// locale at start, overridable by settings (assign the fields), and passed in
// explicitly wherever a test needs a locale of its own. The defaults are the
// values of the invariant locale.
struct LocaleInfo {
  std::string decimal_symbol = ".";
  std::string thousands_separator = ",";
  std::string decimal_places = "2";
  std::string currency_symbol = "\u00A4";
  std::string currency_decimal_places = "2";
  std::string currency_thousands_separator = ",";
  std::string currency_decimal_symbol = ".";
  // 0: symbol before the amount, no blank; 1: after, no blank; 2: before,
  // with a blank; 3: after, with a blank.
  std::string currency_position = "0";
  // "0": 12-hour clock, "1": 24-hour clock.
  std::string time_format = "1";

  // Maps POSIX locale items onto the Windows items. POSIX has no number of
  // decimal places for plain numbers, so that item keeps its default; items
  // the locale leaves unavailable keep theirs too.
  static LocaleInfo FromItems(const platform::UserLocaleItems& items);
  // The locale the environment selects (LANG, LC_*).
  static LocaleInfo FromProcessLocale();
};

// Queries of the user's locale. Each takes the locale explicitly; the forms
// without one read the process-wide locale, read once at start.
// Requires: SetInfo only at start-up; the queries are then thread-safe.
class CurrentLocale {
 public:
  static const LocaleInfo& Info();
  // Start-up only: replaces the process-wide locale (settings overrides).
  static void SetInfo(const LocaleInfo& info);

  // An item's first UTF-16 unit; the zero character for an empty item.
  static char16_t GetDecimalSymbol(const LocaleInfo& locale = Info());
  static char16_t GetThousandsSeparator(const LocaleInfo& locale = Info());
  // Raise EConvertError when the item is not an integer.
  static int32_t GetDecimalPlaces(const LocaleInfo& locale = Info());
  static std::string GetCurrencySymbol(const LocaleInfo& locale = Info());
  static int32_t GetCurrencyDecimalPlaces(const LocaleInfo& locale = Info());
  static char16_t GetCurrencyThousandsSeparator(const LocaleInfo& locale = Info());
  static char16_t GetCurrencyDecimalSymbol(const LocaleInfo& locale = Info());
  static bool IsCurrencyPrefix(const LocaleInfo& locale = Info());
  static bool Is24HoursFormat(const LocaleInfo& locale = Info());
};

}  // namespace kov::core
