#pragma once

// The statuses of a failed authentication step, in the codes of the Windows
// security interface that peers and logs know, and the message each is
// reported with.

#include <cstdint>
#include <string>

namespace kov::platform::gss {

inline constexpr uint32_t kSecEInsufficientMemory = 0x80090300;
inline constexpr uint32_t kSecEInvalidHandle = 0x80090301;
inline constexpr uint32_t kSecEUnsupportedFunction = 0x80090302;
inline constexpr uint32_t kSecETargetUnknown = 0x80090303;
inline constexpr uint32_t kSecEInternalError = 0x80090304;
inline constexpr uint32_t kSecESecPkgNotFound = 0x80090305;
inline constexpr uint32_t kSecEInvalidToken = 0x80090308;
inline constexpr uint32_t kSecELogonDenied = 0x8009030C;
inline constexpr uint32_t kSecENoCredentials = 0x8009030E;
inline constexpr uint32_t kSecEMessageAltered = 0x8009030F;
inline constexpr uint32_t kSecEOutOfSequence = 0x80090310;
inline constexpr uint32_t kSecENoAuthenticatingAuthority = 0x80090311;
inline constexpr uint32_t kSecEWrongPrincipal = 0x80090322;
inline constexpr uint32_t kSecETimeSkew = 0x80090324;

// The message of a failed step with the status: its own text for the
// statuses that have one, else "Authentication negotiation failure ".
std::string NegotiationFailureText(uint32_t status);
// The whole message: that text, the system's text, a blank and the status
// as 8 upper-case hexadecimal digits.
std::string NegotiationFailureMessage(uint32_t status, const std::string& systemText);
// The status as 8 upper-case hexadecimal digits.
std::string StatusHex(uint32_t status);

}  // namespace kov::platform::gss
