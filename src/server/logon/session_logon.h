#pragma once

// Creating a browser session's user session and logging it on to the
// application server: the user name by the configured authentication
// method, the delegation, what a failed log-on leaves behind, and the
// session cookies.

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/trusted_proxies.h"
#include "server/sessions/iw_sessions.h"
#include "server/settings/settings_records.h"

namespace kov::platform {
struct HttpSetCookie;
}

namespace kov::server {

class TBrowserLogonLimit;
class TIWUserSession;
class TKovServerGlobals;
class TKovWebRequest;
class TKovWebReply;

// What the log-on reads of the settings; LogonSettingsFrom gives the
// settings object's values.
struct TLogonSettings {
  TAuthMethod authMethod = amDialog;
  std::string siteminderHeader = "sm_user";
  // Whether the single-sign-on header logs its user on at all (with
  // "siteminder"); off, the HTTP authentication is used.
  bool siteminderLogon = false;
  // Addresses and networks the single-sign-on header is believed from
  // (compared as addresses, so an IPv4-mapped peer is its IPv4 address);
  // none: never.
  platform::TrustedProxies siteminderProxies;
  // Whether the query-string method also reads "User" and "Password" from
  // the URL (else from posted fields only).
  bool queryStringPassword = false;
  std::string serverIP;
  std::string resEmailField;
  // The service password, read when a log-on needs it: with it the portal
  // proves itself to the server, which then counts a browser's failures
  // against the browser's address and lets the portal log on a user the
  // single-sign-on header names. None or empty: the portal claims nothing.
  std::function<std::string()> servicePassword;
};
// SiteminderProxies that is not a list of addresses and networks raises
// EConfigValueError.
TLogonSettings LogonSettingsFrom(const TKovServerGlobals& globals);

struct TLogonCredentials {
  std::string userName;
  std::string password;
  // The single-sign-on header named the user: the portal logs the user on
  // with its service credential, without a password.
  bool vouched = false;
};

// The user name and password of the request by the method; a name empty
// after trimming becomes "Default" with an empty password. The header of
// "siteminder" is taken only when the log-on by header is on and the
// request comes from one of the proxies; otherwise the HTTP authentication
// is.
TLogonCredentials LogonCredentials(const TLogonSettings& settings, TKovWebRequest& request);

// Logs the user session on (never raises for a log-on failure): on failure
// FResID is -1, FLastErrorMsg holds the message and the two error lines are
// logged.
TIWUserSession& CreateNewSession(TIWApplication& session, TKovWebRequest& request,
                                 const std::string& ASessionId, const TLogonSettings& settings);

// The start of the next local day, in seconds since 1970.
int64_t NextLocalMidnight(std::time_t now);

// The three session cookies for the session on the port: the session cookie
// with the track number, the cookie check and the custom track id; path "/",
// expiring at the next local midnight, SameSite=Lax, Secure on HTTPS.
std::vector<platform::HttpSetCookie> SessionCookies(const std::string& sessionId,
                                                    uint32_t trackId, int32_t port, bool secure,
                                                    std::time_t now);
// Puts the session cookies on the reply, replacing any of the same names.
void SetSessionCookies(TKovWebReply& reply, const TIWUserSession& user, int32_t port,
                       bool secure);

// The answer to "/$/start": asks for HTTP credentials first when the method
// is "dialog" and the request brings none; refuses (429) a browser address
// the limit has locked out, without logging on; otherwise creates and logs
// on the user session, and on success sets the cookies and shows who logged
// on; a failed log-on ends the session, counts against the address and
// answers 401 with its message. With `userSlots`, a log-on of a user who
// has all the sessions the cap allows ends the new session and answers 429
// (the password was right: no failure counts). `endPrevious` is called
// once the log-on has succeeded and before the new session is counted
// against its user: a browser that logs on again ends its old session (which
// frees that session's place under the cap), and a failed log-on leaves it.
void StartSession(TKovWebRequest& request, TKovWebReply& reply, const TIWApplicationPtr& session,
                  const TLogonSettings& settings, int32_t cookiePort,
                  TBrowserLogonLimit* limit = nullptr, TUserSessionSlots* userSlots = nullptr,
                  const std::function<void()>& endPrevious = {});

// The key a user's sessions are counted under: the resource the log-on
// originates from, which no spelling of the name changes; the name in
// upper case before one is known.
std::string UserSlotKey(const TIWUserSession& user);

}  // namespace kov::server
