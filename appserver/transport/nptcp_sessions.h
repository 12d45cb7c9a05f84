#pragma once

// Clients of the recoverable framing, by the GUID in their footers
// (client_sessions.h). A repeated message is answered from the client's
// cached reply and never run twice.

#include "appserver/transport/client_sessions.h"

namespace kov::appserver {

using NptcpSession = ClientSession;
using NptcpSessionLimits = ClientSessionLimits;
using NptcpSessions = ClientSessions<16>;

}  // namespace kov::appserver
