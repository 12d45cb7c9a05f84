#pragma once

// Copies of a saved booking on a recurring pattern (every n weeks on chosen
// weekdays, every n months on a day or on the n-th weekday, every n years)
// for one or more resources, up to an end date or for a number of
// occurrences. Each copy keeps the booking's time of day and its length in
// working days and goes through the same rights as a new booking: written
// directly, raised as a booking request, or refused.
//
// The whole run is one transaction (its own when none is open). A run that
// stops to ask the user (bookings on non-working days, or copies that can
// only be requested) leaves nothing behind in a transaction of its own;
// inside the caller's transaction undoing the copies is the caller's.
// Not thread-safe: one call on the thread of its session.

#include <cstdint>
#include <optional>
#include <string>

namespace kov::gateway {
class TBookingData;
class TGetDbData;
class TKovBookingDuplicationOptions;
}  // namespace kov::gateway

namespace kov::bookingdata {

// Raises a plain exception naming what is wrong when the pattern cannot be
// walked to an end or would write one date again and again: no resource,
// no weekday in weekly mode, a weekday or day code that is none, an n-th
// below 1, an interval below 1 where the pattern uses it, a month outside
// 1 to 12, a yearly option other than 1 to 3.
// A whole decimal number of the options' texts, or none.
std::optional<int32_t> DuplicationNumber(const std::string& AText);

void ValidateDuplicationOptions(const gateway::TKovBookingDuplicationOptions& AOptions);

// Writes the copies of ABooking (stored, found again by its id) described by
// its DuplicationOptions; ABkgCount is the number of copies written. The
// three flags are only ever set: ACreatedReq when a copy became a booking
// request, ACanOnlyCreateReq when a copy could only be requested and
// AConfirmedCreateBrq was false, AShowMarkNonWorkPrompt when a copy falls
// on non-working days ([Global] BkgDuplicationPromptNonWorkingDays) and
// AConfirmedMarkNonwork was false; in those two cases nothing is kept and
// the page asks the user and calls again with the confirmation.
void DuplicateBooking(gateway::TGetDbData& AGateway, gateway::TBookingData& ABooking,
                      bool AConfirmedMarkNonwork, bool AConfirmedCreateBrq, bool& ACreatedReq,
                      bool& ACanOnlyCreateReq, bool& AShowMarkNonWorkPrompt, int32_t& ABkgCount);

}  // namespace kov::bookingdata
