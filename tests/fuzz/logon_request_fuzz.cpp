// libFuzzer target for the server's logon request decoder. The first byte
// picks the string mode (odd: UTF-16, even: code page 1252); the rest is
// the request's body. The decoder must answer a request or raise
// kov::Exception, and an accepted request names a version it speaks.
// Built by scripts/build-fuzz.sh; not part of the default test run.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "appserver/security/logon_messages.h"
#include "protocol/command_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  kov::protocol::TCommandStream request(256, kov::protocol::WireSettings{});
  request.SetUnicode((data[0] & 1) != 0);
  request.SetCodePage(1252);
  request.SetStructureVersion(129);
  request.Write(data + 1, static_cast<int64_t>(size - 1));
  request.MoveToParameterStreamStart();
  try {
    const kov::appserver::TLogonRequest logon = kov::appserver::ReadLogonRequest(request);
    if (logon.streamVersion < kov::appserver::kOldestLogonVersion ||
        logon.streamVersion > kov::appserver::kNewestLogonVersion)
      std::abort();
  } catch (const kov::Exception&) {
  }
  return 0;
}
