// The booking-request actions of the data gateway over the booking logic's
// request workflow (bookings/request/booking_request.h) and the domain's
// request entity, which stores a request with its lines.

#include "bookingdata/request_actions/request_actions.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bookingdata/read_support/booking_query.h"
#include "bookingdata/request_actions/gateway_transaction.h"
#include "bookingdata/saving/booking_saving.h"
#include "bookingdata/visibility/booking_visibility.h"
#include "bookingdata/working_time/booking_row.h"
#include "bookings/request/booking_request.h"
#include "bookings/updater/booking_updater.h"
#include "database/session.h"
#include "domain/booking/booking.h"
#include "entity/store/row_query.h"
#include "gateway/exp_message.h"
#include "gateway/get_db_data.h"
#include "gateway/records/booking_data.h"
#include "platform/exception.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "security/user_security.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::bookingdata {

namespace {

constexpr const char* kBookingNotFoundText =
    "Cannot request a change to this booking, the record cannot be found";

// The columns of a stored booking the actions decide by.
struct TStoredBooking {
  int32_t id = 0;
  int32_t brqId = 0;
  int32_t resId = 0;
  int32_t jobId = 0;
  core::TDateTime start = 0;
  core::TDateTime end = 0;
  bool ghost = false;
};

int32_t IntegerOrZero(schema::TQ3DataSet& ARow, const char* AField) {
  schema::TField& f = ARow.FieldByName(AField);
  return f.IsNull() ? 0 : f.AsInteger();
}

// The booking row of that id as the session's user may read it; none when
// he sees no such row.
std::optional<TStoredBooking> ReadStoredBooking(database::TQ3Database& ASession, int32_t ABkgId) {
  if (ABkgId < 1) return std::nullopt;
  entity::TRowQuery query(ASession, "BKG", "BKG_ID = " + std::to_string(ABkgId));
  schema::TQ3DataSet& row = query.Open();
  if (row.Eof()) return std::nullopt;
  TStoredBooking b;
  b.id = ABkgId;
  b.brqId = IntegerOrZero(row, "BKG_BRQ_ID");
  b.resId = IntegerOrZero(row, "BKG_RES_ID");
  b.jobId = IntegerOrZero(row, "BKG_JOB_ID");
  b.start = row.FieldByName("BKG_START").AsDateTime();
  b.end = row.FieldByName("BKG_END").AsDateTime();
  b.ghost = row.FieldByName("BKG_GHOST").AsString() == "G";
  return b;
}

void RequireRightFor(security::TUserSecurity& AUserSec, int32_t AResID, bool AIsGhost) {
  if (!CanCreateBrqForBkg(AUserSec, AResID, AIsGhost)) throw Exception(kNoBrqRightText);
}

// The stored booking as the booking logic's request takes it for a
// deletion line; its row was read just before, so a missing one is a
// booking deleted meanwhile.
std::shared_ptr<domain::TBooking> StoredBookingEntity(int32_t ABkgId) {
  std::shared_ptr<domain::TBooking> booking =
      domain::TBooking::getBooking(domain::TBooking::findEntity(ABkgId));
  if (!booking) throw Exception(kBookingNotFoundText);
  return booking;
}

// The booking record as a booking entity: written into a new BKG row by the
// booking writer (times from the diary, the calculated fields, validation
// on, as a request line), read into the entity, and the row dropped.
std::shared_ptr<domain::TBooking> BookingFromRecord(gateway::TGetDbData& AGateway,
                                                    security::TUserSecurity& AUserSec,
                                                    gateway::TBookingData& ABooking,
                                                    int32_t AFullDayInd) {
  std::unique_ptr<bookings::TKovBookingUpdater> updater = MakeGatewayBookingUpdater(AGateway);
  updater->UserSec = &AUserSec;
  updater->RaiseExceptionInValidData = true;
  TNewBookingRow newRow(AGateway);
  schema::TQ3DataSet& row = newRow.Row();
  updater->SetBookingData(row, ABooking, AFullDayInd, true);
  std::shared_ptr<domain::TBooking> booking =
      domain::TBooking::getBooking(domain::TBooking::NewInstance());
  booking->populateFromDataset(&row);
  return booking;
}

// Who acts on a request, which decides the rights that limit it.
enum class TActing {
  Administering,  // approving, rejecting, ghosting
  Resubmitting,
  OwnNewRequest,  // the caller's own request, raised in the same call
};

// Whether the request of the line is one the user may act on as AActing
// says: the same rights as those that let the user read its lines, so a
// request the user may not see cannot be decided through a line id.
bool MayActOnRequestOf(gateway::TGetDbData& AGateway, int32_t ABkgId, TActing AActing) {
  if (AActing == TActing::OwnNewRequest) return true;
  const security::TUserSecurity& sec = RequireUserSec(AGateway);
  database::TQ3Database& session = read_support::RequireSession(AGateway);
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable("BKG", "BKG");
  object->AddSQLTable("BRQ", "BRQ");
  object->AddSQLJoin("BKG", "BKG_BRQ_ID", "BRQ", "BRQ_ID", sql::sjInner);
  object->AddSQLField("BKG", "BKG_ID");
  object->SetCondition("BKG_ID = " + std::to_string(ABkgId) + " AND (" +
                       GetBrqActionCond(AGateway, sec, AGateway.GetResID(),
                                        AActing == TActing::Administering) +
                       ")");
  std::unique_ptr<sql::Tq3Query> query = read_support::OpenBookingQuery(session, *object);
  sql::TQueryReturn giveBack(query);
  return !gateway::TGetDbData::QueryDataset(*query).Eof();
}

// One workflow action on the request of a line.
bool RunWorkflowAction(gateway::TGetDbData& AGateway, TTransactionUse AUse, TActing AActing,
                       int32_t ABkgId, bool AWhole, const char* ANotFound,
                       const std::function<void(bookings::TBookingRequest&)>& AWholeStep,
                       const std::function<void(bookings::TBookingRequest&,
                                                const std::vector<int32_t>&)>& ALineStep) {
  RunInGatewayTransaction(AGateway, AUse, [&] {
    std::unique_ptr<bookings::TBookingRequest> request = GetBookReqForBkgId(AGateway, ABkgId);
    if (!request || !MayActOnRequestOf(AGateway, ABkgId, AActing)) throw Exception(ANotFound);
    if (AWhole) AWholeStep(*request);
    else ALineStep(*request, {ABkgId});
  });
  return true;
}

}  // namespace

std::unique_ptr<bookings::TBookingRequest> GetBookReqForBkgId(gateway::TGetDbData& AGateway,
                                                              int32_t ABkgId) {
  database::TQ3Database& session = read_support::RequireSession(AGateway);
  const std::optional<TStoredBooking> booking = ReadStoredBooking(session, ABkgId);
  if (!booking || booking->brqId < 1) return nullptr;
  return std::make_unique<bookings::TBookingRequest>(session, booking->brqId);
}

bool CanCreateBrqForBkg(const security::TUserSecurity& AUserSec, int32_t AResID, bool AIsGhost) {
  if (AIsGhost) return false;
  switch (AUserSec.FuncCreateBrq()) {
    case security::fnBrqAll:
      return true;
    case security::fnBrqSelf:
      return AResID == AUserSec.ResID();
    default:
      return false;
  }
}

bool ApproveBrq(gateway::TGetDbData& AGateway, int32_t ABkgId, bool ALiveAll,
                const std::string& ANotes) {
  return RunWorkflowAction(
      AGateway, TTransactionUse::Own, TActing::Administering, ABkgId, ALiveAll,
      "Cannot approve this request, the record cannot be found",
      [&](bookings::TBookingRequest& r) { r.sendToLive(ANotes); },
      [&](bookings::TBookingRequest& r, const std::vector<int32_t>& ids) {
        r.sendSelectedToLive(ids, ANotes);
      });
}

bool RejectBrq(gateway::TGetDbData& AGateway, int32_t ABkgId, bool ARejectAll,
               const std::string& ANotes) {
  return RunWorkflowAction(
      AGateway, TTransactionUse::Own, TActing::Administering, ABkgId, ARejectAll,
      "Cannot Reject this request, the record cannot be found",
      [&](bookings::TBookingRequest& r) { r.reject(ANotes); },
      [&](bookings::TBookingRequest& r, const std::vector<int32_t>& ids) {
        r.rejectSelected(ids, ANotes);
      });
}

namespace {

bool GhostRequestOf(gateway::TGetDbData& AGateway, TActing AActing, int32_t ABkgId,
                    bool AGhostAll, const std::string& ANotes) {
  return RunWorkflowAction(
      AGateway, TTransactionUse::JoinOrOwn, AActing, ABkgId, AGhostAll,
      "Cannot Ghost this request, the record cannot be found",
      [&](bookings::TBookingRequest& r) { r.sendToGhosting(ANotes); },
      [&](bookings::TBookingRequest& r, const std::vector<int32_t>& ids) {
        r.sendSelectedToGhosting(ids, ANotes);
      });
}

}  // namespace

bool SendBrqToGhost(gateway::TGetDbData& AGateway, int32_t ABkgId, bool AGhostAll,
                    const std::string& ANotes) {
  return GhostRequestOf(AGateway, TActing::Administering, ABkgId, AGhostAll, ANotes);
}

bool SendRaisedBrqToGhost(gateway::TGetDbData& AGateway, int32_t ABkgId) {
  return GhostRequestOf(AGateway, TActing::OwnNewRequest, ABkgId, true, "");
}

bool ResubmitBrq(gateway::TGetDbData& AGateway, int32_t ABkgId, bool AResubmitAll,
                 const std::string& ANotes) {
  // The whole request goes through the workflow's resubmission, which only
  // a rejected request or one on hold allows: storing a ghosted or
  // confirmed request as submitted would leave its ghost or live bookings
  // naming a request that waits again.
  return RunWorkflowAction(
      AGateway, TTransactionUse::Own, TActing::Resubmitting, ABkgId, AResubmitAll,
      "Cannot Resubmit this request, the record cannot be found",
      [&](bookings::TBookingRequest& r) { r.resubmit(ANotes); },
      [&](bookings::TBookingRequest& r, const std::vector<int32_t>& ids) {
        r.resubmitSelected(ids, ANotes);
      });
}

bool IsBrqInGroup(gateway::TGetDbData& AGateway, int32_t ABkgId) {
  database::TQ3Database& session = read_support::RequireSession(AGateway);
  try {
    const std::optional<TStoredBooking> booking = ReadStoredBooking(session, ABkgId);
    if (!booking || booking->brqId < 1) return false;
    // A line without a ghost mark has none at all (NULL) or an empty one:
    // both count.
    entity::TRowQuery lines(session, "BKG",
                            "BKG_BRQ_ID = " + std::to_string(booking->brqId) +
                                " AND (BKG_GHOST IS NULL OR BKG_GHOST <> 'G')");
    schema::TQ3DataSet& rows = lines.Open();
    int32_t count = 0;
    for (; !rows.Eof() && count < 2; rows.Next()) ++count;
    return count > 1;
  } catch (const std::exception& e) {
    gateway::RaiseWithExpMessage(e);
  }
}

bool CreateBookingRequest(gateway::TGetDbData& AGateway, security::TUserSecurity& AUserSec,
                          gateway::TBookingData& ABooking, const std::string& ANotes,
                          int32_t AFullDayInd, bool /*ARequestDel*/,
                          bool AReturnCreationIDForExistingBKG) {
  ABooking.IsBrq = true;
  RequireRightFor(AUserSec, ABooking.getResID(), ABooking.IsGhost);
  RunInGatewayTransaction(AGateway, TTransactionUse::JoinOrOwn, [&] {
    database::TQ3Database& session = read_support::RequireSession(AGateway);
    std::unique_ptr<bookings::TBookingRequest> request =
        bookings::TBookingRequest::CreateNew(session, "RES", ABooking.getResID());
    std::shared_ptr<domain::TBooking> values =
        BookingFromRecord(AGateway, AUserSec, ABooking, AFullDayInd);
    // A creation line of the booking's values, not moved in time.
    bookings::TBookingRequestRequestLine& creation = request->addRollForward(*values, 0);
    creation.setwasRollForward(0);
    const int32_t storedId = ABooking.getID();
    if (storedId > 0) {
      // The request removes the stored booking: the user must see it and
      // be allowed to request for it as it is stored, not only for its new
      // values.
      const std::optional<TStoredBooking> stored = ReadStoredBooking(session, storedId);
      if (!stored) throw Exception(kBookingNotFoundText);
      RequireRightFor(AUserSec, stored->resId, stored->ghost);
      request->addDeletion(*StoredBookingEntity(storedId));
    }
    request->saveRequestToStatus("S", ANotes);
    if (storedId < 1 || AReturnCreationIDForExistingBKG) ABooking.setID(creation.BKG_ID());
  });
  return true;
}

bool CreateDeleteRequest(gateway::TGetDbData& AGateway, security::TUserSecurity& AUserSec,
                         gateway::TBookingData& ABooking, const std::string& ANotes,
                         int32_t /*AFullDayInd*/, bool AReturnDeletionID) {
  RunInGatewayTransaction(AGateway, TTransactionUse::JoinOrOwn, [&] {
    database::TQ3Database& session = read_support::RequireSession(AGateway);
    const std::optional<TStoredBooking> stored = ReadStoredBooking(session, ABooking.getID());
    if (!stored) throw Exception(kBookingNotFoundText);
    RequireRightFor(AUserSec, stored->resId, stored->ghost);
    // The deletion joins the request the booking belongs to.
    std::unique_ptr<bookings::TBookingRequest> request =
        stored->brqId < 1 ? bookings::TBookingRequest::CreateNew(session, "RES", stored->resId)
                          : std::make_unique<bookings::TBookingRequest>(session, stored->brqId);
    bookings::TBookingRequestRequestLine& deletion =
        request->addDeletion(*StoredBookingEntity(stored->id));
    request->saveRequestToStatus("S", ANotes);
    if (AReturnDeletionID) ABooking.setID(deletion.BKG_ID());
  });
  return true;
}

bool RequestDeletion(gateway::TGetDbData& AGateway, security::TUserSecurity& AUserSec,
                     int32_t ABkgId, bool /*AResubmitAll*/, const std::string& ANotes) {
  const std::optional<TStoredBooking> stored =
      ReadStoredBooking(read_support::RequireSession(AGateway), ABkgId);
  if (!stored) return false;
  gateway::TBookingData booking(stored->resId, stored->jobId, stored->start, stored->end);
  booking.setID(stored->id);
  booking.IsGhost = stored->ghost;
  return CreateDeleteRequest(AGateway, AUserSec, booking, ANotes, 0, false);
}

}  // namespace kov::bookingdata
