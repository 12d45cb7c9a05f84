// libFuzzer target for Negotiate tokens as they travel (protocol/
// auth_token.h): the input is the body of a command-13 reply, `bool`
// authenticated and the server's token, as the portal reads it, and the
// same bytes read as a request's token alone, as the server reads it. A
// token must be read or refused with kov::Exception (never one longer than
// platform::gss::kMaxTokenSize); one that was read writes back to exactly
// the bytes it was read from. Built by scripts/build-fuzz.sh; the seeds
// are replayed by the test run.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/stream/stream.h"
#include "platform/exception.h"
#include "protocol/auth_token.h"

namespace negotiate_token_fuzz {

// Reads one token from `offset` on and checks that it writes back to the
// bytes it took.
void ReadAndWriteBack(const uint8_t* data, size_t size, size_t offset) {
  if (offset > size) return;
  kov::core::TMemoryStream in;
  in.WriteBuffer(data, static_cast<int64_t>(size));
  in.SetPosition(static_cast<int64_t>(offset));
  kov::platform::gss::Token token;
  try {
    token = kov::protocol::ReadAuthToken(in);
  } catch (const kov::Exception&) {
    return;
  }
  if (token.size() > kov::platform::gss::kMaxTokenSize) std::abort();
  kov::core::TMemoryStream out;
  kov::protocol::WriteAuthToken(token, out);
  const auto taken = static_cast<size_t>(in.Position()) - offset;
  if (static_cast<size_t>(out.Size()) != taken) std::abort();
  std::vector<uint8_t> written(taken);
  out.SetPosition(0);
  if (taken > 0) out.ReadBuffer(written.data(), static_cast<int64_t>(taken));
  if (!std::equal(written.begin(), written.end(), data + offset)) std::abort();
}

}  // namespace negotiate_token_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  negotiate_token_fuzz::ReadAndWriteBack(data, size, 0);
  // The reply's token after its flag byte.
  negotiate_token_fuzz::ReadAndWriteBack(data, size, 1);
  return 0;
}
