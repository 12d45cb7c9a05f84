// TBookingRequest: decisions taken line by line. Each line the decision
// would change is asked first whether the user may make that change; the
// lines refused are reported, one error each, and stay where they are,
// while the others are decided, moved into a new request when some stay
// behind. A line allowed here whose write is refused all the same fails
// the whole decision, with nothing written.

#include <algorithm>

#include "bookings/request/booking_request.h"
#include "domain/booking/booking.h"
#include "entity/store/row_query.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/security_violation.h"

namespace kov::bookings {

namespace {

bool IsSelected(const std::vector<int32_t>& selected, int32_t id) {
  return selected.empty() || std::find(selected.begin(), selected.end(), id) != selected.end();
}

// The booking of that id as the user may change it: store (or delete) it;
// the refusal in message otherwise, also when the user cannot read it.
bool MayChange(database::TQ3Database& session, int32_t bkgId, bool deleting,
               std::string& message) {
  std::shared_ptr<domain::TBooking> booking;
  try {
    booking = domain::TBooking::getBooking(domain::TBooking::findEntity(bkgId));
  } catch (const entity::EEntityNotFound& e) {
    message = e.what();
    return false;
  }
  if (!booking) {
    message = "Booking " + std::to_string(bkgId) + " not found";
    return false;
  }
  if (deleting) return booking->HasSecurityToDelete(message);
  message = BookingWriteRefusal(session, *booking);
  return message.empty();
}

}  // namespace

// The booking written into a BKG row as its store would write it (the
// stored row when it has an id, else a new one), then the edit cancelled:
// the refusal of the user's rules, or empty when they allow it.
std::string BookingWriteRefusal(database::TQ3Database& session, domain::TBooking& booking) {
  const int32_t id = booking.getId();
  entity::TRowQuery rows(session, "BKG",
                         id > 0 ? "BKG_ID = _PRM(" + std::to_string(id) + ",i)" : "1 = 0");
  schema::TQ3DataSet& row = rows.Open();
  std::string refusal;
  try {
    if (id > 0 && row.Eof()) {
      refusal = "Booking " + std::to_string(id) + " not found";
    } else {
      if (id > 0)
        row.Edit();
      else
        row.Append();
      booking.populateDataset(row);
      row.Cancel();
    }
  } catch (const schema::ESecurityViolation& e) {
    refusal = e.what();
  } catch (...) {
    if (row.State() != schema::dsBrowse) row.Cancel();
    rows.Close();
    throw;
  }
  if (row.State() != schema::dsBrowse) row.Cancel();
  rows.Close();
  return refusal;
}

// The line written as a new BKG row would be, never posted: false with
// the refusal in message when the user's rules forbid it.
bool TBookingRequest::MayWriteACopy(TBookingRequestRequestLine& line, std::string& message) {
  std::shared_ptr<domain::TBooking> probe =
      domain::TBooking::getBooking(domain::TBooking::getNewBooking());
  probe->setId(0);
  line.CopyTo(*probe);
  message = BookingWriteRefusal(session_, *probe);
  return message.empty();
}

std::vector<int32_t> TBookingRequest::RefusedLines(TBrqOperation operation,
                                                   const std::vector<int32_t>& selected,
                                                   BrqErrorsInfo& errors) {
  const std::string status = getRequestStatusFromDatabase(session_, requestId_);
  const bool live = operation == TBrqOperation::SendToLive ||
                    operation == TBrqOperation::SendSelectedToLive;
  const bool ghost = operation == TBrqOperation::SendToGhosting ||
                     operation == TBrqOperation::SendSelectedToGhosting;
  std::vector<int32_t> refused;
  for (const auto& line : lines_) {
    if (!IsSelected(selected, line->BKG_ID())) continue;
    const RRequestLineValues& v = line->values();
    std::string message;
    bool allowed = true;
    if (v.Deleted == 1) {
      // Going live deletes the booking the line names.
      if (live && v.ORGI_ID > 0) allowed = MayChange(session_, v.ORGI_ID, true, message);
    } else if (status == "G" && v.ORGI_ID > 0) {
      // The ghost placed for the line: made live, or taken away.
      if (live) allowed = MayChange(session_, v.ORGI_ID, false, message);
      else if (!ghost) allowed = MayChange(session_, v.ORGI_ID, true, message);
    } else if ((live || ghost) && v.ORGI_ID == 0) {
      // The booking the line becomes.
      allowed = MayWriteACopy(*line, message);
    }
    // A rejection keeps a logged copy of each line it rejects, a new row
    // of the line's values.
    if (allowed && !live && !ghost) allowed = MayWriteACopy(*line, message);
    if (allowed) continue;
    refused.push_back(v.ID);
    errors.push_back({requestId_, v.ID, line->JOB_DESCR(), line->RES_DESCR(), message});
  }
  return refused;
}

entity::IKovaniEntityRef TBookingRequest::LineByLine(TBrqOperation operation,
                                                     const std::vector<int32_t>& selected,
                                                     const std::string& notes,
                                                     BrqErrorsInfo& errors, int32_t* logged) {
  lastWarning_.clear();
  RequireBrqStatusAllows(session_, requestId_, operation);
  const std::vector<int32_t> refused = RefusedLines(operation, selected, errors);
  std::vector<int32_t> allowed;
  for (const auto& line : lines_)
    if (IsSelected(selected, line->BKG_ID()) &&
        std::find(refused.begin(), refused.end(), line->BKG_ID()) == refused.end())
      allowed.push_back(line->BKG_ID());
  const bool whole = selected.empty();
  if (refused.empty()) {
    switch (operation) {
      case TBrqOperation::SendToLive: sendToLive(notes); return nullptr;
      case TBrqOperation::SendToGhosting: sendToGhosting(notes); return nullptr;
      case TBrqOperation::Reject: *logged = reject(notes); return nullptr;
      case TBrqOperation::SendSelectedToLive: return sendSelectedToLive(selected, notes);
      case TBrqOperation::SendSelectedToGhosting: return sendSelectedToGhosting(selected, notes);
      default: return rejectSelected(selected, notes);
    }
  }
  if (allowed.empty()) {
    if (operation != TBrqOperation::RejectSelected) lastWarning_ = kBrqNoLinePermitted;
    return nullptr;
  }
  if (whole)
    lastWarning_ = kBrqSomeLinesPermitted;
  else if (operation != TBrqOperation::RejectSelected)
    lastWarning_ = kBrqNoLinePermitted;
  switch (operation) {
    case TBrqOperation::SendToLive:
    case TBrqOperation::SendSelectedToLive: return sendSelectedToLive(allowed, notes);
    case TBrqOperation::SendToGhosting:
    case TBrqOperation::SendSelectedToGhosting: return sendSelectedToGhosting(allowed, notes);
    case TBrqOperation::Reject: return RejectLines(allowed, notes, *logged);
    default: return rejectSelected(allowed, notes);
  }
}

void TBookingRequest::sendToLive(const std::string& notes, BrqErrorsInfo& errors) {
  LineByLine(TBrqOperation::SendToLive, {}, notes, errors, nullptr);
}

void TBookingRequest::sendToGhosting(const std::string& notes, BrqErrorsInfo& errors) {
  LineByLine(TBrqOperation::SendToGhosting, {}, notes, errors, nullptr);
}

int32_t TBookingRequest::reject(const std::string& notes, BrqErrorsInfo& errors) {
  int32_t logged = 0;
  LineByLine(TBrqOperation::Reject, {}, notes, errors, &logged);
  return logged;
}

entity::IKovaniEntityRef TBookingRequest::sendSelectedToLive(const std::vector<int32_t>& ids,
                                                             const std::string& notes,
                                                             BrqErrorsInfo& errors) {
  if (ids.empty()) return nullptr;
  return LineByLine(TBrqOperation::SendSelectedToLive, ids, notes, errors, nullptr);
}

entity::IKovaniEntityRef TBookingRequest::sendSelectedToGhosting(const std::vector<int32_t>& ids,
                                                                 const std::string& notes,
                                                                 BrqErrorsInfo& errors) {
  if (ids.empty()) return nullptr;
  return LineByLine(TBrqOperation::SendSelectedToGhosting, ids, notes, errors, nullptr);
}

entity::IKovaniEntityRef TBookingRequest::rejectSelected(const std::vector<int32_t>& ids,
                                                         const std::string& notes,
                                                         BrqErrorsInfo& errors) {
  if (ids.empty()) return nullptr;
  return LineByLine(TBrqOperation::RejectSelected, ids, notes, errors, nullptr);
}

}  // namespace kov::bookings
