#pragma once

// Splitting one booking in two, deleting one booking or a list of them,
// and settling the other bookings of a team request when one of them goes
// live. A deletion the user's rights refuse becomes a deletion request
// where the user may raise requests for the booking: at once when the
// caller says the user confirmed it (ARequested), otherwise nothing is
// deleted, ACanOnlyCreateReq is set and AExpMessage says only a request is
// possible, so that the page asks and calls again confirmed.
//
// A deletion runs in one transaction (the caller's, or its own when none is
// open). It writes nothing until the deletion is known to go ahead (the
// portal's rights, the edit rule and the user's record rights on the row
// all let it): then the forecast mark, the delete and the cleared links of
// the bookings that refer to it; a deletion refused on the way becomes a
// request or the answer that only one is possible, with the row and its
// neighbours as they were, whoever owns the transaction. The gateway's
// user rights (TGetDbData::UserSec) are required.

#include <cstdint>
#include <string>
#include <vector>

#include "core/time/date_time.h"
#include "gateway/kvp_types.h"

namespace kov::gateway {
class TBookingData;
class TGetDbData;
}
namespace kov::schema {
class TQ3DataSet;
}

namespace kov::bookingdata {

inline constexpr const char* kNotEditableText = "This booking is not editable";
inline constexpr const char* kFirstPartRefusedText =
    "You are not allowed to edit first part of this split booking";
inline constexpr const char* kSecondPartRefusedText =
    "You are not allowed to edit second part of this split booking";
inline constexpr const char* kSplitRequestsText =
    "Booking requests have been created during the split booking operation due to security "
    "restrictions";
inline constexpr const char* kMayNotDeleteText =
    "You are not allowed to delete or request a deletion for this booking";
inline constexpr const char* kOnlyDeletionRequestText =
    "You are not allowed to delete this booking. You can only create a request for deletion";

// Splits the booking where the booking splitter places its halves (the
// cut-off date and the two times are not used), in a transaction of its
// own: the first half rewrites the booking, the second is a new one, each
// directly or as a booking request as the user's rights allow (a second
// half that was a ghost is sent to ghosting after the commit, since the
// ghosting reads the request from the server). AResultMsg:
// "Booking record for id: <id> could not be found", or the text that
// requests were created, or empty.
void SplitBooking(gateway::TGetDbData& AGateway, int32_t ABkgId, core::TDateTime ACutoffDate,
                  core::TDateTime AStartTime, core::TDateTime AEndTime, std::string& AResultMsg);

// Deletes the booking (as the user sees it; one gone or unseen is no
// error), or requests its deletion. An id below 1 is reported deleted with
// a warning in the log and nothing read. ABkg, when given, is the record
// the caller holds: the gateway's change-count check compares it with the
// row first.
void DeleteBooking(gateway::TGetDbData& AGateway, int32_t AID, bool AConfirmCreateBrq,
                   bool& ADeleted, bool& ARequested, bool& ACanOnlyCreateReq,
                   std::string& AExpMessage, bool AIsForecast, bool AAutoCreateBrqOnConfirm,
                   const gateway::TBookingData* ABkg);
// The same, confirmed.
void DeleteBooking(gateway::TGetDbData& AGateway, int32_t AID, bool& ADeleted, bool& ARequested,
                   std::string& AExpMessage, bool AIsForecast);

// Deletes, or requests the deletion of, the booking of the dataset's
// current row, in the caller's transaction.
void DeleteBookingFromDataset(gateway::TGetDbData& AGateway, schema::TQ3DataSet& ADataSet,
                              bool AConfirmCreateBrq, bool& ADeleted, bool& ARequested,
                              bool& ACanOnlyCreateReq, std::string& AExpMessage,
                              const gateway::TBookingData* ABkg, bool AIsForecast,
                              bool AAutoCreateBrqOnConfirm);

// Deletes the listed bookings in one transaction (the caller's or its own),
// the arrays running in parallel with the ids (of one length, else it
// raises before anything is read); entries of ids the user sees no row of
// are left as they are. True when every booking found was deleted or had
// its deletion requested; otherwise an own transaction is rolled back,
// every deletion and request of the list with it, and the found entries'
// deleted and requested flags are cleared (in the caller's transaction
// they say what the transaction holds).
bool DeleteBookings(gateway::TGetDbData& AGateway, gateway::TIntArray& AIDs,
                    gateway::TBoolArray& AConfirmsCreateBrq, gateway::TBoolArray& ADeleted,
                    gateway::TBoolArray& ARequested, gateway::TBoolArray& ACanOnlyCreateReq,
                    std::vector<std::string>& AExpMessage, bool AIsForecast,
                    bool AAutoCreateBrqOnConfirm);

// When booking ABKGID of team request ATMRID goes live, the request's other
// bookings settle in one batch: those marked "D" are deleted, the others
// become plain live bookings ("C").
void LiveRoleBookings(gateway::TGetDbData& AGateway, int32_t ATMRID, int32_t ABKGID);

}  // namespace kov::bookingdata
