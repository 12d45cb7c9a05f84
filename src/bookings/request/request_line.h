#pragma once

// TBookingRequestRequestLine: one line of a booking request in memory. It
// holds the values of one request line (a BKG row with status "R"), the
// values of the booking it refers to (its original, "ORGI"), the line's
// additional fields and the values worked out from them for display.
//
// A line either creates a booking (BKG_DELETED 0) or deletes its original
// (BKG_DELETED 1). A deletion line is read-only: the editable writers
// ignore values on it. Writers that change the booking call back into the
// request (TBookingRequest::updateRequestLine), once per change, never
// while that hook runs for the line itself.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/time/date_time.h"
#include "core/variant/variant.h"

namespace kov::database {
class TQ3Database;
}
namespace kov::domain {
class TBooking;
}

namespace kov::bookings {

class TBookingRequest;

// The value of one additional BKG column that a line carries.
struct TBRQField {
  std::string Name;
  core::Variant Value;
};

// The values of a line as stored in its BKG row.
struct RRequestLineValues {
  int32_t ID = 0;
  core::TDateTime Start = 0;
  core::TDateTime End = 0;
  int32_t BTY_ID = 0;
  std::string CUSTOM_RATE = "N";
  double TIME = 0;
  double LOADING = 100;
  std::string NOTES;
  int32_t RES_ID = 0;
  int32_t JOB_ID = 0;
  int32_t CMP_ID = 0;
  int32_t JAS_ID = 0;
  std::string STATUS = "R";
  int32_t Deleted = 0;
  double Rate1 = 0;
  double Rate2 = 0;
  std::string CUR_CODE1;
  std::string CUR_CODE2;
  double Cost1 = 0;
  double Cost2 = 0;
  int32_t NonWork = 0;
  int32_t NonDiary = 0;
  int32_t FixedTime = 0;
  int32_t ORGI_ID = 0;
  bool operator==(const RRequestLineValues&) const = default;
};

// The original booking's values, read with a stored line.
struct ROriginalValues {
  core::TDateTime Start = 0;
  core::TDateTime End = 0;
  int32_t BTY_ID = 0;
  std::string CustomRate;
  std::string CUR_CODE1;
  std::string CUR_CODE2;
  double Cost1 = 0;
  double Cost2 = 0;
  double Rate1 = 0;
  double Rate2 = 0;
  double Time = 0;
  double Loading = 0;
  double FixedTime = 0;
  std::string Notes;
  int32_t RES_CRD_ID = 0;
  int32_t JOB_CRD_ID = 0;
  int32_t RES_ID = 0;
  std::string RES_DESCR;
  std::string JOB_DESCR;
  std::string JAS_DESCR;
  std::string CMP_DESCR;
  std::string BTY_DESCR;
};

// A time of day "h:mm" (hours 0 to 23, minutes 0 to 59) as a fraction of
// a day; false for any other text, with nothing raised.
bool readTime(const std::string& text, core::TDateTime& time);
// "9:05": hours without a leading zero, minutes as two digits.
std::string getTimeStr(core::TDateTime time);
// "5/3/2024": day, month and year without leading zeros; empty for day 0
// and before.
std::string GetDateAsUKStr(core::TDateTime date);

// Not thread-safe: the request's thread.
class TBookingRequestRequestLine {
 public:
  // A new creation line: company and booking type from the BKG columns'
  // defaults, both currencies the session's default currency, loading 100.
  static std::unique_ptr<TBookingRequestRequestLine> createBlank(TBookingRequest& parent,
                                                                 database::TQ3Database& db);
  // A line read from a booking (a stored line or any booking); with
  // readORGI also the values of the booking its BKG_BKG_ID names.
  static std::unique_ptr<TBookingRequestRequestLine> createFromBooking(
      TBookingRequest& parent, database::TQ3Database& db, domain::TBooking& src, bool readORGI);
  // A copy of another line of the request (its additional fields by name).
  static std::unique_ptr<TBookingRequestRequestLine> createCopy(
      const TBookingRequestRequestLine& src);

  TBookingRequest& Parent() const { return *parent_; }
  const RRequestLineValues& values() const { return v_; }
  const ROriginalValues& original() const { return orgi_; }
  bool RecIsEditable() const { return v_.Deleted != 1; }
  // A number that tells the line objects of one process apart.
  int64_t uniqueId() const { return uniqueId_; }

  // ---- the stored values
  int32_t BKG_ID() const { return v_.ID; }
  core::TDateTime BKG_START() const { return v_.Start; }
  core::TDateTime BKG_END() const { return v_.End; }
  int32_t BKG_BTY_ID() const { return v_.BTY_ID; }
  const std::string& BKG_CUSTOM_RATE() const { return v_.CUSTOM_RATE; }
  double BKG_TIME() const { return v_.TIME; }
  double BKG_LOADING() const { return v_.LOADING; }
  const std::string& BKG_NOTES() const { return v_.NOTES; }
  int32_t BKG_RES_ID() const { return v_.RES_ID; }
  int32_t BKG_JOB_ID() const { return v_.JOB_ID; }
  int32_t BKG_JAS_ID() const { return v_.JAS_ID; }
  int32_t BKG_CMP_ID() const { return v_.CMP_ID; }
  const std::string& BKG_STATUS() const { return v_.STATUS; }
  int32_t BKG_DELETED() const { return v_.Deleted; }
  double BKG_RATE1() const { return v_.Rate1; }
  double BKG_RATE2() const { return v_.Rate2; }
  const std::string& BKG_CUR_CODE1() const { return v_.CUR_CODE1; }
  const std::string& BKG_CUR_CODE2() const { return v_.CUR_CODE2; }
  double BKG_COST1() const { return v_.Cost1; }
  double BKG_COST2() const { return v_.Cost2; }
  int32_t BKG_NON_WORK() const { return v_.NonWork; }
  int32_t BKG_NON_DIARY() const { return v_.NonDiary; }
  int32_t BKG_FIXEDTIME() const { return v_.FixedTime; }
  int32_t ORGI_ID() const { return v_.ORGI_ID; }
  int32_t wasRollForward() const { return wasRollF_; }
  double maxAllocation() const { return maxAllocation_; }

  // Editable, then the request's change hook.
  void setBKG_START(core::TDateTime value);
  void setBKG_END(core::TDateTime value);
  void setBKG_BTY_ID(int32_t value);
  void setBKG_CUSTOM_RATE(const std::string& value);
  void setBKG_CUR_CODE1(const std::string& value);
  void setBKG_CUR_CODE2(const std::string& value);
  void setBKG_RES_ID(int32_t value);
  // Also copies the job's booking defaults (JOB_BKG_<column>) that are set.
  void setBKG_JOB_ID(int32_t value);
  void setBKG_JAS_ID(int32_t value);
  void setBKG_CMP_ID(int32_t value);
  void setloading(double value);
  // Editable, no hook.
  void setBKG_NOTES(const std::string& value);
  void setBKG_STATUS(const std::string& value);
  void setBKG_DELETED(int32_t value);
  // Stored directly.
  void setBKG_COST1(double value) { v_.Cost1 = value; }
  void setBKG_COST2(double value) { v_.Cost2 = value; }
  void setBKG_TIME(double value) { v_.TIME = value; }
  void setBKG_LOADING(double value) { v_.LOADING = value; }
  void setBKG_FIXEDTIME(int32_t value) { v_.FixedTime = value; }
  void setBKG_NON_WORK(int32_t value) { v_.NonWork = value; }
  void setBKG_NON_DIARY(int32_t value) { v_.NonDiary = value; }
  void setBKG_RATE2(double value) { v_.Rate2 = value; }
  void setmaxAllocation(double value) { maxAllocation_ = value; }
  // Always stored; the hook runs only for a line with its own rate.
  void setBKG_RATE1(double value);
  // Always stored, then the hook.
  void setwasRollForward(int32_t value);

  // ---- dates and times
  core::TDateTime startdate() const;
  core::TDateTime endDate() const;
  core::TDateTime startTime() const;
  core::TDateTime endTime() const;
  // Editable: BKG_NON_DIARY 0, loading 100, the date part taken.
  void setstartdate(core::TDateTime value);
  void setendDate(core::TDateTime value);
  // Editable: the date kept, the time part taken.
  void setstartTime(core::TDateTime value);
  void setendTime(core::TDateTime value);
  // Hours cut (not rounded) to two decimals: 95 minutes read 1.58.
  double timeInHours() const;
  // Negated on a deletion line.
  double timeChangeInHours() const;
  // Editable: the time becomes hours x 60, the hook running once with the
  // time fixed and once more after.
  void settimeInHours(double hours);
  bool customRateAsbool() const { return v_.CUSTOM_RATE == "Y"; }
  void setcustomRateAsbool(bool value) { setBKG_CUSTOM_RATE(value ? "Y" : "N"); }
  // "9:00 to 17:30" for a line on one day, else empty.
  std::string setimeDisplay() const;
  // "am" or "pm": the first or second half of the resource's working day;
  // "h:mm to h:mm" a range of that day; anything else (or a range that
  // does not parse or ends before it starts) the whole working window.
  void setsetimeDisplay(const std::string& text);

  // ---- descriptions and money in the request's currency
  std::string RES_DESCR() const;
  std::string JOB_DESCR() const;
  std::string JAS_DESCR() const;
  std::string CMP_DESCR() const;
  std::string BTY_DESCR() const;
  std::string grade() const;
  std::string ORGI_RES_GRADE() const;
  // Empty for an original without time, else its hours as timeInHours.
  std::string ORGI_timeInHours() const;
  double ReqValChange() const;
  double ReqValChange2() const;
  double ArchiveValChange() const;

  // ---- additional fields
  const std::vector<TBRQField>& additionalFields() const { return fields_; }
  // Replaces the field of that name (any case) or appends one.
  void SetAdditionalField(const std::string& aName, const core::Variant& aValue);
  // The request's additional columns read from the booking: a date as
  // "d/m/yyyy"; columns the user may not read and unknown names skipped.
  void ReadAdditionalFields(domain::TBooking& src);
  // Writes them into a booking: "An error occurred with field: "<column>".
  // Message:  <why>" for a value the column does not take.
  void WriteAdditionalFields(domain::TBooking& dest) const;

  // ---- used by the request
  // Runs the request's change hook for this line, once.
  void updateLine();
  void setID(int32_t id) { v_.ID = id; }
  void setORGI_ID(int32_t id) { v_.ORGI_ID = id; }
  // The line's values written into a booking's stored columns (not
  // BKG_ID), then its additional fields.
  void CopyTo(domain::TBooking& dest) const;
  // Values set without the change hook (start and end moved by the hook
  // itself, a line filled from a booking).
  RRequestLineValues& mutableValues() { return v_; }

 private:
  TBookingRequestRequestLine(TBookingRequest& parent, database::TQ3Database& db);
  std::string Descr(const char* table, int32_t id) const;
  std::string GradeOf(int32_t resId) const;
  double InRequestCurrency(const std::string& currency, double amount) const;
  template <class T>
  void Edit(T& field, const T& value, bool update);

  TBookingRequest* parent_;
  database::TQ3Database* db_;
  RRequestLineValues v_;
  ROriginalValues orgi_;
  bool blockUpdates_ = false;
  int32_t wasRollF_ = 0;
  double maxAllocation_ = 0;
  int64_t uniqueId_ = 0;
  std::vector<TBRQField> fields_;
};

}  // namespace kov::bookings
