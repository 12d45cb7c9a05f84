/*
 * Fills one dataset row from a booking record in a fixed order: fields carried by name, ids and
 * flags, dates from the resource's diary, time and loading, calculated fields, checks, and last
 * the ghost, status and role columns. SetBookingData runs that whole path, WritePlacement only the
 * resource, non-working flag and dates, and EvaluateBookingFields only the calculated fields. Use
 * sets the dataset, record and column set that the other steps share, so it must run before the
 * row is touched. A refusal is thrown as EBookingRefused and can leave the row partly written.
 */
#include "bookings/updater/booking_updater.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "appclient/data/calc_field_eval.h"
#include "bookings/diary/diary_cache.h"
#include "bookings/diary/diary_model.h"
#include "bookings/diary/resource_history.h"
#include "core/text/ascii_case.h"
#include "core/text/string_utils.h"
#include "core/xml/xml_helpers.h"
#include "core/xml/xml_readers.h"
#include "database/session.h"
#include "gateway/kov_data_utils.h"
#include "gateway/kvp_common.h"
#include "gateway/records/booking_data.h"
#include "gateway/text_numbers.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/field_info.h"
#include "security/user_security.h"
#include "server/settings/server_globals.h"

namespace kov::bookings {

namespace {

bool IsDateColumn(core::TFieldType type) { return type == core::ftDate || type == core::ftDateTime; }

bool IsIntegerColumn(core::TFieldType type) {
  return type == core::ftInteger || type == core::ftSmallint || type == core::ftWord ||
         type == core::ftLargeint;
}

// The id, the change count and who changed the row when: columns the
// system keeps, which no record from outside may write.
bool IsKeyOrSystemColumn(const std::string& name) {
  // Callers pass the dataset column's own name, not the name the record gave, and the match
  // ignores case, so the record's spelling makes no difference.
  static const char* const kSystem[] = {"BKG_ID",         "BKG_CHANGE_COUNT", "BKG_UPDATED_BY",
                                        "BKG_UPDATED_ON", "BKG_CHANGE_USR_ID", "BKG_CHANGE_DATE",
                                        "BKG_CHANGE_RES_ID"};
  for (const char* system : kSystem)
    if (core::SameText(name, system)) return true;
  return false;
}

// The text of a zero-time or zero-loading refusal: the updater's own, else
// the settings', else (a program without settings, or a settings object
// not read from a file) the settings' default; never empty.
std::string ZeroText(const std::string& given, bool time) {
  if (!given.empty()) return given;
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  if (globals != nullptr) {
    const std::string& configured = time ? globals->FZeroTimeMessage : globals->FZeroLoadingMessage;
    if (!configured.empty()) return configured;
  }
  // One default text serves both refusals, so without settings a zero loading is refused in the
  // same words as a zero time.
  return server::kZeroTimeDefaultMessage;
}

// The calculated fields the writer evaluates, in the order it registers
// them (their places in the evaluator): time and loading, then the rates
// and costs, which a time-and-loading-only evaluation leaves out.
enum TEvaluatedField : int32_t {
  kTrueTime,
  kTrueLoading,
  kInitialRevRate,
  kInitialCostRate,
  kInitialCostCur,
  kInitialRevCur,
  kRevBkgCurrency,
  kCostBkgCurrency,
  kEvaluatedFields
};
// This is 2: only the first two entries are registered for a time-and-loading-only evaluation, so
// a further time or loading field has to stand before kInitialRevRate.
constexpr int32_t kTimeLoadingFields = kInitialRevRate;
// The results are read back by place (DoubleAt, StringAt, ValueAt), so these names must stay in
// the order of TEvaluatedField.
constexpr const char* kEvaluatedNames[kEvaluatedFields] = {
    "BKGTrueTime",      "BKGTrueLoading",   "BkgInitialRevRate", "BkgInitialCostRate",
    "BkgInitialCostCur", "BkgInitialRevCur", "BkgRevBkgCurrency", "BkgCostBkgCurrency"};

}  // namespace

TKovBookingUpdater::TKovBookingUpdater(database::TQ3Database& database,
                                       domain::TResourceDiarys& resDiarys, int32_t defaultLoading,
                                       bool setAdditional)
    : DefaultLoading(defaultLoading),
      FDatabase(database),
      FResDiarys(resDiarys),
      FSetAdditional(setAdditional) {}

TKovBookingUpdater::~TKovBookingUpdater() = default;

void TKovBookingUpdater::Use(schema::TQ3DataSet& ds, gateway::TBookingData* booking) {
  // Any write but a placement's own leaves the row unlike the last
  // placement's.
  FPlaced.reset();
  FDS = &ds;
  // Without a booking FBooking stays as it was; EvaluateBookingFields works from the row alone and
  // needs no record.
  if (booking != nullptr) FBooking = booking;
  // A column set made for another dataset is ignored, and the columns are then found by name.
  FColumns = Columns != nullptr && Columns->For(ds) ? Columns : nullptr;
}

schema::TField& TKovBookingUpdater::Column(TBookingColumn column) const {
  if (FColumns != nullptr)
    if (schema::TField* found = FColumns->Find(column)) return *found;
  return FDS->FieldByName(BookingColumnName(column));
}

schema::TField* TKovBookingUpdater::OptionalColumn(TBookingColumn column) const {
  return FColumns != nullptr ? FColumns->Find(column) : FDS->FindField(BookingColumnName(column));
}

void TKovBookingUpdater::SetBookingData(schema::TQ3DataSet& ds, gateway::TBookingData& booking,
                                        int32_t fullDayIndex, bool isReq) {
  Use(ds, &booking);
  SetBkgData(fullDayIndex, isReq);
}

void TKovBookingUpdater::WritePlacement(schema::TQ3DataSet& ds, gateway::TBookingData& booking,
                                        int32_t fullDayIndex, bool sameRow) {
  // What this placement writes is remembered only once it is all written:
  // a placement that failed half-way leaves nothing to compare with.
  const std::optional<TPlacedValues> before = std::exchange(FPlaced, std::nullopt);
  // Use clears FPlaced, so the former placement has to be taken out before this call.
  Use(ds, &booking);
  if (booking.getResID() == -1 || booking.getJobID() == -1)
    throw EBookingRefused(kNoResourceOrJobText);
  // The old values count only when the caller vouches for the row and the last placement went into
  // this same dataset; otherwise both flags and the resource are written.
  const bool compare = sameRow && before && before->Row == &ds;
  // The last value, the non-diary flag, is a placeholder until WriteDates returns the real one.
  TPlacedValues placed{&ds, booking.getResID(), booking.NonWork ? 1 : 0, 0};
  // Moving a booking from resource 5 to 7 with unchanged flags writes the resource, start and end,
  // and skips both flags.
  if (!compare || before->ResId != placed.ResId)
    Column(TBookingColumn::ResId).SetAsInteger(placed.ResId);
  if (!compare || before->NonWork != placed.NonWork)
    Column(TBookingColumn::NonWork).SetAsInteger(placed.NonWork);
  placed.NonDiary = WriteDates(fullDayIndex, compare ? &before->NonDiary : nullptr);
  FPlaced = placed;
}

bool TKovBookingUpdater::IsPlacedColumn(const std::string& name) {
  // This list must match what WritePlacement and WriteDates write; a column added there belongs
  // here too.
  for (TBookingColumn column : {TBookingColumn::ResId, TBookingColumn::NonWork,
                                TBookingColumn::NonDiary, TBookingColumn::Start,
                                TBookingColumn::End})
    if (core::SameText(name, BookingColumnName(column))) return true;
  return false;
}

core::Variant TKovBookingUpdater::EvaluationValue(const schema::TQ3DataSet& ds,
                                                  const std::string& field) {
  // EvaluateBkgFields feeds a kept evaluator from columns found earlier instead of calling this,
  // so both ways must give the same value for a field, present or absent.
  schema::TField* column = ds.FindField(field);
  return column != nullptr ? column->AsVariant() : core::Variant();
}

void TKovBookingUpdater::EvaluateBookingFields(schema::TQ3DataSet& ds, bool timeLoadingOnly) {
  Use(ds, nullptr);
  FUpdateTimeLoadingOnly = timeLoadingOnly;
  // No fixed-time flag is passed because there may be no record to take it from; EvaluateBkgFields
  // then reads it from the row.
  EvaluateBkgFields(std::nullopt);
}

void TKovBookingUpdater::SaveBooking(gateway::TBookingData&) {}

core::TDateTime TKovBookingUpdater::ConsDateTime(core::TDateTime date, int32_t minutes) {
  // A day has 1440 minutes, so 540 adds 0.375 of a day and gives 09:00; the time of day already in
  // the date is dropped first.
  return static_cast<core::TDateTime>(WholeDay(date)) + minutes / 1440.0;
}

void TKovBookingUpdater::SetBkgData(int32_t fullDayIndex, bool isReq) {
  gateway::TBookingData& b = *FBooking;
  // Tested before the first write, so this refusal leaves the row untouched.
  if (b.getResID() == -1 || b.getJobID() == -1) throw EBookingRefused(kNoResourceOrJobText);
  // Fields carried by name go first so that the writes below win: a record that also names its
  // resource or start column still ends with its own id and the diary's dates. When both calls run
  // and the row is no request line, the second writes the same fields again with type conversion.
  if (b.IsMobile) CopyMobileFields();
  if (FSetAdditional) SetAdditionalFields(isReq);
  WriteIds();
  WriteDates(fullDayIndex);
  if (b.getBookTime() < 0) throw EBookingRefused(kNegativeTimeText);
  // Time and loading are starting values. The evaluation replaces the time, or for a fixed-time
  // booking the loading, and CalcTimeLoading may still put the default loading in.
  Column(TBookingColumn::Time).SetAsInteger(static_cast<int32_t>(b.getBookTime()));
  Column(TBookingColumn::Loading).SetAsFloat(b.Loading);
  if (schema::TField* changer = OptionalColumn(TBookingColumn::ChangeResId))
    changer->SetAsInteger(FDatabase.GetResID());
  CalcTimeLoading(false);
  if (FStopped) return;
  // The checks read the time and loading the evaluation left in the row, so they must follow it.
  if (RaiseExceptionInValidData) CheckLoadingAndZeroTime();
  // Ghost, status and role are written after the evaluation, so a calculated field driven by one
  // of them sees the value the row held before.
  if (schema::TField* ghost = OptionalColumn(TBookingColumn::Ghost))
    ghost->SetAsString(b.IsGhost ? "G" : "C");
  // IsBrq wins over the record's own status; otherwise that status is kept, and an empty one
  // becomes P.
  Column(TBookingColumn::Status).SetAsString(b.IsBrq ? "R" : (!b.Status.empty() ? b.Status : "P"));
  if (schema::TField* role = OptionalColumn(TBookingColumn::TmrId)) role->SetAsInteger(b.TeamRoleID);
}

void TKovBookingUpdater::CopyMobileFields() {
  // A mobile record names its fields itself: each is written as the user
  // could write it through the page, never into a key or system column.
  schema::TQ3DataSet& ds = *FDS;
  for (int32_t i = 0; i < FBooking->Count(); ++i) {
    const gateway::TKovField& field = FBooking->GetField(i);
    schema::TField* column = ds.FindField(field.Name);
    // A name without a column is passed over without an error, and so is a column the user may not
    // update.
    if (column == nullptr || IsKeyOrSystemColumn(column->FieldName())) continue;
    schema::TFieldInfo* info = FDatabase.GetFieldInfo("BKG", column->FieldName());
    if (info == nullptr || !info->GetFieldSecurity().Contains(core::scUpdate)) continue;
    // The value goes in as the record holds it; conversion by field type is done only in
    // SetAdditionalFields.
    column->SetAsVariant(field.Value);
  }
}

void TKovBookingUpdater::WriteIds() {
  gateway::TBookingData& b = *FBooking;
  Column(TBookingColumn::ResId).SetAsInteger(b.getResID());
  Column(TBookingColumn::JobId).SetAsInteger(b.getJobID());
  // An id of -1 means none. For CmpId and BtyId one that is still -1 after IdOrDefault is stored
  // as 0, while JasId is stored just as IdOrDefault returns it.
  const auto written = [](int32_t id) { return id == -1 ? 0 : id; };
  const auto idOrDefault = [this](int32_t id, TBookingColumn column) {
    return IdOrDefault(id, FDatabase, column, FColumns);
  };
  Column(TBookingColumn::CmpId).SetAsInteger(written(idOrDefault(b.getCompID(), TBookingColumn::CmpId)));
  Column(TBookingColumn::BtyId).SetAsInteger(written(idOrDefault(b.getBTYID(), TBookingColumn::BtyId)));
  Column(TBookingColumn::JasId).SetAsInteger(idOrDefault(b.JasID, TBookingColumn::JasId));
  Column(TBookingColumn::FixedTime).SetAsInteger(b.FixedTime ? 1 : 0);
  Column(TBookingColumn::NonWork).SetAsInteger(b.NonWork ? 1 : 0);
  Column(TBookingColumn::Notes).SetAsString(b.Notes);
}

int32_t TKovBookingUpdater::WriteDates(int32_t fullDayIndex, const int32_t* nonDiaryThere) {
  gateway::TBookingData& b = *FBooking;
  core::TDateTime start = b.getStartDate();
  core::TDateTime end = b.getEndDate();
  int32_t nonDiary = b.UseNonDiary ? 1 : 0;
  // A non-diary record keeps the start and end it came with; for any other the diary's times
  // replace the time of day it carried.
  if (!b.UseNonDiary) {
    // Both callers have just written the row's non-working flag from the
    // record: it is the record's, read here without a read of the row.
    const int32_t nonWork = b.NonWork ? 1 : 0;
    // Only a booking within one day can be a half day; fullDayIndex has no effect on one that
    // spans several days.
    if (WholeDay(start) == WholeDay(end)) {
      GetBookingDates(start, end, nonDiary, b.getResID(), nonWork, fullDayIndex);
    } else {
      GetBkgTimes(start, end, b.getResID(), nonWork == 1);
    }
  }
  // A half day may have raised the flag to 1 above, so it can be compared and written only once
  // the dates are worked out.
  if (nonDiaryThere == nullptr || *nonDiaryThere != nonDiary)
    Column(TBookingColumn::NonDiary).SetAsInteger(nonDiary);
  Column(TBookingColumn::Start).SetAsDateTime(start);
  Column(TBookingColumn::End).SetAsDateTime(end);
  return nonDiary;
}

void TKovBookingUpdater::CheckLoadingAndZeroTime() {
  const double loading = Column(TBookingColumn::Loading).AsFloat();
  // A loading of 999.5 passes and 1000 is refused, whatever the user's rights.
  if (loading >= 1000) throw EBookingRefused(kTooHighLoadingText);
  // The zero checks apply only when the user's right gives fnError; with no UserSec set they are
  // skipped.
  if (UserSec == nullptr || UserSec->FuncBkgCheckZero() != security::fnError) return;
  if (Column(TBookingColumn::Time).AsInteger() <= 0)
    throw EBookingRefused(ZeroText(ZeroTimeMessage, true));
  // The fraction is cut off before the test, so a loading of 0.9 counts as zero and 1.0 passes.
  if (static_cast<int64_t>(loading) <= 0)
    throw EBookingRefused(ZeroText(ZeroLoadingMessage, false));
}

void TKovBookingUpdater::GetFirstWorkDayFromStart(domain::TQ3Day& day, core::TDateTime& start,
                                                  core::TDateTime end, int32_t resId,
                                                  bool bookNonWork) {
  const core::TDateTime before = start;
  const auto working = [bookNonWork](const domain::TQ3Day& d) {
    // Emergency minutes make a day a working one only for a non-working booking.
    return d.fWorkingTime + (bookNonWork ? d.FemergencyTime : 0);
  };
  // Moves one day at a time and may step one day past the end before it stops. With a free
  // weekend, a booking from Saturday to Tuesday starts on Monday.
  while (working(day) == 0 && WholeDay(start) <= WholeDay(end)) {
    start += 1;
    day = FResDiarys.getDay(resId, start);
  }
  // No working day lies in the range, so the start goes back to its first value instead of staying
  // past the end.
  if (WholeDay(start) > WholeDay(end)) start = before;
}

void TKovBookingUpdater::GetFirstWorkDayFromEnd(domain::TQ3Day& day, core::TDateTime start,
                                                core::TDateTime& end, int32_t resId,
                                                bool bookNonWork) {
  const core::TDateTime before = end;
  const auto working = [bookNonWork](const domain::TQ3Day& d) {
    return d.fWorkingTime + (bookNonWork ? d.FemergencyTime : 0);
  };
  // The same search backwards, with the start as its limit: with a free weekend, a booking from
  // Friday to Sunday ends on Friday.
  while (working(day) == 0 && WholeDay(end) >= WholeDay(start)) {
    end -= 1;
    day = FResDiarys.getDay(resId, end);
  }
  if (WholeDay(end) < WholeDay(start)) end = before;
}

void TKovBookingUpdater::GetStartEndDays(domain::TQ3Day& startDay, domain::TQ3Day& endDay,
                                         core::TDateTime& start, core::TDateTime& end,
                                         int32_t resId, bool bookNonWork) {
  const core::TDateTime originalEnd = end;
  startDay = FResDiarys.getDay(resId, start);
  const int32_t startWork = startDay.fWorkingTime + (bookNonWork ? startDay.FemergencyTime : 0);
  // The start is settled first because the backward search for the end stops at it.
  if (startWork == 0) GetFirstWorkDayFromStart(startDay, start, end, resId, bookNonWork);
  endDay = FResDiarys.getDay(resId, originalEnd);
  const int32_t endWork = endDay.fWorkingTime + (bookNonWork ? endDay.FemergencyTime : 0);
  if (endWork == 0) GetFirstWorkDayFromEnd(endDay, start, end, resId, bookNonWork);
}

void TKovBookingUpdater::GetBkgTimes(core::TDateTime& start, core::TDateTime& end, int32_t resId,
                                     bool bookNonWork) {
  domain::TQ3Day startDay, endDay;
  GetStartEndDays(startDay, endDay, start, end, resId, bookNonWork);
  // A first day opening at minute 540 and a last day closing at 1020 give 09:00 on the first and
  // 17:00 on the last.
  start = ConsDateTime(start, startDay.fStartTime);
  end = ConsDateTime(end, endDay.fEndTime);
}

void TKovBookingUpdater::GetBookingDates(core::TDateTime& start, core::TDateTime& end,
                                         int32_t& nonDiary, int32_t resId, int32_t bookNonWork,
                                         int32_t fullDayInd) {
  domain::TQ3Day startDay, endDay;
  GetStartEndDays(startDay, endDay, start, end, resId, bookNonWork == 1);
  int32_t startTime = startDay.fStartTime;
  int32_t endTime = endDay.fEndTime;
  if (fullDayInd > 0) {
    // Any index above 0 makes the booking non-diary, but only 1 and 2 shorten the window.
    nonDiary = 1;
    const int32_t half = bookNonWork != 0
                             ? (startDay.FemergencyTime + startDay.fWorkingTime) / 2
                             : startDay.fWorkingTime / 2;
    const int32_t middle = (startTime + endTime) / 2;
    // With a window of 540 to 1020 and 420 working minutes, half is 210: index 1 gives 540 to 750
    // and index 2 gives 810 to 1020. With no working minutes the two halves meet at the middle,
    // 780.
    if (fullDayInd == 1) {
      endTime = half > 0 ? startTime + half : middle;
    } else if (fullDayInd == 2) {
      startTime = half > 0 ? endTime - half : middle;
    }
  }
  start = ConsDateTime(start, startTime);
  end = ConsDateTime(end, endTime);
}

void TKovBookingUpdater::CalcTimeLoading(bool useNonDiary) {
  // The row's resource and fixed-time flag are the record's: WriteIds
  // wrote them, and nothing writes them again before the evaluation.
  const gateway::TBookingData& b = *FBooking;
  EvaluateBkgFields(b.FixedTime);
  // A stopped evaluation must not be followed by a write of the default loading.
  if (useNonDiary || FStopped) return;
  schema::TField* loading = OptionalColumn(TBookingColumn::Loading);
  const int32_t resId = b.getResID();
  // This runs for each booking, so a lent DiaryHistory saves a read from the session every time
  // the same resource comes up.
  const core::THistoryArray history =
      DiaryHistory ? DiaryHistory(resId) : ReadDiaryGroupHistory(FDatabase, resId);
  if (!history.empty()) {
    TQ3DiaryCache& cache =
        FColumns != nullptr ? FColumns->DiaryCache(FDatabase) : SessionDiaryCache(FDatabase);
    // The dates are read back from the row because WriteDates may have moved them or given them
    // other times than the record's.
    const int32_t minutes = cache.totalWorkingTime(
        Column(TBookingColumn::Start).AsDateTime(), Column(TBookingColumn::End).AsDateTime(), history,
        true);
    // A span without working minutes gets the default loading, as does a resource without diary
    // history, even over a loading the evaluation has just written.
    if (minutes == 0 && loading != nullptr) loading->SetAsFloat(DefaultLoading);
  } else if (loading != nullptr) {
    loading->SetAsFloat(DefaultLoading);
  }
}

core::Variant TKovBookingUpdater::GetFieldValueForEval(const std::string& field, int32_t) const {
  return FDS != nullptr ? EvaluationValue(*FDS, field) : core::Variant();
}

void TKovBookingUpdater::RegisterEvaluated(appclient::TEditRecordCalcFieldEval& eval) {
  const int32_t count = FUpdateTimeLoadingOnly ? kTimeLoadingFields : kEvaluatedFields;
  for (int32_t i = 0; i < count; ++i) eval.AddCFField(kEvaluatedNames[i]);
}

TBookingColumns::TKeptEvaluator* TKovBookingUpdater::KeptEvaluator() {
  // Without a column set there is nowhere to keep an evaluator, and null makes EvaluateBkgFields
  // build its own.
  if (FColumns == nullptr) return nullptr;
  const schema::TTableInfo* table = FDatabase.GetSchemaTableInfo("BKG");
  // Without the table the evaluator raises; the writer meets that as a
  // new evaluator meets it.
  if (table == nullptr) return nullptr;
  // The time-and-loading-only choice is part of the lookup because it decides which fields the
  // evaluator has registered.
  if (TBookingColumns::TKeptEvaluator* kept =
          FColumns->Evaluator(FDatabase, table, FUpdateTimeLoadingOnly)) {
    // The column set is lent to one updater after another, so a kept evaluator must be given this
    // updater's source before it is used.
    kept->Eval->Renew(CalcFieldSource);
    return kept;
  }
  TBookingColumns::TKeptEvaluator made;
  made.Eval = std::make_unique<appclient::TEditRecordCalcFieldEval>(FDatabase, "BKG",
                                                                    CalcFieldSource);
  RegisterEvaluated(*made.Eval);
  // The row's value for a driving field is its column of that name
  // (EvaluationValue): the columns are found once for the dataset.
  for (const std::string& name : made.Eval->DrivingFieldNames())
    made.Driving.push_back(FDS->FindField(name));
  // Driving holds one entry for each driving name, in the same order, with null for a column the
  // dataset lacks; dropping the nulls would shift later values to the wrong field.
  return &FColumns->KeepEvaluator(FDatabase, FUpdateTimeLoadingOnly, std::move(made));
}

void TKovBookingUpdater::EvaluateBkgFields(std::optional<bool> fixedTime) {
  // A writer of many bookings into one dataset renews the dataset's
  // evaluator for each; any other booking has one of its own.
  std::optional<appclient::TEditRecordCalcFieldEval> own;
  TBookingColumns::TKeptEvaluator* kept = KeptEvaluator();
  if (kept == nullptr) {
    own.emplace(FDatabase, "BKG", CalcFieldSource);
    RegisterEvaluated(*own);
  }
  appclient::TEditRecordCalcFieldEval& eval = kept != nullptr ? *kept->Eval : *own;
  // A remote object the booking's evaluation made is freed when the
  // booking's evaluation is done, as its own evaluator's end frees it.
  struct TRecordEnd {
    appclient::TEditRecordCalcFieldEval* Kept;
    // A destructor does this so that the record is ended on every way out: the normal end, the
    // early stop and an exception. For an evaluator of its own Kept is null and nothing is done.
    ~TRecordEnd() {
      if (Kept != nullptr) Kept->EndRecord();
    }
  } recordEnd{kept != nullptr ? &eval : nullptr};
  const int32_t id = Column(TBookingColumn::Id).AsInteger();
  // A row whose id is 0 is evaluated under -1; other ids are passed as they are.
  const int32_t evaluatedId = id == 0 ? -1 : id;
  if (kept != nullptr) {
    const std::vector<schema::TField*>& driving = kept->Driving;
    eval.RunEvaluationsWith(evaluatedId, [&driving](std::vector<core::Variant>& values) {
      for (size_t k = 0; k < driving.size() && k < values.size(); ++k)
        values[k] = driving[k] != nullptr ? driving[k]->AsVariant() : core::Variant();
    });
  } else {
    eval.RunEvaluations(evaluatedId, [this](const std::string& field, int32_t bkgId) {
      return GetFieldValueForEval(field, bkgId);
    });
  }
  // The evaluation has been asked for, but none of its results go into the row; FStopped tells
  // CalcTimeLoading and SetBkgData to leave as well.
  if (StopAtEvaluation) {
    FStopped = true;
    return;
  }
  // The rate and cost places are registered only for a full evaluation, so they may be read only
  // then.
  if (!FUpdateTimeLoadingOnly) {
    Column(TBookingColumn::Rate2).SetAsFloat(eval.DoubleAt(kInitialCostRate));
    Column(TBookingColumn::CurCode2).SetAsString(eval.StringAt(kInitialCostCur));
    // With Y the row keeps its own Rate1 and CurCode1; Rate2, CurCode2 and the costs still come
    // from the evaluation.
    if (Column(TBookingColumn::CustomRate).AsString() != "Y") {
      Column(TBookingColumn::Rate1).SetAsFloat(eval.DoubleAt(kInitialRevRate));
      Column(TBookingColumn::CurCode1).SetAsString(eval.StringAt(kInitialRevCur));
    }
    Column(TBookingColumn::Cost1).SetAsFloat(eval.DoubleAt(kRevBkgCurrency));
    if (schema::TField* cost2 = OptionalColumn(TBookingColumn::Cost2))
      cost2->SetAsFloat(eval.DoubleAt(kCostBkgCurrency));
  }
  if (!fixedTime) fixedTime = Column(TBookingColumn::FixedTime).AsInteger() == 1;
  // Only one of the two is calculated: a free time is replaced and the loading kept, a fixed time
  // is kept and the loading replaced. The time loses its fraction, so 450.8 is written as 450.
  if (!*fixedTime) {
    Column(TBookingColumn::Time).SetAsInteger(static_cast<int32_t>(eval.DoubleAt(kTrueTime)));
  } else {
    // Null and zero differ here: a null result gives DefaultLoading, while a zero is written as
    // zero.
    const bool none = eval.ValueAt(kTrueLoading).IsNull();
    Column(TBookingColumn::Loading).SetAsFloat(none ? DefaultLoading : eval.DoubleAt(kTrueLoading));
  }
}

void TKovBookingUpdater::SetAdditionalFields(bool isReq) {
  gateway::TBookingData& b = *FBooking;
  schema::TQ3DataSet& ds = *FDS;
  // Declared outside the try block so that the handler can tell which field was being worked on.
  gateway::TKovField* current = nullptr;
  try {
    // The request line is handed each of the fields and no column is written here. A request row
    // without a RequestLine goes through the columns below.
    if (isReq && RequestLine != nullptr) {
      for (int32_t i = 0; i < b.Count(); ++i) {
        current = &b.GetField(i);
        RequestLine->SetAdditionalField(current->Name, current->Value);
      }
      return;
    }
    for (int32_t i = 0; i < b.Count(); ++i) {
      current = &b.GetField(i);
      schema::TField* column = ds.FindField(current->Name);
      schema::TFieldInfo* info = FDatabase.GetFieldInfo("BKG", current->Name);
      if (column == nullptr || info == nullptr || IsKeyOrSystemColumn(column->FieldName()) ||
          !info->GetFieldSecurity().Contains(core::scUpdate))
        continue;
      // Set before the conversion, so that a failure in it is reported with the field's
      // description.
      current->Description = info->GetFieldDescription();
      const std::string text = current->GetStrValue();
      const std::string trimmed(core::Trim(text));
      const schema::TMultivalueType kind = info->MultiValueType();
      // Tested before the field types, so a history or linked field is read as XML whatever its
      // column type.
      if (kind == schema::mv_History || kind == schema::mv_Linked) {
        // Text without a top node stores this one-entry history, not an empty array.
        core::THistoryArray history(1);
        if (core::IXMLNodePtr top = core::GetTopNodeFromXml(text))
          history = core::GetHistoryArrayFromXml(top);
        ds.SetHistoryArray(*column, history);
      } else if (IsDateColumn(info->FieldType())) {
        // Text that is no valid date clears the column without an error; in the number branches
        // below only blank text does so.
        if (gateway::StrIsValidDate(text)) {
          column->SetAsDateTime(gateway::GetDateFromStr(text));
        } else {
          column->Clear();
        }
      } else if (IsIntegerColumn(info->FieldType())) {
        if (trimmed.empty()) {
          column->Clear();
        } else {
          column->SetAsInteger(gateway::TextToInt32(trimmed));
        }
      } else if (info->FieldType() == core::ftFloat) {
        if (trimmed.empty()) {
          column->Clear();
        } else {
          // The decimal sign is passed as a point, so the text is expected as 7.5 and not 7,5.
          column->SetAsFloat(gateway::TKvpCommon::StrToFloat(trimmed, '.'));
        }
      } else {
        column->SetAsVariant(current->Value);
      }
    }
  } catch (const std::exception& e) {
    const std::string description = current != nullptr ? current->Description : std::string();
    // The first field that fails ends the loop, and the fields before it stay written in the row
    // or handed to the request line.
    throw EBookingRefused("An error occurred with field: \"" + description + "\". Message:  " +
                          e.what());
  }
}

}  // namespace kov::bookings
