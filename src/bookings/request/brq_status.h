#pragma once

// The status machine of a booking request's decisions: which operation a
// request in a stored status allows, and the message that refuses the
// others. The status is always the stored row's (BRQ_STATUS), read in the
// decision's transaction, so that a request another session has moved on
// meanwhile is refused by the message of the status it now has.
//
// Statuses: "S" submitted, "E" on hold, "G" ghosted, "C" confirmed, "R"
// rejected, "L" the logged copy of a rejected request.

#include <cstdint>
#include <string>

#include "entity/contract/entity_errors.h"

namespace kov::database {
class TQ3Database;
}

namespace kov::bookings {

enum class TBrqOperation {
  SendToLive,
  SendSelectedToLive,
  SendToGhosting,
  SendSelectedToGhosting,
  Reject,
  RejectSelected,
  ResubmitSelected,
  // The whole request submitted again (and a stored request submitted or
  // put on hold): only a rejected request or one on hold, since the ghost
  // bookings of a ghosted request and the live bookings of a confirmed one
  // would be left naming a request that is waiting again.
  Resubmit,
  // A stored request submitted again or put on hold with its lines as they
  // are now: while it waits ("S", "E") or once rejected ("R").
  StoreWaiting,
};

// An operation the request's stored status does not allow; nothing changed.
class EBrqStatusRefused : public entity::EOperationNotPermitted {
 public:
  KOV_ERROR_NAME("EBrqStatusRefused")
  using EOperationNotPermitted::EOperationNotPermitted;
};

// The refusal of the operation on a request stored with the status letter;
// empty when the operation is allowed.
std::string BrqStatusRefusal(TBrqOperation operation, const std::string& status);

// The first letter of the stored BRQ_STATUS of the request, read through
// the session as its user may: "Request not found" without the row,
// "Request status not found" when the status is null or empty.
std::string getRequestStatusFromDatabase(database::TQ3Database& session, int32_t brqId);

// Reads the stored status and raises EBrqStatusRefused with the refusal
// when the operation is not allowed; the status otherwise.
std::string RequireBrqStatusAllows(database::TQ3Database& session, int32_t brqId,
                                   TBrqOperation operation);

}  // namespace kov::bookings
