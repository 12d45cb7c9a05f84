// libFuzzer target for the HTTP tunnel's framing (protocol/tunnel_header.h):
// the input is a response or request body as it arrives. The header and
// the error text after it must be read or refused with kov::Exception; a
// header that was read writes back to the same 48 bytes but for its
// padding, and an error text that was read writes back to text that reads
// the same.
// Built by scripts/build-fuzz.sh; the seeds are replayed by the test run.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/exception.h"
#include "protocol/tunnel_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  kov::protocol::TClientPassedCmndMessage header;
  try {
    header = kov::protocol::ReadTunnelHeader(body);
  } catch (const kov::Exception&) {
    if (size >= static_cast<size_t>(kov::protocol::TunnelHeaderSize)) std::abort();
    return 0;
  }
  std::string again;
  kov::protocol::AppendTunnelHeader(again, header);
  const kov::protocol::TClientPassedCmndMessage back = kov::protocol::ReadTunnelHeader(again);
  if (back.Length != header.Length ||
      back.ClientAuthenticationID != header.ClientAuthenticationID ||
      back.ClientHandle != header.ClientHandle || back.CPCmndType != header.CPCmndType ||
      back.Error != header.Error)
    std::abort();
  std::string text;
  try {
    text = kov::protocol::ReadTunnelErrorText(body);
  } catch (const kov::Exception&) {
    return 0;
  }
  kov::protocol::AppendTunnelErrorText(again, text);
  if (kov::protocol::ReadTunnelErrorText(again) != text) std::abort();
  return 0;
}
