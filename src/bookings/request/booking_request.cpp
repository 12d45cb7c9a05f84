#include "bookings/request/booking_request.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "bookings/each_row.h"
#include "bookings/working_days/resource_diaries.h"
#include "core/text/string_utils.h"
#include "database/session.h"
#include "domain/booking/booking.h"
#include "domain/request/booking_request.h"
#include "domain/request/team_log_hook.h"
#include "entity/store/own_transaction.h"
#include "platform/host_identity.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::bookings {

namespace {

int32_t IntOf(const std::shared_ptr<domain::TBooking>& line, const char* column) {
  return line->getAttributeValue(column).AsInteger();
}

[[noreturn]] void RefuseLine(const std::string& message) { throw EBrqLineInvalid(message); }

}  // namespace

TBookingRequest::TBookingRequest(database::TQ3Database& session, int32_t brqId)
    : TBookingRequest(session, brqId, {}) {}

TBookingRequest::TBookingRequest(database::TQ3Database& session, int32_t brqId,
                                 std::vector<std::string> additionalFields)
    : session_(session), requestId_(brqId), additionalFields_(std::move(additionalFields)) {
  try {
    entity_ = domain::TBookingRequestEntity::getBookingRequest(
        domain::TBookingRequestEntity::findEntity(brqId));
  } catch (const entity::EEntityNotFound&) {
    entity_ = nullptr;
  }
  if (!entity_) throw entity::EEntityNotFound("BRQ_ID" + std::to_string(brqId) + " not found");
  if (entity_->BRQ_RES_ID() != 0) {
    linkedTable_ = "RES";
    linkedId_ = entity_->BRQ_RES_ID();
  } else if (entity_->BRQ_JAS_ID() != 0) {
    linkedTable_ = "JAS";
    linkedId_ = entity_->BRQ_JAS_ID();
  } else if (entity_->BRQ_JOB_ID() != 0) {
    linkedTable_ = "JOB";
    linkedId_ = entity_->BRQ_JOB_ID();
  } else {
    throw entity::EEntityError("All request table link ids are zero");
  }
  ReadLinkedDescr();
  SetupCurrency();
  ReadLines();
  readNotesSize();
}

TBookingRequest::~TBookingRequest() = default;

const std::string& TBookingRequest::requestStatus() const { return entity_->BRQ_STATUS(); }
bool TBookingRequest::canIGhost() const { return requestStatus() == "S"; }
bool TBookingRequest::canILive() const { return requestStatus() == "S" || requestStatus() == "G"; }
bool TBookingRequest::canIReject() const { return canILive(); }

std::vector<std::shared_ptr<domain::TBooking>> TBookingRequest::Lines() const {
  std::vector<std::shared_ptr<domain::TBooking>> lines;
  const std::shared_ptr<entity::IKovaniEntityCollection> items = entity_->GetBookingRequestLines();
  for (int32_t i = 0; i < items->getCount(); ++i) {
    std::shared_ptr<domain::TBooking> item = domain::TBooking::getBooking(items->getItem(i));
    if (item && item->getAttributeValue("BKG_STATUS").AsString() == "R") lines.push_back(item);
  }
  return lines;
}

std::vector<int32_t> TBookingRequest::lineIds() const {
  std::vector<int32_t> ids;
  for (const auto& line : Lines()) ids.push_back(line->getId());
  return ids;
}

std::vector<TConflictLine> TBookingRequest::ConflictLines() const {
  std::vector<TConflictLine> lines;
  for (const auto& line : lines_) {
    const RRequestLineValues& v = line->values();
    TConflictLine c;
    c.bkgId = v.ID;
    c.deleted = v.Deleted == 1;
    c.originalId = v.ORGI_ID;
    c.start = v.Start;
    c.end = v.End;
    c.time = v.TIME;
    c.loading = v.LOADING;
    c.resId = v.RES_ID;
    c.jobId = v.JOB_ID;
    c.nonWork = v.NonWork != 0;
    c.nonDiary = v.NonDiary != 0;
    lines.push_back(c);
  }
  return lines;
}

void TBookingRequest::calcConflict() { conflicts_ = kov::bookings::calcConflict(session_, ConflictLines()); }

int32_t TBookingRequest::getAllocThreshold() {
  if (allocationThreshold_ < 0) allocationThreshold_ = ReadAllocThreshold(session_);
  return allocationThreshold_;
}

void TBookingRequest::checkDSValid() {
  TServerResourceDiarys diaries(session_, "RES");
  for (const auto& line : lines_) {
    const RRequestLineValues& v = line->values();
    const core::TDateTime start = v.Start;
    const core::TDateTime end = v.End;
    // A range without both ends, or ending before it starts, holds no
    // working time: the tests after this one say what is wrong with it.
    const bool range = start != 0 && end != 0 && end >= start;
    if (range && diaries.totalWorkingTime(v.RES_ID, start, end, true) == 0)
      RefuseLine(
          "You can't submit a booking request for this resource.\r\nThe resource has no diary "
          "time defined for the date range submitted.");
    if (start == 0) RefuseLine("Booking has no start date");
    if (end == 0) RefuseLine("Booking has no end date");
    if (end < start) RefuseLine("Booking ends before it starts");
    if (std::lround(v.TIME) <= 0) RefuseLine("Booking has invalid time field");
    if ((linkedTable_ == "JOB" || linkedTable_ == "JAS") && v.RES_ID == 0)
      RefuseLine("Booking has invalid Resource");
    if (linkedTable_ == "RES" && v.JOB_ID == 0) RefuseLine("Booking has invalid Job");
  }
  // The user must be allowed to write such a booking: asked of a booking
  // made from the first line, which is never stored.
  if (lines_.empty()) return;
  std::shared_ptr<domain::TBooking> probe =
      domain::TBooking::getBooking(domain::TBooking::getNewBooking());
  probe->setId(0);
  lines_.front()->CopyTo(*probe);
  std::string message;
  if (!probe->HasSecurityToStore(message)) throw entity::ETableSecurityViolation(message);
  message = BookingWriteRefusal(session_, *probe);
  if (!message.empty()) throw entity::ETableSecurityViolation(message);
}

// ---------------------------------------------------------------- the workflow

void TBookingRequest::Decide(TBrqOperation operation, const std::function<void()>& work) {
  // The status read, the decision and its notes are one transaction: the
  // caller's, or this one when none is open, so that a refusal or failure
  // anywhere leaves nothing written.
  if (mergeFailed_)
    throw entity::EEntityError(
        "Booking request lines could not be stored before; open the request again");
  const bool own = !session_.GetInTransaction();
  entity::RunInOwnTransaction(
      session_, own,
      [&] {
        // A new request has no stored status to allow or refuse.
        if (requestId_ > 0) RequireBrqStatusAllows(session_, requestId_, operation);
        work();
      },
      "TBookingRequest: Rolling back", [] {});
  if (own) entity_->committed();
}

void TBookingRequest::StoreWaiting(TBrqOperation operation, const std::string& status,
                                   const std::string& notes, bool validateAlways) {
  newRows_.clear();
  const int32_t storedId = requestId_;
  bool merged = false;
  try {
    Decide(operation, [&] {
      if (status == "S") calcConflict();
      if (status == "S" || validateAlways) checkDSValid();
      if (status == "S" &&
          session_.HasRequiredFunctionalAccess("BKRQConflicts", "yes", 1002, false))
        entity_->setMaxAlloc(std::trunc(conflicts_.requestMax));
      entity_->setLogon(platform::EffectiveUserName().value_or(std::string()));
      StampDecision(status, operation == TBrqOperation::Resubmit);
      // The lines as they are in memory, over the stored lines as read: a
      // stored request whose row or lines another session changed meanwhile
      // is refused before anything is written.
      merged = MergeLines();
      if (requestId_ > 0) entity_->RequireUnchangedSinceLoaded(session_);
      try {
        if (requestId_ <= 0) {
          SaveRequestRow(status);
        } else if (status == "S" && entity_->BRQ_STATUS() != "S") {
          entity_->resubmitRequest(false);
        } else {
          entity_->setStatus(status);
          entity_->storeToRepository(false);
        }
      } catch (...) {
        entity_->ReleaseVersionsRequired();
        throw;
      }
      entity_->ReleaseVersionsRequired();
      for (const auto& [line, row] : newRows_) line->setID(row->getId());
      readLines_.clear();
      for (const auto& line : lines_) readLines_.push_back({line->values(), line->additionalFields()});
      saveNotes(notes);
    });
  } catch (...) {
    // Nothing was stored: a new request has no id, new lines no rows. The
    // request's lines in memory were merged for a store that did not
    // happen, so this object stores nothing more.
    requestId_ = storedId;
    for (const auto& [line, row] : newRows_) line->setID(0);
    newRows_.clear();
    if (merged) mergeFailed_ = true;
    throw;
  }
  newRows_.clear();
}

// The deciding administrator's stamps: BRQ_AUTH_USR_ID when confirming or
// ghosting, BRQ_ADMIN_ACTION_RES_ID for every decision; the requester's
// resource (BRQ_ORIGINATOR_RES_ID) when submitting or holding. A request
// submitted again keeps the resource that raised it, as lines resubmitted
// into a request of their own do: stamping whoever resubmits would take
// the request from its requester's own list.
void TBookingRequest::StampDecision(const std::string& status, bool keepOriginator) {
  if (status == "G" || status == "C") entity_->setAuthUsrID(session_.GetUserID());
  if (status == "G" || status == "C" || status == "R")
    entity_->setAdminActionResID(session_.GetResID());
  const bool raisedBefore = keepOriginator && entity_->BRQ_ORIGINATOR_RES_ID() > 0;
  if ((status == "S" || status == "E") && !raisedBefore)
    entity_->setOriginatorResID(session_.GetResID());
}

// Notes of a selected-lines decision go to the request the lines moved to.
void TBookingRequest::SaveMovedNotes(const entity::IKovaniEntityRef& moved,
                                     const std::string& notes) {
  const auto request = std::dynamic_pointer_cast<entity::IKovaniTableEntity>(moved);
  saveBrqNotes(request ? request->getId() : requestId_, notes, "C");
}

void TBookingRequest::submitRequest(const std::string& notes) {
  StoreWaiting(TBrqOperation::StoreWaiting, "S", notes);
}
void TBookingRequest::holdRequest(const std::string& notes) {
  StoreWaiting(TBrqOperation::StoreWaiting, "E", notes);
}

void TBookingRequest::sendToLive(const std::string& notes) {
  Decide(TBrqOperation::SendToLive, [&] {
    StampDecision("C");
    entity_->liveRequest(false);
    saveNotes(notes);
  });
}

void TBookingRequest::sendToGhosting(const std::string& notes) {
  Decide(TBrqOperation::SendToGhosting, [&] {
    StampDecision("G");
    entity_->sendRequestToGhost(false);
    saveNotes(notes);
  });
}

// A submitted request with a live booking naming it, or a ghosted one
// whose ghost booking was confirmed or taken from it, is no longer the
// request's to reject. (The ghosts of a ghosted request are its creation
// lines' bookings; its deletion lines mark no booking.)
void TBookingRequest::RequireRejectable(const std::string& status) {
  if (status == "S") {
    bool planned = false;
    EachRowWhere(session_, "BKG",
            "BKG_BRQ_ID = _PRM(" + std::to_string(requestId_) + ",i) AND BKG_STATUS = _PRM('P',s)",
            [&](schema::TQ3DataSet&) { planned = true; });
    if (planned)
      throw EBrqStatusRefused(
          "This request already has planned bookings and so cannot be rejected.");
    return;
  }
  RequireOwnGhosts({},
                   "One or more of the ghost bookings for this request have already been "
                   "confirmed. It is not possible to reject this request");
}

// Each line's ghost booking (all lines, or those selected) must still be
// the request's own: its ghost mark "G", naming the request and no other
// booking. A confirmed ghost is a live booking that a rejection would take.
void TBookingRequest::RequireOwnGhosts(const std::vector<int32_t>& selected,
                                       const char* refusal) {
  for (const auto& line : Lines()) {
    if (!selected.empty() &&
        std::find(selected.begin(), selected.end(), line->getId()) == selected.end())
      continue;
    const int32_t ghostId = IntOf(line, "BKG_BKG_ID");
    if (IntOf(line, "BKG_DELETED") == 1 || ghostId == 0) continue;
    bool own = false;
    EachRowWhere(session_, "BKG", "BKG_ID = _PRM(" + std::to_string(ghostId) + ",i)",
            [&](schema::TQ3DataSet& row) {
              own = row.FieldByName("BKG_BRQ_ID").AsInteger() == requestId_ &&
                    row.FieldByName("BKG_GHOST").AsString() == "G" &&
                    row.FieldByName("BKG_BKG_ID").AsInteger() == 0;
            });
    if (!own) throw EBrqStatusRefused(refusal);
  }
}

int32_t TBookingRequest::reject(const std::string& notes) {
  int32_t logged = 0;
  Decide(TBrqOperation::Reject, [&] {
    RequireRejectable(getRequestStatusFromDatabase(session_, requestId_));
    StampDecision("R");
    entity_->rejectRequestAndGetLoggedRejection(notes, logged, false);
  });
  return logged;
}

// A submission like any other (its lines checked, its conflicts, the
// submitter's stamps), from the statuses a whole request may come back from.
void TBookingRequest::resubmit(const std::string& notes) {
  StoreWaiting(TBrqOperation::Resubmit, "S", notes);
}

entity::IKovaniEntityRef TBookingRequest::sendSelectedToLive(const std::vector<int32_t>& ids,
                                                             const std::string& notes) {
  entity::IKovaniEntityRef moved;
  Decide(TBrqOperation::SendSelectedToLive, [&] {
    moved = entity_->liveRequestPartial(ids, false);
    SaveMovedNotes(moved, notes);
  });
  return moved;
}

entity::IKovaniEntityRef TBookingRequest::sendSelectedToGhosting(const std::vector<int32_t>& ids,
                                                                 const std::string& notes) {
  entity::IKovaniEntityRef moved;
  Decide(TBrqOperation::SendSelectedToGhosting, [&] {
    moved = entity_->sendRequestToGhostPartial(ids, false);
    SaveMovedNotes(moved, notes);
  });
  return moved;
}

entity::IKovaniEntityRef TBookingRequest::rejectSelected(const std::vector<int32_t>& ids,
                                                         const std::string& notes) {
  int32_t logged = 0;
  return RejectLines(ids, notes, logged);
}

entity::IKovaniEntityRef TBookingRequest::RejectLines(const std::vector<int32_t>& ids,
                                                      const std::string& notes,
                                                      int32_t& logged) {
  entity::IKovaniEntityRef moved;
  Decide(TBrqOperation::RejectSelected, [&] {
    if (getRequestStatusFromDatabase(session_, requestId_) == "G" && !ids.empty())
      RequireOwnGhosts(ids,
                       "One or more of the ghost bookings you have selected have already been "
                       "confirmed. It is not possible to reject these lines");
    moved = entity_->rejectRequestPartialAndGetLoggedRejection(notes, ids, logged, false);
  });
  return moved;
}

entity::IKovaniEntityRef TBookingRequest::resubmitSelected(const std::vector<int32_t>& ids,
                                                           const std::string& notes) {
  entity::IKovaniEntityRef moved;
  if (ids.empty()) return moved;
  Decide(TBrqOperation::ResubmitSelected, [&] {
    moved = entity_->resubmitRequestPartial(ids, false);
    SaveMovedNotes(moved, notes);
  });
  return moved;
}

void TBookingRequest::saveNotes(const std::string& notes) { saveBrqNotes(requestId_, notes, "C"); }

void saveBrqNotes(int32_t brqId, const std::string& notes, const std::string& type) {
  if (core::Trim(notes).empty()) return;
  if (brqId <= 0) throw entity::EEntityError("Cannot save log for blank request id");
  std::shared_ptr<entity::IKovaniTableEntity> request =
      domain::TBookingRequestEntity::findEntity(brqId);
  domain::TeamLog().NewEntry(request, type, notes)->storeToRepository(false);
}

}  // namespace kov::bookings
