#pragma once

// The session's currencies (property "Currency"): the exchange rates of
// every currency by date (CUT; only the day of CUT_DATE counts) and the
// default currency (CDE "CUR"/"DEFAULT", "USD" without that row), loaded
// whole on first request and kept for the life of the session. Rates are
// factors against one base: an amount in A is worth amount times (rate of
// B / rate of A) in B.

#include <map>
#include <string>
#include <vector>

#include "core/text/ascii_case.h"
#include "core/time/date_time.h"
#include "database/driver_registry.h"

namespace kov::database {
class TQ3Database;
}

namespace kov::bookings {

inline constexpr const char* CurrencyProperty = "Currency";

struct Tq3CurrConversionRate {
  core::TDateTime fDate = 0;  // whole day
  double fRate = 0;
};

struct TQ3SingleCurrency {
  std::string fCode;
  std::vector<Tq3CurrConversionRate> fRates;  // by date
  // The rate in force on the date (the last dated on or before it); null
  // before the first.
  const Tq3CurrConversionRate* getRate(core::TDateTime dt) const;
};

// Not thread-safe: one thread at a time, on the thread of its session;
// read-only once loaded.
class TQ3Currency : public database::TDatabaseProperty {
 public:
  explicit TQ3Currency(database::TQ3Database& db);

  // The currency of a code (any case), or null.
  const TQ3SingleCurrency* getCurrency(const std::string& curCode) const;
  // The currency's rate in force on dt; 0 when it or a rate is missing.
  double getRate(const std::string& currency1, core::TDateTime dt) const;
  // The amount in the other currency at the rates in force on dt: unchanged
  // for the same code; 0 when the source's rate is missing or not positive
  // and when the target's is missing.
  double translate(const std::string& fromCurrency, double fromAmount, core::TDateTime dt,
                   const std::string& toCurrency) const;
  const std::string& defaultCurrency() const { return fDefaultCurrency; }
  // The codes in order.
  std::vector<std::string> currencies() const;

 private:
  struct TCodeLess {
    bool operator()(const std::string& a, const std::string& b) const {
      return core::UpperAscii(a) < core::UpperAscii(b);
    }
  };
  std::map<std::string, TQ3SingleCurrency, TCodeLess> fCurrencys;
  std::string fDefaultCurrency = "USD";
};

// The session's currencies, loaded on first request.
TQ3Currency& SessionCurrency(database::TQ3Database& db);

}  // namespace kov::bookings
