#pragma once

// The checks a server with Negotiate logons or link authentication makes
// before it takes its first client, so that bad settings stop the start
// instead of failing the first logon.

#include "appserver/dispatch/server_environment.h"

namespace kov::appserver {

// Nothing when no link or logon may authenticate by Negotiate. Otherwise
// raises EServerDatabaseError when the Kerberos replay cache is off (a
// token seen on the wire would log on again) or the server's acceptor
// credential cannot be had (unknown package, key table missing or without
// the principal's key).
void CheckNegotiateAtStartup(const NegotiateLogonSettings& settings);

}  // namespace kov::appserver
