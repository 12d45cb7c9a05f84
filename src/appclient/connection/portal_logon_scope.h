#pragma once

// A portal's logons for its browsers: while a scope lives on a thread, the
// logons that thread makes carry the portal's claim (the browser's
// address, and whether the portal acts for the user without the user's
// password) with the proof of the portal's service credential, when the
// server believes such claims (docs/formats.md, "The portal's claim").

#include <string>

#include "protocol/portal_logon.h"

namespace kov::appclient {

// A value.
struct TPortalLogon {
  protocol::TPortalLogonClaim claim;
  // The service user's password the proof is made with; never empty (a
  // scope with an empty one makes no claim).
  std::string servicePassword;
};

// Not thread-safe: one thread's scope, restoring the one it replaced.
class TPortalLogonScope {
 public:
  explicit TPortalLogonScope(TPortalLogon logon);
  ~TPortalLogonScope();
  TPortalLogonScope(const TPortalLogonScope&) = delete;
  TPortalLogonScope& operator=(const TPortalLogonScope&) = delete;

 private:
  TPortalLogon logon_;
  const TPortalLogon* previous_;
};

// The calling thread's innermost scope's logon; null outside every scope
// or when its service password is empty.
const TPortalLogon* CurrentPortalLogon();

}  // namespace kov::appclient
