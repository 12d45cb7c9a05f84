/*
 * Formats doubles with grouped digits, a decimal symbol and an optional currency or percent sign,
 * steered by a mask of features. The constructor stores the mask and then loads locale defaults
 * through the setters, which ignore a value whose feature bit is off. DoFormat reads the resulting
 * fields, builds the number and attaches the symbol.
 */
#include "core/locale/number_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/utf16.h"

namespace kov::core {

namespace {

constexpr int32_t kMaxDecimals = 16;

// Fixed-point text with grouped digits: the "%.<n>n" form of the run-time
// library's formatting. A value that shows as zero gets no minus sign.
std::string FormatFixed(double value, int32_t places, char16_t decimal, char16_t thousands) {
  // These have no digits to group, so places and separators do not apply to them.
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  places = std::clamp(places, 0, kMaxDecimals);
  // The largest double has 309 whole digits; with the point, 16 decimals and the terminator that
  // makes 327 characters, so the clamp above keeps the text within the buffer.
  std::vector<char> buffer(400);
  int n = std::snprintf(buffer.data(), buffer.size(), "%.*f", static_cast<int>(places),
                        std::fabs(value));
  std::string digits(buffer.data(), static_cast<size_t>(n));
  const size_t point = digits.find('.');
  const std::string whole = digits.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : digits.substr(point + 1);

  std::string result;
  // Tests the rounded digits, not the value: -0.001 at 2 places shows "0.00" without a minus,
  // while -0.01 keeps it.
  const bool shows_nonzero =
      std::any_of(digits.begin(), digits.end(), [](char c) { return c >= '1' && c <= '9'; });
  if (std::signbit(value) && shows_nonzero) result += '-';
  for (size_t i = 0; i < whole.size(); ++i) {
    // Separates where a multiple of three digits remains: "1234567" breaks at i = 1 and i = 4,
    // giving 1,234,567 with a comma.
    if (i > 0 && (whole.size() - i) % 3 == 0 && thousands != u'\0') AppendUtf8(result, thousands);
    result += whole[i];
  }
  if (!fraction.empty()) {
    // A missing decimal symbol would run the decimals into the whole part.
    AppendUtf8(result, decimal != u'\0' ? decimal : u'.');
    result += fraction;
  }
  return result;
}

}  // namespace

TNumberFormat::TNumberFormat(const std::string& strCategory, int32_t features, bool prefix,
                             const std::string& symbol, const LocaleInfo& locale)
    : FFeatures(features), FCategoryName(strCategory) {
  InitDefaults(prefix, symbol, locale);
}

void TNumberFormat::InitDefaults(bool prefix, const std::string& symbol, const LocaleInfo& locale) {
  SetColorNegativeNumbers(255);
  if (IsFlagSet(kNfDefaultCurrency) || IsFlagSet(kNfOwnCurrency)) {
    // The symbol setters need this bit, so it is switched on just for these calls. Clearing it
    // afterwards blocks later changes, yet the stored symbol still shows, because DoFormat checks
    // the text and not the bit.
    setFlag(kNfSymbol, true);
    SetDecimalPlaces(CurrentLocale::GetCurrencyDecimalPlaces(locale));
    SetDecimalSymbol(CurrentLocale::GetCurrencyDecimalSymbol(locale));
    SetThousandsSeparator(CurrentLocale::GetCurrencyThousandsSeparator(locale));
    SetAdditionalSymbol(symbol);
    SetSuffix(!prefix);
    setFlag(kNfSymbol, false);
  } else if (IsFlagSet(kNfLocaleCurrency)) {
    SetDecimalPlaces(CurrentLocale::GetCurrencyDecimalPlaces(locale));
    SetDecimalSymbol(CurrentLocale::GetCurrencyDecimalSymbol(locale));
    SetThousandsSeparator(CurrentLocale::GetCurrencyThousandsSeparator(locale));
    SetAdditionalSymbol(CurrentLocale::GetCurrencySymbol(locale));
    SetSuffix(!CurrentLocale::IsCurrencyPrefix(locale));
  } else {
    SetDecimalPlaces(CurrentLocale::GetDecimalPlaces(locale));
    SetDecimalSymbol(CurrentLocale::GetDecimalSymbol(locale));
    SetThousandsSeparator(CurrentLocale::GetThousandsSeparator(locale));
    SetAdditionalSymbol("");
  }
  // Runs last and writes the fields directly, so the percent sign needs no kNfSymbol and replaces
  // a currency symbol set above.
  if (IsFlagSet(kNfPercentage)) {
    FAdditionalSymbol = std::string(1, '%');  // move-assign: GCC 12 warns falsely on = "%"
    FSuffix = true;
  }
}

void TNumberFormat::setFlag(int32_t Feature, bool Enable) {
  if (Enable) {
    FFeatures |= Feature;
  } else {
    // Clearing a bit leaves the field it guards unchanged and only stops later setter calls.
    FFeatures &= ~Feature;
  }
}

void TNumberFormat::SetDecimalPlaces(int32_t value) {
  if (IsFlagSet(kNfDecimalPlaces)) FDecimalPlaces = value;
}

void TNumberFormat::SetDecimalSymbol(char16_t value) {
  if (IsFlagSet(kNfDecimalSymbol)) FDecimalSymbol = value;
}

void TNumberFormat::SetThousandsSeparator(char16_t value) {
  if (IsFlagSet(kNfThousandsSeparator)) FThousandsSeparator = value;
}

void TNumberFormat::SetColorNegativeNumbers(uint32_t value) {
  if (IsFlagSet(kNfNegativeColor)) FColorNegNums = value;
}

void TNumberFormat::SetUseNegativeNumbers(bool value) {
  if (IsFlagSet(kNfNegativeColor)) FNegNums = value;
}

void TNumberFormat::SetAdditionalSymbol(const std::string& value) {
  if (IsFlagSet(kNfSymbol)) FAdditionalSymbol = value;
}

void TNumberFormat::SetSuffix(bool value) {
  if (IsFlagSet(kNfSymbol)) FSuffix = value;
}

std::string TNumberFormat::DoFormat(double value) const {
  return DoFormat(value, FDecimalPlaces, false);
}

std::string TNumberFormat::DoFormat(double value, int32_t AOverrideDecimalPlaces,
                                    bool AShowZeroAsBlank) const {
  // Looks at the exact value, so -0.0 gives a blank but 0.001 at 2 places still shows "0.00".
  if (AShowZeroAsBlank && value == 0.0) return "";
  std::string number =
      FormatFixed(value, AOverrideDecimalPlaces, FDecimalSymbol, FThousandsSeparator);
  if (FAdditionalSymbol.empty()) return number;
  const std::string gap = IsFlagSet(kNfPercentage) ? "" : " ";
  // The minus stays with the number, so a prefix symbol comes before it, as in "$ -5.00". A
  // percentage is not scaled: 12.5 at 2 places becomes "12.50%".
  return FSuffix ? number + gap + FAdditionalSymbol : FAdditionalSymbol + gap + number;
}

}  // namespace kov::core
