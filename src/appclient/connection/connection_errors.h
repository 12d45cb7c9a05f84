#pragma once

// Errors raised by a server connection, with the texts users see.

#include <string>

#include "platform/exception.h"

namespace kov::appclient {

// The message of a refused hashed password.
inline constexpr const char* INVALIDUSERPASSWORD = "login failed";

// The logon of a connection failed; the message says why.
class EConnectionFailed : public Exception {
 public:
  KOV_ERROR_NAME("EConnectionFailed")
  KOV_ERROR_CATEGORY(kUnavailable)
  using Exception::Exception;
};

// Why a logon failed, as the caller must tell them apart: a server that
// cannot be reached is tried again, a refused TLS link is a setting to
// mend, and only a refusal of the credential (or a lock-out) says the
// credential is wrong or has failed too often. Each is an EConnectionFailed,
// so callers that need no distinction catch that.

// No server of the group answered, or the link broke or timed out before the
// logon ended.
class EServerUnreachable : public EConnectionFailed {
 public:
  KOV_ERROR_NAME("EServerUnreachable")
  using EConnectionFailed::EConnectionFailed;
};

// The server was reached but no TLS link was made with it: its certificate
// was refused, or it does not speak TLS where the connect string asked for it.
class EServerTlsFailed : public EConnectionFailed {
 public:
  KOV_ERROR_NAME("EServerTlsFailed")
  using EConnectionFailed::EConnectionFailed;
};

// The server refused the logon: a wrong password, a name it does not know,
// or its refusal of the connection.
class ELogonRefused : public EConnectionFailed {
 public:
  KOV_ERROR_NAME("ELogonRefused")
  using EConnectionFailed::EConnectionFailed;
};

// The server refuses the name for a while after too many failed logons.
class ELogonLockedOut : public EConnectionFailed {
 public:
  KOV_ERROR_NAME("ELogonLockedOut")
  using EConnectionFailed::EConnectionFailed;
};

// The server refused the portal itself, not the user it logged on: the
// portal's proof of its service credential was refused, or the service
// user is locked out. Every claim the portal makes fails alike until its
// settings agree with the server's.
class EPortalRefused : public EConnectionFailed {
 public:
  KOV_ERROR_NAME("EPortalRefused")
  using EConnectionFailed::EConnectionFailed;
};

// The server demands a password change that this process cannot ask the
// user for.
class EPasswordExpired : public Exception {
 public:
  KOV_ERROR_NAME("EPasswordExpired")
  KOV_ERROR_CATEGORY(kNotLoggedOn)
  EPasswordExpired() : Exception("password expired") {}
};

// A transaction batch was refused; its changes were not stored.
class ECommitFailed : public Exception {
 public:
  KOV_ERROR_NAME("ECommitFailed")
  using Exception::Exception;
};

}  // namespace kov::appclient
