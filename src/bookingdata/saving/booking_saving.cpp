#include "bookingdata/saving/booking_saving.h"

#include <cmath>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appclient/data/calc_field_eval.h"
#include "bookingdata/read_support/booking_query.h"
#include "bookingdata/request_actions/request_actions.h"
#include "bookingdata/saving/own_transaction.h"
#include "bookings/diary/resource_history.h"
#include "bookings/updater/booking_columns.h"
#include "bookings/updater/booking_updater.h"
#include "core/log/core_log.h"
#include "database/session.h"
#include "domain/module/working_days.h"
#include "entity/store/row_query.h"
#include "gateway/exp_message.h"
#include "gateway/get_db_data.h"
#include "gateway/max_loading_hooks.h"
#include "gateway/records/booking_data.h"
#include "gateway/sql_assembly.h"
#include "platform/exception.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/security_violation.h"
#include "security/user_security.h"
#include "server/settings/server_globals.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::bookingdata {

namespace {

int32_t DefaultNoDiaryTimeLoading() {
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  return globals != nullptr ? globals->FDefaultNoDiaryTimeLoading : 0;
}

// The sources' columns when they are the dataset's, else null (by name).
bookings::TBookingColumns* ColumnsOf(schema::TQ3DataSet& ADataSet,
                                     const TBookingWriteSources* ASources) {
  bookings::TBookingColumns* columns = ASources != nullptr ? ASources->Columns : nullptr;
  return columns != nullptr && columns->For(ADataSet) ? columns : nullptr;
}

schema::TField* FindColumn(schema::TQ3DataSet& ADataSet, bookings::TBookingColumn AColumn,
                           bookings::TBookingColumns* AColumns) {
  return AColumns != nullptr ? AColumns->Find(AColumn)
                             : ADataSet.FindField(bookings::BookingColumnName(AColumn));
}

void SetIfPresent(schema::TQ3DataSet& ADataSet, bookings::TBookingColumn AColumn, int32_t AValue,
                  bookings::TBookingColumns* AColumns = nullptr) {
  if (schema::TField* field = FindColumn(ADataSet, AColumn, AColumns)) field->SetAsInteger(AValue);
}

// Drops the row's edit or insert after a write was refused, so that the
// dataset holds nothing half-written.
void DropEdit(schema::TQ3DataSet& ADataSet) {
  if (ADataSet.State() != schema::dsBrowse) ADataSet.Cancel();
}

// A forecast booking is worked out from its resource's diary.
void RequireForecastDiary(gateway::TGetDbData& AGateway, const gateway::TBookingData& ABooking) {
  database::TQ3Database& session = read_support::RequireSession(AGateway);
  if (!session.TableExists("RES")) return;
  if (bookings::ReadDiaryGroupHistory(session, ABooking.getResID()).empty())
    throw Exception(kForecastNeedsDiaryText);
}

// Whether a security refusal of the write may turn into a request.
bool RequestableRefusal(const schema::ETableSecurityViolation& AError,
                        gateway::TGetDbData& AGateway, const gateway::TBookingData& ABooking) {
  const std::string message = AError.what();
  if (message.find("mandatory") != std::string::npos ||
      message.find("locked") != std::string::npos)
    return false;
  return CanCreateBrqForBkg(ABooking, AGateway, RequireUserSec(AGateway), false);
}

std::string IdCondition(const std::string& AField, int32_t AID) {
  return AField + " = _PRM(" + std::to_string(AID) + ", i)";
}

}  // namespace

security::TUserSecurity& RequireUserSec(gateway::TGetDbData& AGateway) {
  security::TUserSecurity* sec = AGateway.UserSec();
  if (sec == nullptr) throw Exception("The user's rights are not known to the gateway");
  return *sec;
}

void RaiseBookingRequest(gateway::TGetDbData& AGateway, gateway::TBookingData& ABooking,
                         const std::string& ANotes, int32_t AFullDayInd) {
  CreateBookingRequest(AGateway, RequireUserSec(AGateway), ABooking, ANotes, AFullDayInd, true,
                       false);
}

bool CanCreateBrqForBkg(const gateway::TBookingData& ABooking, gateway::TGetDbData& AGateway,
                        const security::TUserSecurity& AUserSec, bool AllowExistingRequest) {
  (void)AGateway;
  return (AllowExistingRequest || !ABooking.IsBrq) &&
         CanCreateBrqForBkg(AUserSec, ABooking.getResID(), ABooking.IsGhost);
}

bool CheckBookingEditRule(gateway::TGetDbData& AGateway, const gateway::TBookingData& ABooking) {
  const security::TUserSecurity& sec = RequireUserSec(AGateway);
  if (sec.FuncScheduleEdit() != security::fnSchedEditOwnBkgRule || sec.BkgEditRuleHours() == -1)
    return true;
  // Whole minutes, halves to the even number (the default rounding mode).
  long long minutes = std::llrint(ABooking.getBookTime());
  if (ABooking.getID() >= 1) minutes -= std::llrint(ABooking.OrigBkgTime);
  database::TQ3Database& session = read_support::RequireSession(AGateway);
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable("RES", "RES");
  object->AddSQLField("RES", "RES_ID");
  object->AddSQLField("RES", std::string(gateway::kCalcPrefix) + "CanBookTime", "CanBookTime",
                      ABooking.getStartDate(), ABooking.getEndDate(),
                      std::to_string(ABooking.getJobID()) + "," + std::to_string(minutes));
  object->SetCondition(IdCondition("RES.RES_ID", AGateway.GetResID()));
  std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
  sql::TQueryReturn giveBack(query);
  query->GenerateSQLFromSqlObject(*object);
  query->Open();
  schema::TQ3DataSet& ds = gateway::TGetDbData::QueryDataset(*query);
  if (ds.Eof()) return false;
  return ds.FieldByName("CanBookTime").AsString() == "Y";
}

namespace {

// The working-day reader the booking writer uses: the sources', else the
// gateway's.
domain::TResourceDiarys& WriterDiaries(gateway::TGetDbData& AGateway,
                                       const TBookingWriteSources* ASources) {
  domain::TResourceDiarys* diaries =
      ASources != nullptr && ASources->Diaries != nullptr ? ASources->Diaries : AGateway.ResDiarys();
  if (diaries == nullptr) throw domain::EResourceDiarysMissing();
  return *diaries;
}

// The booking writer over the gateway's session and readers (or the
// sources'); AStopAtEvaluation: it stops once the row's calculated fields
// were asked for.
void RunBookingWriter(gateway::TGetDbData& AGateway, schema::TQ3DataSet& ADataSet,
                      gateway::TBookingData& ABooking, int32_t AFullDayInd, bool AIsReq,
                      bool ASetAdditional, bool AValidateData,
                      const TBookingWriteSources* ASources, bool AStopAtEvaluation) {
  bookings::TKovBookingUpdater updater(read_support::RequireSession(AGateway),
                                       WriterDiaries(AGateway, ASources),
                                       DefaultNoDiaryTimeLoading(), ASetAdditional);
  if (ASources != nullptr) {
    updater.DiaryHistory = ASources->DiaryHistory;
    updater.CalcFieldSource = ASources->CalcFields;
    updater.Columns = ASources->Columns;
  }
  updater.UserSec = AGateway.UserSec();
  updater.RaiseExceptionInValidData = AValidateData;
  updater.StopAtEvaluation = AStopAtEvaluation;
  updater.SetBookingData(ADataSet, ABooking, AFullDayInd, AIsReq);
}

}  // namespace

void SetBookingData(gateway::TGetDbData& AGateway, schema::TQ3DataSet& ADataSet,
                    gateway::TBookingData& ABooking, int32_t AFullDayInd, bool AIsReq,
                    bool ASetAdditional, bool AValidateData,
                    const TBookingWriteSources* ASources) {
  RunBookingWriter(AGateway, ADataSet, ABooking, AFullDayInd, AIsReq, ASetAdditional,
                   AValidateData, ASources, false);
}

int32_t SaveBooking(gateway::TGetDbData& AGateway, schema::TQ3DataSet& ADataSet,
                    gateway::TBookingData& ABooking, int32_t AFullDayInd, bool AIsForecastBkg,
                    bool AConfirmedCreateBrq, bool& ACreatedReq, bool& ACanOnlyCreateReq,
                    const TBookingWriteSources* ASources) {
  try {
    bookings::TBookingColumns* columns = ColumnsOf(ADataSet, ASources);
    if (AIsForecastBkg) {
      SetIfPresent(ADataSet, bookings::TBookingColumn::IsForecast, 1, columns);
      ABooking.FixedTime = true;
      RequireForecastDiary(AGateway, ABooking);
    } else {
      SetIfPresent(ADataSet, bookings::TBookingColumn::IsForecast, 0, columns);
    }
    ACreatedReq = false;
    try {
      SetBookingData(AGateway, ADataSet, ABooking, AFullDayInd, false, true, true, ASources);
      SetIfPresent(ADataSet, bookings::TBookingColumn::IgnoreConflict, AIsForecastBkg ? 1 : 0,
                   columns);
      ADataSet.Post();
    } catch (const schema::ETableSecurityViolation& e) {
      if (!RequestableRefusal(e, AGateway, ABooking)) throw;
      DropEdit(ADataSet);
      if (AConfirmedCreateBrq) {
        RaiseBookingRequest(AGateway, ABooking, "", AFullDayInd);
        ACreatedReq = true;
      } else {
        ACanOnlyCreateReq = true;
      }
    }
    // A row dropped for a request: the request's id for the booking.
    if (ADataSet.Eof() && ADataSet.Bof()) return ABooking.getID();
    schema::TField* id = FindColumn(ADataSet, bookings::TBookingColumn::Id, columns);
    return (id != nullptr ? *id : ADataSet.FieldByName("BKG_ID")).AsInteger();
  } catch (const std::exception& e) {
    gateway::RaiseWithExpMessage(e);
  }
}

void SaveBookingToDataset(gateway::TGetDbData& AGateway, int32_t AFullDayInd,
                          bool AConfirmedCreateBrq, bool AAutoCreateBrqOnConfirm,
                          bool& ACreatedReq, schema::TQ3DataSet& ADataSet,
                          gateway::TBookingData& ABooking, bool& ACanOnlyCreateReq) {
  AGateway.CheckBookingForValidChangeCount(ADataSet, ABooking.ChangeCount);
  if (AConfirmedCreateBrq && AAutoCreateBrqOnConfirm) {
    RaiseBookingRequest(AGateway, ABooking, "", 0);
    return;
  }
  try {
    ADataSet.Edit();
  } catch (const schema::ETableSecurityViolation&) {
    if (!CanCreateBrqForBkg(ABooking, AGateway, RequireUserSec(AGateway), false)) throw;
    ACanOnlyCreateReq = true;
  }
  if (!ACanOnlyCreateReq)
    SaveBooking(AGateway, ADataSet, ABooking, AFullDayInd, false, AConfirmedCreateBrq,
                ACreatedReq, ACanOnlyCreateReq);
}

void UpdateBooking(gateway::TGetDbData& AGateway, gateway::TBookingData& ABooking,
                   bool AConfirmedCreateBrq, bool& ACreatedReq, bool& ACanOnlyCreateReq,
                   int32_t AFullDayInd, bool AAutoCreateBrqOnConfirm) {
  try {
    TOwnTransaction transaction(AGateway);
    entity::TRowQuery query(read_support::RequireSession(AGateway), "BKG", IdCondition("BKG_ID", ABooking.getID()));
    schema::TQ3DataSet& row = query.Open();
    if (!row.Eof())
      SaveBookingToDataset(AGateway, AFullDayInd, AConfirmedCreateBrq, AAutoCreateBrqOnConfirm,
                           ACreatedReq, row, ABooking, ACanOnlyCreateReq);
    query.Close();
    if (ACanOnlyCreateReq && !AConfirmedCreateBrq)
      transaction.Rollback();
    else
      transaction.Commit();
  } catch (const std::exception& e) {
    gateway::RaiseWithExpMessage(e);
  }
}

void UpdateBooking(gateway::TGetDbData& AGateway, gateway::TBookingData& ABooking,
                   bool& ACreatedReq, int32_t AFullDayInd) {
  bool canOnly = false;
  UpdateBooking(AGateway, ABooking, true, ACreatedReq, canOnly, AFullDayInd, false);
}

bool UpdateBookings(gateway::TGetDbData& AGateway, std::vector<gateway::TBookingData*>& ABookings,
                    gateway::TBoolArray& AIsRequest, gateway::TBoolArray& AConfirmedCreateBrq,
                    gateway::TBoolArray& ACreatedReq, gateway::TBoolArray& ACanOnlyCreateReq,
                    gateway::TIntArray& AFullDayInd, bool AAutoCreateBrqOnConfirm) {
  const size_t n = ABookings.size();
  if (AIsRequest.size() != n || AConfirmedCreateBrq.size() != n || ACreatedReq.size() != n ||
      ACanOnlyCreateReq.size() != n || AFullDayInd.size() != n)
    throw Exception("UpdateBookings: " + std::to_string(n) +
                    " bookings but flag or full-day lists of another length");
  bool result = true;
  try {
    TOwnTransaction transaction(AGateway);
    std::vector<size_t> saved;  // the entries whose booking was found
    std::string ids;
    for (size_t i = 0; i < n; ++i) {
      if (ABookings[i] == nullptr || ABookings[i]->getID() <= 0 || AIsRequest[i]) continue;
      if (!ids.empty()) ids += ",";
      ids += std::to_string(ABookings[i]->getID());
    }
    entity::TRowQuery query(read_support::RequireSession(AGateway), "BKG",
                            ids.empty() ? "(1 = 0)" : "BKG_ID IN (" + ids + ")");
    schema::TQ3DataSet& rows = query.Open();
    for (; !rows.Eof(); rows.Next()) {
      const int32_t id = rows.FieldByName("BKG_ID").AsInteger();
      size_t i = 0;
      while (i < n && (ABookings[i] == nullptr || AIsRequest[i] || ABookings[i]->getID() != id))
        ++i;
      if (i == n) continue;
      bool created = ACreatedReq[i];
      bool canOnly = ACanOnlyCreateReq[i];
      const bool confirmed = AConfirmedCreateBrq[i];
      SaveBookingToDataset(AGateway, AFullDayInd[i], confirmed, AAutoCreateBrqOnConfirm, created,
                           rows, *ABookings[i], canOnly);
      saved.push_back(i);
      ACreatedReq[i] = created;
      ACanOnlyCreateReq[i] = canOnly;
      if (canOnly && !confirmed) result = false;
    }
    query.Close();
    for (size_t i = 0; i < n; ++i)
      if (AIsRequest[i] && ABookings[i] != nullptr)
        RaiseBookingRequest(AGateway, *ABookings[i], ABookings[i]->Notes, AFullDayInd[i]);
    if (result) {
      transaction.Commit();
    } else if (transaction.Own()) {
      // Rolled back, the requests raised for the list are gone with it:
      // their entries must not say they were created.
      transaction.Rollback();
      for (size_t i : saved) ACreatedReq[i] = false;
    }
  } catch (const std::exception& e) {
    gateway::RaiseWithExpMessage(e);
  }
  return result;
}

namespace {

// Appends the new booking to the open rows and saves it: its id, or the
// request's raised in its place; -1 when only a request is possible and
// none was made.
int32_t AppendAndSave(gateway::TGetDbData& AGateway, schema::TQ3DataSet& ARows,
                      gateway::TBookingData& ABooking, int32_t AFullDayInd, bool AIsForecastBkg,
                      bool AConfirmedCreateBrq, bool& ACreatedReq, bool& ACanOnlyCreateReq,
                      const TBookingWriteSources* ASources) {
  try {
    ARows.Append();
  } catch (const schema::ETableSecurityViolation&) {
    if (!CanCreateBrqForBkg(ABooking, AGateway, RequireUserSec(AGateway), false)) throw;
    // A confirmed request is raised here too, else asking the user and
    // calling again confirmed would never get past the refused append.
    if (AConfirmedCreateBrq) {
      RaiseBookingRequest(AGateway, ABooking, "", AFullDayInd);
      ACreatedReq = true;
      return ABooking.getID();
    }
    ACanOnlyCreateReq = true;
    return -1;
  }
  return SaveBooking(AGateway, ARows, ABooking, AFullDayInd, AIsForecastBkg, AConfirmedCreateBrq,
                     ACreatedReq, ACanOnlyCreateReq, ASources);
}

}  // namespace

int32_t InternalCreateBooking(gateway::TGetDbData& AGateway, gateway::TBookingData& ABooking,
                              int32_t AFullDayInd, bool AIsForecastBkg, bool AConfirmedCreateBrq,
                              bool& ACreatedReq, bool& ACanOnlyCreateReq) {
  try {
    TOwnTransaction transaction(AGateway);
    entity::TRowQuery query(read_support::RequireSession(AGateway), "BKG", "1=0");
    schema::TQ3DataSet& row = query.Open();
    const int32_t result = AppendAndSave(AGateway, row, ABooking, AFullDayInd, AIsForecastBkg,
                                         AConfirmedCreateBrq, ACreatedReq, ACanOnlyCreateReq,
                                         nullptr);
    query.Close();
    if (ACanOnlyCreateReq) {
      transaction.Rollback();
      return -1;
    }
    transaction.Commit();
    return result;
  } catch (const std::exception& e) {
    throw Exception(e.what());
  }
}

int32_t CreateBooking(gateway::TGetDbData& AGateway, gateway::TBookingData& ABooking,
                      bool AConfirmedCreateBrq, bool& ACreatedReq, bool& ACanOnlyCreateReq,
                      int32_t AFullDayInd) {
  return InternalCreateBooking(AGateway, ABooking, AFullDayInd, false, AConfirmedCreateBrq,
                               ACreatedReq, ACanOnlyCreateReq);
}

void AppendNewBooking(gateway::TGetDbData& AGateway, schema::TQ3DataSet& ARows,
                      gateway::TBookingData& ABooking, bool AConfirmedCreateBrq,
                      bool& ACreatedReq, bool& ACanOnlyCreateReq,
                      const TBookingWriteSources& ASources) {
  try {
    AppendAndSave(AGateway, ARows, ABooking, 0, false, AConfirmedCreateBrq, ACreatedReq,
                  ACanOnlyCreateReq, &ASources);
  } catch (const std::exception& e) {
    throw Exception(e.what());
  }
}

namespace {

// Takes the writer's request and answers it with nulls, which the writer,
// told to stop at its evaluation, never writes. (Answering and stopping
// beats stopping the writer with an exception, whose unwinding costs more
// than the rest of the writer.)
class TCaptureSource : public appclient::ICalcFieldEvalSource {
 public:
  explicit TCaptureSource(appclient::RCalcFieldRequest& AInto) : into_(AInto) {}
  bool Answer(const appclient::RCalcFieldRequest& ARequest,
              std::vector<core::Variant>& AResults) override {
    into_ = ARequest;
    captured_ = true;
    AResults.assign(ARequest.Fields.size(), core::Variant::Null());
    return true;
  }
  bool Captured() const { return captured_; }

 private:
  appclient::RCalcFieldRequest& into_;
  bool captured_ = false;
};

// CaptureNewBookingEvaluation's writer run, its row left in AScratch when
// the request was taken (dropped otherwise).
bool CaptureIntoRow(gateway::TGetDbData& AGateway, schema::TQ3DataSet& AScratch,
                    gateway::TBookingData& ABooking, const TBookingWriteSources& ASources,
                    appclient::RCalcFieldRequest& ARequest) {
  TCaptureSource capture(ARequest);
  TBookingWriteSources sources = ASources;
  sources.CalcFields = &capture;
  try {
    // As AppendAndSave and SaveBooking write a new booking that is no
    // forecast, up to the evaluation; what comes after it (the results
    // written, the loading and zero-time checks, which only refuse) is
    // left to the write.
    AScratch.Append();
    SetIfPresent(AScratch, bookings::TBookingColumn::IsForecast, 0);
    RunBookingWriter(AGateway, AScratch, ABooking, 0, false, true, false, &sources, true);
  } catch (const std::exception&) {
    // The write meets a failure before the evaluation again when it is
    // made; one after it (on the nulls answered here) is no concern.
  }
  if (!capture.Captured()) DropEdit(AScratch);
  return capture.Captured();
}

}  // namespace

bool CaptureNewBookingEvaluation(gateway::TGetDbData& AGateway, schema::TQ3DataSet& AScratch,
                                 gateway::TBookingData& ABooking,
                                 const TBookingWriteSources& ASources,
                                 appclient::RCalcFieldRequest& ARequest) {
  const bool captured = CaptureIntoRow(AGateway, AScratch, ABooking, ASources, ARequest);
  DropEdit(AScratch);
  return captured;
}

void PlaceNewBooking(gateway::TBookingData& ABooking, const TBookingPlacement& APlacement) {
  ABooking.setResID(APlacement.ResID);
  ABooking.setID(-1);
  ABooking.setStartDate(APlacement.Start);
  ABooking.setEndDate(APlacement.End);
  ABooking.NonWork = APlacement.NonWork;
}

TNewBookingEvaluationPlan::TNewBookingEvaluationPlan(gateway::TGetDbData& AGateway,
                                                     schema::TQ3DataSet& AScratch,
                                                     gateway::TBookingData& ABooking,
                                                     const TBookingWriteSources& ASources)
    : gateway_(AGateway), scratch_(AScratch), booking_(ABooking), sources_(ASources) {}

TNewBookingEvaluationPlan::~TNewBookingEvaluationPlan() {
  if (!held_) return;
  try {
    DropEdit(scratch_);
  } catch (const std::exception& e) {
    // The scratch dataset is never posted: a row left in it is dropped
    // with the dataset.
    core::Log(std::string("The evaluation plan's row was not dropped: ") + e.what());
  }
}

bool TNewBookingEvaluationPlan::Plan(const TBookingPlacement& APlacement,
                                     std::vector<core::Variant>& AValues) {
  PlaceNewBooking(booking_, APlacement);
  if (!held_) {
    appclient::RCalcFieldRequest request;
    held_ = CaptureIntoRow(gateway_, scratch_, booking_, sources_, request);
    if (!held_) return false;
    values_.clear();
    values_.reserve(request.DrivingValues.size());
    for (const appclient::RFieldValuePair& driving : request.DrivingValues)
      values_.push_back(driving.Value);
    shape_ = std::make_shared<const appclient::RCalcFieldRequest>(std::move(request));
    AValues = values_;
    return true;
  }
  try {
    Replace();
  } catch (const std::exception&) {
    // The writer stops at the same place for this placement; the next
    // placement writes every placed column again.
    return false;
  }
  AValues = values_;
  return true;
}

bool TNewBookingEvaluationPlan::Plan(const TBookingPlacement& APlacement,
                                     appclient::RCalcFieldRequest& ARequest) {
  std::vector<core::Variant> values;
  if (!Plan(APlacement, values)) return false;
  ARequest = *shape_;
  for (size_t i = 0; i < values.size(); ++i) ARequest.DrivingValues[i].Value = std::move(values[i]);
  return true;
}

void TNewBookingEvaluationPlan::Replace() {
  if (placer_ == nullptr) {
    // The scratch row's dataset stays open with the same fields while the
    // plan lives, so its columns and the request's fields are found once.
    columns_ = std::make_unique<bookings::TBookingColumns>(scratch_);
    placer_ = std::make_unique<bookings::TKovBookingUpdater>(
        read_support::RequireSession(gateway_), WriterDiaries(gateway_, &sources_),
        DefaultNoDiaryTimeLoading(), true);
    placer_->Columns = columns_.get();
    for (const appclient::RFieldValuePair& driving : shape_->DrivingValues) {
      schema::TField* field = scratch_.FindField(driving.Field);
      driving_.push_back(field);
      placed_.push_back(field != nullptr && (field->FieldKind() != schema::fkData ||
                                             bookings::TKovBookingUpdater::IsPlacedColumn(
                                                 field->FieldName())));
    }
  }
  // The held row is written only by the placer after the capture: each
  // placement after its first writes only what changed since the last.
  placer_->WritePlacement(scratch_, booking_, 0, true);
  // A placement writes only the placed columns; the row's other columns
  // keep what the capture wrote into them. So only the placed ones are
  // read again (every one at the first placement after the capture), as
  // the writer's evaluation would read them.
  for (size_t i = 0; i < driving_.size(); ++i) {
    if (!readAll_ && !placed_[i]) continue;
    values_[i] = driving_[i] != nullptr ? driving_[i]->AsVariant() : core::Variant();
  }
  readAll_ = false;
}

int32_t CreateBooking(gateway::TGetDbData& AGateway, gateway::TBookingData& ABooking,
                      bool& ACreatedReq, int32_t AFullDayInd) {
  bool canOnly = false;
  return InternalCreateBooking(AGateway, ABooking, AFullDayInd, false, true, ACreatedReq,
                               canOnly);
}

void RegisterBookingSaving() {
  gateway::TMaxLoadingHooks hooks = gateway::SetMaxLoadingHooks({});
  hooks.SetBookingData = [](gateway::TGetDbData& AGateway, schema::TQ3DataSet& ARow,
                            const gateway::TBookingData& ABooking, int32_t AFullDayInd,
                            bool AIsBrq, bool ASetAdditional, bool AValidate) {
    // The booking writer reads the record and writes only the row.
    auto& booking = const_cast<gateway::TBookingData&>(ABooking);
    SetBookingData(AGateway, ARow, booking, AFullDayInd, AIsBrq, ASetAdditional, AValidate);
  };
  gateway::SetMaxLoadingHooks(std::move(hooks));
}

}  // namespace kov::bookingdata
