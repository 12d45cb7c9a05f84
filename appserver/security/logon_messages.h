#pragma once

// The logon request a client sends with the connection's logon command
// (stream version 120 and later) and the reply the server answers it with.
// Byte layouts: docs/formats.md, "Logon".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "protocol/portal_logon.h"
#include "protocol/protocol_errors.h"

namespace kov::platform {
class TStream;
}

namespace kov::appserver {

// A logon request or reply that cannot be answered.
class EConnectionRejection : public Exception {
 public:
  KOV_ERROR_NAME(protocol::kConnectionRejectionClass)
  KOV_ERROR_CATEGORY(kLimit)
  using Exception::Exception;
};

// The oldest and newest stream versions whose logon this server speaks.
inline constexpr int32_t kOldestLogonVersion = 120;
inline constexpr int32_t kNewestLogonVersion = 129;

struct TLogonRequest {
  int32_t streamVersion = 0;
  uint32_t codePage = 0;
  std::string networkName;
  std::string machineName;
  // Always empty from clients that hash their passwords; never kept.
  std::string password;
  std::string dbUserName;
  std::string dbPassword;
  std::string processUser;
  std::array<uint16_t, 4> build{};
  // A portal's claim, after the build words; none from other clients.
  std::optional<protocol::TPortalLogonClaim> portalClaim;
};

// Reads the request. The leading version decides the layout: a version
// outside kOldestLogonVersion..kNewestLogonVersion, or two versions that
// differ, are refused with EConnectionRejection; a short or damaged
// request raises the stream's read error.
TLogonRequest ReadLogonRequest(platform::TStream& params);

struct TLogonDelegate {
  int32_t id = -1;
  std::string name;
};

// The answer to a portal's claim: whether the server takes portals' claims,
// and then the salt and algorithm of the service user whose stored hash
// proves them. (At namespace level: a nested class with member
// initialisers is not yet default-constructible inside its enclosing class,
// which clang holds against std::optional<>::emplace.)
struct TLogonPortalAnswer {
  bool trusted = false;
  std::string serviceSalt, serviceAlgorithm;
};

struct TLogonReply {
  bool result = true;
  std::string serverCode, serverDescription, serverMachine, serverName;
  int32_t userID = -1;
  int32_t resID = -1;
  std::string motdTitle, motdText;
  bool canCancel = false;
  int32_t cacheID = 0;
  int32_t maxSend = 0;
  bool forcePasswordChange = false;
  bool needsPasswordAuthentication = true;
  std::string nonce1, alg1, nonce2, alg2;
  bool sendHashedPassword = true;
  bool authenticate = false;
  // The answer to a portal's claim, written only when the request made one.
  using PortalAnswer = TLogonPortalAnswer;
  std::optional<PortalAnswer> portal;
};

// The reply's fields present at the version.
void WriteLogonReply(const TLogonReply& reply, int32_t streamVersion, platform::TStream& out);
// What ends the last reply of a logon: the warning text, then the
// delegates, each field present at the version.
void WriteLogonTrailer(const std::string& warning, const std::vector<TLogonDelegate>& delegates,
                       int32_t streamVersion, platform::TStream& out);

}  // namespace kov::appserver
