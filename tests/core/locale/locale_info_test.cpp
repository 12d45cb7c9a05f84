/*
 * Maps POSIX locale items onto Windows-style settings and reads those back as typed values.
 * LocaleInfo holds every setting as text, and FromItems fills it; the CurrentLocale functions then
 * take such an object and turn its text into a UTF-16 unit, a number or a flag. Errors in the text
 * therefore show up only when a value is read.
 */
#include "core/locale/locale_info.h"

#include <gtest/gtest.h>

#include "platform/convert_error.h"
#include "platform/text/user_locale.h"

namespace kov::core {
namespace {

platform::UserLocaleItems GermanItems() {
  return {.decimal_point = ",",
          .thousands_sep = ".",
          .currency_symbol = "\u20AC",
          .mon_decimal_point = ",",
          .mon_thousands_sep = ".",
          .frac_digits = 2,
          .p_cs_precedes = 0,
          .p_sep_by_space = 1,
          .time_format = "%T",
          .codeset = "UTF-8"};
}

// The position code combines two POSIX fields: symbol after the amount (0) with a space (1) gives
// "3", and symbol in front (1) without a space (0) gives "0". The time format "%T" runs over 24
// hours and gives "1", while "%r" uses a 12-hour clock and gives "0".
TEST(LocaleInfo, MapsPosixItemsOntoTheWindowsItems) {
  const LocaleInfo german = LocaleInfo::FromItems(GermanItems());
  EXPECT_EQ(german.decimal_symbol, ",");
  EXPECT_EQ(german.thousands_separator, ".");
  EXPECT_EQ(german.decimal_places, "2");
  EXPECT_EQ(german.currency_symbol, "\u20AC");
  EXPECT_EQ(german.currency_position, "3");  // 1,00 €
  EXPECT_EQ(german.time_format, "1");
  EXPECT_FALSE(CurrentLocale::IsCurrencyPrefix(german));

  platform::UserLocaleItems us = GermanItems();
  us.p_cs_precedes = 1;
  us.p_sep_by_space = 0;
  us.time_format = "%r";
  const LocaleInfo american = LocaleInfo::FromItems(us);
  EXPECT_EQ(american.currency_position, "0");
  EXPECT_EQ(american.time_format, "0");
  EXPECT_TRUE(CurrentLocale::IsCurrencyPrefix(american));
  EXPECT_FALSE(CurrentLocale::Is24HoursFormat(american));
}

// The "C" locale has no monetary decimal point or digit count, so "." and "2" remain from the
// defaults. Its empty thousands separator is taken over and reads as a zero character.
TEST(LocaleInfo, CLocaleKeepsTheInvariantValuesItLeavesOpen) {
  const LocaleInfo c = LocaleInfo::FromItems(platform::ReadUserLocale("C"));
  EXPECT_EQ(c.decimal_symbol, ".");
  EXPECT_EQ(c.thousands_separator, "");
  EXPECT_EQ(c.currency_decimal_places, "2");
  EXPECT_EQ(c.currency_decimal_symbol, ".");
  EXPECT_EQ(c.currency_position, "0");
  EXPECT_TRUE(CurrentLocale::Is24HoursFormat(c));
  EXPECT_EQ(CurrentLocale::GetThousandsSeparator(c), u'\0');
}

TEST(CurrentLocale, CharacterItemsGiveTheirFirstUtf16Unit) {
  LocaleInfo locale;
  locale.decimal_symbol = ",x";
  locale.thousands_separator = "\u202F";
  locale.currency_thousands_separator = "";
  // This character lies outside the 16-bit range and needs the pair D835 DFD8; only the first half
  // is returned.
  locale.currency_decimal_symbol = "\U0001D7D8";
  EXPECT_EQ(CurrentLocale::GetDecimalSymbol(locale), u',');
  EXPECT_EQ(CurrentLocale::GetThousandsSeparator(locale), u'\u202F');
  EXPECT_EQ(CurrentLocale::GetCurrencyThousandsSeparator(locale), u'\0');
  EXPECT_EQ(CurrentLocale::GetCurrencyDecimalSymbol(locale), char16_t{0xD835});
}

TEST(CurrentLocale, ItemsAreReadUpToNineteenCharacters) {
  LocaleInfo locale;
  locale.currency_symbol = "\u00A4ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // The sign and the 18 letters A to R make 19 characters. The count is in characters, since the
  // sign alone takes two bytes in UTF-8.
  EXPECT_EQ(CurrentLocale::GetCurrencySymbol(locale), "\u00A4ABCDEFGHIJKLMNOPQR");
}

TEST(CurrentLocale, DecimalPlacesMustBeIntegers) {
  LocaleInfo locale;
  locale.decimal_places = '3';
  locale.currency_decimal_places = '0';
  EXPECT_EQ(CurrentLocale::GetDecimalPlaces(locale), 3);
  EXPECT_EQ(CurrentLocale::GetCurrencyDecimalPlaces(locale), 0);
  // The whole text must be a number, so even the trailing blank in "2 " is refused.
  for (const char* bad : {"", "two", "2.5", "2 "}) {
    locale.decimal_places = bad;
    try {
      CurrentLocale::GetDecimalPlaces(locale);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), std::string("'") + bad + "' is not a valid integer value");
    }
  }
}

TEST(CurrentLocale, CurrencyPositions) {
  LocaleInfo locale;
  // Even codes put the symbol in front of the amount, odd codes behind it.
  const std::pair<const char*, bool> cases[] = {
      {"0", true}, {"1", false}, {"2", true}, {"3", false}};
  for (const auto& [position, prefix] : cases) {
    locale.currency_position = position;
    EXPECT_EQ(CurrentLocale::IsCurrencyPrefix(locale), prefix) << position;
  }
}

}  // namespace
}  // namespace kov::core
