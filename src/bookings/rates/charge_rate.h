#pragma once

// The session's charge rates (property "ChargeRate"): dated revenue and
// cost rates per hour for combinations of up to three charge bands (CRT),
// loaded whole on first request. Rows naming the same bands in any order
// share one element; rows naming no band are not loaded. The rates of a
// booking day are those of the element that best matches the resource's
// band in force that day with the assignment's band (or, failing that, the
// job's); without one, the default currency and rates of 0.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/stream/history_array.h"
#include "core/time/date_time.h"
#include "database/driver_registry.h"

namespace kov::database {
class TQ3Database;
}

namespace kov::bookings {

inline constexpr const char* ChargeRateProperty = "ChargeRate";

struct TSpecificRate {
  std::array<double, 2> rate{};      // revenue, cost per hour
  core::TDateTime startDate = 0;
  std::array<std::string, 2> curr;  // their currencies
};

enum TMatchId { tmNoMatch = 0, tmExact = 1, tmContains = 2 };

class TChargeElement {
 public:
  // Keeps the ids largest first.
  void setIds(int32_t id1, int32_t id2, int32_t id3);
  int32_t getId(int index) const { return fChargeIds[static_cast<size_t>(index)]; }
  void addRate(const TSpecificRate& rt) { fRates.push_back(rt); }
  void sortRates();
  // The rate in force on dt (the last starting on or before it), or null.
  const TSpecificRate* getRate(core::TDateTime dt) const;
  // idsMatched: the positions of idArray whose id the element holds. Exact
  // when the last asked id is held and all three matched; contains when it
  // is held; no match otherwise.
  TMatchId containsIds(const std::array<int32_t, 3>& idArray, int32_t& idsMatched) const;
  const std::array<int32_t, 3>& ids() const { return fChargeIds; }

 private:
  std::vector<TSpecificRate> fRates;
  std::array<int32_t, 3> fChargeIds{};
};

struct TDayRate {
  std::string currency1;
  double rate1 = 0;
  std::string currency2;
  double rate2 = 0;
};

// Not thread-safe: one thread at a time, on the thread of its session;
// read-only once loaded.
class TChargeRate : public database::TDatabaseProperty {
 public:
  explicit TChargeRate(database::TQ3Database& db);

  // The first exact match, else the element matching most positions (the
  // first among equals) when more than one matched; null otherwise.
  const TChargeElement* findElement(int32_t id1, int32_t id2, int32_t id3) const;
  // The rates of the bands on dt: resource band 1, job band 2, assignment
  // band 3 (tried first when positive).
  TDayRate getDayRate(int32_t chargeId1, int32_t chargeId2, int32_t chargeId3,
                      core::TDateTime dt) const;
  // The same with the resource's band in force on dt (0 when none).
  TDayRate getRateForSingleDay(const core::THistoryArray& resChargeHist, int32_t chargeId2,
                               int32_t chargeId3, core::TDateTime dt) const;
  const std::vector<TChargeElement>& chargeRates() const { return chargeRates_; }

 private:
  database::TQ3Database& db_;
  std::vector<TChargeElement> chargeRates_;
};

TChargeRate& SessionChargeRate(database::TQ3Database& db);

}  // namespace kov::bookings
