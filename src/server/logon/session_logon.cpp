#include "server/logon/session_logon.h"

#include <algorithm>
#include <atomic>
#include <charconv>

#include "appclient/connection/portal_logon_scope.h"
#include "core/text/ascii_case.h"
#include "core/text/string_utils.h"
#include "core/text/web_encoding.h"
#include "platform/http/cookie_header.h"
#include "platform/text/log_text.h"
#include "server/logon/browser_logon_limit.h"
#include "server/logon/user_session.h"
#include "server/settings/layered_config.h"
#include "server/settings/server_globals.h"
#include "server/web/cleansers.h"
#include "server/web/web_request.h"

namespace kov::server {

namespace {

constexpr const char* kRealm = "Kovani Web";

// The most of a request's text (a user name, a message quoting one) that a
// log line takes.
constexpr size_t kLoggedTextBytes = 256;
// The longest user name the portal passes on to the server.
constexpr size_t kMaxUserNameBytes = 255;

// A browser session's track number: counts the sessions this process started.
uint32_t NextTrackID() {
  static std::atomic<uint32_t> counter{0};
  return ++counter;
}

int32_t DelegationIdOf(TKovWebRequest& request) {
  const std::string text = request.QueryFields().Values("DelegationID");
  int32_t id = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty() ? id : -1;
}

}  // namespace

TLogonSettings LogonSettingsFrom(const TKovServerGlobals& g) {
  TLogonSettings s;
  s.authMethod = g.FAuthMethod;
  s.siteminderHeader = g.FSiteminderHeader;
  try {
    s.siteminderProxies = platform::TrustedProxies::Parse(g.FSiteminderProxies);
  } catch (const Exception& e) {
    throw EConfigValueError(std::string("[Global] SiteminderProxies: ") + e.what());
  }
  s.queryStringPassword = g.FQueryStringPassword;
  s.siteminderLogon = g.FSiteminderLogon;
  s.serverIP = g.FKvaServerIP;
  s.resEmailField = g.FResEmailField;
  s.servicePassword = [&g] { return g.ServicePassword(); };
  return s;
}

TLogonCredentials LogonCredentials(const TLogonSettings& settings, TKovWebRequest& request) {
  TLogonCredentials c;
  switch (settings.authMethod) {
    case amDialog:
      c.userName = request.AuthUser();
      c.password = request.AuthPass();
      break;
    case amSiteminder:
      // The header is believed only when its log-on is on and only from the
      // proxy that sets it; anyone else could name any user in it.
      if (settings.siteminderLogon && settings.siteminderProxies.Contains(request.PeerAddr()))
        c.userName = request.Header(settings.siteminderHeader);
      c.vouched = !core::Trim(c.userName).empty();
      if (!c.vouched) {
        // Without the header the HTTP authentication's password is checked
        // by the server like any other.
        c.userName = request.AuthUser();
        c.password = request.AuthPass();
      }
      break;
    case amQueryString:
      c.userName = request.ContentFields().Values("User");
      c.password = request.ContentFields().Values("Password");
      if (c.userName.empty() && settings.queryStringPassword) {
        c.userName = request.QueryFields().Values("User");
        c.password = request.QueryFields().Values("Password");
      }
      break;
  }
  if (core::Trim(c.userName).empty()) {
    c.userName = "Default";
    c.password.clear();
    c.vouched = false;
  }
  return c;
}

TIWUserSession& CreateNewSession(TIWApplication& session, TKovWebRequest& request,
                                 const std::string& ASessionId, const TLogonSettings& settings) {
  auto* user = dynamic_cast<TIWUserSession*>(session.Data());
  if (user == nullptr) {
    auto made = std::make_unique<TIWUserSession>();
    user = made.get();
    session.SetData(std::move(made));
  }
  const std::string& path = request.PathInfo();
  try {
    user->SessID = ASessionId;
    if (path.rfind("/mobile/", 0) == 0) user->FMobileSession = true;
    const int32_t delegationID = DelegationIdOf(request);
    const TLogonCredentials credentials = LogonCredentials(settings, request);
    user->FUsername = credentials.userName;
    user->FPassword = credentials.password;
    // No user has a longer name: such a name never reaches the server.
    if (user->FUsername.size() > kMaxUserNameBytes)
      throw Exception("The user name is longer than " + std::to_string(kMaxUserNameBytes) +
                      " bytes");
    // The portal names the browser's address to the server, proved with
    // its service credential, so that failures from one browser lock out
    // neither the other browsers nor the portal's own connections.
    const std::string servicePassword =
        settings.servicePassword ? settings.servicePassword() : std::string();
    if (credentials.vouched && servicePassword.empty())
      throw Exception("The single-sign-on log-on needs the portal's service password");
    appclient::TPortalLogonScope portal(
        {{request.RemoteAddr(), credentials.vouched}, servicePassword});
    user->ConnectToKovaniServer(settings.serverIP, delegationID);
    IKovUserGateway* gateway = user->Gateway();
    user->FResID = gateway->GetResID();
    user->FOriginatorID = gateway->GetOriginatorID();
    if (user->FResID >= 0) {
      TUserGatewayUse use = user->GetDbData();
      user->FResName = use->GetResourceText(user->FResID, "RES_DESCR");
      if (!settings.resEmailField.empty())
        user->FMyEmailAddress = use->GetResourceText(user->FResID, settings.resEmailField);
    }
  } catch (const std::exception& e) {
    user->FResID = -1;
    // The user name and the server's text come from the request: a line end
    // in them would forge log lines.
    LogErrorLine("Exception Connecting to the database: " +
                 platform::LogSafeExcerpt(e.what(), kLoggedTextBytes));
    LogErrorLine("UserName: " + platform::LogSafeExcerpt(user->FUsername, kLoggedTextBytes));
    user->FLastErrorMsg = e.what();
  }
  // The password is needed only for the log-on.
  user->FPassword.clear();
  return *user;
}

int64_t NextLocalMidnight(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  local.tm_mday += 1;
  local.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&local));
}

std::vector<platform::HttpSetCookie> SessionCookies(const std::string& sessionId,
                                                    uint32_t trackId, int32_t port, bool secure,
                                                    std::time_t now) {
  const std::string portText = std::to_string(port);
  const int64_t expires = NextLocalMidnight(now);
  auto make = [&](std::string name, std::string value, bool httpOnly) {
    platform::HttpSetCookie c;
    c.name = std::move(name);
    c.value = std::move(value);
    c.path = "/";
    c.expires = expires;
    c.secure = secure;
    c.httpOnly = httpOnly;
    c.sameSite = "Lax";
    return c;
  };
  return {make("Intraweb_DizozaRer_" + portText + "_" + std::to_string(trackId), sessionId, true),
          make("IW_CookieCheck_" + portText, "Enabled", false),
          make("IW_CustomTrackID_" + portText, sessionId, true)};
}

void SetSessionCookies(TKovWebReply& reply, const TIWUserSession& user, int32_t port,
                       bool secure) {
  std::vector<platform::HttpSetCookie>& cookies = reply.Cookies();
  for (platform::HttpSetCookie& cookie :
       SessionCookies(user.SessID, user.FTrackID, port, secure, std::time(nullptr))) {
    std::erase_if(cookies, [&](const platform::HttpSetCookie& c) { return c.name == cookie.name; });
    cookies.push_back(std::move(cookie));
  }
}

std::string UserSlotKey(const TIWUserSession& user) {
  if (user.FOriginatorID > 0) return "RES " + std::to_string(user.FOriginatorID);
  return "NAME " + core::UpperAscii(user.FUsername);
}

void StartSession(TKovWebRequest& request, TKovWebReply& reply, const TIWApplicationPtr& session,
                  const TLogonSettings& settings, int32_t cookiePort, TBrowserLogonLimit* limit,
                  TUserSessionSlots* userSlots, const std::function<void()>& endPrevious) {
  reply.SetContentType(kHtmlContentType);
  // Counted against the address's limit from here, before the round trip
  // to the server, and as a failure unless the log-on succeeds.
  TBrowserLogonAttempt attempt(limit, request.RemoteAddr());
  if (attempt.Refused()) {
    session->Terminate();
    reply.Cookies().clear();
    reply.SetCode(429);
    reply.Headers().Add("Retry-After: " + std::to_string(attempt.RetryAfterSeconds()));
    reply.WriteString(attempt.Busy()
                          ? "<html><body><p>Too many log-ons from your address are under way: "
                            "try again in a moment.</p></body></html>"
                          : "<html><body><p>Too many failed log-ons from your address: try again "
                            "later.</p></body></html>");
    return;
  }
  if (settings.authMethod == amDialog && request.AuthUser().empty()) {
    // Credentials come before a session: this one is not kept, and the
    // challenge is no failure.
    attempt.Succeeded();
    session->Terminate();
    reply.Cookies().clear();
    reply.SetCode(401);
    reply.SetAuthRealm(kRealm);
    reply.WriteString("<html><body><p>Log on with your user name and password.</p></body></html>");
    return;
  }
  TIWUserSession& user = CreateNewSession(*session, request, session->AppID(), settings);
  user.FTrackID = NextTrackID();
  if (user.FResID < 0 && user.FLastErrorMsg.empty()) {
    // Logged on, but the user has no resource to work as.
    user.FLastErrorMsg = "The user " + user.FUsername +
                         " has no resource and cannot use the portal";
    LogErrorLine("The user " + platform::LogSafeExcerpt(user.FUsername, kLoggedTextBytes) +
                 " has no resource and cannot use the portal");
  }
  if (user.FResID < 0) {
    session->Terminate();
    reply.Cookies().clear();
    reply.SetCode(401);
    if (settings.authMethod == amDialog) reply.SetAuthRealm(kRealm);
    reply.WriteString("<html><body><p>" + core::HTMLEncode(user.FLastErrorMsg) +
                      "</p></body></html>");
    return;
  }
  attempt.Succeeded();
  if (endPrevious) endPrevious();
  if (userSlots) {
    user.FUserSlot = userSlots->Take(UserSlotKey(user));
    if (!user.FUserSlot) {
      session->Terminate();
      reply.Cookies().clear();
      reply.SetCode(429);
      reply.WriteString("<html><body><p>" +
                        core::HTMLEncode("You have " + std::to_string(userSlots->MaxPerUser()) +
                                         " sessions open already: log off one of them or try "
                                         "again later.") +
                        "</p></body></html>");
      return;
    }
  }
  SetSessionCookies(reply, user, cookiePort, request.Secure());
  // The empty icon keeps the browser from asking for "/favicon.ico", which
  // the portal does not serve.
  reply.WriteString("<html><head><link rel=\"icon\" href=\"data:,\"></head><body><p>Logged on as " +
                    core::HTMLEncode(user.FResName) + ".</p></body></html>");
}

}  // namespace kov::server
