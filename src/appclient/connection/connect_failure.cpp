/*
 * Sorts the exception of a failed logon into a kind and gives each kind a phrase for the log. The
 * exception's class decides first; a server exception, whose class does not say enough, is told
 * apart by its message text. Whatever matches nothing gets the general kind.
 */
#include "appclient/connection/connect_failure.h"

#include <string>

#include "appclient/connection/connection_errors.h"
#include "platform/socket.h"
#include "platform/tls.h"
#include "protocol/portal_logon.h"
#include "protocol/protocol_errors.h"

namespace kov::appclient {

namespace {

// The server's refusal of a plain connection where it takes TLS only, and
// the client's finding that a server it asked for TLS answers plainly.
constexpr const char* kTlsOnly = "This server accepts TLS connections only";
constexpr const char* kNotTls = "Attempting SSL connection to non SSL Server";

ConnectFailureKind ClassifyServerError(const protocol::EServerException& e) {
  const std::string& message = e.ExceptionMessage();
  // Tested before the rejection check, so these two texts mean TLS whether or not the error counts
  // as a rejection. The match is exact: a text with one more character falls through.
  if (message == kTlsOnly || message == kNotTls) return ConnectFailureKind::kTls;
  if (!protocol::IsConnectionRejection(e)) return ConnectFailureKind::kOther;
  if (message == protocol::kTooManyFailedLogons) return ConnectFailureKind::kLockedOut;
  if (message == protocol::kPortalProofRefused) return ConnectFailureKind::kPortalRefused;
  return ConnectFailureKind::kRefused;
}

}  // namespace

ConnectFailureKind ClassifyConnectFailure(const std::exception& e) {
  // The most derived classes first.
  if (dynamic_cast<const EPortalRefused*>(&e)) return ConnectFailureKind::kPortalRefused;
  if (dynamic_cast<const ELogonLockedOut*>(&e)) return ConnectFailureKind::kLockedOut;
  if (dynamic_cast<const ELogonRefused*>(&e)) return ConnectFailureKind::kRefused;
  if (dynamic_cast<const EServerTlsFailed*>(&e)) return ConnectFailureKind::kTls;
  if (dynamic_cast<const EServerUnreachable*>(&e)) return ConnectFailureKind::kUnreachable;
  // The base of the five classes above, so it must follow them: placed first, it would turn an
  // ELogonLockedOut into kOther.
  if (dynamic_cast<const EConnectionFailed*>(&e)) return ConnectFailureKind::kOther;
  if (const auto* server = dynamic_cast<const protocol::EServerException*>(&e))
    return ClassifyServerError(*server);
  // Ahead of the socket errors, so an exception that is both counts as kTls.
  if (dynamic_cast<const platform::ESslException*>(&e)) return ConnectFailureKind::kTls;
  if (dynamic_cast<const platform::ESocketError*>(&e) ||
      dynamic_cast<const protocol::ECommunicationError*>(&e))
    return ConnectFailureKind::kUnreachable;
  return ConnectFailureKind::kOther;
}

const char* DescribeConnectFailure(ConnectFailureKind kind) {
  switch (kind) {
    case ConnectFailureKind::kUnreachable:
      return "the application server could not be reached";
    case ConnectFailureKind::kTls:
      return "no TLS link could be made with the application server";
    case ConnectFailureKind::kRefused:
      return "the application server refused the log-on";
    case ConnectFailureKind::kLockedOut:
      return "the application server locked the user out after too many failed log-ons";
    case ConnectFailureKind::kPortalRefused:
      return "the application server refused the portal's proof of itself";
    case ConnectFailureKind::kOther:
      // Leaves the switch for the final return, which also serves a value outside the enum.
      break;
  }
  return "the log-on failed";
}

}  // namespace kov::appclient
