#pragma once

// What kind of failure ended a logon, told from the error it raised: the
// portal retries a server that could not be reached, reports a refused TLS
// link as a setting to mend, and takes only a refusal of the credential (or
// a lock-out) as one.

#include <exception>

namespace kov::appclient {

enum class ConnectFailureKind {
  kOther,          // anything else: a server error, a cancelled logon
  kUnreachable,    // no answer, a broken link, a time-out
  kTls,            // no TLS link could be made with the server
  kRefused,        // the server refused the credential or the logon
  kLockedOut,      // the server refuses the name after too many failures
  kPortalRefused,  // the server refused the portal's proof of itself
};

// The kind of the error: the classes of connection_errors.h answer for
// themselves; server errors, socket and TLS errors and communication errors
// are told by their class and the server's message.
ConnectFailureKind ClassifyConnectFailure(const std::exception& e);

// The kind in a few words for the log ("the server could not be reached").
const char* DescribeConnectFailure(ConnectFailureKind kind);

}  // namespace kov::appclient
