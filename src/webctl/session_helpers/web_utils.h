#pragma once

#include <string>

#include "core/time/date_time.h"

namespace kov::core {
class TStringList;
}  // namespace kov::core
namespace kov::schema {
class TFieldInfo;
}  // namespace kov::schema
namespace kov::server {
class TKovWebRequest;
}  // namespace kov::server

// Small helpers the portal's pages share: the session id of a request, the
// portal's cookies, and a field's display text and dates.
namespace kov::webctl {

// The session id the request names, by the one rule of the web server (the
// session cookie "IW_CustomTrackID_" + the request's port wins; else the
// field "sesID", any case, of the query, then of the posted form), then the
// field "MainSessionID" of the query, then of the form, which the print
// windows carry; empty values count as absent. Not checked against the live
// sessions here: the caller looks the id up.
std::string GetSessionIDFromRequest(server::TKovWebRequest& ARequest);

// Adds a cookie for the path "/" to the reply the calling thread answers,
// expiring at AExpires (local time; 0: when the browser closes), HttpOnly,
// SameSite=Lax, and Secure when the request came over HTTPS. Raises
// EWebPage when the thread answers no request, and the cookie writer's
// error for a name or value that cannot stand in the header.
void SetCookie(const std::string& AName, const std::string& AValue, core::TDateTime AExpires);

// The field's description, or its name when that is empty or blanks only.
std::string GetFieldDescription(schema::TFieldInfo& AFieldInfo);

// The date of the list's entry "date" as a day/month/year text (0 when it
// is not three parts); 0 when the list has no such entry.
core::TDateTime GetDateFromList(const core::TStringList& AStrings);

}  // namespace kov::webctl
