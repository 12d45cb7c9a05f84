/*
 * Reads the cookies of a request and writes the ones a reply sets. Reading is lenient and skips
 * what it cannot use, while writing throws before any of the line is built, so that a bad field
 * cannot add attributes or lines to the reply. The date form used for cookie expiry also serves
 * the Date header of the HTTP server's replies.
 */
#include "platform/http/cookie_header.h"

#include <ctime>

#include "platform/http/http_message.h"
#include "platform/web_broker_exception.h"

namespace kov::platform {

namespace {


bool IsTokenChar(char c) {
  // Where char is signed, bytes above 127 are negative and fail the first test; where it is
  // unsigned, the second catches them.
  if (c <= 32 || c >= 127) return false;
  static constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={}";
  return kSeparators.find(c) == std::string_view::npos;
}

void CheckAttribute(std::string_view what, std::string_view text) {
  for (char c : text) {
    // Unsigned, so that UTF-8 bytes above 127 pass instead of counting as negative control
    // characters.
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127 || c == ';' || c == ',')
      throw EWebBrokerException("A cookie's " + std::string(what) +
                                " may not hold control characters, \";\" or \",\"");
  }
}

}  // namespace

HttpCookiePairs ParseCookieHeader(std::string_view header, size_t maxCookies) {
  HttpCookiePairs pairs;
  // Skipped entries do not count towards maxCookies, only stored pairs do.
  while (!header.empty() && pairs.size() < maxCookies) {
    const size_t end = header.find(';');
    std::string_view entry = HttpTrim(header.substr(0, end));
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    if (entry.empty()) continue;
    const size_t eq = entry.find('=');
    std::string_view name = HttpTrim(entry.substr(0, eq));
    std::string_view value =
        eq == std::string_view::npos ? std::string_view() : HttpTrim(entry.substr(eq + 1));
    // A lone quote is both front and back; the length test keeps it as the value.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // An entry such as "=x" is dropped here, while "b" alone is kept with an empty value.
    if (name.empty()) continue;
    pairs.emplace_back(std::string(name), std::string(value));
  }
  return pairs;
}

std::string HttpDate(int64_t secondsSince1970) {
  const std::time_t t = static_cast<std::time_t>(secondsSince1970);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // English names from tables, since the HTTP form must not follow the process's locale.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return text;
}

std::string FormatSetCookie(const HttpSetCookie& cookie) {
  if (cookie.name.empty()) throw EWebBrokerException("A cookie needs a name");
  for (char c : cookie.name)
    if (!IsTokenChar(c))
      throw EWebBrokerException("A cookie's name may hold only HTTP token characters");
  CheckAttribute("value", cookie.value);
  CheckAttribute("path", cookie.path);
  CheckAttribute("domain", cookie.domain);
  CheckAttribute("SameSite", cookie.sameSite);
  std::string line = cookie.name + "=" + cookie.value;
  if (!cookie.path.empty()) line += "; Path=" + cookie.path;
  if (!cookie.domain.empty()) line += "; Domain=" + cookie.domain;
  // Tests for presence, not for zero: an expiry of 0 is written as Thu, 01 Jan 1970.
  if (cookie.expires) line += "; Expires=" + HttpDate(*cookie.expires);
  if (cookie.secure) line += "; Secure";
  if (cookie.httpOnly) line += "; HttpOnly";
  if (!cookie.sameSite.empty()) line += "; SameSite=" + cookie.sameSite;
  return line;
}

}  // namespace kov::platform
