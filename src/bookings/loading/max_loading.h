#pragma once

// Two small calculators that let a booking's calculated fields decide:
// the maximum loading of a booking (the highest total loading its resource
// carries where it overlaps other bookings) with whether it may be
// auto-fitted, and the two halves into which a stored booking is split.

#include <cstdint>
#include <memory>
#include <string>

#include "core/time/date_time.h"
#include "core/variant/variant.h"

namespace kov::database {
class TQ3Database;
}
namespace kov::gateway {
class TBookingData;
}
namespace kov::schema {
class TQ3DataSet;
}

namespace kov::bookings {

// True when table BKG of the session has a field or calculated field
// "IsAutoFittable": auto-fit is in use.
bool UseAutoFit(database::TQ3Database& database);

// Not thread-safe: one call of the gateway, on the thread of its session.
class TKovMaxLoadingCalc {
 public:
  // The dataset (may be null) holds the booking's current values; neither
  // it nor the booking is owned.
  TKovMaxLoadingCalc(database::TQ3Database& database, const gateway::TBookingData& booking,
                     schema::TQ3DataSet* ds, int32_t defaultLoading);
  // Evaluates anew: 0 when the booking has no conflict ("IntEvBkgConflict"
  // null), else "IntEvMultiCnflct".
  double GetMaxLoading();
  // "N" until GetMaxLoading ran, then "IsAutoFittable" ("N" without
  // auto-fit).
  const std::string& GetIsAutoFittable() const { return FIsAutoFittable; }
  int32_t DefaultLoading() const { return FDefaultLoading; }

 private:
  core::Variant GetFieldValueForEval(const std::string& field, int32_t bkgId) const;
  void EvaluateLoadingCF();

  database::TQ3Database& FDatabase;
  const gateway::TBookingData& FBooking;
  schema::TQ3DataSet* FDS;
  double FMaxLoading = 0;
  std::string FIsAutoFittable = "N";
  int32_t FDefaultLoading;
};

// One half of a split booking.
struct RKovSplitBooking {
  core::TDateTime StartDate = 0;
  core::TDateTime EndDate = 0;
  int32_t Time = 0;
  bool NonDiary = false;
};

// Not thread-safe: one SplitBooking call, on the thread of its session.
class TKovBookingSplitter {
 public:
  TKovBookingSplitter(database::TQ3Database& database, int32_t bkgId);
  virtual ~TKovBookingSplitter();
  TKovBookingSplitter(const TKovBookingSplitter&) = delete;
  TKovBookingSplitter& operator=(const TKovBookingSplitter&) = delete;

  // Reads the booking's row and lets "SplitStartFirst", "SplitEndFirst",
  // "SplitStartSecond" and "SplitEndSecond" place the halves. Halves that
  // start and end on the one day become non-diary and each takes half the
  // booked minutes (rounded half to even). Halves on different days share
  // the booked minutes in proportion to the resource's working minutes in
  // each (the first rounded half to even, the second the rest; half each
  // when neither has working time), so that a split never books more than
  // the booking did. A booking id without a row gives halves of 0 minutes.
  void SplitBooking();
  const RKovSplitBooking& BkgFirst() const { return FBkgFirst; }
  const RKovSplitBooking& BkgSecond() const { return FBkgSecond; }

 private:
  struct Row;
  core::Variant GetFieldValueForEval(const std::string& field, int32_t bkgId) const;

  database::TQ3Database& FDatabase;
  int32_t FBkgId;
  std::unique_ptr<Row> FRow;
  RKovSplitBooking FBkgFirst;
  RKovSplitBooking FBkgSecond;
};

}  // namespace kov::bookings
