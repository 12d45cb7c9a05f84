#pragma once

// The booking writer: one booking record (gateway::TBookingData) written
// into the current row of a BKG dataset (the row the gateway edits, a
// request line, or the editable row of a move-to query). On the way the
// start and end are taken from the resource's working-time diary, the
// record's additional fields are written with type conversion, the table's
// calculated fields set the time, loading, rates and costs, and the result
// is checked against the loading and zero-time rules. Writing the row does
// not post it: the caller posts or stores it, inside its own transaction.
//
// Fields a record carries by name (its additional fields, and every field
// of a record from the mobile interface) are written only where the BKG
// column exists, the user may update it and it is no key or system column
// (the id, the change count, who changed the row and when): a record from
// outside never writes what the user could not write through the page.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "bookings/updater/booking_columns.h"
#include "core/stream/history_array.h"
#include "core/time/date_time.h"
#include "core/variant/variant.h"
#include "domain/module/working_days.h"
#include "platform/exception.h"

namespace kov::appclient {
class ICalcFieldEvalSource;
class TEditRecordCalcFieldEval;
}
namespace kov::database {
class TQ3Database;
}
namespace kov::gateway {
class TBookingData;
}
namespace kov::schema {
class TField;
class TQ3DataSet;
}
namespace kov::security {
class TUserSecurity;
}

namespace kov::bookings {

// A booking refused by the updater's rules (no resource or job, negative
// time, too high a loading, zero time or loading, a bad additional field).
class EBookingRefused : public Exception {
 public:
  KOV_ERROR_NAME("EBookingRefused")
  KOV_ERROR_CATEGORY(kInvalidInput)
  using Exception::Exception;
};

inline constexpr const char* kNoResourceOrJobText =
    "You have not selected a Resource or Job for your booking";
inline constexpr const char* kNegativeTimeText = "You cannot book negative time";
inline constexpr const char* kTooHighLoadingText =
    "You are not allowed to create a booking with more than 999% loading";

// What a request line of a booking request takes of a record's additional
// fields when the row written is that line. The booking-request logic
// answers it; the updater only hands the fields over.
class IRequestLineAdditionalFields {
 public:
  virtual ~IRequestLineAdditionalFields() = default;
  virtual void SetAdditionalField(const std::string& name, const core::Variant& value) = 0;
};

// Not thread-safe: one updater per call, on the thread of its session.
class TKovBookingUpdater {
 public:
  // The session and the working-day reader are not owned and outlive the
  // updater. The zero-time and zero-loading texts are the settings' (the
  // server's ZeroTimeMessage and ZeroLoadingMessage).
  TKovBookingUpdater(database::TQ3Database& database, domain::TResourceDiarys& resDiarys,
                     int32_t defaultLoading, bool setAdditional);
  virtual ~TKovBookingUpdater();
  TKovBookingUpdater(const TKovBookingUpdater&) = delete;
  TKovBookingUpdater& operator=(const TKovBookingUpdater&) = delete;

  // The user's rights (the zero-time check); none by default.
  security::TUserSecurity* UserSec = nullptr;
  // Run the loading and zero-time checks.
  bool RaiseExceptionInValidData = true;
  // The loading given when no working time stands behind a booking.
  int32_t DefaultLoading = 0;
  // The texts raised by the zero-time check (when empty: the settings',
  // and their default text where no settings give one).
  std::string ZeroTimeMessage;
  std::string ZeroLoadingMessage;
  // The request line the current row stands for, when the row written is
  // one (fullDayIndex aside, isReq true); null otherwise.
  IRequestLineAdditionalFields* RequestLine = nullptr;
  // The resource's diary-group history (RSD) for the default-loading test;
  // read from the session each time when unset. A writer of many bookings
  // of the same resources sets one that keeps what it read.
  std::function<core::THistoryArray(int32_t resId)> DiaryHistory;
  // Answers the calculated-field evaluation of the row in place of the
  // server (not owned; null: the server is asked). A writer of many
  // bookings lends one that evaluated its bookings' fields in one batch.
  appclient::ICalcFieldEvalSource* CalcFieldSource = nullptr;
  // Stop once the row's calculated fields have been asked of
  // CalcFieldSource, leaving the row half-written: for a writer that only
  // wants the evaluation the row would ask for, and drops the row.
  bool StopAtEvaluation = false;
  // The dataset's columns found once (not owned; null: each is found by
  // name): a writer of many bookings into one dataset lends the same set to
  // each booking's updater. Used only for the dataset it was made for.
  TBookingColumns* Columns = nullptr;

  // Writes the booking into the dataset's current row (in the edit or
  // insert state). fullDayIndex: 0 the whole working day, 1 the first half,
  // 2 the second half; isReq: the row is a booking-request line.
  void SetBookingData(schema::TQ3DataSet& ds, gateway::TBookingData& booking,
                      int32_t fullDayIndex, bool isReq);
  // Writes again the columns SetBookingData takes from the booking's
  // resource, start, end and non-working flag, as it writes them:
  // BKG_RES_ID, BKG_NON_WORK, BKG_NON_DIARY, BKG_START and BKG_END (the
  // dates placed by the resource's diary). Every other column it writes
  // before its evaluation comes from the rest of the record, the settings
  // and the user, so a row SetBookingData wrote up to its evaluation for
  // the record, written again here after only those four of the record
  // changed, is the row SetBookingData writes up to its evaluation for
  // the record as it now stands. Raises the refusal SetBookingData raises
  // for a booking without resource or job. sameRow: the dataset's current
  // row is the one this updater's last placement wrote in full, and no one
  // has written it since; then a column whose value is the one that
  // placement wrote (the resource, the non-working and non-diary flags) is
  // not written again.
  void WritePlacement(schema::TQ3DataSet& ds, gateway::TBookingData& booking,
                      int32_t fullDayIndex, bool sameRow = false);
  // Whether the column (by name, case-blind) is one WritePlacement writes.
  static bool IsPlacedColumn(const std::string& name);
  // The value the row's calculated-field evaluation is given for a
  // driving field: the row's column of that name, unassigned when the row
  // has none.
  static core::Variant EvaluationValue(const schema::TQ3DataSet& ds, const std::string& field);
  // Lets the calculated fields write the row's time and loading (and,
  // unless timeLoadingOnly, its rates and costs).
  void EvaluateBookingFields(schema::TQ3DataSet& ds, bool timeLoadingOnly);
  // The date-times of a booking on one day: the working window of its start
  // and end days; a half day (fullDayInd 1 or 2) takes half the working
  // minutes from the window's start or back from its end and makes the
  // booking non-diary (nonDiary 1).
  void GetBookingDates(core::TDateTime& start, core::TDateTime& end, int32_t& nonDiary,
                       int32_t resId, int32_t bookNonWork, int32_t fullDayInd);
  // The date-times of a booking over whole working days: from the start of
  // its first working day to the end of its last.
  void GetBkgTimes(core::TDateTime& start, core::TDateTime& end, int32_t resId, bool bookNonWork);
  // Nothing here; a derived writer stores the booking.
  virtual void SaveBooking(gateway::TBookingData& booking);

  // The whole-day part of the date plus the minutes after midnight.
  static core::TDateTime ConsDateTime(core::TDateTime date, int32_t minutes);

 protected:
  virtual void GetStartEndDays(domain::TQ3Day& startDay, domain::TQ3Day& endDay,
                               core::TDateTime& start, core::TDateTime& end, int32_t resId,
                               bool bookNonWork);
  virtual void SetBkgData(int32_t fullDayIndex, bool isReq);
  virtual void CalcTimeLoading(bool useNonDiary);
  // fixedTime: the row's fixed-time flag where the caller wrote it itself;
  // read from the row otherwise.
  virtual void EvaluateBkgFields(std::optional<bool> fixedTime);
  // The dataset's value of the field, unassigned when it has none.
  core::Variant GetFieldValueForEval(const std::string& field, int32_t bkgId) const;

  database::TQ3Database& FDatabase;
  domain::TResourceDiarys& FResDiarys;
  gateway::TBookingData* FBooking = nullptr;
  schema::TQ3DataSet* FDS = nullptr;
  bool FSetAdditional;
  bool FUpdateTimeLoadingOnly = false;
  // Columns, when they are the dataset's (set with FDS).
  TBookingColumns* FColumns = nullptr;
  // StopAtEvaluation was met: nothing more is written.
  bool FStopped = false;
  // What the last WritePlacement wrote, and into which dataset's row;
  // none until one was written in full.
  struct TPlacedValues {
    const schema::TQ3DataSet* Row = nullptr;
    int32_t ResId = 0;
    int32_t NonWork = 0;
    int32_t NonDiary = 0;
  };
  std::optional<TPlacedValues> FPlaced;

 private:
  // Points the updater at the dataset and the record.
  void Use(schema::TQ3DataSet& ds, gateway::TBookingData* booking);
  // The dataset's column: through the columns found once, else by name (a
  // column the dataset lacks raises as FieldByName does).
  schema::TField& Column(TBookingColumn column) const;
  // The same, null where the dataset has none.
  schema::TField* OptionalColumn(TBookingColumn column) const;
  // Registers the calculated fields the writer evaluates.
  void RegisterEvaluated(appclient::TEditRecordCalcFieldEval& eval);
  // The columns' evaluator, renewed for this booking (made and kept by the
  // first); null without columns or when the session knows no BKG table.
  TBookingColumns::TKeptEvaluator* KeptEvaluator();
  void SetAdditionalFields(bool isReq);
  void CopyMobileFields();
  void WriteIds();
  // Writes the non-diary flag, the start and the end, and returns the
  // flag; the flag is not written where nonDiaryThere (the row's value
  // already) holds it.
  int32_t WriteDates(int32_t fullDayIndex, const int32_t* nonDiaryThere = nullptr);
  void CheckLoadingAndZeroTime();
  void GetFirstWorkDayFromStart(domain::TQ3Day& day, core::TDateTime& start, core::TDateTime end,
                                int32_t resId, bool bookNonWork);
  void GetFirstWorkDayFromEnd(domain::TQ3Day& day, core::TDateTime start, core::TDateTime& end,
                              int32_t resId, bool bookNonWork);
};

}  // namespace kov::bookings
