#pragma once

// What every client of one server shares, and what the server knows about
// the user a client logged on as. The logon fills the user and opens the
// user's session; servants that read or change data use that session.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kov::database {
class TAttributeCollectionCore;
class TQ3Database;
}  // namespace kov::database

namespace kov::appserver {

class NotificationHub;
class SqliteOwnConnections;
class TLogonThrottle;

// The user a client logged on as. Until `authenticated` is set, the client
// may only take the logon and password steps.
// Not thread-safe: one thread at a time. A value.
struct ServerUser {
  int32_t userID = -1;
  int32_t resourceID = -1;
  // The user who logged on when the client acts for a delegate.
  int32_t originatorID = -1;
  std::string logon;
  bool authenticated = false;
};

// Logons proved by the client's Kerberos identity instead of a password
// ([Logon] Negotiate, NegotiatePackage, NegotiatePrincipal, NegotiateKeytab,
// NegotiateTimeout), and links authenticated the same way (kind 12) that may
// seal their messages (kind 14). A value.
struct NegotiateLogonSettings {
  bool enabled = false;
  // "Negotiate" (SPNEGO) or "Kerberos".
  std::string package = "Negotiate";
  // The server's own principal, the clients' AuthenticationTARGET.
  std::string principal = "AuthSamp";
  // Its key table; empty: the library's default (KRB5_KTNAME).
  std::string keytab;
  // The whole exchange, from its first command, within this (ms).
  int32_t timeoutMs = 30000;
  // Links may authenticate themselves (kind 12) and seal their messages
  // (kind 14) ([Logon] LinkAuthentication; always with Negotiate logons).
  bool linkAuthentication = false;
  // Every message but the link's own authentication is refused until the
  // link authenticated ([Logon] RequireAuthenticatedLink, which offers link
  // authentication too); the client is answered
  // "EAuthenticationNeededException".
  bool requireAuthenticatedLink = false;
  // The service names a link's ticket may be for ([Logon]
  // LinkServicePrincipals, "service/host" or "service/host@REALM"); empty:
  // any "KovaniServer/" key of the key table.
  std::vector<std::string> linkServicePrincipals;
  bool LinksMayAuthenticate() const {
    return enabled || linkAuthentication || requireAuthenticatedLink;
  }
};

// What every client of one server shares.
// Requires: built at start-up, read-only afterwards (then thread-safe); the
// functions it holds and the logon throttle are thread-safe.
struct ServerEnvironment {
  // The server database file.
  std::string databasePath;
  // The server's own connections to it for the logon's reads of users and
  // passwords, kept with their compiled statements; none: each logon opens
  // its own.
  std::shared_ptr<SqliteOwnConnections> logonConnections;
  // The folder of the server's configuration files: remote INI files,
  // scripts and the calculated-fields script are found only inside it.
  std::string configFolder;
  // Opens the session of a user whose logon succeeded. Set by the server's
  // start-up; tests set their own.
  std::function<std::shared_ptr<database::TQ3Database>(const ServerUser& user)> openUserSession;
  // The skills attribute catalogue, loaded once under the server's own
  // rights: command 10 sends it, and the users' sessions on the server share
  // it, so that none of them loads it under its user's rights; raises when
  // it cannot be loaded. None: the server has no catalogue.
  std::function<std::shared_ptr<database::TAttributeCollectionCore>()> attributeCatalogue;
  // A logon name that names no user becomes the user "Default" only when
  // this is set ([GLOBAL] AllowDefaultLogon); otherwise it is refused.
  bool allowDefaultLogon = false;
  // A logon name "DOMAIN\user" not found as given is looked up again
  // without its domain ([GLOBAL] DropDomainString).
  bool dropDomainString = true;
  // The most IDs one reservation may ask for ([Server] MaxIdReservation):
  // a client must not be able to use up a table's 32-bit ID range.
  int32_t maxIdReservation = 10000;
  // The cache keys the server keeps for one user ([Server]
  // MaxCacheKeysPerUser): a user storing key after key cannot grow the
  // table without bound; beyond it the user's oldest keys go first.
  int32_t maxCacheKeysPerUser = 64;
  // The largest attachment a client may store ([Server] MaxAttachmentSize),
  // and the bytes of the chunked uploads one client may have waiting for
  // their save at once ([Server] MaxAttachmentUploadBytesPerClient); the
  // waiting bytes sit in temporary files, not in memory.
  int32_t maxAttachmentSize = 128 * 1024 * 1024;
  int32_t maxAttachmentUploadBytesPerClient = 256 * 1024 * 1024;
  // How many uploads one client may have waiting at once ([Server]
  // MaxAttachmentUploadsPerClient): an empty upload counts no bytes.
  int32_t maxAttachmentUploadsPerClient = 16;
  // Failed logons per name and per address; none counts nothing.
  std::shared_ptr<TLogonThrottle> logonThrottle;
  // The user whose password a portal proves on a logon it makes for a
  // browser ([Logon] PortalServiceUser): with the proof, the logon's
  // failures count against the browser's address the portal names, not
  // the portal's. Empty: no portal's claim is believed.
  std::string portalServiceUser;
  // Whether a portal with that proof may log a user on without the user's
  // password, for its single-sign-on proxy ([Logon] PortalMayActForUsers).
  bool portalMayActForUsers = false;
  // What the logon reply tells clients about this server; the code also
  // names the clients' cache folders. A server on a database sets the
  // database's own code (server_code.h); "KOVANI" is for environments
  // without one (tests).
  std::string serverCode = "KOVANI";
  std::string serverDescription = "Kovani application server";
  std::string serverName = "kovaniserver";
  // Where logged-on clients' notification sockets are served and where
  // commits publish their data events; none: no notification socket.
  std::shared_ptr<NotificationHub> notifications;
  // Whether and how logons are proved by Negotiate; a portal's claim is
  // always proved by the portal's service credential.
  NegotiateLogonSettings negotiate;
};

}  // namespace kov::appserver
