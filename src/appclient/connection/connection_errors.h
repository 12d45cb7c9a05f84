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
