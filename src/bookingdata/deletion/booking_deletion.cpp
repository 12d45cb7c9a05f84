#include "bookingdata/deletion/booking_deletion.h"

#include <exception>
#include <memory>
#include <string>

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

// Deletes the current row; a refusal or failure is reported as not
// deleted (and logged), so that the request fallback can follow.
bool DeleteCurrentRow(schema::TQ3DataSet& ADataSet, int32_t ABkgId) {
  try {
    ADataSet.Edit();
    ADataSet.Delete();
    return true;
  } catch (const std::exception& e) {
    if (ADataSet.State() != schema::dsBrowse) ADataSet.Cancel();
    LogDeletionWarning("Booking " + std::to_string(ABkgId) + " could not be deleted: " + e.what());
    return false;
  }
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
  if (SetForecastFieldOnDeleteSetting()) {
    if (schema::TField* forecast = ADataSet.FindField("BKG_ISFORECAST")) {
      try {
        ADataSet.Edit();
        forecast->SetAsInteger(AIsForecast ? 1 : 0);
        ADataSet.Post();
      } catch (const schema::ETableSecurityViolation&) {
        if (ADataSet.State() != schema::dsBrowse) ADataSet.Cancel();
        if (!CanCreateBrqForBkg(*booking, AGateway, sec, false)) throw;
        // Confirmed, the request is what the user agreed to; else asking
        // and calling again confirmed would be refused the same way.
        if (AConfirmCreateBrq) {
          ARequested = RequestTheDeletion(AGateway, *booking);
        } else {
          ACanOnlyCreateReq = true;
          AExpMessage = kOnlyDeletionRequestText;
        }
        return;
      }
    }
  }
  AExpMessage = kMayNotDeleteText;
  const bool own = booking->getResID() == AGateway.GetResID();
  if (MayDeleteDirectly(*booking, AGateway, sec)) {
    ResetRelatedBookings(AGateway, id);
    ADeleted = DeleteCurrentRow(ADataSet, id);
  } else if (sec.FuncScheduleEdit() == security::fnSchedEditOwnBkgRule && own) {
    booking->OrigBkgTime = 0;
    if (CheckBookingEditRule(AGateway, *booking)) {
      ADeleted = DeleteCurrentRow(ADataSet, id);
      if (ADeleted) ResetRelatedBookings(AGateway, id);
    }
    if (!ADeleted)
      AExpMessage = "You are not allowed to create or update a chargable booking for more than " +
                    std::to_string(sec.BkgEditRuleHours()) + " hours";
  }
  if (!ADeleted && CanCreateBrqForBkg(*booking, AGateway, sec, false)) {
    if (AConfirmCreateBrq) {
      ARequested = RequestTheDeletion(AGateway, *booking);
    } else {
      ACanOnlyCreateReq = true;
      AExpMessage = kOnlyDeletionRequestText;
    }
  }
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
    // What was written ahead of a deletion that did not happen is undone.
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
      if (i == n) {
        rows.Next();
        continue;
      }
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
    if (result)
      transaction.Commit();
    else
      transaction.Rollback();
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
