/*
 * Formats numbers, percentages and currency amounts from a set of feature bits and a locale. The
 * constructor reads its starting values from the LocaleInfo, and the bits then decide which of
 * them apply and which setters still have an effect. DoFormat rounds, groups the digits, and adds
 * the sign and the symbol. Calls that name no decimals use the format's own count.
 */
#include "core/locale/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/convert_error.h"

namespace kov::core {
namespace {

// The bits for the settings that may differ from the plain defaults; the tests add symbol,
// currency or percentage bits to them.
constexpr int32_t kAllChangeable =
    kNfDecimalPlaces | kNfDecimalSymbol | kNfThousandsSeparator | kNfNegativeColor;

LocaleInfo English() {
  return {.decimal_symbol = ".",
          .thousands_separator = ",",
          .decimal_places = "2",
          .currency_symbol = "$",
          .currency_decimal_places = "2",
          .currency_thousands_separator = ",",
          .currency_decimal_symbol = ".",
          .currency_position = "0"};
}

TEST(TNumberFormat, WorkedExamples) {
  const LocaleInfo locale = English();
  TNumberFormat number("Number", kAllChangeable | kNfSymbol, false, "", locale);
  EXPECT_EQ(number.DoFormat(1234.5, 2, false), "1,234.50");

  TNumberFormat euro("Euro", kAllChangeable | kNfOwnCurrency, false, "\u20AC", locale);
  EXPECT_EQ(euro.DoFormat(1234.5), "1,234.50 \u20AC");

  TNumberFormat dollar("Dollar", kAllChangeable | kNfOwnCurrency, true, "$", locale);
  EXPECT_EQ(dollar.DoFormat(1234.5), "$ 1,234.50");
  // The minus sign belongs to the number and so follows the symbol. The last argument says whether
  // zero is shown as blank.
  EXPECT_EQ(dollar.DoFormat(-5, 0, false), "$ -5");

  TNumberFormat percent("Percent", kAllChangeable | kNfPercentage, false, "", locale);
  EXPECT_EQ(percent.DoFormat(12.5, 1, false), "12.5%");
}

// Without feature bits neither the locale's comma nor the setters count: the format keeps 0
// decimals and no grouping, so 1234.567 rounds to 1235 before and after the calls.
TEST(TNumberFormat, FeaturesZeroTakesNoLocaleSetting) {
  LocaleInfo locale = English();
  locale.decimal_symbol = ',';
  TNumberFormat plain("Plain", 0, false, "", locale);
  EXPECT_EQ(plain.GetDecimalPlaces(), 0);
  EXPECT_EQ(plain.GetDecimalSymbol(), u'.');
  EXPECT_EQ(plain.GetThousandsSeparator(), u'\0');
  EXPECT_EQ(plain.GetColorNegativeNumbers(), 255u);
  EXPECT_EQ(plain.DoFormat(1234.567), "1235");
  plain.SetDecimalPlaces(3);
  plain.SetAdditionalSymbol("x");
  EXPECT_EQ(plain.DoFormat(1234.567), "1235");
}

TEST(TNumberFormat, ZeroAsBlank) {
  TNumberFormat number("Number", kAllChangeable, false, "", English());
  EXPECT_EQ(number.DoFormat(0, 2, true), "");
  // Negative zero compares equal to zero and is blanked too; NaN equals nothing and keeps its
  // text.
  EXPECT_EQ(number.DoFormat(-0.0, 2, true), "");
  EXPECT_EQ(number.DoFormat(0, 2, false), "0.00");
  EXPECT_EQ(number.DoFormat(std::nan(""), 2, true), "NAN");
}

TEST(TNumberFormat, GuardedSettersAfterConstruction) {
  const LocaleInfo locale = English();
  TNumberFormat percent("Percent", kAllChangeable | kNfPercentage, false, "", locale);
  // A percentage format has a fixed "%" behind the number, so both setters leave it as it was.
  percent.SetAdditionalSymbol("pts");
  percent.SetSuffix(false);
  EXPECT_EQ(percent.GetAdditionalSymbol(), "%");
  EXPECT_TRUE(percent.IsSuffix());

  TNumberFormat own("Own", kAllChangeable | kNfOwnCurrency, true, "CHF", locale);
  // The constructor accepts a symbol for an own currency without this bit, but a later SetSuffix
  // needs it. That is why the first call has no effect and the same call works once setFlag has
  // added the bit.
  EXPECT_FALSE(own.IsFlagSet(kNfSymbol));
  own.SetSuffix(true);
  EXPECT_EQ(own.DoFormat(3, 0, false), "CHF 3");

  own.SetDecimalSymbol(u',');
  own.SetThousandsSeparator(u'.');
  own.SetColorNegativeNumbers(0x00FF00);
  own.SetUseNegativeNumbers(false);
  EXPECT_EQ(own.DoFormat(-1234567.891, 2, false), "CHF -1.234.567,89");
  EXPECT_EQ(own.GetColorNegativeNumbers(), 0x00FF00u);
  EXPECT_FALSE(own.UseNegativeNumbersColor());

  own.setFlag(kNfSymbol, true);
  own.SetSuffix(true);
  EXPECT_EQ(own.DoFormat(3, 0, false), "3 CHF");
}

// The amount uses the currency separators, not the plain ones, which stay "." and "," here.
// Position 3 puts the symbol last after a space, overriding the false passed for the suffix.
TEST(TNumberFormat, LocaleCurrency) {
  LocaleInfo locale = English();
  locale.currency_symbol = "\u20AC";
  locale.currency_position = '3';
  locale.currency_decimal_symbol = ',';
  locale.currency_thousands_separator = "\u202F";
  TNumberFormat withSymbol("Cur", kAllChangeable | kNfSymbol | kNfLocaleCurrency, false, "",
                           locale);
  EXPECT_EQ(withSymbol.DoFormat(1234.5), "1\u202F234,50 \u20AC");

  // Without bit 16 the symbol cannot be set, not even from the locale.
  TNumberFormat noSymbol("Cur", kAllChangeable | kNfLocaleCurrency, false, "", locale);
  EXPECT_EQ(noSymbol.GetAdditionalSymbol(), "");
  EXPECT_EQ(noSymbol.DoFormat(1234.5), "1\u202F234,50");
}

// Rounding comes before grouping, so 999.999 gains a digit and a separator as 1,000.00. The sign
// follows the rounded value: -0.001 becomes 0.00 without a minus.
TEST(TNumberFormat, RoundingGroupingAndSigns) {
  TNumberFormat number("Number", kAllChangeable, false, "", English());
  const std::pair<double, const char*> cases[] = {
      {1234.567, "1,234.57"},
      {999.999, "1,000.00"},
      {-0.001, "0.00"},
      {-1234.5, "-1,234.50"},
      {1e15, "1,000,000,000,000,000.00"},
      {12, "12.00"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(number.DoFormat(value), text) << value;
  // A negative count of decimals works as 0, and 1.5 rounds up to 2; an overly large count is
  // capped in the next check.
  EXPECT_EQ(number.DoFormat(1.5, -3, false), "2");
  EXPECT_EQ(number.DoFormat(0.25, 40, false), "0.2500000000000000");
  EXPECT_EQ(number.DoFormat(-std::numeric_limits<double>::infinity(), 2, false), "-INF");
}

TEST(TNumberFormat, BadLocaleItemRaisesFromTheConstructor) {
  LocaleInfo locale = English();
  locale.decimal_places = "two";
  // The decimal places are converted even with no feature bits set, where their value would not be
  // used.
  EXPECT_THROW(TNumberFormat("Plain", 0, false, "", locale), EConvertError);
  locale = English();
  locale.currency_decimal_places = "";
  EXPECT_THROW(TNumberFormat("Cur", kNfLocaleCurrency, false, "", locale), EConvertError);
}

}  // namespace
}  // namespace kov::core
