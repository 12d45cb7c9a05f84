#pragma once

// Writing bookings into BKG from booking records, one or a batch, for the
// booking page actions, the mobile change queue and the split, delete,
// forecast and duplication writes. The booking writer (bookings/updater)
// puts the record into the row; the session's record security decides
// whether the user may post it. When it refuses but the user may raise a
// booking request for the booking, the write becomes a request: at once
// when the caller says the user confirmed that (AConfirmedCreateBrq; the
// request's creation sets ACreatedReq), otherwise nothing is written and
// ACanOnlyCreateReq tells the caller to ask the user and call again.
//
// The gateway's user rights (TGetDbData::UserSec) are required. Failures
// reach the caller as plain exceptions with the user's message
// (GetExpMessage); a write that opened its own transaction rolls it back.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/stream/history_array.h"
#include "core/time/date_time.h"
#include "core/variant/variant.h"
#include "gateway/kvp_types.h"

namespace kov::appclient {
class ICalcFieldEvalSource;
struct RCalcFieldRequest;
}  // namespace kov::appclient
namespace kov::bookings {
class TBookingColumns;
class TKovBookingUpdater;
}
namespace kov::domain {
class TResourceDiarys;
}
namespace kov::gateway {
class TBookingData;
class TGetDbData;
}
namespace kov::schema {
class TField;
class TQ3DataSet;
}
namespace kov::security {
class TUserSecurity;
}

namespace kov::bookingdata {

inline constexpr const char* kForecastNeedsDiaryText =
    "You need to have a diary set when creating forecast bookings";

// What a writer of many bookings lends each write in place of the
// gateway's own readers: a working-day reader and a diary-history reader
// that keep what they read for the whole run, so that each booking does
// not read the same diary rows again. Null or empty: the gateway's reader,
// and the history read afresh for each booking.
struct TBookingWriteSources {
  domain::TResourceDiarys* Diaries = nullptr;
  std::function<core::THistoryArray(int32_t)> DiaryHistory;
  // Answers the calculated-field evaluations of the bookings written, from
  // one batch evaluated beforehand (not owned; null: each is asked of the
  // server).
  appclient::ICalcFieldEvalSource* CalcFields = nullptr;
  // The columns of the dataset the bookings are appended to, found once
  // (not owned; null: by name). They serve only that dataset.
  bookings::TBookingColumns* Columns = nullptr;
};

// The gateway's user rights; raises when the session has not handed them
// over.
security::TUserSecurity& RequireUserSec(gateway::TGetDbData& AGateway);

// Whether the user may raise a booking request for the booking: the
// create-request right for every resource, or for his own and the booking
// on his resource; never for a ghost, nor for a request line unless
// AllowExistingRequest.
bool CanCreateBrqForBkg(const gateway::TBookingData& ABooking, gateway::TGetDbData& AGateway,
                        const security::TUserSecurity& AUserSec, bool AllowExistingRequest);

// The booking edit rule of a user whose schedule right is limited by it
// (fnSchedEditOwnBkgRule with rule hours other than -1): whether the
// resource's CanBookTime test lets him book the minutes the booking adds
// (all of a new one's, an existing one's beyond OrigBkgTime, each rounded
// half to even) on its job and dates. True without a rule.
bool CheckBookingEditRule(gateway::TGetDbData& AGateway, const gateway::TBookingData& ABooking);

// Writes the booking into the dataset's current row (in edit or insert
// state; not posted) through the booking writer over the gateway's session
// and working-day reader, with the settings' DefaultNoDiaryTimeLoading and
// the user's rights; AValidateData raises on invalid booking data.
void SetBookingData(gateway::TGetDbData& AGateway, schema::TQ3DataSet& ADataSet,
                    gateway::TBookingData& ABooking, int32_t AFullDayInd, bool AIsReq,
                    bool ASetAdditional, bool AValidateData,
                    const TBookingWriteSources* ASources = nullptr);

// Writes and posts the booking into the dataset's current row (already in
// edit or insert state): a forecast booking is marked (BKG_ISFORECAST,
// fixed time, conflicts ignored) and needs a diary for its resource. A
// refusal by record security becomes a request as said above, except when
// it names a mandatory or locked value, the user may not raise a request
// for the booking, or it is a request line or a ghost. The row's BKG_ID;
// when a request was raised for a new booking instead, its creation line's.
int32_t SaveBooking(gateway::TGetDbData& AGateway, schema::TQ3DataSet& ADataSet,
                    gateway::TBookingData& ABooking, int32_t AFullDayInd, bool AIsForecastBkg,
                    bool AConfirmedCreateBrq, bool& ACreatedReq, bool& ACanOnlyCreateReq,
                    const TBookingWriteSources* ASources = nullptr);

// Saves the stored booking whose row is current in the dataset: the
// gateway's change-count check first; with AConfirmedCreateBrq and
// AAutoCreateBrqOnConfirm the request is raised at once (whole working
// days) without trying the write.
void SaveBookingToDataset(gateway::TGetDbData& AGateway, int32_t AFullDayInd,
                          bool AConfirmedCreateBrq, bool AAutoCreateBrqOnConfirm,
                          bool& ACreatedReq, schema::TQ3DataSet& ADataSet,
                          gateway::TBookingData& ABooking, bool& ACanOnlyCreateReq);

// Saves one stored booking found by its id (as the user may read it; a
// booking gone or unseen is no error and nothing is written), in the
// caller's transaction or one of its own, which a write that could only be
// requested and was not confirmed rolls back.
void UpdateBooking(gateway::TGetDbData& AGateway, gateway::TBookingData& ABooking,
                   bool AConfirmedCreateBrq, bool& ACreatedReq, bool& ACanOnlyCreateReq,
                   int32_t AFullDayInd, bool AAutoCreateBrqOnConfirm);
// The same, confirmed.
void UpdateBooking(gateway::TGetDbData& AGateway, gateway::TBookingData& ABooking,
                   bool& ACreatedReq, int32_t AFullDayInd);

// Saves a batch, the arrays running in parallel with the bookings (of one
// length, else it raises before anything is read): stored bookings that are
// not requests are saved row by row; then each booking marked as a request
// becomes one, with its own notes. One transaction (the caller's or its
// own): false when a booking could only be requested and its request was
// not confirmed, and then an own transaction is rolled back, every entry's
// writes with it, and the entries' created-request flags are cleared (in
// the caller's transaction they say what the transaction holds).
bool UpdateBookings(gateway::TGetDbData& AGateway, std::vector<gateway::TBookingData*>& ABookings,
                    gateway::TBoolArray& AIsRequest, gateway::TBoolArray& AConfirmedCreateBrq,
                    gateway::TBoolArray& ACreatedReq, gateway::TBoolArray& ACanOnlyCreateReq,
                    gateway::TIntArray& AFullDayInd, bool AAutoCreateBrqOnConfirm);

// Appends and saves a new booking in the caller's transaction or one of
// its own: its id; -1 when only a request is possible and none was made
// (nothing written).
int32_t InternalCreateBooking(gateway::TGetDbData& AGateway, gateway::TBookingData& ABooking,
                              int32_t AFullDayInd, bool AIsForecastBkg, bool AConfirmedCreateBrq,
                              bool& ACreatedReq, bool& ACanOnlyCreateReq);
int32_t CreateBooking(gateway::TGetDbData& AGateway, gateway::TBookingData& ABooking,
                      bool AConfirmedCreateBrq, bool& ACreatedReq, bool& ACanOnlyCreateReq,
                      int32_t AFullDayInd);
// The same, confirmed.
int32_t CreateBooking(gateway::TGetDbData& AGateway, gateway::TBookingData& ABooking,
                      bool& ACreatedReq, int32_t AFullDayInd);
// CreateBooking (whole working days) for a writer of many new bookings in
// one transaction, already open: the booking is appended to ARows, an open
// BKG dataset the writer keeps for the run, and written with the writer's
// readers. What the writer sees is what CreateBooking gives: the same row,
// request or refusal, and the same flags. When only a request is possible
// and none was made (ACanOnlyCreateReq), nothing of this booking is kept in
// ARows and ending the transaction without its writes is the caller's.
void AppendNewBooking(gateway::TGetDbData& AGateway, schema::TQ3DataSet& ARows,
                      gateway::TBookingData& ABooking, bool AConfirmedCreateBrq,
                      bool& ACreatedReq, bool& ACanOnlyCreateReq,
                      const TBookingWriteSources& ASources);

// What AppendNewBooking's booking writer would ask the server to evaluate
// for the booking: the writer is run into a new row of AScratch (an open
// BKG dataset the caller keeps for this, never posted) as AppendNewBooking
// runs it, with ASources' readers, up to its calculated-field evaluation,
// which is taken into ARequest instead of being sent; the writer stops
// there and the row is dropped. False, with nothing taken, when the writer
// stops before it (the write would be refused or fail): the write itself
// then meets that again.
bool CaptureNewBookingEvaluation(gateway::TGetDbData& AGateway, schema::TQ3DataSet& AScratch,
                                 gateway::TBookingData& ABooking,
                                 const TBookingWriteSources& ASources,
                                 appclient::RCalcFieldRequest& ARequest);

// Where a writer of many copies of one booking puts a copy: what of the
// record changes from copy to copy.
struct TBookingPlacement {
  int32_t ResID = 0;
  core::TDateTime Start = 0;
  core::TDateTime End = 0;
  bool NonWork = false;
};

// Puts the placement into the record, as a new booking (id -1).
void PlaceNewBooking(gateway::TBookingData& ABooking, const TBookingPlacement& APlacement);

// CaptureNewBookingEvaluation for copies of one record at many placements,
// without a writer run for each: the writer is run once, as
// CaptureNewBookingEvaluation runs it, into a row of AScratch that the plan
// keeps; for each later placement only the columns the placement gives are
// written into that row again (TKovBookingUpdater::WritePlacement), and
// the request is the writer's with its driving values read from the row as
// the writer's evaluation reads them. Every other column the writer writes
// before its evaluation does not depend on the placement, so the request
// is the one CaptureNewBookingEvaluation takes for the record at that
// placement. A writer's answer is still checked against the request it
// makes itself (TCalcFieldPrefetch), so a plan never decides what is
// written. Not thread-safe; one plan at a time for a scratch dataset.
class TNewBookingEvaluationPlan {
 public:
  // The record is the plan's while it lives: Plan places it, and nothing
  // else may change it meanwhile (a changed record needs a new plan).
  // AScratch: an open BKG dataset the caller keeps, never posted.
  TNewBookingEvaluationPlan(gateway::TGetDbData& AGateway, schema::TQ3DataSet& AScratch,
                            gateway::TBookingData& ABooking, const TBookingWriteSources& ASources);
  // Drops the row kept.
  ~TNewBookingEvaluationPlan();
  TNewBookingEvaluationPlan(const TNewBookingEvaluationPlan&) = delete;
  TNewBookingEvaluationPlan& operator=(const TNewBookingEvaluationPlan&) = delete;

  // Places the record and takes into AValues the driving values of what
  // its writer would ask the server to evaluate, in the order of Shape()'s
  // driving field names; false, with nothing taken, when the writer stops
  // before its evaluation (the write meets that again itself).
  bool Plan(const TBookingPlacement& APlacement, std::vector<core::Variant>& AValues);
  // The same, the whole request taken into ARequest.
  bool Plan(const TBookingPlacement& APlacement, appclient::RCalcFieldRequest& ARequest);
  // The table, ID, fields and driving field names of every request the
  // plan takes (the values are the first placement's): known once a Plan
  // returned true, null before.
  const std::shared_ptr<const appclient::RCalcFieldRequest>& Shape() const { return shape_; }

 private:
  // Writes the placement into the held row and brings the request's
  // driving values up to date with it.
  void Replace();

  gateway::TGetDbData& gateway_;
  schema::TQ3DataSet& scratch_;
  gateway::TBookingData& booking_;
  const TBookingWriteSources& sources_;
  // The scratch row holds the writer's row for the record; its request's
  // names, and the driving values read from the row for the latest
  // placement.
  bool held_ = false;
  std::shared_ptr<const appclient::RCalcFieldRequest> shape_;
  std::vector<core::Variant> values_;
  // Made at the first placement after the capture and kept for the plan:
  // the scratch dataset's columns, the placing writer, and each driving
  // value's field in the row (null where the row has none).
  std::unique_ptr<bookings::TBookingColumns> columns_;
  std::unique_ptr<bookings::TKovBookingUpdater> placer_;
  std::vector<schema::TField*> driving_;
  // Whether each driving value is read from the row at every placement:
  // the columns a placement writes, and fields whose value is not the
  // row's own column. Every other value stays as the last read left it.
  std::vector<bool> placed_;
  // The first placement after the capture reads every driving value.
  bool readAll_ = true;
};

// Raises a booking request in place of writing the booking (the request
// actions' CreateBookingRequest with the user's rights): a new booking
// takes the request's creation line's id.
void RaiseBookingRequest(gateway::TGetDbData& AGateway, gateway::TBookingData& ABooking,
                         const std::string& ANotes, int32_t AFullDayInd);

// Start-up: installs SetBookingData as the writer of the gateway's
// maximum-loading checks (max_loading_hooks.h), keeping the calculator.
void RegisterBookingSaving();

}  // namespace kov::bookingdata
