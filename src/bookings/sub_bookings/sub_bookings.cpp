/*
 * Splits a booking into one entry per day, with the minutes that count and their cost at that
 * day's rates, and then sums the entries back into the booking row. constructSubBookings calls
 * setupProcess once and then, day by day, updateRates followed by NewSubBookingInfo; these steps
 * pass data through members of the creator, so one creator handles one booking at a time. The
 * no-rates creator brings its own setupProcess and updateRates to get the same minutes without
 * costs. updateBookingfrom takes the finished list, and the remaining functions change stored rows
 * in batches or give out the session's creators.
 */
#include "bookings/sub_bookings/sub_bookings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "bookings/diary/diary_cache.h"
#include "bookings/diary/resource_history.h"
#include "bookings/rates/charge_rate.h"
#include "bookings/rates/currency.h"
#include "bookings/session_property.h"
#include "database/session.h"
#include "entity/contract/entity_errors.h"
#include "entity/store/row_query.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::bookings {

namespace {

core::TDateTime Field(schema::TQ3DataSet& row, const char* name) {
  return row.FieldByName(name).AsDateTime();
}

bool Flag(schema::TQ3DataSet& row, const char* name) {
  return row.FieldByName(name).AsInteger() != 0;
}

// Booked minutes as the 32-bit count BKG_TIME holds: the whole minutes
// (truncated), at most INT32_MAX and at least INT32_MIN, so that a loading
// of millions of percent does not wrap round to another count; 0 for a
// loading that is not a number.
int32_t BookedMinutes(double minutes) {
  // Tested first because std::clamp passes a NaN through, and converting that to an integer is
  // undefined.
  if (std::isnan(minutes)) return 0;
  return static_cast<int32_t>(
      std::clamp(minutes, static_cast<double>(std::numeric_limits<int32_t>::min()),
                 static_cast<double>(std::numeric_limits<int32_t>::max())));
}

}  // namespace

TSubbookingCreator::TSubbookingCreator(database::TQ3Database& db) : db_(db) {}
TSubbookingCreator::~TSubbookingCreator() = default;

TQ3DiaryCache& TSubbookingCreator::Diary() {
  // Fetched on first use and then kept; the creator holds a plain pointer and does not own the
  // cache.
  if (diary_ == nullptr) diary_ = &SessionDiaryCache(db_);
  return *diary_;
}

ArrayOfSbkInfo TSubbookingCreator::constructSubBookings(schema::TQ3DataSet& booking) {
  ArrayOfSbkInfo result;
  // The other steps reach the row through this pointer, so the dataset must outlive the call and
  // stay on the same row.
  booking_ = &booking;
  // Without a start or an end the result is empty, and the row has not been touched, since
  // setupProcess has not run yet.
  if (WholeDay(Field(booking, "BKG_START")) == 0 || WholeDay(Field(booking, "BKG_END")) == 0)
    return result;
  setupProcess();
  // Both edge days are included. A day without countable minutes adds no entry, so a three-day
  // booking across a closed day can give two entries.
  for (currentDate_ = WholeDay(Field(booking, "BKG_START"));
       currentDate_ <= WholeDay(Field(booking, "BKG_END")); ++currentDate_) {
    // Has to come before NewSubBookingInfo, which prices the minutes with the rates set here.
    updateRates();
    const TQ3Day* day = Diary().getDay(static_cast<core::TDateTime>(currentDate_), diaryHistory_);
    TSubbookingInfo info;
    if (NewSubBookingInfo(day, info)) result.push_back(info);
  }
  return result;
}

bool TSubbookingCreator::NewSubBookingInfo(const TQ3Day* day, TSubbookingInfo& info) const {
  if (day == nullptr || day->fEndTime < day->fStartTime) return false;
  schema::TQ3DataSet& booking = *booking_;
  const bool useEmergencyTime = Flag(booking, "BKG_NON_WORK");
  const TDayAndMinute start = SplitInstant(Field(booking, "BKG_START"));
  const TDayAndMinute end = SplitInstant(Field(booking, "BKG_END"));
  const bool isStart = currentDate_ == start.day;
  const bool isEnd = currentDate_ == end.day;
  int32_t minutes = 0;
  // The diary window is the default for both edges. An edge of the booking replaces it only in the
  // branch for bookings not bound to the diary, and only on the day where that edge falls.
  int32_t from = day->fStartTime;
  int32_t to = day->fEndTime;
  if (!(isStart || isEnd) || !Flag(booking, "BKG_NON_DIARY")) {
    // A middle day, or an edge day of a booking bound to the diary: the
    // day's working minutes in its window.
    minutes = day->getWorkingTime(useEmergencyTime);
  } else {
    bool completelyOutside = false;
    if (isStart) {
      from = start.minute;
      // The booking starts after the window has closed, so no diary time applies and the plain
      // span counts. With a window of 480 to 1020, a booking from 1080 to 1200 on one day gives
      // 120 minutes. If it runs on to a later day, the end is still 1020, the span is -60 and the
      // day is dropped below.
      completelyOutside = from > day->fEndTime;
    }
    if (isEnd) to = end.minute;
    if (completelyOutside) {
      minutes = to - from;
    } else {
      // Time inside the window counts by the diary, time outside it in full. With a window of 480
      // to 1020 and a booking from 420 to 1080 on one day, extra is 60 + 60 = 120, added to the
      // working time between 480 and 1020.
      int32_t calcFrom = from, calcTo = to, extra = 0;
      if (isStart && from < day->fStartTime) {
        calcFrom = day->fStartTime;
        // The booked minutes before the window: up to the window's start,
        // or up to the booking's end when it ends on this day before then
        // (none when that end is before the start).
        const int32_t before = isEnd ? std::min(to, day->fStartTime) : day->fStartTime;
        extra += std::max(before - from, 0);
      }
      if (isEnd && to > day->fEndTime) {
        calcTo = day->fEndTime;
        extra += to - day->fEndTime;
      }
      minutes = day->calcWorkingTimeBetween(calcFrom, calcTo, useEmergencyTime) + extra;
    }
  }
  if (minutes <= 0) return false;
  info.date = static_cast<core::TDateTime>(currentDate_);
  info.startTime = from;
  info.EndTime = to;
  info.time = minutes;
  // Rates are per hour: 90 minutes at 40 cost 60. The booking's loading is not applied here but in
  // updateBookingfrom.
  info.cost1 = minutes * rate1_ / 60.0;
  info.cost2 = minutes * rate2_ / 60.0;
  return true;
}

namespace {

// A column of the row of the table with the id (0 when there is none).
int32_t BandOf(database::TQ3Database& db, const char* table, const char* column, int32_t id) {
  entity::TRowQuery query(db, table,
                          std::string(table) + "_ID = _PRM(" + std::to_string(id) + ",i)");
  schema::TQ3DataSet& row = query.Open();
  // The value is copied out before the query closes, as the row belongs to the query.
  const int32_t band = row.Eof() ? 0 : row.FieldByName(column).AsInteger();
  query.Close();
  return band;
}

}  // namespace

void TSubbookingCreator::setupProcess() {
  schema::TQ3DataSet& booking = *booking_;
  hasCustomRate_ = booking.FieldByName("BKG_CUSTOM_RATE").AsString() == "Y";
  // A custom rate is set once for the whole run; updateRates leaves rate1_ alone in that case.
  if (hasCustomRate_) rate1_ = booking.FieldByName("BKG_RATE1").AsFloat();
  const int32_t resId = booking.FieldByName("BKG_RES_ID").AsInteger();
  diaryHistory_ = ReadDiaryGroupHistory(db_, resId);
  chargeHistory_ = ReadChargeBandHistory(db_, resId);
  // The creator is reused, so the bands of the previous booking have to be cleared. The JAS band
  // is looked up only when there is a job.
  jobChargeId_ = jasChargeId_ = 0;
  const int32_t jobId = booking.FieldByName("BKG_JOB_ID").AsInteger();
  if (jobId != 0) {
    jobChargeId_ = BandOf(db_, "JOB", "JOB_CRD_ID", jobId);
    const int32_t jasId = booking.FieldByName("BKG_JAS_ID").AsInteger();
    if (jasId != 0) jasChargeId_ = BandOf(db_, "JAS", "JAS_CRD_ID", jasId);
  }
  // The first day's rate fixes the booking's currencies, and updateRates converts the later days
  // into them. The histories and bands above must be read before this. With a custom rate the
  // first currency code stays as the booking has it.
  const TDayRate first = SessionChargeRate(db_).getRateForSingleDay(
      chargeHistory_, jobChargeId_, jasChargeId_,
      std::floor(booking.FieldByName("BKG_START").AsDateTime()));
  if (!hasCustomRate_) booking.FieldByName("BKG_CUR_CODE1").SetAsString(first.currency1);
  booking.FieldByName("BKG_CUR_CODE2").SetAsString(first.currency2);
}

void TSubbookingCreator::updateRates() {
  const auto date = static_cast<core::TDateTime>(currentDate_);
  const TDayRate day =
      SessionChargeRate(db_).getRateForSingleDay(chargeHistory_, jobChargeId_, jasChargeId_, date);
  const TQ3Currency& currency = SessionCurrency(db_);
  schema::TQ3DataSet& booking = *booking_;
  // A rate may be in another currency than the first day's, so it is converted as of its own date;
  // otherwise the daily costs could not be added up.
  if (!hasCustomRate_)
    rate1_ = currency.translate(day.currency1, day.rate1, date,
                                booking.FieldByName("BKG_CUR_CODE1").AsString());
  rate2_ = currency.translate(day.currency2, day.rate2, date,
                              booking.FieldByName("BKG_CUR_CODE2").AsString());
}

// Reads no charge bands and leaves the row's currency codes alone; only the diary history is
// needed to count minutes.
void TSubBookingNoRatesCreator::setupProcess() {
  hasCustomRate_ = false;
  diaryHistory_ = ReadDiaryGroupHistory(db_, booking_->FieldByName("BKG_RES_ID").AsInteger());
}

// Zero rates make both costs 0 in NewSubBookingInfo while the minutes stay unaffected.
void TSubBookingNoRatesCreator::updateRates() {
  rate1_ = 0;
  rate2_ = 0;
}

// ---------------------------------------------------------------- totals

void updateBookingfrom(schema::TQ3DataSet& booking, const ArrayOfSbkInfo& subs) {
  int64_t time = 0;
  double cost1 = 0, cost2 = 0;
  for (const TSubbookingInfo& info : subs) {
    time += info.time;
    cost1 += info.cost1;
    cost2 += info.cost2;
  }
  // A row already being edited or inserted stays in its state. Nothing is posted here, so that is
  // left to the caller.
  if (booking.State() == schema::dsBrowse) booking.Edit();
  // Time and loading determine each other. Without fixed time the minutes follow the loading: 960
  // minutes at 50 percent give 480. With fixed time the loading follows the minutes: 240 booked
  // out of 960 give 25 percent.
  if (booking.FieldByName("BKG_FIXEDTIME").AsInteger() == 0) {
    const double loading = booking.FieldByName("BKG_LOADING").AsFloat();
    booking.FieldByName("BKG_TIME").SetAsInteger(
        BookedMinutes(static_cast<double>(time) * loading / 100.0));
  } else if (time != 0) {
    booking.FieldByName("BKG_LOADING")
        .SetAsFloat(booking.FieldByName("BKG_TIME").AsFloat() / static_cast<double>(time) * 100.0);
  } else {
    // Without counted minutes there is nothing to divide by, so the loading becomes 0 and the
    // costs with it.
    booking.FieldByName("BKG_LOADING").SetAsFloat(0);
  }
  // Read again because the fixed-time branch may just have changed it.
  const double loading = booking.FieldByName("BKG_LOADING").AsFloat() / 100.0;
  booking.FieldByName("BKG_COST1").SetAsFloat(cost1 * loading);
  booking.FieldByName("BKG_COST2").SetAsFloat(cost2 * loading);
  // Moves the booking's edges to those of its first and last entry. A booking bound to the diary
  // that starts at 10:00 on a day whose window opens at 08:00 therefore starts at 08:00
  // afterwards. An empty list leaves the dates alone.
  if (!subs.empty()) {
    booking.FieldByName("BKG_START")
        .SetAsDateTime(subs.front().date + subs.front().startTime / 1440.0);
    booking.FieldByName("BKG_END").SetAsDateTime(subs.back().date + subs.back().EndTime / 1440.0);
  }
  const double hours = static_cast<double>(time) / 60.0;
  // An average per hour, before loading: 480 minutes at 40 and 480 at 60 cost 800 over 16 hours,
  // which gives 50. The first rate is treated alike below unless it is a custom one, which is
  // kept.
  booking.FieldByName("BKG_RATE2").SetAsFloat(time == 0 ? 0 : cost2 / hours);
  if (booking.FieldByName("BKG_CUSTOM_RATE").AsString() != "Y")
    booking.FieldByName("BKG_RATE1").SetAsFloat(time == 0 ? 0 : cost1 / hours);
}

// ---------------------------------------------------------------- stored rows

namespace {

// Runs the change of every row of the query in one batch of the dataset;
// a failure cancels the batch and is raised.
template <class Change>
void InBatch(entity::TRowQuery& query, Change&& change) {
  schema::TQ3DataSet& rows = query.Open();
  try {
    rows.BatchEdit();
    change(rows);
    // A refused post is raised as an exception, so it takes the same way out as an error in the
    // change itself.
    if (!rows.BatchPost()) throw entity::ERepositoryError("The rows' changes were refused");
  } catch (...) {
    // The failure may have come before the batch began, and then there is nothing to cancel.
    if (rows.BatchEditMode) rows.BatchCancel();
    query.Close();
    throw;
  }
  query.Close();
}

}  // namespace

bool deleteIDSubBookings(database::TQ3Database& database, const std::vector<int32_t>& bookingIDs) {
  // No ids means nothing to delete, and an empty "in ()" would not be valid SQL. The function
  // returns true on each normal path; failures are raised by InBatch.
  if (bookingIDs.empty()) return true;
  std::string ids;
  for (int32_t id : bookingIDs) ids += (ids.empty() ? "" : ",") + std::to_string(id);
  entity::TRowQuery query(database, "SBK", "SBK_BKG_ID in (" + ids + ")");
  // Delete moves the dataset on to the following row, so the loop has no Next; adding one would
  // skip rows.
  InBatch(query, [](schema::TQ3DataSet& rows) {
    while (!rows.Eof()) rows.Delete();
  });
  return true;
}

// The linked bookings stay in place and only lose their link, which is set to 0. All of them
// change in one batch, so a failure on one row cancels the others too.
void updateBkgsWhichLinkToBkgId(database::TQ3Database& database, int32_t id) {
  entity::TRowQuery query(database, "BKG", "BKG_BKG_ID = _PRM(" + std::to_string(id) + ",i)");
  InBatch(query, [](schema::TQ3DataSet& rows) {
    for (; !rows.Eof(); rows.Next()) {
      rows.Edit();
      rows.FieldByName("BKG_BKG_ID").SetAsInteger(0);
      rows.Post();
    }
  });
}

// ---------------------------------------------------------------- property

TSubbookingCreator& SessionSubBookingCreator(database::TQ3Database& db) {
  return SessionProperty<TSubbookingCreator>(db, subBookingProperty);
}

// Registered under its own name, so a session can hold both creators side by side. It is returned
// as the base type, which lets callers use either one in the same way.
TSubbookingCreator& SessionSubBookingNoRatesCreator(database::TQ3Database& db) {
  return SessionProperty<TSubBookingNoRatesCreator>(db, subBookingNoRatesProperty);
}

}  // namespace kov::bookings
