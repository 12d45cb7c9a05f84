#pragma once

// The logon's messages of TDistributedConnection, shared by the portal
// (src/appclient/connection/logon*.cpp) and the servant
// (appserver/servants/distributed_connection_servant.cpp): the logon request
// (command 15) and its reply, the hashed password (command 11), the
// Negotiate steps (commands 12 and 13) and the trailer that ends the last
// reply of a logon. Command 0, the logon of clients older than stream
// version 120, is refused unread and has no layout here.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "platform/gss/gss_context.h"
#include "protocol/portal_logon.h"
#include "protocol/protocol_errors.h"
#include "protocol/remote_classes.h"

namespace kov::protocol {

class TCommandStream;

// A logon request or reply that cannot be answered.
class EConnectionRejection : public Exception {
 public:
  KOV_ERROR_NAME(kConnectionRejectionClass)
  KOV_ERROR_CATEGORY(kLimit)
  using Exception::Exception;
};

// The oldest and newest stream versions whose logon both ends speak.
inline constexpr int32_t kOldestLogonVersion = 120;
inline constexpr int32_t kNewestLogonVersion = 129;

// Command 15. The leading version decides the layout: Read refuses a
// version outside kOldestLogonVersion..kNewestLogonVersion, or two versions
// that differ, with EConnectionRejection; a short request raises the
// stream's read error.
struct TLogonRequest {
  static constexpr int32_t kCommand = cmConnect2;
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
  std::optional<TPortalLogonClaim> portalClaim;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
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

// Command 15's reply, each field present at the version. The answer to a
// portal's claim follows only a request that made one: Read takes it when
// `portal` is set beforehand (the portal knows whether it claimed), else
// ReadPortalAnswer takes it on its own.
struct TLogonReply {
  explicit TLogonReply(int32_t version = kNewestLogonVersion) : version(version) {}

  int32_t version;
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
  using PortalAnswer = TLogonPortalAnswer;
  std::optional<PortalAnswer> portal;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
  void ReadPortalAnswer(TCommandStream& stream);
};

// Command 11: the password's hash over both nonces and, from a portal whose
// claim the server believes, the proof of the service credential.
struct TSendHashedPasswordRequest {
  static constexpr int32_t kCommand = CmSendHashedPW;
  std::string hash;
  std::optional<std::string> proof;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 11's reply: whether the password was taken and, for a portal
// acting for the user, that user's IDs; a taken password's trailer follows.
struct TPasswordCheckReply {
  explicit TPasswordCheckReply(bool actForUser = false) : actForUser(actForUser) {}

  bool actForUser;
  bool accepted = false;
  int32_t userID = -1;
  int32_t resourceID = -1;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// Command 12 (nothing either way): a new Negotiate exchange.
struct TSetUpAuthenticationRequest {
  static constexpr int32_t kCommand = cmSetUpAuthentication;

  void Write(TCommandStream&) const {}
  void Read(TCommandStream&) {}
};

// Command 13: the client's next token; the reply is whether the client is
// authenticated and the server's token (then, authenticated, the trailer).
// Tokens as protocol/auth_token.h reads them.
struct TAuthenticateRequest {
  static constexpr int32_t kCommand = cmAuthenticate;
  platform::gss::Token token;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};
struct TAuthenticateReply {
  bool authenticated = false;
  platform::gss::Token token;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

struct TLogonDelegate {
  int32_t id = -1;
  std::string name;
};

// What ends the last reply of a logon: the warning text and, from version
// 127, the delegates. Read refuses a delegate count the rest of the reply
// cannot hold with EReadError, as the delegate list always has.
struct TLogonTrailer {
  static constexpr int32_t kDelegatesVersion = 127;
  explicit TLogonTrailer(int32_t version = kNewestLogonVersion) : version(version) {}

  int32_t version;
  std::string warning;
  std::vector<TLogonDelegate> delegates;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

}  // namespace kov::protocol
