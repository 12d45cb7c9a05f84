#pragma once

// What a portal adds to a logon it makes for one of its browsers, and the
// text its proof of the service credential hashes. Both sides build the
// text here, so that they hash the same bytes. Layouts: docs/formats.md,
// "The portal's claim".

#include <string>

namespace kov::protocol {

// A portal's claim on a logon: the browser's address, for the server to
// count the logon's failures against instead of the portal's own, and
// whether the portal logs the user on without the user's password (a user
// its single-sign-on proxy vouched for). The server believes it only with
// a proof of the service credential. A value.
struct TPortalLogonClaim {
  std::string browserAddress;
  bool actForUser = false;
};

// The text whose hash with the service user's stored hash proves the
// claim: the logon's fresh nonce, the logon name and both parts of the
// claim, each ended by a line feed, so that a proof answers this logon and
// this claim only.
// The server's refusals (class EConnectionRejection) of the portal's proof
// and of a locked-out name. A logon acting for a user is locked out only as
// the service user, so there both refuse the portal itself.
inline constexpr const char* kPortalProofRefused = "The portal's service credential was refused";
inline constexpr const char* kTooManyFailedLogons = "Too many failed logons: try again later";

std::string PortalProofText(const std::string& nonce2, const std::string& networkName,
                            const TPortalLogonClaim& claim);

}  // namespace kov::protocol
