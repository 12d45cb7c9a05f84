/*
 * Loads the session's charge rate rows into memory and answers which rates apply to a set of bands
 * on a date. The constructor groups the rows by band combination and then puts each group in date
 * order; the lookups rely on that order and change nothing. A lookup for a single day goes from
 * the resource's band history to a band, from the bands to the best matching element, and from
 * that element to its rate on the date. The default currency is fetched only when no rate is
 * found.
 */
#include "bookings/rates/charge_rate.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <tuple>

#include "bookings/rates/currency.h"
#include "bookings/session_property.h"
#include "database/session.h"
#include "entity/contract/entity_errors.h"
#include "entity/store/row_query.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::bookings {

namespace {

// Makes the order of the bands irrelevant: {0, 7, 3} and {7, 0, 3} both become {7, 3, 0}, so they
// compare equal as a map key.
std::array<int32_t, 3> LargestFirst(int32_t id1, int32_t id2, int32_t id3) {
  std::array<int32_t, 3> ids{id1, id2, id3};
  std::sort(ids.begin(), ids.end(), std::greater<int32_t>());
  return ids;
}

struct TRateRow {
  std::array<int32_t, 3> bands{};
  TSpecificRate rate;
};

}  // namespace

void TChargeElement::setIds(int32_t id1, int32_t id2, int32_t id3) {
  fChargeIds = LargestFirst(id1, id2, id3);
}

void TChargeElement::sortRates() {
  std::stable_sort(fRates.begin(), fRates.end(),
                   [](const auto& a, const auto& b) { return a.startDate < b.startDate; });
}

// The search finds the first rate starting after dt, and the one before it is in force: with
// starts on days 10 and 20, day 20 gives the second and day 9 gives null. The rates must be sorted
// by then, and the pointer holds only while they stay unchanged.
const TSpecificRate* TChargeElement::getRate(core::TDateTime dt) const {
  const auto after =
      std::upper_bound(fRates.begin(), fRates.end(), dt,
                       [](core::TDateTime d, const TSpecificRate& r) { return d < r.startDate; });
  return after == fRates.begin() ? nullptr : &*std::prev(after);
}

// A zero counts like any other id, so an element {7, 3, 0} asked for {7, 4, 0} matches on 7 and 0:
// two positions and tmContains.
TMatchId TChargeElement::containsIds(const std::array<int32_t, 3>& idArray,
                                     int32_t& idsMatched) const {
  const auto held = [this](int32_t id) {
    return std::find(fChargeIds.begin(), fChargeIds.end(), id) != fChargeIds.end();
  };
  idsMatched = 0;
  for (int32_t id : idArray)
    if (held(id)) ++idsMatched;
  if (!held(idArray.back())) return tmNoMatch;
  return idsMatched == static_cast<int32_t>(fChargeIds.size()) ? tmExact : tmContains;
}

TChargeRate::TChargeRate(database::TQ3Database& db) : db_(db) {
  std::vector<TRateRow> rows;
  entity::TRowQuery query(db, "CRT", "");
  schema::TQ3DataSet& row = query.Open();
  for (; !row.Eof(); row.Next()) {
    TRateRow r;
    r.bands = {row.FieldByName("CRT_CRD_ID1").AsInteger(), row.FieldByName("CRT_CRD_ID2").AsInteger(),
               row.FieldByName("CRT_CRD_ID3").AsInteger()};
    r.rate.rate = {row.FieldByName("CRT_RATE1").AsFloat(), row.FieldByName("CRT_RATE2").AsFloat()};
    r.rate.curr = {row.FieldByName("CRT_CUR_CODE1").AsString(),
                   row.FieldByName("CRT_CUR_CODE2").AsString()};
    r.rate.startDate = row.FieldByName("CRT_START").AsDateTime();
    rows.push_back(r);
  }
  query.Close();
  // This order decides the order of the elements, and with it which one wins a tie in findElement.
  std::stable_sort(rows.begin(), rows.end(), [](const TRateRow& a, const TRateRow& b) {
    return std::tie(a.bands, a.rate.startDate) < std::tie(b.bands, b.rate.startDate);
  });
  // Rows naming no band sort first and are never loaded; the elements keep
  // the order in which their band combinations first appear.
  std::map<std::array<int32_t, 3>, size_t> index;
  for (const TRateRow& r : rows) {
    if (r.bands == std::array<int32_t, 3>{0, 0, 0}) continue;
    const std::array<int32_t, 3> key = LargestFirst(r.bands[0], r.bands[1], r.bands[2]);
    auto found = index.find(key);
    if (found == index.end()) {
      chargeRates_.emplace_back();
      chargeRates_.back().setIds(r.bands[0], r.bands[1], r.bands[2]);
      // A position is kept rather than a pointer, because growing the vector may move its
      // elements.
      found = index.emplace(key, chargeRates_.size() - 1).first;
    }
    chargeRates_[found->second].addRate(r.rate);
  }
  // Rows {3, 7, 0} and {7, 3, 0} reach one element as two separate runs of dates; this sort merges
  // them for the binary search in getRate.
  for (TChargeElement& element : chargeRates_) element.sortRates();
}

const TChargeElement* TChargeRate::findElement(int32_t id1, int32_t id2, int32_t id3) const {
  const TChargeElement* best = nullptr;
  int32_t bestCount = 0;
  for (const TChargeElement& element : chargeRates_) {
    int32_t matched = 0;
    if (element.containsIds({id1, id2, id3}, matched) == tmExact) return &element;
    if (matched > bestCount) {
      best = &element;
      bestCount = matched;
    }
  }
  // A single shared position is too weak, but one real band plus an unused slot on both sides is
  // enough.
  return bestCount > 1 ? best : nullptr;
}

TDayRate TChargeRate::getDayRate(int32_t chargeId1, int32_t chargeId2, int32_t chargeId3,
                                 core::TDateTime dt) const {
  const TChargeElement* element = nullptr;
  if (chargeId3 > 0) element = findElement(chargeId1, chargeId3, 0);
  if (element == nullptr) element = findElement(chargeId1, chargeId2, 0);
  // The element is settled before the date is looked at: if none of its rates has started by dt,
  // no other element is tried and the day gets zero rates.
  const TSpecificRate* rate = element ? element->getRate(dt) : nullptr;
  TDayRate day;
  if (rate != nullptr) {
    day = {rate->curr[0], rate->rate[0], rate->curr[1], rate->rate[1]};
  } else {
    const std::string& currency = SessionCurrency(db_).defaultCurrency();
    day = {currency, 0, currency, 0};
  }
  return day;
}

TDayRate TChargeRate::getRateForSingleDay(const core::THistoryArray& resChargeHist,
                                          int32_t chargeId2, int32_t chargeId3,
                                          core::TDateTime dt) const {
  // The history must be in ascending order of start for this search; the entry before the first
  // later one is in force.
  const auto after = std::upper_bound(
      resChargeHist.begin(), resChargeHist.end(), dt,
      [](core::TDateTime d, const core::TLinkedMVFieldBit& e) { return d < e.HistoryStart(); });
  const int32_t band = after == resChargeHist.begin() ? 0 : std::prev(after)->HistoryID();
  return getDayRate(band, chargeId2, chargeId3, dt);
}

TChargeRate& SessionChargeRate(database::TQ3Database& db) {
  return SessionProperty<TChargeRate>(db, ChargeRateProperty);
}

}  // namespace kov::bookings
