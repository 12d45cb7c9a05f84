// libFuzzer target for the listener's parsers of client bytes: the Cookie
// header, multipart/form-data bodies (with the boundary taken from the
// input's first line) and static-file paths.
// Built for libFuzzer by scripts/build-fuzz.sh; the test run replays the
// seeds in corpus/http_forms_fuzz/.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/http/cookie_header.h"
#include "platform/http/multipart.h"
#include "platform/http/static_files.h"
#include "platform/utf16.h"
#include "platform/web_broker_exception.h"

namespace http_forms_fuzz {

namespace {

bool IsUtf8(const std::string& text) { return kov::FromUtf16(kov::ToUtf16(text)) == text; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const kov::platform::HttpCookiePairs cookies = kov::platform::ParseCookieHeader(input);
  for (const auto& [name, value] : cookies)
    if (name.empty() || name.size() + value.size() > size) std::abort();

  const size_t eol = input.find('\n');
  const std::string_view contentType = input.substr(0, eol);
  const std::string_view body = eol == std::string_view::npos ? std::string_view() : input.substr(eol + 1);
  const std::string boundary = kov::platform::MultipartBoundary(contentType);
  try {
    const kov::platform::MultipartForm form =
        kov::platform::ParseMultipartFormData(boundary.empty() ? "B" : boundary, body,
                                              kov::platform::MultipartLimits{50, 512});
    if (form.fields.size() + form.files.size() > 50) std::abort();
    size_t total = 0;
    for (const auto& [name, value] : form.fields) {
      if (!IsUtf8(name) || !IsUtf8(value)) std::abort();
      total += value.size();
    }
    for (const auto& file : form.files) {
      if (file.file_name.find_first_of("/\\") != std::string::npos) std::abort();
      for (char c : file.file_name)
        if (static_cast<unsigned char>(c) < 32) std::abort();
      total += file.content.size();
    }
    // Field values may grow where bytes that are not UTF-8 become U+FFFD.
    if (total > 3 * size) std::abort();
  } catch (const kov::EWebBrokerException&) {
  }

  if (const auto path = kov::platform::DecodeUrlPath(input))
    if (path->find('\0') != std::string::npos) std::abort();
  return 0;
}

}  // namespace http_forms_fuzz
