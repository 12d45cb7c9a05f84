#pragma once

// The data gateway's booking-request actions: a booking change or deletion
// turned into a request when the user may only request it, and a stored
// request moved along its workflow (made live, rejected, ghosted or
// submitted again), whole or for one of its lines. Each runs in one
// transaction: its own, or the caller's where said; a refusal or failure
// leaves nothing written and reaches the caller as a plain exception with
// the message the user is shown.
//
// A request line is named by its booking id (a BKG row of the request):
// the row selects the request and, when the whole-request flag is off, the
// line acted on. Rows are read as the session's user may read them, so a
// user never acts on a request through a line he cannot see.

#include <cstdint>
#include <memory>
#include <string>

namespace kov::bookings {
class TBookingRequest;
}
namespace kov::gateway {
class TBookingData;
class TGetDbData;
}
namespace kov::security {
class TUserSecurity;
}

namespace kov::bookingdata {

inline constexpr const char* kNoBrqRightText =
    "You do not have the access rights to create this booking request";

// The request the booking row belongs to; null when the user sees no row of
// that id or the row belongs to no request. The caller owns it.
std::unique_ptr<bookings::TBookingRequest> GetBookReqForBkgId(gateway::TGetDbData& AGateway,
                                                              int32_t ABkgId);

// Whether the user may raise a request for a booking of the resource: the
// create-request right for all resources, or for his own with his own
// resource; never for a ghost booking.
bool CanCreateBrqForBkg(const security::TUserSecurity& AUserSec, int32_t AResID, bool AIsGhost);

// The workflow steps, each always in its own transaction except
// SendBrqToGhost, which joins an open one (the caller's then decides).
// Each acts only on a request the user may see by the rights that limit
// reading request lines: approving, rejecting and ghosting on those the
// user administers (the right to administer requests and IsMyBRQAdminView
// 'Y'), resubmitting on those too and on the user's own; any other request
// is not found.
// The request's stored status must allow the step (the workflow's
// refusals, such as "This request has already been Confirmed."); the whole
// request is resubmitted only from the statuses the workflow allows it
// from. No request: "Cannot <action> this request, the record cannot be
// found".
bool ApproveBrq(gateway::TGetDbData& AGateway, int32_t ABkgId, bool ALiveAll,
                const std::string& ANotes);
bool RejectBrq(gateway::TGetDbData& AGateway, int32_t ABkgId, bool ARejectAll,
               const std::string& ANotes);
bool SendBrqToGhost(gateway::TGetDbData& AGateway, int32_t ABkgId, bool AGhostAll,
                    const std::string& ANotes);
bool ResubmitBrq(gateway::TGetDbData& AGateway, int32_t ABkgId, bool AResubmitAll,
                 const std::string& ANotes);
// SendBrqToGhost of a whole request the caller raised itself in the same
// call (the second half of a split ghost booking): the workflow's status
// rules apply, the rights limit does not.
bool SendRaisedBrqToGhost(gateway::TGetDbData& AGateway, int32_t ABkgId);

// Whether the booking's request has more than one line that is no ghost;
// false for a booking that is not seen or belongs to no request.
bool IsBrqInGroup(gateway::TGetDbData& AGateway, int32_t ABkgId);

// A request replacing the booking by its new values: marks the booking as
// a request first (the mark stays when the call fails), checks the user's
// right (kNoBrqRightText, before any transaction), then, in the caller's
// transaction or one of its own, a new request of the booking's resource
// with a creation line written from the booking (AFullDayInd as the
// booking writer takes it) and, for a stored booking, a deletion line of
// it; the request is submitted with the notes. A new booking takes the
// creation line's id; a stored one keeps its id unless
// AReturnCreationIDForExistingBKG.
bool CreateBookingRequest(gateway::TGetDbData& AGateway, security::TUserSecurity& AUserSec,
                          gateway::TBookingData& ABooking, const std::string& ANotes,
                          int32_t AFullDayInd, bool ARequestDel,
                          bool AReturnCreationIDForExistingBKG);

// A request to delete the stored booking, in the caller's transaction or
// one of its own: the deletion joins the request the booking belongs to,
// else a new request of its resource; submitted with the notes. The user
// must be allowed to request for the booking (kNoBrqRightText); a booking
// he does not see cannot be found. With AReturnDeletionID the booking
// takes the deletion line's id.
bool CreateDeleteRequest(gateway::TGetDbData& AGateway, security::TUserSecurity& AUserSec,
                         gateway::TBookingData& ABooking, const std::string& ANotes,
                         int32_t AFullDayInd, bool AReturnDeletionID);

// CreateDeleteRequest of the stored booking; false (nothing written) when
// the user sees no booking of that id.
bool RequestDeletion(gateway::TGetDbData& AGateway, security::TUserSecurity& AUserSec,
                     int32_t ABkgId, bool AResubmitAll, const std::string& ANotes);

}  // namespace kov::bookingdata
