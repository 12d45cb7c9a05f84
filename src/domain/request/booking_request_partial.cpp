// TBookingRequestEntity: decisions on some of a request's lines. The picked
// lines (with their ghost bookings) are split off into a new request, which
// inherits the status, job, resource and BRQ_JAS_ID, and the decision runs
// on that request alone; picking every request line decides the request
// itself.

#include <set>

#include "domain/booking/booking.h"
#include "domain/request/booking_request.h"
#include "domain/request/booking_request_events.h"
#include "domain/request/team_log_hook.h"
#include "database/session.h"
#include "entity/contract/entity_errors.h"
#include "entity/entity_log.h"
#include "entity/store/own_transaction.h"

namespace kov::domain {

namespace {

struct TBrqPartialRule {
  std::vector<std::string> allowed;
  const char* stateText;
};

TBrqPartialRule PartialRuleOf(TBrqDecision decision) {
  switch (decision) {
    case TBrqDecision::Live:
    case TBrqDecision::Reject:
      return {{"S", "G"}, "Booking request should be in submited or in gosted state, "};
    case TBrqDecision::Ghost: return {{"S"}, "Booking request should be in submited state, "};
    case TBrqDecision::Resubmit:
    case TBrqDecision::Submit: break;
  }
  return {{"R"}, "Booking request should be in rejected state, "};
}

bool PartialAllowed(const TBrqPartialRule& rule, const std::string& status) {
  for (const std::string& letter : rule.allowed)
    if (letter == status) return true;
  return false;
}

[[noreturn]] void RefusePartial(const std::string& prefix, const std::string& text) {
  entity::EntityLogError(prefix + text);
  throw entity::EEntityError(text);
}

}  // namespace

// Only request lines can be picked: a ghost booking picked on its own would
// be split off without its line.
bool TBookingRequestEntity::AreAllIdsFromRequest(const std::vector<int32_t>& ABkgIds) {
  for (int32_t id : ABkgIds) {
    const int32_t at = FBookings->getTableEntityIndex("BKG", id);
    if (at < 0) return false;
    std::shared_ptr<TBooking> item = TBooking::getBooking(FBookings->getItem(at));
    if (!item || item->getAttributeValue("BKG_STATUS").AsString() != "R") return false;
  }
  return true;
}

bool TBookingRequestEntity::AreAllBookingsSelected(const std::vector<int32_t>& ABkgIds) {
  for (int32_t i = 0; i < FBookings->getCount(); ++i) {
    std::shared_ptr<TBooking> item = TBooking::getBooking(FBookings->getItem(i));
    if (!item) {
      entity::EntityLogError(
          "TBookingRequestEntity.AreAllBookingsSelected: Trying to cast from IKovaniEntity to "
          "TBooking");
      throw entity::EInvalidOperation("Trying to cast from IKovaniEntity to TBooking");
    }
    if (item->getAttributeValue("BKG_STATUS").AsString() != "R") continue;
    bool picked = false;
    for (int32_t id : ABkgIds) picked = picked || id == item->getId();
    if (!picked) return false;
  }
  return true;
}

std::shared_ptr<TBookingRequestEntity> TBookingRequestEntity::DetachBookingsFromRequest(
    const std::vector<int32_t>& ABkgIds) {
  const std::string prefix = "TBookingRequestEntity.DetachBookingsFromRequest: ";
  std::shared_ptr<TBookingRequestEntity> target = getBookingRequest(NewInstance());
  target->setStatus(F.FStatus);
  target->setJobID(F.FJobID);
  target->setResID(F.FResID);
  target->setJasID(F.FJasID);
  target->FSplitFrom = getId();
  target->FDependentEntities->addEntity(
      TeamLog().NewEntry(std::dynamic_pointer_cast<IKovaniTableEntity>(target->Self()), "C",
                         "Created from request " + std::to_string(getId())));
  auto move = [&](int32_t at) {
    IKovaniEntityRef item = FBookings->popEntity(at, false);
    target->FBookings->addEntity(item);
    return TBooking::getBooking(item);
  };
  for (int32_t id : ABkgIds) {
    const int32_t at = FBookings->getTableEntityIndex("BKG", id);
    if (at < 0)
      throw entity::EEntityError("Assertion failure: booking " + std::to_string(id) +
                                 " is not a line of the request");
    std::shared_ptr<TBooking> line = move(at);
    if (F.FStatus != "G" || !line) continue;
    const int32_t ghostId = line->getAttributeValue("BKG_BKG_ID").AsInteger();
    // A ghost booking named by two picked lines moves once.
    if (ghostId <= 0 || target->FBookings->getTableEntityIndex("BKG", ghostId) >= 0) continue;
    const int32_t ghostAt = FBookings->getTableEntityIndex("BKG", ghostId);
    if (ghostAt >= 0) {
      // Another line of the request is not a ghost and stays unless picked.
      std::shared_ptr<TBooking> item = TBooking::getBooking(FBookings->getItem(ghostAt));
      if (item && item->getAttributeValue("BKG_STATUS").AsString() != "R") move(ghostAt);
      continue;
    }
    try {
      if (std::shared_ptr<TBooking> ghost = LoadOwnGhost(ghostId, prefix))
        target->FBookings->addEntity(ghost);
    } catch (const std::exception&) {
      entity::EntityLogError(prefix + "Booking with id = " + std::to_string(ghostId) +
                             " can't be found in repository");
      throw;
    }
  }
  return target;
}

IKovaniEntityRef TBookingRequestEntity::RunPartial(TBrqDecision decision,
                                                   const std::string& operation,
                                                   const std::vector<int32_t>& ABkgIds,
                                                   bool AStartTransaction,
                                                   const std::string& ANote,
                                                   int32_t& ALogedRejectionID) {
  const std::string prefix = "TBookingRequestEntity." + operation + ": ";
  const TBrqPartialRule rule = PartialRuleOf(decision);
  // The same right as the whole decision, asked before anything else.
  const std::shared_ptr<core::ICleaner> reason = PushDecisionReason(decision);
  if (getId() <= 0) {
    const std::string text = "Booking requset should be already stored into database";
    entity::EntityLogWarning(prefix + text);
    throw entity::EEntityError(text);
  }
  if (!PartialAllowed(rule, F.FStatus))
    RefusePartial(prefix, std::string(rule.stateText) + "requests current state = \"" + F.FStatus + "\"");
  if (decision == TBrqDecision::Live || decision == TBrqDecision::Ghost)
    RequireNeverConfirmed(prefix);
  if (ABkgIds.empty()) RefusePartial(prefix, "Trying to live not specified bookings in request");
  if (!AreAllIdsFromRequest(ABkgIds))
    RefusePartial(prefix, decision == TBrqDecision::Live
                       ? "Some of the bookings ids are not part of the request"
                       : "Some of the booking ids are not part of the request");
  // A line picked twice would be moved once and then looked for again.
  if (std::set<int32_t>(ABkgIds.begin(), ABkgIds.end()).size() != ABkgIds.size())
    RefusePartial(prefix, "Some of the booking ids are picked more than once");

  // Taken for the whole decision too: its writes reach the server only
  // with this frame's commit, so a refusal there comes after its own step
  // has ended and put nothing back.
  const std::shared_ptr<IKovaniEntityCollection> backup = FBookings->cloneCollection(true);
  const size_t ghostPairs = FGhostBookingsInfo.size();
  bool whole = false;
  IKovaniEntityRef result;
  InDecisionFrame(
      prefix, AStartTransaction,
      [&](database::TQ3Database& session) {
        if (AreAllBookingsSelected(ABkgIds)) {
          whole = true;
          switch (decision) {
            case TBrqDecision::Live: liveRequest(false); break;
            case TBrqDecision::Ghost: sendRequestToGhost(false); break;
            case TBrqDecision::Reject:
              rejectRequestAndGetLoggedRejection(ANote, ALogedRejectionID, false);
              break;
            case TBrqDecision::Resubmit:
            case TBrqDecision::Submit: resubmitRequest(false); break;
          }
          result = Self();
          return;
        }
        std::shared_ptr<TBookingRequestEntity> detached = DetachBookingsFromRequest(ABkgIds);
        TouchSourceRow(session);
        if (!PartialAllowed(rule, detached->F.FStatus))
          throw entity::EEntityError(
              "Assertion failure: the split request's status is not allowed");
        detached->DecisionStep(decision, false, ANote, ALogedRejectionID);
        result = detached;
      },
      // The lines as they were come back: those moved to the request split
      // off, or those the whole decision changed, by the whole decision's
      // own rule (a caller's transaction is the caller's to settle, but
      // making live always puts them back).
      [&](bool ownTransaction) {
        if (whole && !ownTransaction && decision != TBrqDecision::Live) return;
        FBookings->copyDataFrom(backup, true);
        if (FGhostBookingsInfo.size() > ghostPairs) FGhostBookingsInfo.resize(ghostPairs);
      });
  return result;
}

IKovaniEntityRef TBookingRequestEntity::liveRequestPartial(const std::vector<int32_t>& ABkgIds,
                                                           bool AStartTransaction) {
  int32_t unused = 0;
  return RunPartial(TBrqDecision::Live, "liveRequestPartial", ABkgIds, AStartTransaction,
                    std::string(), unused);
}

IKovaniEntityRef TBookingRequestEntity::sendRequestToGhostPartial(
    const std::vector<int32_t>& ABkgIds, bool AStartTransaction) {
  int32_t unused = 0;
  return RunPartial(TBrqDecision::Ghost, "sendRequestToGhostPartial", ABkgIds, AStartTransaction,
                    std::string(), unused);
}

IKovaniEntityRef TBookingRequestEntity::rejectRequestPartial(const std::string& ANote,
                                                             const std::vector<int32_t>& ABkgIds,
                                                             bool AStartTransaction) {
  int32_t unused = 0;
  return rejectRequestPartialAndGetLoggedRejection(ANote, ABkgIds, unused, AStartTransaction);
}

IKovaniEntityRef TBookingRequestEntity::rejectRequestPartialAndGetLoggedRejection(
    const std::string& ANote, const std::vector<int32_t>& ABkgIds, int32_t& ALogedRejectionID,
    bool AStartTransaction) {
  return RunPartial(TBrqDecision::Reject, "rejectRequestPartial", ABkgIds, AStartTransaction,
                    ANote, ALogedRejectionID);
}

IKovaniEntityRef TBookingRequestEntity::resubmitRequestPartial(const std::vector<int32_t>& ABkgIds,
                                                               bool AStartTransaction) {
  int32_t unused = 0;
  return RunPartial(TBrqDecision::Resubmit, "resubmitRequestPartial", ABkgIds, AStartTransaction,
                    std::string(), unused);
}

}  // namespace kov::domain
