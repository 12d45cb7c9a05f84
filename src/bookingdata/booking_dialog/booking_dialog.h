#pragma once

// One booking for the booking dialog: the booking record with its standard
// fields and the dialog form of the additional booking fields, and the
// dialog's XML document built from it.
//
// Thread safety: each call touches only its arguments; the gateway is the
// request thread's.

#include <cstdint>
#include <memory>
#include <string>

namespace kov::gateway {
class TBookingData;
class TGetDbData;
}  // namespace kov::gateway

namespace kov::bookingdata {

// The booking, or null when the user sees no BKG row of that id. With
// AIncludeBrq the status of the booking's request is read as well.
// Database errors come back with the gateway's message wording.
std::unique_ptr<gateway::TBookingData> GetBooking(gateway::TGetDbData& AGateway, int32_t AID,
                                                  bool AIncludeBrq);
// The dialog's "bkg" document with the XML declaration; the declaration
// alone when there is no such booking.
std::string GetBookingAsXml(gateway::TGetDbData& AGateway, int32_t AID);

// Whether a configured additional field name names a link column: longer
// than 6 characters and holding "_ID" (any case) outside quoted text.
bool IsLinkFieldName(const std::string& AName);

}  // namespace kov::bookingdata
