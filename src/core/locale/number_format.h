#pragma once

#include <cstdint>
#include <string>

#include "core/locale/locale_info.h"

namespace kov::core {

// Feature bits of a number-format category. The bits up to 16 say which
// properties may be changed; the higher bits choose how the defaults are made.
inline constexpr int32_t kNfDecimalPlaces = 1;
inline constexpr int32_t kNfDecimalSymbol = 2;
inline constexpr int32_t kNfThousandsSeparator = 4;
inline constexpr int32_t kNfNegativeColor = 8;
inline constexpr int32_t kNfSymbol = 16;
inline constexpr int32_t kNfPercentage = 32;
inline constexpr int32_t kNfLocaleCurrency = 64;
inline constexpr int32_t kNfOwnCurrency = 128;
inline constexpr int32_t kNfDefaultCurrency = 256;

// A named number-format category (plain number, percentage, currency ...):
// decimal places, separators, a symbol before or after the number and a colour
// for negative numbers. Characters are UTF-16 units; the zero character as
// thousands separator means none.
// Not thread-safe: one thread at a time.
class TNumberFormat {
 public:
  // Takes its defaults from `locale` (the process locale unless given).
  TNumberFormat(const std::string& strCategory, int32_t features, bool prefix,
                const std::string& symbol, const LocaleInfo& locale = CurrentLocale::Info());

  const std::string& GetCategoryName() const { return FCategoryName; }
  int32_t GetFeatures() const { return FFeatures; }
  int32_t GetDecimalPlaces() const { return FDecimalPlaces; }
  char16_t GetDecimalSymbol() const { return FDecimalSymbol; }
  char16_t GetThousandsSeparator() const { return FThousandsSeparator; }
  uint32_t GetColorNegativeNumbers() const { return FColorNegNums; }
  const std::string& GetAdditionalSymbol() const { return FAdditionalSymbol; }
  bool IsSuffix() const { return FSuffix; }
  bool UseNegativeNumbersColor() const { return FNegNums; }

  bool IsFlagSet(int32_t Feature) const { return (FFeatures & Feature) == Feature; }
  void setFlag(int32_t Feature, bool Enable);

  // Each setter but SetCategoryName does nothing unless its feature bit is set.
  void SetCategoryName(const std::string& value) { FCategoryName = value; }
  void SetDecimalPlaces(int32_t value);
  void SetDecimalSymbol(char16_t value);
  void SetThousandsSeparator(char16_t value);
  void SetColorNegativeNumbers(uint32_t value);
  void SetUseNegativeNumbers(bool value);
  void SetAdditionalSymbol(const std::string& value);
  void SetSuffix(bool value);

  std::string DoFormat(double value) const;
  // Places outside 0..16 are taken as the nearest of the two; NaN and the
  // infinities show as NAN, INF and -INF.
  std::string DoFormat(double value, int32_t AOverrideDecimalPlaces, bool AShowZeroAsBlank) const;

 private:
  void InitDefaults(bool prefix, const std::string& symbol, const LocaleInfo& locale);

  int32_t FFeatures;
  std::string FCategoryName;
  int32_t FDecimalPlaces = 0;
  char16_t FDecimalSymbol = u'.';
  char16_t FThousandsSeparator = u'\0';
  uint32_t FColorNegNums = 255;
  std::string FAdditionalSymbol;
  bool FSuffix = true;
  bool FNegNums = true;
};

}  // namespace kov::core
