// TBookingRequestEntity: the four decisions on a whole request (make live,
// ghost, reject, resubmit), each in one frame that stores the request and
// sends the decision's data event with the commit.

#include <set>

#include "core/text/ascii_case.h"
#include "database/changes/data_event.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "domain/booking/booking.h"
#include "domain/module/row_version.h"
#include "domain/request/booking_request.h"
#include "domain/request/booking_request_events.h"
#include "domain/request/team_log_hook.h"
#include "entity/contract/entity_errors.h"
#include "entity/entity_log.h"
#include "entity/store/own_transaction.h"

namespace kov::domain {

namespace {

constexpr const char* kBrqNotStored = "Booking requset should be already stored into database";

std::string BrqPrefix(const std::string& operation) {
  return "TBookingRequestEntity." + operation + ": ";
}

std::string LineText(const std::shared_ptr<TBooking>& booking, const char* column) {
  return booking->getAttributeValue(column).AsString();
}

int32_t LineInt(const std::shared_ptr<TBooking>& booking, const char* column) {
  return booking->getAttributeValue(column).AsInteger();
}

void SetLineValue(const std::shared_ptr<TBooking>& booking, const char* column, const core::Variant& value) {
  booking->setAttributeValue(column, value, false);
}

// A booking made live from a request: status "P", confirmed, naming no
// request.
void MarkLiveFromRequest(const std::shared_ptr<TBooking>& booking) {
  SetLineValue(booking, "BKG_BRQ_ID", core::Variant(int32_t{0}));
  SetLineValue(booking, "BKG_STATUS", core::Variant(std::string("P")));
  SetLineValue(booking, "BKG_GHOST", core::Variant(std::string("C")));
}

}  // namespace

// ---------------------------------------------------------------- checks

void TBookingRequestEntity::RequireStored(const std::string& prefix, bool asError) {
  if (getId() > 0) return;
  if (asError)
    entity::EntityLogError(prefix + kBrqNotStored);
  else
    entity::EntityLogWarning(prefix + kBrqNotStored);
  throw entity::EEntityError(kBrqNotStored);
}

void TBookingRequestEntity::RequireStatus(const std::string& prefix, bool submittedOnly) {
  const bool allowed = F.FStatus == "S" || (!submittedOnly && F.FStatus == "G");
  if (allowed) return;
  const std::string text = std::string(submittedOnly
                                           ? "Booking request should be in submited state, "
                                           : "Booking request should be in submited or in gosted "
                                             "state, ") +
                           "requests current state = \"" + F.FStatus + "\"";
  entity::EntityLogError(prefix + text);
  throw entity::EEntityError(text);
}

// BRQ_CONFIRM is stamped when a request is confirmed and never cleared: a
// request submitted again after its confirmation (before it was refused)
// still carries it.
void TBookingRequestEntity::RequireNeverConfirmed(const std::string& prefix) {
  if (F.FConfirm == 0) return;
  const std::string text = "Booking request " + std::to_string(getId()) +
                           " was confirmed before, its lines have their live bookings; it "
                           "cannot be confirmed or ghosted again";
  entity::EntityLogError(prefix + text);
  throw entity::EOperationNotPermitted(text);
}

std::shared_ptr<TBooking> TBookingRequestEntity::LineAt(int32_t index, const std::string& prefix) {
  std::shared_ptr<TBooking> booking = TBooking::getBooking(FBookings->getItem(index));
  if (!booking) {
    const std::string text = "Trying to cast from IKovaniEntity to TBooking";
    entity::EntityLogError(prefix + text);
    throw entity::EInvalidOperation(text);
  }
  return booking;
}

// A line's BKG_BKG_ID is the requester's to change, so a booking it names
// that is not among the request's own items may belong to anyone: only a
// ghost placed for this request (or, for a request split off, for its
// source) is taken.
std::shared_ptr<TBooking> TBookingRequestEntity::LoadOwnGhost(int32_t id,
                                                              const std::string& prefix) {
  std::shared_ptr<TBooking> booking = TBooking::getBooking(TBooking::findEntity(id));
  if (booking && LineText(booking, "BKG_GHOST") == "G") {
    const int32_t owner = LineInt(booking, "BKG_BRQ_ID");
    if (owner > 0 && (owner == getId() || owner == FSplitFrom)) return booking;
  }
  entity::EntityLogWarning(prefix + "Booking id = " + std::to_string(id) +
                           " is not a ghost booking of the request, it is left as it is");
  return nullptr;
}

// A deletion line names its target in the same BKG_BKG_ID: only a live
// booking may be deleted by it, never a request's line or ghost (of this
// request or another), and only with the deciding user's delete right,
// which the delete itself asks for. The line is the copy the approver
// decides on, so the target must also be the booking the line describes
// (same resource, job and times); otherwise it is left and the decision
// fails.
std::shared_ptr<TBooking> TBookingRequestEntity::LoadLiveBooking(
    const std::shared_ptr<TBooking>& line, int32_t id, const std::string& prefix) {
  std::shared_ptr<TBooking> booking = TBooking::getBooking(TBooking::findEntity(id));
  if (!booking || LineText(booking, "BKG_STATUS") == "R" || LineText(booking, "BKG_GHOST") == "G" ||
      LineInt(booking, "BKG_BRQ_ID") > 0) {
    entity::EntityLogWarning(prefix + "Booking id = " + std::to_string(id) +
                             " is not a live booking, it is left as it is");
    return nullptr;
  }
  for (const char* column : {"BKG_RES_ID", "BKG_JOB_ID", "BKG_START", "BKG_END"}) {
    if (LineText(booking, column) != LineText(line, column)) {
      entity::EntityLogWarning(prefix + "Booking id = " + std::to_string(id) +
                               " is not the booking the line describes (" + column +
                               " differs), it is left as it is");
      return nullptr;
    }
  }
  return booking;
}

std::shared_ptr<core::ICleaner> TBookingRequestEntity::PushDecisionReason(TBrqDecision decision) {
  switch (decision) {
    case TBrqDecision::Live: return PushReason("LiveRequest", "");
    case TBrqDecision::Ghost: return PushReason("GhostRequest", "");
    case TBrqDecision::Reject: return PushReason("RejectRequest", "");
    case TBrqDecision::Resubmit:
    case TBrqDecision::Submit: break;
  }
  return nullptr;
}

// ---------------------------------------------------------------- the frame

void TBookingRequestEntity::SetStatusAndStore(const std::string& status) {
  setStatus(status);
  storeToRepository(false);
}

void TBookingRequestEntity::InDecisionFrame(
    const std::string& prefix, bool AStartTransaction,
    const std::function<void(database::TQ3Database& session)>& work,
    const std::function<void(bool ownTransaction)>& restore) {
  beginUpdate();
  database::TQ3Database* session = nullptr;
  bool started = false;
  try {
    session = &entity::ThreadSession();
    // With no transaction open each write would commit on its own, and a
    // refusal late in the decision would leave the earlier ones behind:
    // the frame then opens one of its own.
    if (AStartTransaction || !session->GetInTransaction()) {
      session->StartTransaction(true);
      started = true;
    }
    try {
      RequireAsStored(*session, prefix);
      work(*session);
      if (started) session->Commit();
    } catch (const EChangedMeanwhile& e) {
      // A line written over a version it no longer has says so in its own
      // words; the decision is the request's.
      if (std::string(e.what()).rfind("Booking request ", 0) == 0) throw;
      throw EChangedMeanwhile(ChangedMeanwhileText(e.what()));
    } catch (const std::exception& e) {
      // The server refused the commit: a row written moved after it was
      // compared.
      if (!IsChangedByAnotherSession(e.what())) throw;
      throw EChangedMeanwhile(
          ChangedMeanwhileText(std::string("another session changed it meanwhile: ") + e.what()));
    }
    ReleaseStoredVersions();
    if (started) committed();
  } catch (const std::exception& e) {
    ReleaseStoredVersions();
    entity::EntityLogError(prefix + "Internal Exception - " + e.what());
    if (started) {
      try {
        session->Rollback();
      } catch (const std::exception& rollbackError) {
        entity::EntityLogError(prefix + "Rolling back failed: " + rollbackError.what());
      }
      rolledBack();
    }
    restore(started);
    endUpdate();
    throw;
  }
  endUpdate();
}

void TBookingRequestEntity::RunDecisionStep(TBrqDecision decision, const std::string& prefix,
                                            bool AStartTransaction,
                                            const std::function<void()>& work) {
  const size_t ghostPairs = FGhostBookingsInfo.size();
  std::shared_ptr<IKovaniEntityCollection> backup;
  // The decision's own event stands for the store too: a request split off
  // that the step stores for the first time does not also announce itself.
  struct TDecidingScope {
    bool& flag;
    const bool before;
    explicit TDecidingScope(bool& f) : flag(f), before(f) { flag = true; }
    ~TDecidingScope() { flag = before; }
    TDecidingScope(const TDecidingScope&) = delete;
    TDecidingScope& operator=(const TDecidingScope&) = delete;
  } deciding(FDeciding);
  InDecisionFrame(
      prefix, AStartTransaction,
      [&](database::TQ3Database& session) {
        if (decision != TBrqDecision::Resubmit) backup = FBookings->cloneCollection(true);
        work();
        // Named by the id the store gave (a request split off has none
        // before); the frame always runs in a transaction, and the event
        // goes with its commit.
        session.addDataEvent(*BrqStatusEvent(decision, getId()));
      },
      [&](bool ownTransaction) {
        // Making live always puts the lines back; the other steps only
        // when their own transaction was rolled back (the caller's
        // transaction is the caller's to settle).
        if (!backup || (decision != TBrqDecision::Live && !ownTransaction)) return;
        FBookings->copyDataFrom(backup, true);
        if (FGhostBookingsInfo.size() > ghostPairs) FGhostBookingsInfo.resize(ghostPairs);
      });
}

void TBookingRequestEntity::DecisionStep(TBrqDecision decision, bool AStartTransaction,
                                         const std::string& ANote, int32_t& ALogedRejectionID) {
  switch (decision) {
    case TBrqDecision::Live:
      RunDecisionStep(decision, BrqPrefix("liveRequest"), AStartTransaction, [this] {
        liveRequestImpl();
        SetStatusAndStore("C");
      });
      return;
    case TBrqDecision::Ghost:
      RunDecisionStep(decision, BrqPrefix("sendRequestToGhost"), AStartTransaction, [this] {
        sendRequestToGhostImpl();
        SetStatusAndStore("G");
      });
      return;
    case TBrqDecision::Reject:
      RunDecisionStep(decision, BrqPrefix("rejectRequest"), AStartTransaction, [&] {
        rejectRequestAndGetLoggedRejectionImpl(ANote, ALogedRejectionID);
      });
      return;
    case TBrqDecision::Resubmit:
    case TBrqDecision::Submit:
      RunDecisionStep(TBrqDecision::Resubmit, BrqPrefix("resubmitRequest"), AStartTransaction,
                      [this] { SetStatusAndStore("S"); });
      return;
  }
}

// ---------------------------------------------------------------- the decisions

void TBookingRequestEntity::liveRequest(bool AStartTransaction) {
  const std::string prefix = BrqPrefix("liveRequest");
  const std::shared_ptr<core::ICleaner> reason = PushDecisionReason(TBrqDecision::Live);
  RequireStored(prefix, false);
  RequireStatus(prefix, false);
  RequireNeverConfirmed(prefix);
  int32_t unused = 0;
  DecisionStep(TBrqDecision::Live, AStartTransaction, std::string(), unused);
}

void TBookingRequestEntity::sendRequestToGhost(bool AStartTransaction) {
  const std::string prefix = BrqPrefix("sendRequestToGhost");
  const std::shared_ptr<core::ICleaner> reason = PushDecisionReason(TBrqDecision::Ghost);
  RequireStored(prefix, false);
  RequireStatus(prefix, true);
  RequireNeverConfirmed(prefix);
  int32_t unused = 0;
  DecisionStep(TBrqDecision::Ghost, AStartTransaction, std::string(), unused);
}

void TBookingRequestEntity::rejectRequest(const std::string& ANote, bool AStartTransaction) {
  int32_t logged = 0;
  rejectRequestAndGetLoggedRejection(ANote, logged, AStartTransaction);
}

// Asks for the reject right itself: callers reach the rejection through
// this operation as well as through rejectRequest.
void TBookingRequestEntity::rejectRequestAndGetLoggedRejection(const std::string& ANote,
                                                               int32_t& ALogedRejectionID,
                                                               bool AStartTransaction) {
  const std::string prefix = BrqPrefix("rejectRequest");
  const std::shared_ptr<core::ICleaner> reason = PushDecisionReason(TBrqDecision::Reject);
  RequireStored(prefix, false);
  RequireStatus(prefix, false);
  DecisionStep(TBrqDecision::Reject, AStartTransaction, ANote, ALogedRejectionID);
}

void TBookingRequestEntity::resubmitRequest(bool AStartTransaction) {
  const std::string prefix = BrqPrefix("resubmitRequest");
  RequireStored(prefix, true);
  // A confirmed request's lines have their live bookings: submitted again
  // and confirmed again, each line would get a second one.
  if (F.FStatus == "C") {
    const std::string text = "Booking request " + std::to_string(getId()) +
                             " is confirmed, its bookings are live; it cannot be submitted again";
    entity::EntityLogError(prefix + text);
    throw entity::EOperationNotPermitted(text);
  }
  if (F.FStatus != "R")
    entity::EntityLogWarning(prefix + "Booking request should be in rejected state");
  int32_t unused = 0;
  DecisionStep(TBrqDecision::Resubmit, AStartTransaction, std::string(), unused);
}

// ---------------------------------------------------------------- the steps

void TBookingRequestEntity::liveRequestImpl() {
  const std::string prefix = BrqPrefix("liveRequest");
  const std::string ghostPrefix = "TBookingRequestEntity.liveRequest.liveGhostedBookingRequest: ";
  const std::string deletionPrefix =
      "TBookingRequestEntity.liveRequest.liveBookingRequestForDeletion: ";
  // The ghost bookings of a ghosted request leave the lines.
  std::vector<std::shared_ptr<TBooking>> ghosts;
  for (int32_t i = 0; i < FBookings->getCount();) {
    std::shared_ptr<TBooking> item = LineAt(i, prefix);
    if (LineText(item, "BKG_STATUS") == "R") {
      ++i;
      continue;
    }
    FBookings->popEntity(i, false);
    ghosts.push_back(item);
  }
  const bool ghosted = F.FStatus == "G";
  // Bookings this decision has deleted: a later deletion line naming one
  // finds it gone, as if it had been gone before, and must not delete it
  // a second time.
  std::set<int32_t> deleted;
  const auto logGone = [&deletionPrefix](int32_t id) {
    entity::EntityLogWarning(deletionPrefix +
                             "Trying to delete booking which not exist in repository BKG_ID = " +
                             std::to_string(id));
  };
  for (int32_t i = 0; i < FBookings->getCount(); ++i) {
    std::shared_ptr<TBooking> line = LineAt(i, prefix);
    const int32_t named = LineInt(line, "BKG_BKG_ID");
    if (LineInt(line, "BKG_DELETED") == 1) {
      if (named < 1) {
        const std::string text = "BKG_BKG_ID should be initialized for booking requests for deletion";
        entity::EntityLogError(deletionPrefix + text);
        throw entity::EEntityError(text);
      }
      // A deletion that cannot be carried out fails the decision whole:
      // confirming the request would tell the requester the booking went
      // while it stays, and clearing the line's BKG_BKG_ID would lose which
      // booking was asked for. The line stays as it is, to be corrected or
      // the request rejected. A booking already gone asks for nothing: the
      // decision goes on and the line no longer names it.
      if (deleted.count(named) > 0) {
        logGone(named);
        SetLineValue(line, "BKG_BKG_ID", core::Variant(int32_t{0}));
        continue;
      }
      std::shared_ptr<TBooking> target;
      try {
        target = LoadLiveBooking(line, named, deletionPrefix);
      } catch (const entity::EEntityNotFound&) {
        logGone(named);
        if (StoredRowGone("BKG", named, deletionPrefix)) {
          SetLineValue(line, "BKG_BKG_ID", core::Variant(int32_t{0}));
          continue;
        }
      }
      if (!target) {
        const std::string text = "Booking id = " + std::to_string(named) +
                                 " named by the deletion line " + std::to_string(line->getId()) +
                                 " cannot be deleted, the request is not decided";
        entity::EntityLogError(deletionPrefix + text);
        throw entity::EEntityError(text);
      }
      target->deleteFromRepository(false);
      deleted.insert(named);
      SetLineValue(line, "BKG_BKG_ID", core::Variant(int32_t{0}));
    } else if (!ghosted) {
      std::shared_ptr<TBooking> booking = TBooking::getBooking(line->getDuplicateBooking());
      MarkLiveFromRequest(booking);
      booking->storeToRepository(false);
      SetLineValue(line, "BKG_BKG_ID", core::Variant(booking->getId()));
    } else if (named <= 0) {
      entity::EntityLogWarning(ghostPrefix +
                               "BKG_BKG_ID should be initialized for ghosted booking requests");
    } else {
      size_t g = 0;
      while (g < ghosts.size() && ghosts[g]->getId() != named) ++g;
      if (g < ghosts.size()) {
        if (LineText(ghosts[g], "BKG_GHOST") != "G")
          throw entity::EEntityError("Assertion failure: booking " + std::to_string(named) +
                                     " is not a ghost booking");
        MarkLiveFromRequest(ghosts[g]);
        ghosts[g]->storeToRepository(false);
        ghosts.erase(ghosts.begin() + static_cast<std::ptrdiff_t>(g));
        continue;
      }
      entity::EntityLogWarning(ghostPrefix +
                               "Ghost booking cannot be found into ghost bookings collection "
                               "booking id = " + std::to_string(named));
      entity::EntityLogTrace(ghostPrefix + "Trying to find ghost booking with id = " +
                             std::to_string(named));
      try {
        std::shared_ptr<TBooking> ghost = LoadOwnGhost(named, ghostPrefix);
        if (!ghost) continue;
        MarkLiveFromRequest(ghost);
        ghost->storeToRepository(false);
        SetLineValue(line, "BKG_BKG_ID", core::Variant(ghost->getId()));
      } catch (const entity::EEntityNotFound&) {
        entity::EntityLogWarning(ghostPrefix + "Entity cannot be found into repository id = " +
                                 std::to_string(named));
      }
    }
  }
  deleteUnnamedGhostBookings(ghosts, ghostPrefix);
}

void TBookingRequestEntity::deleteUnnamedGhostBookings(
    const std::vector<std::shared_ptr<TBooking>>& items, const std::string& prefix) {
  // A ghost booking that no line names would otherwise stay behind as a
  // ghost naming a confirmed request. Only ghosts go: an item already
  // confirmed is a live booking.
  for (const std::shared_ptr<TBooking>& item : items) {
    if (item->getId() < 1 || LineText(item, "BKG_GHOST") != "G") continue;
    entity::EntityLogWarning(prefix +
                             "Deleting a ghost booking that no request line names, booking id = " +
                             std::to_string(item->getId()));
    item->deleteFromRepository(false);
  }
}

void TBookingRequestEntity::sendRequestToGhostImpl() {
  const std::string prefix = BrqPrefix("sendRequestToGhost");
  const int32_t lines = FBookings->getCount();
  for (int32_t i = 0; i < lines; ++i) {
    std::shared_ptr<TBooking> line = LineAt(i, prefix);
    if (LineText(line, "BKG_GHOST") == "G")
      throw entity::EEntityError("Assertion failure: a request line is a ghost booking");
    if (LineInt(line, "BKG_DELETED") == 1) continue;
    std::shared_ptr<TBooking> ghost = TBooking::getBooking(line->getDuplicateBooking());
    SetLineValue(ghost, "BKG_STATUS", core::Variant(std::string("P")));
    SetLineValue(ghost, "BKG_GHOST", core::Variant(std::string("G")));
    std::string message;
    if (!ghost->HasSecurityToStore(message)) throw entity::EEntitySecurityViolation(message);
    const int32_t at = FBookings->addEntity(ghost);
    FGhostBookingsInfo.emplace_back(i, at);
  }
}

void TBookingRequestEntity::rejectRequestAndGetLoggedRejectionImpl(const std::string& ANote,
                                                                   int32_t& ALogedRejectionID) {
  const std::string prefix = BrqPrefix("rejectRequest");
  if (F.FStatus == "G") {
    for (int32_t i = 0; i < FBookings->getCount();) {
      std::shared_ptr<TBooking> item = LineAt(i, prefix);
      if (LineText(item, "BKG_STATUS") == "R") {
        ++i;
        continue;
      }
      if (LineText(item, "BKG_GHOST") != "G") {
        const std::string text =
            "Ghosted booking request has already confirmed bookings, the request cannot be "
            "rejected any more";
        entity::EntityLogError(prefix + text);
        throw entity::EConfirmedGhostBookings(text);
      }
      for (int32_t j = 0; j < FBookings->getCount(); ++j) {
        if (j == i) continue;
        std::shared_ptr<TBooking> other = LineAt(j, prefix);
        if (LineText(other, "BKG_STATUS") == "R" && LineInt(other, "BKG_BKG_ID") == item->getId())
          SetLineValue(other, "BKG_BKG_ID", core::Variant(int32_t{0}));
      }
      // Removed with ownership: storing the lines deletes it.
      FBookings->popEntity(i, true);
    }
  }
  SetStatusAndStore("R");
  TeamLog().NewEntry(std::dynamic_pointer_cast<IKovaniTableEntity>(Self()), "C", ANote)
      ->storeToRepository(false);
  ALogedRejectionID = createLoggedRejection(ANote);
}

int32_t TBookingRequestEntity::createLoggedRejection(const std::string& ANote) {
  std::shared_ptr<TBookingRequestEntity> copy = getBookingRequest(NewInstance());
  copy->setStatus("L");
  copy->setJobID(F.FJobID);
  copy->setResID(F.FResID);
  copy->setJasID(F.FJasID);
  copy->setNote(ANote);
  if (copy->FBookings->getCount() != 0)
    throw entity::EEntityError("Assertion failure: a new logged rejection has lines");
  for (int32_t i = 0; i < FBookings->getCount(); ++i) {
    std::shared_ptr<TBooking> item = TBooking::getBooking(FBookings->getItem(i));
    if (!item) {
      const std::string text =
          "TBookingRequestEntity.rejectRequest.createLoggedRejection: Cannot cast from "
          "IKovaniEntity to TBooking";
      entity::EntityLogWarning(text);
      throw entity::EEntityError(text);
    }
    copy->FBookings->addEntity(item->getDuplicateBooking());
  }
  copy->storeToRepository(false);
  return copy->getId();
}

}  // namespace kov::domain
