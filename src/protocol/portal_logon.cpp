/*
 * Joins the proof's parts in a fixed order; changing a separator or the flag's digit changes the
 * hash.
 */
#include "protocol/portal_logon.h"

namespace kov::protocol {

std::string PortalProofText(const std::string& nonce2, const std::string& networkName,
                            const TPortalLogonClaim& claim) {
  return nonce2 + "\n" + networkName + "\n" + claim.browserAddress + "\n" +
         (claim.actForUser ? "1" : "0") + "\n";
}

}  // namespace kov::protocol
