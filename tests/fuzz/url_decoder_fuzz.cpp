// libFuzzer target for the URL decoders.
// Built for libFuzzer by scripts/build-fuzz.sh; the test run replays the
// seeds in corpus/url_decoder_fuzz/.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/text/form_parser.h"
#include "core/text/web_encoding.h"
#include "platform/convert_error.h"
#include "platform/utf16.h"
#include "platform/web_broker_exception.h"

namespace url_decoder_fuzz {

namespace {

bool IsUtf8(const std::string& text) { return kov::FromUtf16(kov::ToUtf16(text)) == text; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  try {
    if (kov::core::UTF8HTTPDecode(input).size() > input.size()) std::abort();
  } catch (const kov::EWebBrokerException&) {
  } catch (const kov::EConvertError&) {
  }

  try {
    if (!IsUtf8(kov::core::JSHTTPDecode(input))) std::abort();
  } catch (const kov::EWebBrokerException&) {
  } catch (const kov::EConvertError&) {
  }

  // What the encoder writes, the decoder reads back unchanged.
  if (IsUtf8(input) && input.find('\0') == std::string::npos &&
      input.find("__PLUS__") == std::string::npos) {
    if (kov::core::JSHTTPDecode(kov::core::JSHTTPEncode(input)) != input) std::abort();
  }
  return 0;
}

}  // namespace url_decoder_fuzz
