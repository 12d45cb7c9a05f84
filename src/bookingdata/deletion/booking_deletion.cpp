#include "bookingdata/deletion/booking_deletion.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "bookingdata/read_support/booking_query.h"
#include "bookingdata/request_actions/request_actions.h"
#include "bookingdata/saving/booking_saving.h"
#include "bookingdata/saving/own_transaction.h"
#include "bookingdata/records/std_booking_records.h"
#include "database/session.h"
#include "entity/store/row_query.h"
#include "gateway/exp_message.h"
#include "gateway/get_db_data.h"
#include "gateway/records/booking_data.h"
#include "platform/exception.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/security_violation.h"
#include "security/user_security.h"
#include "server/settings/server_globals.h"
#include "sql/param_macro.h"

namespace kov::bookingdata {

namespace {

void LogDeletionWarning(const std::string& AText) {
  if (server::TKovServerGlobals* globals = server::ServerGlobals()) globals->LogWarning(AText);
}

bool ResetRelatedBkgsSetting() {
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  return globals == nullptr || globals->FResetRelatedBkgs;
}

bool SetForecastFieldOnDeleteSetting() {
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  return globals == nullptr || globals->FSetForecastFieldOnDelete;
}

// The bookings that refer to this one (BKG_BKG_ID) refer to none any more.
void ResetRelatedBookings(gateway::TGetDbData& AGateway, int32_t ABkgId) {
  if (ABkgId <= 0 || !ResetRelatedBkgsSetting()) return;
  entity::TRowQuery query(read_support::RequireSession(AGateway), "BKG",
                          "BKG_BKG_ID = " + sql::IntegerParamMacro(ABkgId));
  for (schema::TQ3DataSet& rows = query.Open(); !rows.Eof(); rows.Next()) {
    rows.Edit();
    rows.FieldByName("BKG_BKG_ID").SetAsInteger(0);
    rows.Post();
  }
  query.Close();
}

// Deletes the current row, which the user's record rights were found to
// allow. Inside the transaction a refused delete would leave the forecast
// mark written just ahead of it in the batch, to be stored with whatever
// else commits (a request raised instead, the caller's other writes), so
// the refusal is raised, naming the booking, and the transaction fails.
void DeleteCurrentRow(schema::TQ3DataSet& ADataSet, int32_t ABkgId) {
  try {
    ADataSet.Edit();
    ADataSet.Delete();
  } catch (const std::exception& e) {
    if (ADataSet.State() != schema::dsBrowse) ADataSet.Cancel();
    LogDeletionWarning("Booking " + std::to_string(ABkgId) + " could not be deleted: " + e.what());
    throw Exception("Booking " + std::to_string(ABkgId) + " could not be deleted: " + e.what());
  }
}

// The user's record rights on the current row let it be changed (the
// forecast mark) and deleted; ARefusal names the right missing. Asked
// before anything is written, so that a refusal leaves nothing behind.
bool RowMayBeChanged(schema::TQ3DataSet& ADataSet, std::string& ARefusal) {
  ARefusal = "Attempted to edit a record for which permission was not granted";
  return ADataSet.GetIgnoreSecurity() || ADataSet.RecordUpdateable(ARefusal);
}
bool RowMayBeDeleted(schema::TQ3DataSet& ADataSet, std::string& ARefusal) {
  if (ADataSet.GetIgnoreSecurity()) return true;
  if (!RowMayBeChanged(ADataSet, ARefusal)) return false;
  ARefusal = "Attempted to delete a record for which permission was not granted";
  return ADataSet.RecordDeleteable(ARefusal);
}

bool MayDeleteDirectly(const gateway::TBookingData& ABooking, gateway::TGetDbData& AGateway,
                       const security::TUserSecurity& AUserSec) {
  const bool own = ABooking.getResID() == AGateway.GetResID();
  const bool scheduleRight =
      AUserSec.FuncScheduleEdit() == security::fnSchedEditAll ||
      (AUserSec.FuncScheduleEdit() == security::fnSchedEditOwn && own);
  if (scheduleRight && (!ABooking.IsGhost || AUserSec.FuncGhostBkg() == security::fnEdit))
    return true;
  return ABooking.IsBrq && (AUserSec.FuncCreateBrq() == security::fnBrqAll ||
                            (AUserSec.FuncCreateBrq() == security::fnBrqSelf && own));
}

bool RequestTheDeletion(gateway::TGetDbData& AGateway, gateway::TBookingData& ABooking) {
  return CreateDeleteRequest(AGateway, RequireUserSec(AGateway), ABooking, "", 0, false);
}

}  // namespace

void DeleteBookingFromDataset(gateway::TGetDbData& AGateway, schema::TQ3DataSet& ADataSet,
                              bool AConfirmCreateBrq, bool& ADeleted, bool& ARequested,
                              bool& ACanOnlyCreateReq, std::string& AExpMessage,
                              const gateway::TBookingData* ABkg, bool AIsForecast,
                              bool AAutoCreateBrqOnConfirm) {
  const security::TUserSecurity& sec = RequireUserSec(AGateway);
  std::unique_ptr<gateway::TBookingData> booking = SetStdBkgObj(ADataSet, true);
  const int32_t id = booking->getID();
  if (ABkg != nullptr) AGateway.CheckBookingForValidChangeCount(ADataSet, ABkg->ChangeCount);
  if (AConfirmCreateBrq && AAutoCreateBrqOnConfirm) {
    ARequested = RequestTheDeletion(AGateway, *booking);
    return;
  }
  // A request, or only the answer that one is possible, instead of the
  // deletion.
  auto requestInstead = [&] {
    if (AConfirmCreateBrq) {
      ARequested = RequestTheDeletion(AGateway, *booking);
    } else {
      ACanOnlyCreateReq = true;
      AExpMessage = kOnlyDeletionRequestText;
    }
  };
  // Nothing is written until the deletion is known to go ahead: the
  // forecast mark and the cleared links are then stored with the delete,
  // and a refusal leaves the row and its neighbours as they were, in the
  // caller's transaction as in one of our own.
  const bool markForecast =
      SetForecastFieldOnDeleteSetting() && ADataSet.FindField("BKG_ISFORECAST") != nullptr;
  std::string refusal;
  if (markForecast && !RowMayBeChanged(ADataSet, refusal)) {
    // The row the user may not change is refused as its mark would be.
    if (!CanCreateBrqForBkg(*booking, AGateway, sec, false))
      throw schema::ETableSecurityViolation(refusal);
    requestInstead();
    return;
  }
  AExpMessage = kMayNotDeleteText;
  const bool own = booking->getResID() == AGateway.GetResID();
  bool deleting = MayDeleteDirectly(*booking, AGateway, sec);
  if (!deleting && sec.FuncScheduleEdit() == security::fnSchedEditOwnBkgRule && own) {
    booking->OrigBkgTime = 0;
    deleting = CheckBookingEditRule(AGateway, *booking);
    if (!deleting)
      AExpMessage = "You are not allowed to create or update a chargable booking for more than " +
                    std::to_string(sec.BkgEditRuleHours()) + " hours";
  }
  if (deleting && !RowMayBeDeleted(ADataSet, refusal)) {
    LogDeletionWarning("Booking " + std::to_string(id) + " could not be deleted: " + refusal);
    deleting = false;
  }
  if (deleting && markForecast) {
    try {
      ADataSet.Edit();
      ADataSet.FieldByName("BKG_ISFORECAST").SetAsInteger(AIsForecast ? 1 : 0);
      ADataSet.Post();
    } catch (const schema::ETableSecurityViolation&) {
      // Refused before it joined the transaction: nothing was written.
      if (ADataSet.State() != schema::dsBrowse) ADataSet.Cancel();
      if (!CanCreateBrqForBkg(*booking, AGateway, sec, false)) throw;
      // Confirmed, the request is what the user agreed to; else asking
      // and calling again confirmed would be refused the same way.
      requestInstead();
      return;
    }
  }
  if (deleting) {
    DeleteCurrentRow(ADataSet, id);
    ADeleted = true;
    ResetRelatedBookings(AGateway, id);
    return;
  }
  if (CanCreateBrqForBkg(*booking, AGateway, sec, false)) requestInstead();
}

void DeleteBooking(gateway::TGetDbData& AGateway, int32_t AID, bool AConfirmCreateBrq,
                   bool& ADeleted, bool& ARequested, bool& ACanOnlyCreateReq,
                   std::string& AExpMessage, bool AIsForecast, bool AAutoCreateBrqOnConfirm,
                   const gateway::TBookingData* ABkg) {
  if (AID < 1) {
    ADeleted = true;
    LogDeletionWarning("Trying to delete booking for id: " + std::to_string(AID));
    return;
  }
  if (!AGateway.Connected()) return;
  try {
    TOwnTransaction transaction(AGateway);
    entity::TRowQuery query(read_support::RequireSession(AGateway), "BKG",
                            "BKG_ID = " + sql::IntegerParamMacro(AID));
    schema::TQ3DataSet& row = query.Open();
    if (!row.Eof())
      DeleteBookingFromDataset(AGateway, row, AConfirmCreateBrq, ADeleted, ARequested,
                               ACanOnlyCreateReq, AExpMessage, ABkg, AIsForecast,
                               AAutoCreateBrqOnConfirm);
    query.Close();
    // A deletion that did not happen wrote nothing; an own transaction
    // then has nothing to keep.
    if (ADeleted || ARequested)
      transaction.Commit();
    else
      transaction.Rollback();
  } catch (const std::exception& e) {
    gateway::RaiseWithExpMessage(e);
  }
}

void DeleteBooking(gateway::TGetDbData& AGateway, int32_t AID, bool& ADeleted, bool& ARequested,
                   std::string& AExpMessage, bool AIsForecast) {
  bool canOnly = false;
  DeleteBooking(AGateway, AID, true, ADeleted, ARequested, canOnly, AExpMessage, AIsForecast,
                false, nullptr);
}

bool DeleteBookings(gateway::TGetDbData& AGateway, gateway::TIntArray& AIDs,
                    gateway::TBoolArray& AConfirmsCreateBrq, gateway::TBoolArray& ADeleted,
                    gateway::TBoolArray& ARequested, gateway::TBoolArray& ACanOnlyCreateReq,
                    std::vector<std::string>& AExpMessage, bool AIsForecast,
                    bool AAutoCreateBrqOnConfirm) {
  const size_t n = AIDs.size();
  if (!AGateway.Connected() || n == 0) return n == 0;
  if (AConfirmsCreateBrq.size() != n || ADeleted.size() != n || ARequested.size() != n ||
      ACanOnlyCreateReq.size() != n || AExpMessage.size() != n)
    throw Exception("DeleteBookings: " + std::to_string(n) +
                    " ids but flag or message lists of another length");
  bool result = true;
  try {
    TOwnTransaction transaction(AGateway);
    std::vector<bool> handled(n, false);  // the entries whose booking was found
    std::string ids;
    for (int32_t id : AIDs) {
      if (id <= 0) continue;
      if (!ids.empty()) ids += ",";
      ids += std::to_string(id);
    }
    entity::TRowQuery query(read_support::RequireSession(AGateway), "BKG",
                            ids.empty() ? "(1 = 0)" : "BKG_ID IN (" + ids + ")");
    schema::TQ3DataSet& rows = query.Open();
    while (!rows.Eof()) {
      const int32_t id = rows.FieldByName("BKG_ID").AsInteger();
      size_t i = 0;
      while (i < n && AIDs[i] != id) ++i;
      // Deleting the last row leaves the cursor on the one before it, which
      // was handled already: it is passed over, not deleted or requested
      // a second time.
      if (i == n || handled[i]) {
        rows.Next();
        continue;
      }
      handled[i] = true;
      bool deleted = ADeleted[i];
      bool requested = ARequested[i];
      bool canOnly = ACanOnlyCreateReq[i];
      DeleteBookingFromDataset(AGateway, rows, AConfirmsCreateBrq[i], deleted, requested, canOnly,
                               AExpMessage[i], nullptr, AIsForecast, AAutoCreateBrqOnConfirm);
      ADeleted[i] = deleted;
      ARequested[i] = requested;
      ACanOnlyCreateReq[i] = canOnly;
      if (!deleted && !requested) result = false;
      // A deletion moves the cursor on itself.
      if (!deleted) rows.Next();
    }
    query.Close();
    if (result) {
      transaction.Commit();
    } else if (transaction.Own()) {
      // Rolled back, no booking of the list was deleted and no request
      // stored: the entries must not say otherwise.
      transaction.Rollback();
      for (size_t i = 0; i < n; ++i)
        if (handled[i]) ADeleted[i] = ARequested[i] = false;
    }
  } catch (const std::exception& e) {
    gateway::RaiseWithExpMessage(e);
  }
  return result;
}

void LiveRoleBookings(gateway::TGetDbData& AGateway, int32_t ATMRID, int32_t ABKGID) {
  entity::TRowQuery query(read_support::RequireSession(AGateway), "BKG",
                          "BKG_TMR_ID = " + sql::IntegerParamMacro(ATMRID) +
                              " AND BKG_ID <> " + sql::IntegerParamMacro(ABKGID));
  schema::TQ3DataSet& rows = query.Open();
  rows.BatchEdit();
  try {
    while (!rows.Eof()) {
      rows.Edit();
      if (rows.FieldByName("BKG_GHOST").AsString() == "D") {
        rows.Delete();
      } else {
        rows.FieldByName("BKG_GHOST").SetAsString("C");
        rows.Post();
        rows.Next();
      }
    }
    rows.BatchPost();
  } catch (...) {
    rows.BatchCancel();
    throw;
  }
  query.Close();
}

}  // namespace kov::bookingdata
