/*
 * Turns the 32-bit status of a failed authentication step into one line of text. A switch picks
 * the wording, and the full message appends the system's own text and the hexadecimal code.
 * Nothing is kept between calls.
 */
#include "platform/gss/negotiation_status.h"

#include <cstdio>

namespace kov::platform::gss {

std::string NegotiationFailureText(uint32_t status) {
  switch (status) {
    case kSecEInsufficientMemory:
      return "Negotiation insufficient Memory (SEC_E_INSUFFICIENT_MEMORY) ";
    case kSecEInvalidHandle:
      return "Negotiation invalid Handle (SEC_E_INVALID_HANDLE) ";
    case kSecEUnsupportedFunction:
      return "Negotiation unsupported function (SEC_E_UNSUPPORTED_FUNCTION) ";
    case kSecETargetUnknown:
      return "Negotiation Target unknown (SEC_E_TARGET_UNKNOWN) <spn may not exist for connection "
             "string> ";
    case kSecEInternalError:
      return "Negotiation internal error (SEC_E_INTERNAL_ERROR) ";
    case kSecEInvalidToken:
      return "Negotiation invalid Token (SEC_E_INVALID_TOKEN) ";
    case kSecELogonDenied:
      return "Negotiation Logon denied (SEC_E_LOGON_DENIED) ";
    case kSecENoCredentials:
      return "Negotiation No Credentials (SEC_E_NO_CREDENTIALS) ";
    case kSecENoAuthenticatingAuthority:
      return "Negotiation No Authenticating Authortity (SEC_E_NO_AUTHENTICATING_AUTHORITY) ";
    case kSecEWrongPrincipal:
      return "Negotiation wrong principal (SEC_E_WRONG_PRINCIPAL) <spn may be bound to different "
             "user> ";
    case kSecETimeSkew:
      return "Negotiation Time Skew (SEC_E_TIME_SKEW) <The Client and Server are not synched> ";
    // Also taken by kSecESecPkgNotFound, kSecEMessageAltered and kSecEOutOfSequence, which have no
    // case here, so only the hex code in the full message tells them apart.
    default:
      return "Authentication negotiation failure ";
  }
}

std::string StatusHex(uint32_t status) {
  // Eight digits and the terminating zero.
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", status);
  return hex;
}

std::string NegotiationFailureMessage(uint32_t status, const std::string& systemText) {
  // Each failure text ends in a blank, so systemText follows it directly: 0x8009030C with "denied"
  // ends in "(SEC_E_LOGON_DENIED) denied 8009030C".
  return NegotiationFailureText(status) + systemText + " " + StatusHex(status);
}

}  // namespace kov::platform::gss
