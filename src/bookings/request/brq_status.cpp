/*
 * Decides whether a booking request's stored status lets an operation go ahead. The check reads
 * the status letter from the request's row, looks up operation and letter in nested switches that
 * need no database, and throws when the lookup gives a message. An empty message means allowed, so
 * a branch that refuses must return text. No state is kept between calls.
 */
#include "bookings/request/brq_status.h"

#include "entity/store/row_query.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::bookings {

namespace {

constexpr const char* kUnrecognised = "This request has an unrecognised status.";
constexpr const char* kAlreadyConfirmed = "This request has already been Confirmed.";
constexpr const char* kAlreadyRejected = "This request has already been rejected.";
constexpr const char* kAlreadyGhosted = "This request has already been sent to ghosting.";
constexpr const char* kConfirmedNoReject =
    "This request has already been confirmed and so cannot be rejected.";
constexpr const char* kSubmittedNoResubmit =
    "This request has already been submitted and so cannot be resubmitted.";
constexpr const char* kGhostedNoResubmit =
    "This request has been ghosted and so cannot be resubmitted.";
constexpr const char* kConfirmedNoResubmit =
    "This request has already been confirmed and so cannot be resubmitted.";

// Which of the waiting statuses the operation allows besides "R".
enum class TWaiting { None, OnHold, Both };

// "R" passes for each caller; waiting decides only "E" and "S". For a request in "S", Both gives
// an empty string, while OnHold and None give kSubmittedNoResubmit.
std::string ResubmitRefusal(char status, TWaiting waiting) {
  switch (status) {
    case 'R': return {};
    case 'E': return waiting != TWaiting::None ? std::string() : kUnrecognised;
    case 'S': return waiting == TWaiting::Both ? std::string() : kSubmittedNoResubmit;
    case 'G': return kGhostedNoResubmit;
    case 'C': return kConfirmedNoResubmit;
    default: return kUnrecognised;
  }
}

}  // namespace

std::string BrqStatusRefusal(TBrqOperation operation, const std::string& status) {
  // An empty status becomes a letter that matches no case, so it is refused as unrecognised
  // instead of reading past the text.
  const char letter = status.empty() ? '\0' : status[0];
  switch (operation) {
    case TBrqOperation::SendToLive:
    case TBrqOperation::SendSelectedToLive:
      switch (letter) {
        case 'S':
        case 'G': return {};
        case 'C': return kAlreadyConfirmed;
        case 'R': return kAlreadyRejected;
        // "E" and "L" also end here: only a submitted or ghosted request can go live.
        default: return kUnrecognised;
      }
    case TBrqOperation::SendToGhosting:
    case TBrqOperation::SendSelectedToGhosting:
      switch (letter) {
        case 'S': return {};
        case 'G': return kAlreadyGhosted;
        case 'C': return kAlreadyConfirmed;
        case 'R': return kAlreadyRejected;
        default: return kUnrecognised;
      }
    case TBrqOperation::Reject:
    case TBrqOperation::RejectSelected:
      switch (letter) {
        case 'S':
        case 'G': return {};
        case 'C': return kConfirmedNoReject;
        case 'R': return kAlreadyRejected;
        default: return kUnrecognised;
      }
    case TBrqOperation::ResubmitSelected: return ResubmitRefusal(letter, TWaiting::None);
    case TBrqOperation::Resubmit: return ResubmitRefusal(letter, TWaiting::OnHold);
    case TBrqOperation::StoreWaiting: return ResubmitRefusal(letter, TWaiting::Both);
  }
  // Reached only by a value outside the enumerators, since each case above returns; such an
  // operation is refused, not allowed.
  return kUnrecognised;
}

std::string getRequestStatusFromDatabase(database::TQ3Database& session, int32_t brqId) {
  entity::TRowQuery rows(session, "BRQ", "BRQ_ID = _PRM(" + std::to_string(brqId) + ",i)");
  schema::TQ3DataSet& row = rows.Open();
  std::string status;
  bool found = false;
  bool isNull = true;
  try {
    found = !row.Eof();
    if (found) {
      isNull = row.FieldByName("BRQ_STATUS").IsNull();
      status = row.FieldByName("BRQ_STATUS").AsString();
    }
  } catch (...) {
    // Closes the query before the read error goes on to the caller.
    rows.Close();
    throw;
  }
  // The values are already in locals, so the query can close before the checks below throw.
  rows.Close();
  if (!found) throw entity::EEntityNotFound("Request not found");
  if (isNull || status.empty()) throw entity::EEntityError("Request status not found");
  // A stored "Confirmed" would give "C"; the text has at least one character here.
  return status.substr(0, 1);
}

std::string RequireBrqStatusAllows(database::TQ3Database& session, int32_t brqId,
                                   TBrqOperation operation) {
  const std::string status = getRequestStatusFromDatabase(session, brqId);
  const std::string refusal = BrqStatusRefusal(operation, status);
  // Throwing here keeps a caller from going on with a refused operation by overlooking a result.
  if (!refusal.empty()) throw EBrqStatusRefused(refusal);
  return status;
}

}  // namespace kov::bookings
