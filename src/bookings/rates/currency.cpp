/*
 * Holds a session's exchange rates and default currency and converts amounts between currencies.
 * The constructor reads both tables once, collecting rates per code and sorting them by date,
 * which the date search depends on. Conversions then look up each currency's rate for the day and
 * apply their ratio, with 0 standing for a missing rate throughout.
 */
#include "bookings/rates/currency.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "bookings/session_property.h"
#include "database/session.h"
#include "entity/contract/entity_errors.h"
#include "entity/store/row_query.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::bookings {

const Tq3CurrConversionRate* TQ3SingleCurrency::getRate(core::TDateTime dt) const {
  const auto after = std::upper_bound(
      fRates.begin(), fRates.end(), dt,
      [](core::TDateTime d, const Tq3CurrConversionRate& r) { return d < r.fDate; });
  return after == fRates.begin() ? nullptr : &*std::prev(after);
}

TQ3Currency::TQ3Currency(database::TQ3Database& db) {
  entity::TRowQuery rates(db, "CUT", "");
  schema::TQ3DataSet& row = rates.Open();
  for (; !row.Eof(); row.Next()) {
    const std::string code = row.FieldByName("CUT_CUR_CODE").AsString();
    // The map ignores case, so "eur" and "EUR" share one entry, which keeps the spelling read
    // first.
    TQ3SingleCurrency& currency = fCurrencys[code];
    if (currency.fCode.empty()) currency.fCode = code;
    // Dropping the time makes a rate count from the start of its day: one stored at 45000.6 is
    // already found for 45000.25.
    currency.fRates.push_back({std::floor(row.FieldByName("CUT_DATE").AsDateTime()),
                               row.FieldByName("CUT_RATE").AsFloat()});
  }
  rates.Close();
  // Of two rates on the same day the one read later wins, as the stable sort leaves it last and
  // getRate takes the last.
  for (auto& [code, currency] : fCurrencys)
    std::stable_sort(currency.fRates.begin(), currency.fRates.end(),
                     [](const auto& a, const auto& b) { return a.fDate < b.fDate; });
  entity::TRowQuery defaults(db, "CDE",
                             "CDE_CAT = _PRM('CUR',s) AND CDE_CODE = _PRM('DEFAULT',s)");
  schema::TQ3DataSet& value = defaults.Open();
  if (!value.Eof()) fDefaultCurrency = value.FieldByName("CDE_VAL").AsString();
  defaults.Close();
}

const TQ3SingleCurrency* TQ3Currency::getCurrency(const std::string& curCode) const {
  const auto found = fCurrencys.find(curCode);
  return found == fCurrencys.end() ? nullptr : &found->second;
}

double TQ3Currency::getRate(const std::string& currency1, core::TDateTime dt) const {
  const TQ3SingleCurrency* currency = getCurrency(currency1);
  const Tq3CurrConversionRate* rate = currency ? currency->getRate(dt) : nullptr;
  return rate ? rate->fRate : 0;
}

double TQ3Currency::translate(const std::string& fromCurrency, double fromAmount,
                              core::TDateTime dt, const std::string& toCurrency) const {
  // Comes before the lookups so that an amount in the same currency survives even without any
  // rate.
  if (fromCurrency == toCurrency) return fromAmount;
  const double r1 = getRate(fromCurrency, dt);
  const double r2 = getRate(toCurrency, dt);
  // With rates of 2 for the source and 3 for the target, 100 becomes 150. The test on r1 also
  // prevents a division by zero.
  return r1 > 0 ? fromAmount * (r2 / r1) : 0;
}

std::vector<std::string> TQ3Currency::currencies() const {
  std::vector<std::string> codes;
  for (const auto& [code, currency] : fCurrencys) codes.push_back(currency.fCode);
  return codes;
}

TQ3Currency& SessionCurrency(database::TQ3Database& db) {
  return SessionProperty<TQ3Currency>(db, CurrencyProperty);
}

}  // namespace kov::bookings
