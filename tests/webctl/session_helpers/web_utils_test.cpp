/*
 * Exercises how a session id is taken from a request, how a cookie is put on the current reply,
 * and how a date is read from a list of name=value entries. The session cases are table rows
 * turned into requests and passed straight to the lookup. The cookie tests instead install a
 * request and reply through a scope object, since SetCookie takes neither as an argument, then
 * inspect what the reply collected. That scope has to be alive before SetCookie is called.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/string_list.h"
#include "core/time/date_time.h"
#include "platform/http/cookie_header.h"
#include "platform/http/http_message.h"
#include "server/web/current_request.h"
#include "server/web/web_request.h"
#include "support/scoped_time_zone.h"
#include "web/web_errors.h"
#include "webctl/session_helpers/web_utils.h"

namespace kov::webctl::test {
namespace {

struct SessionCase {
  const char* what;
  uint16_t port;
  std::string cookie;  // the Cookie header
  std::string query;
  std::string body;    // URL-encoded form
  const char* expected;
};

// Fills data in place, so the caller passes a fresh one: headers are appended, and a reused object
// would carry the previous case's cookie along. A body makes the request a POST with a form
// content type. With the query sesid=Q1 the target becomes /printPlanner/?sesid=Q1.
server::TKovWebRequest Request(const SessionCase& c, platform::HttpRequestData& data) {
  data.method = c.body.empty() ? "GET" : "POST";
  data.path = "/printPlanner/";
  data.query = c.query;
  data.target = data.path + (c.query.empty() ? "" : "?" + c.query);
  data.serverPort = c.port;
  if (!c.cookie.empty()) data.headers.push_back({"Cookie", c.cookie});
  if (!c.body.empty()) {
    data.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    data.body = c.body;
  }
  return server::TKovWebRequest(data);
}

// Field names match in any case, as sesID and SESID show, and an empty value counts as absent:
// sesid=&MainSessionID=M1 yields M1.
TEST(SessionIdFromRequest, TheCookieOfTheRequestsPortWinsThenTheFieldsInTheirOrder) {
  const std::vector<SessionCase> cases = {
      {"cookie over field", 7008, "IW_CustomTrackID_7008=C1", "sesid=Q1", "", "C1"},
      {"another port's cookie is no session", 7008, "IW_CustomTrackID_7002=C2", "", "", ""},
      {"another port's cookie, then the field", 7008, "IW_CustomTrackID_7002=C2", "sesID=Q2", "",
       "Q2"},
      {"an empty field falls through", 7008, "", "sesid=&MainSessionID=M1", "", "M1"},
      {"query before form", 7008, "", "sesid=Q3", "sesid=F3", "Q3"},
      {"form field", 7008, "", "", "SESID=F4", "F4"},
      {"main session id of the form", 7008, "", "", "MainSessionID=M2", "M2"},
      {"a cookie named sesid names no session", 7008, "sesid=X; MainSessionID=Y", "", "", ""},
      {"nothing", 7008, "", "", "", ""},
  };
  for (const SessionCase& c : cases) {
    platform::HttpRequestData data;
    server::TKovWebRequest request = Request(c, data);
    EXPECT_EQ(GetSessionIDFromRequest(request), c.expected) << c.what;
  }
}

TEST(PortalCookie, IsHttpOnlyLaxAndSecureOverHttps) {
  for (bool https : {false, true}) {
    platform::HttpRequestData data;
    data.method = "GET";
    data.path = "/";
    data.target = "/";
    data.secure = https;
    server::TKovWebRequest request(data);
    server::TKovWebReply reply;
    server::TCurrentRequestScope scope(&request, &reply);
    SetCookie("KovLastView", "planner", core::EncodeDate(2030, 1, 2));
    ASSERT_EQ(reply.Cookies().size(), 1u);
    const std::string line = platform::FormatSetCookie(reply.Cookies()[0]);
    EXPECT_NE(line.find("KovLastView=planner"), std::string::npos) << line;
    EXPECT_NE(line.find("Path=/"), std::string::npos) << line;
    EXPECT_NE(line.find("HttpOnly"), std::string::npos) << line;
    EXPECT_NE(line.find("SameSite=Lax"), std::string::npos) << line;
    // Local midnight on 2 January may still be 1 January in GMT, so only the year is compared,
    // which holds in every time zone.
    EXPECT_NE(line.find("2030"), std::string::npos) << line;
    EXPECT_EQ(line.find("Secure") != std::string::npos, https) << line;
    // A value that would split the header line is refused, not sent.
    EXPECT_ANY_THROW(SetCookie("KovLastView", "a; Domain=evil", 0));
    // The count is still one, so the refused value left nothing behind on the reply.
    EXPECT_EQ(reply.Cookies().size(), 1u);
  }
  // The scope ended with the loop body, so no current request is left here.
  EXPECT_THROW(SetCookie("KovLastView", "planner", 0), web::EWebPage) << "no request";
}

// The expiry is the portal's local time: two hours east of Greenwich, noon
// expires at ten o'clock GMT.
TEST(PortalCookie, ExpiresAtTheLocalTimeGiven) {
  // POSIX zone strings count hours west of Greenwich as positive, so -2 means two hours east.
  const test_support::ScopedTimeZone zone("KVT-2");
  platform::HttpRequestData data;
  data.method = "GET";
  data.path = "/";
  data.target = "/";
  server::TKovWebRequest request(data);
  server::TKovWebReply reply;
  server::TCurrentRequestScope scope(&request, &reply);
  SetCookie("KovLastView", "planner", core::EncodeDate(2030, 1, 2) + core::EncodeTime(12, 0, 0, 0));
  ASSERT_EQ(reply.Cookies().size(), 1u);
  EXPECT_EQ(reply.Cookies()[0].expires, 1893578400);  // 2030-01-02 10:00:00 UTC
  EXPECT_NE(platform::FormatSetCookie(reply.Cookies()[0]).find("Expires=Wed, 02 Jan 2030 10:00:00 GMT"),
            std::string::npos);
}

TEST(DateFromList, IsTheDateEntryOrZero) {
  core::TStringList list;
  EXPECT_EQ(GetDateFromList(list), 0);
  list.Add("from=1/1/2024");
  EXPECT_EQ(GetDateFromList(list), 0) << "not the current date";
  // The day comes first, as 31 can't be a month. The from entry stays in the list and must not be
  // picked up.
  list.Add("date=31/12/1999");
  EXPECT_DOUBLE_EQ(GetDateFromList(list), core::EncodeDate(1999, 12, 31));
}

}  // namespace
}  // namespace kov::webctl::test
