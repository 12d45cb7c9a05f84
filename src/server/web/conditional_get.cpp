/*
 * Answers whether the browser's copy of a file is still current, from nothing but the file's size
 * and change time. FileValidators turns one stat call into a tag and a whole-second time;
 * NotModified compares these with the request's headers, tags first, and ParseHttpDate is needed
 * only when no tag header was sent. No state is kept between calls.
 */
#include "server/web/conditional_get.h"

#include <sys/stat.h>

#include <array>
#include <charconv>
#include <cstdio>

#include "platform/http/http_message.h"

namespace kov::server {

namespace {

// Days from 1970-01-01 to the date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the end of a year: January and
  // February belong to the year before.
  y -= m <= 2;
  // Division truncates toward zero, so 399 is taken off a negative year to round down to its
  // 400-year era.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year, from 0. For 6 November: (153 * 8 + 2) / 5 = 245, plus 6 - 1 gives
  // 250.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days, and 719468 lie between 0000-03-01 and 1970-01-01. 1994-11-06 gives
  // 584388 + 144155 - 719468 = 9075.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool ReadNumber(std::string_view text, size_t at, size_t digits, int& value) {
  if (at + digits > text.size()) return false;
  for (size_t i = at; i < at + digits; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  // from_chars alone would take a minus sign or stop early at a non-digit, hence the digit check
  // before it.
  return std::from_chars(text.data() + at, text.data() + at + digits, value).ec == std::errc();
}

// The tag without a weakness mark, for the weak comparison.
std::string_view Opaque(std::string_view tag) {
  tag = platform::HttpTrim(tag);
  if (tag.size() >= 2 && tag[0] == 'W' && tag[1] == '/') tag.remove_prefix(2);
  return tag;
}

bool TagListMatches(std::string_view list, std::string_view etag) {
  if (platform::HttpTrim(list) == "*") return true;
  // Tags are quoted and hold no comma or quote inside.
  size_t at = 0;
  while (at < list.size()) {
    const size_t comma = list.find(',', at);
    const std::string_view item =
        list.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
    // An item left empty by a stray comma matches nothing.
    if (!Opaque(item).empty() && Opaque(item) == Opaque(etag)) return true;
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  return false;
}

}  // namespace

std::optional<TFileValidators> FileValidators(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  char tag[64];
  std::snprintf(tag, sizeof tag, "\"%llx-%llx\"", static_cast<unsigned long long>(info.st_size),
                static_cast<unsigned long long>(info.st_mtim.tv_sec) * 1000000000ull +
                    static_cast<unsigned long long>(info.st_mtim.tv_nsec));
  return TFileValidators{tag, static_cast<int64_t>(info.st_mtim.tv_sec)};
}

bool NotModified(const platform::HttpRequestData& request, const TFileValidators& validators) {
  if (request.method != "GET" && request.method != "HEAD") return false;
  // If-None-Match, when sent, decides alone: a date would be the weaker test.
  bool sawTags = false;
  for (const platform::HttpHeader& h : request.headers) {
    if (!platform::HttpNamesEqual(h.name, "If-None-Match")) continue;
    sawTags = true;
    if (TagListMatches(h.value, validators.etag)) return true;
  }
  // Tags were sent and none matched, so the file has changed for this browser even if its date
  // would say otherwise.
  if (sawTags) return false;
  const std::optional<int64_t> since = ParseHttpDate(request.Header("If-Modified-Since"));
  // Both sides are whole seconds, and an equal time counts as unchanged. A date that did not parse
  // leads to the full answer.
  return since && validators.modified <= *since;
}

std::optional<int64_t> ParseHttpDate(std::string_view text) {
  // "Sun, 06 Nov 1994 08:49:37 GMT": fixed positions, English names, so no
  // locale of the process can change what is read.
  static constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed",
                                                            "Thu", "Fri", "Sat"};
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  text = platform::HttpTrim(text);
  // The length is tested first, which keeps the fixed positions read after it inside the text.
  if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' ||
      text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT")
    return std::nullopt;
  bool dayKnown = false;
  for (std::string_view day : kDays) dayKnown = dayKnown || text.substr(0, 3) == day;
  unsigned month = 0;
  for (unsigned i = 0; i < kMonths.size(); ++i)
    if (text.substr(8, 3) == kMonths[i]) month = i + 1;
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (!dayKnown || month == 0 || !ReadNumber(text, 5, 2, day) || !ReadNumber(text, 12, 4, year) ||
      !ReadNumber(text, 17, 2, hour) || !ReadNumber(text, 20, 2, minute) ||
      !ReadNumber(text, 23, 2, second))
    return std::nullopt;
  // Second 60 is let through for a leap second and counts as the first second of the next minute.
  if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  return DaysFromCivil(year, month, static_cast<unsigned>(day)) * 86400 + hour * 3600 +
         minute * 60 + second;
}

}  // namespace kov::server
