#include "appclient/connection/portal_logon_scope.h"

#include <utility>

namespace kov::appclient {

namespace {
thread_local const TPortalLogon* tPortalLogon = nullptr;
}  // namespace

TPortalLogonScope::TPortalLogonScope(TPortalLogon logon)
    : logon_(std::move(logon)), previous_(tPortalLogon) {
  tPortalLogon = logon_.servicePassword.empty() ? nullptr : &logon_;
}

TPortalLogonScope::~TPortalLogonScope() { tPortalLogon = previous_; }

const TPortalLogon* CurrentPortalLogon() { return tPortalLogon; }

}  // namespace kov::appclient
