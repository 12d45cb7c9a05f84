#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The request's "Cookie" header read into name and value pairs, and the
// "Set-Cookie" line of a reply.
namespace kov::platform {

using HttpCookiePairs = std::vector<std::pair<std::string, std::string>>;

// Splits a Cookie header ("a=1; b=2") into pairs in their order: blanks
// around names and values are dropped, a value in double quotes loses them,
// an entry without "=" is a name with an empty value, empty entries are
// skipped. At most `maxCookies` pairs are kept. Never raises.
HttpCookiePairs ParseCookieHeader(std::string_view header, size_t maxCookies = 200);

// A cookie the reply sets.
struct HttpSetCookie {
  std::string name;
  std::string value;
  std::string path;
  std::string domain;
  // Seconds since 1970; nothing: a cookie for the browser's session.
  std::optional<int64_t> expires;
  bool secure = false;
  bool httpOnly = false;
  std::string sameSite;  // "Lax", "Strict", "None" or empty
};

// The value of a Set-Cookie line. Raises EWebBrokerException when the name is
// not an HTTP token or a value, path or domain holds a control character,
// ";" or "," (they would end or split the line).
std::string FormatSetCookie(const HttpSetCookie& cookie);

// The HTTP date form of seconds since 1970 ("Sun, 06 Nov 1994 08:49:37 GMT").
std::string HttpDate(int64_t secondsSince1970);

}  // namespace kov::platform
