#pragma once

// Validators of the files the web server sends (an entity tag and the last
// change) and the conditional GET that answers 304 when the browser's copy is
// still current.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kov::platform {
struct HttpRequestData;
}

namespace kov::server {

struct TFileValidators {
  // A strong tag in quotes, from the file's size and its change time to the
  // nanosecond, so that a rewritten file of the same size gets a new tag.
  std::string etag;
  int64_t modified = 0;  // seconds since 1970, UTC
};

// The validators of a file; nothing when it cannot be looked at.
std::optional<TFileValidators> FileValidators(const std::string& path);

// Whether a GET or HEAD may be answered with 304: with If-None-Match, when
// one of its tags equals the file's (weak comparison, so a tag the
// compression made weak still matches) or it is "*"; without it, when
// If-Modified-Since is a date not earlier than the file's last change. Any
// other method, or a date that does not parse, never.
bool NotModified(const platform::HttpRequestData& request, const TFileValidators& validators);

// An HTTP date in its preferred form ("Sun, 06 Nov 1994 08:49:37 GMT") as
// seconds since 1970; nothing for any other text. The two obsolete forms are
// not read: a request carrying one is answered in full, which is always
// correct.
std::optional<int64_t> ParseHttpDate(std::string_view text);

}  // namespace kov::server
