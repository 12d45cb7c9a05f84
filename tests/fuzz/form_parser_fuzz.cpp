// libFuzzer target for the URL-encoded form parser.
// Built for libFuzzer by scripts/build-fuzz.sh; the test run replays the
// seeds in corpus/form_parser_fuzz/.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/text/form_parser.h"
#include "platform/convert_error.h"
#include "platform/utf16.h"
#include "platform/web_broker_exception.h"

namespace form_parser_fuzz {

namespace {

class Request : public kov::platform::WebRequestContent {
 public:
  explicit Request(std::string body) : body_(std::move(body)) {}
  std::string_view Method() const override { return "POST"; }
  std::string_view ContentType() const override { return "application/x-www-form-urlencoded"; }
  int64_t ContentLength() const override { return static_cast<int64_t>(body_.size()); }
  std::string_view RawContent() const override { return body_; }

 private:
  std::string body_;
};

bool IsUtf8(const std::string& text) { return kov::FromUtf16(kov::ToUtf16(text)) == text; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Request request(std::string(reinterpret_cast<const char*>(data), size));
  kov::core::TUTF8ContentParser parser(request);
  bool failed = false;
  try {
    const auto& fields = parser.GetContentFields();
    size_t total = 0;
    for (int32_t i = 0; i < fields.Count(); ++i) {
      if (!IsUtf8(fields[i])) std::abort();
      total += fields[i].size();
    }
    // A decoded field is never longer than its text, except that a byte that
    // is not UTF-8 becomes the three bytes of U+FFFD.
    if (total > 3 * size) std::abort();
    if (&parser.GetContentFields() != &fields) std::abort();
  } catch (const kov::EWebBrokerException&) {
    failed = true;
  } catch (const kov::EConvertError&) {
    failed = true;
  }
  if (failed) {
    // A later call must report the error again, never a partial list.
    try {
      parser.GetContentFields();
      std::abort();
    } catch (const kov::Exception&) {
    }
  }
  return 0;
}

}  // namespace form_parser_fuzz
