/*
 * Lets pages find a request's session id, set a cookie on the reply, and turn a field or a
 * name/value list into display text or a date. The session id is read from the request passed in,
 * while the cookie code finds its reply and request through the server's current-request
 * functions, so it works only during an answer. No state is kept here between calls.
 */
#include "webctl/session_helpers/web_utils.h"

#include <cstdint>

#include "core/text/ascii_case.h"
#include "core/text/string_list.h"
#include "core/time/date_time.h"
#include "core/xml/xml_dates.h"
#include "platform/http/cookie_header.h"
#include "schema/fields/field_info.h"
#include "server/web/current_request.h"
#include "server/web/web_request.h"
#include "server/web/web_server.h"
#include "web/web_errors.h"

namespace kov::webctl {
namespace {

// Entries with an empty value are passed over rather than ending the search, so with
// "MainSessionID=" followed by "MainSessionID=abc" the result is "abc".
std::string FieldOf(const core::TStringList& fields, const char* name) {
  for (int32_t i = 0; i < fields.Count(); ++i)
    if (core::SameText(fields.Names(i), name) && !fields.ValueFromIndex(i).empty())
      return fields.ValueFromIndex(i);
  return {};
}

}  // namespace

std::string GetSessionIDFromRequest(server::TKovWebRequest& ARequest) {
  const std::string cookie = "IW_CustomTrackID_" + std::to_string(ARequest.ServerPort());
  std::string id = server::RequestSessionId(ARequest, cookie);
  if (id.empty()) id = FieldOf(ARequest.QueryFields(), "MainSessionID");
  if (id.empty()) id = FieldOf(ARequest.ContentFields(), "MainSessionID");
  return id;
}

void SetCookie(const std::string& AName, const std::string& AValue, core::TDateTime AExpires) {
  server::TKovWebReply* reply = server::CurrentResponse();
  if (reply == nullptr) throw web::EWebPage("A cookie is set only while a request is answered");
  platform::HttpSetCookie cookie;
  cookie.name = AName;
  cookie.value = AValue;
  cookie.path = "/";
  if (AExpires != 0) cookie.expires = core::UnixSecondsOfLocal(AExpires);
  cookie.httpOnly = true;
  const server::TKovWebRequest* request = server::CurrentRequest();
  // Without a current request the cookie goes out without Secure.
  cookie.secure = request != nullptr && request->Secure();
  cookie.sameSite = "Lax";
  // Must stay before the push: when it throws, the reply has not been touched. The formatted text
  // is not used.
  platform::FormatSetCookie(cookie);  // refuses what cannot stand in the header
  reply->Cookies().push_back(std::move(cookie));
}

std::string GetFieldDescription(schema::TFieldInfo& AFieldInfo) {
  const std::string description = AFieldInfo.GetFieldDescription();
  // Only the test looks past blanks; a description with other text is returned untrimmed.
  if (description.find_first_not_of(" \t\r\n") == std::string::npos) return AFieldInfo.FieldName();
  return description;
}

core::TDateTime GetDateFromList(const core::TStringList& AStrings) {
  const int32_t index = AStrings.IndexOfName("date");
  if (index < 0) return 0;
  return core::GetDateFromXmlString(AStrings.ValueFromIndex(index));
}

}  // namespace kov::webctl
