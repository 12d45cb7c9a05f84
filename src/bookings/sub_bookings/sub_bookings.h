#pragma once

// A booking cut into its days: for each calendar day from the booking's
// start to its end, the working window used, the working minutes booked by
// the resource's diary (the session's diary cache over the resource's
// diary-group history) and the day's costs; and the totals written back
// into the booking row (time or loading, costs, rates, the start and end
// snapped to the days used). Also the removal of stored splits (SBK) and of
// the links other bookings hold to a booking.
//
// A booking bound to the diary counts each day's whole working minutes
// and takes the window's times. A non-diary booking (BKG_NON_DIARY set)
// counts, on its first and last day, the working time inside the window
// plus every booked minute outside it on that side, and keeps its own
// times; its middle days count their working minutes. A booking on one
// day that ends before the window starts counts its own minutes, and one
// that ends before it starts counts none.

#include <cstdint>
#include <vector>

#include "bookings/diary/diary_model.h"
#include "core/stream/history_array.h"
#include "core/time/date_time.h"
#include "database/driver_registry.h"

namespace kov::database {
class TQ3Database;
}
namespace kov::schema {
class TQ3DataSet;
}

namespace kov::bookings {

class TQ3DiaryCache;

// One day of a booking.
struct TSubbookingInfo {
  core::TDateTime date = 0;
  int32_t startTime = 0;
  int32_t EndTime = 0;
  int32_t time = 0;
  double cost1 = 0;  // time times rate 1 (per hour) / 60
  double cost2 = 0;  // time times rate 2 (per hour) / 60
};
using ArrayOfSbkInfo = std::vector<TSubbookingInfo>;

// The per-session property names of the creators.
inline constexpr const char* subBookingProperty = "SubBookingCreator";
inline constexpr const char* subBookingNoRatesProperty = "SubBookingNoRatesCreator";

// Splits one booking row after another (the session's property), costing
// each day at the charge rate in force that day (the resource's band with
// the assignment's or the job's) converted into the booking's currencies,
// which are those of its first day's rate: BKG_CUR_CODE2 always, and
// BKG_CUR_CODE1 unless the booking keeps its own revenue rate
// (BKG_CUSTOM_RATE "Y", when BKG_RATE1 is used as it is). The row must be
// in the edit or insert state. Not thread-safe: one thread at a time, on
// the thread of its session.
class TSubbookingCreator : public database::TDatabaseProperty {
 public:
  explicit TSubbookingCreator(database::TQ3Database& db);
  ~TSubbookingCreator() override;

  // The days of the current BKG row of the dataset, in day order; none when
  // its start or end has no date. Reads BKG_START, BKG_END, BKG_RES_ID,
  // BKG_NON_DIARY and BKG_NON_WORK (and what the rates need).
  ArrayOfSbkInfo constructSubBookings(schema::TQ3DataSet& booking);

 protected:
  // The rates of currentDate_ into rate1_ and rate2_.
  virtual void updateRates();
  // Reads what the whole booking needs: the histories, bands, currencies.
  virtual void setupProcess();

  database::TQ3Database& db_;
  schema::TQ3DataSet* booking_ = nullptr;
  int64_t currentDate_ = 0;
  double rate1_ = 0;
  double rate2_ = 0;
  bool hasCustomRate_ = false;
  core::THistoryArray diaryHistory_;
  core::THistoryArray chargeHistory_;
  int32_t jobChargeId_ = 0;
  int32_t jasChargeId_ = 0;

 private:
  bool NewSubBookingInfo(const TQ3Day* day, TSubbookingInfo& info) const;
  TQ3DiaryCache& Diary();
  TQ3DiaryCache* diary_ = nullptr;
};

// Every rate 0: the same days and minutes with zero costs.
class TSubBookingNoRatesCreator : public TSubbookingCreator {
 public:
  using TSubbookingCreator::TSubbookingCreator;

 protected:
  void updateRates() override;
  void setupProcess() override;
};

// Writes the totals of the days into the booking row (put into the edit
// state when it is browsing; not posted): BKG_TIME from the loading, or
// BKG_LOADING from a fixed BKG_TIME; BKG_COST1 and BKG_COST2 at the
// loading; BKG_START and BKG_END from the first and last day; BKG_RATE2 and
// (unless BKG_CUSTOM_RATE is "Y") BKG_RATE1 as cost per booked hour.
void updateBookingfrom(schema::TQ3DataSet& booking, const ArrayOfSbkInfo& subs);

// Deletes the SBK rows of the bookings, in one batch (cancelled on a
// failure, which is raised); true. Nothing to do for no ids.
bool deleteIDSubBookings(database::TQ3Database& database, const std::vector<int32_t>& bookingIDs);

// Sets BKG_BKG_ID to 0 on every booking whose BKG_BKG_ID is id, in one
// batch (cancelled on a failure, which is raised).
void updateBkgsWhichLinkToBkgId(database::TQ3Database& database, int32_t id);

// The session's creators, made on first request.
TSubbookingCreator& SessionSubBookingCreator(database::TQ3Database& db);
TSubbookingCreator& SessionSubBookingNoRatesCreator(database::TQ3Database& db);

}  // namespace kov::bookings
