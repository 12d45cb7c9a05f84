#include "appclient/connection/portal_logon_scope.h"

#include <utility>

#include "core/thread/thread_state.h"

namespace kov::appclient {

namespace {
thread_local const TPortalLogon* tPortalLogon = nullptr;

const TPortalLogon*& PortalLogonSlot() { return tPortalLogon; }
// Registered: the claim names one browser's address, and must never be
// made for a log-on of the next request on the thread.
core::TThreadLocalPart<const TPortalLogon*, PortalLogonSlot> portalLogonPart("portal logon claim");
[[maybe_unused]] const bool portalLogonPartRegistered =
    core::RegisterThreadStatePart(portalLogonPart);
}  // namespace

TPortalLogonScope::TPortalLogonScope(TPortalLogon logon)
    : logon_(std::move(logon)), previous_(tPortalLogon) {
  tPortalLogon = logon_.servicePassword.empty() ? nullptr : &logon_;
}

TPortalLogonScope::~TPortalLogonScope() { tPortalLogon = previous_; }

const TPortalLogon* CurrentPortalLogon() { return tPortalLogon; }

}  // namespace kov::appclient
