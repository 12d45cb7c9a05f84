#pragma once

// The logon request a client sends with the connection's logon command
// (stream version 120 and later) and the reply the server answers it with,
// as the server's logon reads and writes them: the shared codec of
// protocol/commands/logon_codec.h. Byte layouts: docs/formats.md, "Logon".

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/commands/logon_codec.h"

namespace kov::protocol {
class TCommandStream;
}

namespace kov::appserver {

using protocol::EConnectionRejection;
using protocol::kNewestLogonVersion;
using protocol::kOldestLogonVersion;
using TLogonRequest = protocol::TLogonRequest;
using TLogonDelegate = protocol::TLogonDelegate;
using TLogonPortalAnswer = protocol::TLogonPortalAnswer;
using TLogonReply = protocol::TLogonReply;

// Reads the request. The leading version decides the layout: a version
// outside kOldestLogonVersion..kNewestLogonVersion, or two versions that
// differ, are refused with EConnectionRejection; a short or damaged
// request raises the stream's read error.
TLogonRequest ReadLogonRequest(protocol::TCommandStream& params);

// The reply's fields present at the version.
void WriteLogonReply(const TLogonReply& reply, int32_t streamVersion, protocol::TCommandStream& out);
// What ends the last reply of a logon: the warning text, then the
// delegates, each field present at the version.
void WriteLogonTrailer(const std::string& warning, const std::vector<TLogonDelegate>& delegates,
                       int32_t streamVersion, protocol::TCommandStream& out);

}  // namespace kov::appserver
