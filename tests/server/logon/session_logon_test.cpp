#include "server/logon/session_logon.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "platform/http/cookie_header.h"
#include "platform/http/http_message.h"
#include "server/logon/user_session.h"
#include "server/web/web_request.h"

namespace kov::server {
namespace {

// Who logs on, by method, for requests from a proxy or another address.
TEST(LogonCredentials, ByMethod) {
  struct Case {
    TAuthMethod method;
    std::string remote, query, body, ssoHeader;
    bool queryStringPassword;
    // Whether the log-on by the single-sign-on header is on.
    bool ssoLogon;
    std::string user, password;
    bool vouched;
  };
  // "Basic am86cHc=" is jo:pw.
  const Case cases[] = {
      {amDialog, "10.0.0.1", "", "", "", false, false, "jo", "pw", false},
      // The single-sign-on header from the proxy names the user, no
      // password: the portal vouches for the user.
      {amSiteminder, "10.0.0.9", "", "", "sso", false, true, "sso", "", true},
      // From anyone else the header is ignored: the HTTP user, whose
      // password the server checks.
      {amSiteminder, "10.0.0.1", "", "", "sso", false, true, "jo", "pw", false},
      // With the header log-on off, even the proxy's header is ignored.
      {amSiteminder, "10.0.0.9", "", "", "sso", false, false, "jo", "pw", false},
      // A blank header is no header.
      {amSiteminder, "10.0.0.9", "", "", " ", false, true, "jo", "pw", false},
      {amQueryString, "10.0.0.1", "", "User=qa&Password=qp", "", false, false, "qa", "qp", false},
      // A password in the URL is not taken unless configured.
      {amQueryString, "10.0.0.1", "User=ua&Password=up", "", "", false, false, "Default", "", false},
      {amQueryString, "10.0.0.1", "User=ua&Password=up", "", "", true, false, "ua", "up", false},
      // A blank user logs on as Default and the password is dropped.
      {amQueryString, "10.0.0.1", "", "User=%20&Password=x", "", false, false, "Default", "", false},
  };
  for (const Case& c : cases) {
    platform::HttpRequestData data;
    data.method = c.body.empty() ? "GET" : "POST";
    data.path = "/$/start";
    data.query = c.query;
    data.target = data.path + "?" + c.query;
    data.remoteAddress = c.remote;
    data.headers = {{"Authorization", "Basic am86cHc="}};
    if (!c.ssoHeader.empty()) data.headers.push_back({"sm_user", c.ssoHeader});
    if (!c.body.empty()) {
      data.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
      data.body = c.body;
    }
    TKovWebRequest request(data);
    TLogonSettings settings;
    settings.authMethod = c.method;
    settings.siteminderProxies = platform::TrustedProxies::Parse("10.0.0.9");
    settings.siteminderLogon = c.ssoLogon;
    settings.queryStringPassword = c.queryStringPassword;
    const TLogonCredentials got = LogonCredentials(settings, request);
    const std::string trace = std::to_string(c.method) + " " + c.remote + " " + c.query + c.body +
                              " sso " + std::to_string(c.ssoLogon);
    EXPECT_EQ(got.userName, c.user) << trace;
    EXPECT_EQ(got.password, c.password) << trace;
    EXPECT_EQ(got.vouched, c.vouched) << trace;
  }
}

// On a listener bound to "::" an IPv4 proxy's connection arrives as its
// IPv4-mapped IPv6 address; it is still the configured proxy.
TEST(LogonCredentials, TheProxyIsKnownOnADualStackListener) {
  platform::HttpRequestData data;
  data.method = "GET";
  data.path = "/$/start";
  data.target = data.path;
  data.remoteAddress = "::ffff:10.0.0.9";
  data.headers = {{"sm_user", "sso"}};
  TKovWebRequest request(data);
  TLogonSettings settings;
  settings.authMethod = amSiteminder;
  settings.siteminderProxies = platform::TrustedProxies::Parse("10.0.0.9");
  settings.siteminderLogon = true;
  const TLogonCredentials got = LogonCredentials(settings, request);
  EXPECT_EQ(got.userName, "sso");
  EXPECT_TRUE(got.vouched);
}

TEST(SessionCookies, NamesValuesAndAttributes) {
  const std::time_t now = std::time(nullptr);
  const auto cookies = SessionCookies("ABC", 3, 7002, true, now);
  ASSERT_EQ(cookies.size(), 3u);
  EXPECT_EQ(cookies[0].name, "Intraweb_DizozaRer_7002_3");
  EXPECT_EQ(cookies[0].value, "ABC");
  EXPECT_EQ(cookies[1].name, "IW_CookieCheck_7002");
  EXPECT_EQ(cookies[1].value, "Enabled");
  EXPECT_EQ(cookies[2].name, "IW_CustomTrackID_7002");
  EXPECT_EQ(cookies[2].value, "ABC");
  for (const platform::HttpSetCookie& c : cookies) {
    EXPECT_EQ(c.path, "/");
    EXPECT_TRUE(c.domain.empty());
    EXPECT_EQ(c.sameSite, "Lax");
    EXPECT_TRUE(c.secure);
    ASSERT_TRUE(c.expires.has_value());
    EXPECT_EQ(*c.expires, NextLocalMidnight(now));
  }
  EXPECT_FALSE(SessionCookies("ABC", 3, 7002, false, now)[0].secure);
}

TEST(SessionCookies, ExpireAtTheNextLocalMidnight) {
  for (const std::time_t now : {std::time_t{1700000000}, std::time_t{1704067199}, std::time(nullptr)}) {
    const std::time_t midnight = static_cast<std::time_t>(NextLocalMidnight(now));
    std::tm local{};
    localtime_r(&midnight, &local);
    EXPECT_EQ(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec, 0) << now;
    EXPECT_GT(midnight, now);
    EXPECT_LE(midnight - now, 25 * 3600) << now;
  }
}

TEST(SessionCookies, SetReplacesCookiesOfTheSameName) {
  TKovWebReply reply;
  platform::HttpSetCookie earlier;
  earlier.name = "IW_CustomTrackID_7002";
  earlier.value = "OLD";
  reply.Cookies().push_back(earlier);
  TIWUserSession user;
  user.SessID = "NEW";
  user.FTrackID = 9;
  SetSessionCookies(reply, user, 7002, false);
  ASSERT_EQ(reply.Cookies().size(), 3u);
  for (const platform::HttpSetCookie& c : reply.Cookies()) EXPECT_NE(c.value, "OLD");
  EXPECT_EQ(reply.Cookies()[0].name, "Intraweb_DizozaRer_7002_9");
}

TEST(TIWUserSession, StoresAndTrackIds) {
  TIWUserSession user;
  EXPECT_EQ(user.FResID, 0);
  EXPECT_FALSE(user.IsConnectedToDb());
  EXPECT_FALSE(user.GetDbData());
  user.AddSetting("Key", "1");
  user.AddSetting("Key", "2");
  EXPECT_EQ(user.GetSetting("Key"), "2");
  EXPECT_EQ(user.GetSetting("KEY"), "");
  EXPECT_EQ(user.GetObjectSetting("x"), nullptr);
  user.AddObjectSetting("x", std::make_unique<TSessionObject>());
  EXPECT_NE(user.GetObjectSetting("x"), nullptr);
  EXPECT_EQ(user.GetLastsuppliedkoTrackID(), -1);
  EXPECT_EQ(user.getKOTrackIDandInc(), 0);
  EXPECT_EQ(user.getKOTrackIDandInc(), 1);
  EXPECT_EQ(user.getKOTrackIDandInc(), 2);
  EXPECT_EQ(user.GetLastsuppliedkoTrackID(), 2);
}

}  // namespace
}  // namespace kov::server
