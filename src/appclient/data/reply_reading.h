#pragma once

// Checks shared by the data classes when they read a server's reply: a
// reply is there at all, and a count announced in it fits the bytes left,
// so a bad reply raises a clear error instead of driving a large allocation.

#include <cstdint>
#include <string>

namespace kov::protocol {
class TCommandStream;
}  // namespace kov::protocol

namespace kov::appclient {

// The reply; raises ECommunicationError for none (a closing connection
// sends nothing and answers nothing).
protocol::TCommandStream* RequireReply(protocol::TCommandStream* reply);

// A byte string: an int32 length and that many bytes (none for a length
// below 1); raises EMessageFormatError when the length passes the end of
// the reply ("The <what>'s length ..."). The commands' codecs read and
// write it (protocol/commands/command_fields.h); these copy it.
std::string ReadByteString(protocol::TCommandStream& reply, const char* what);
void WriteByteString(const std::string& bytes, protocol::TCommandStream& stream);

// The bytes of the reply not yet read.
int64_t RemainingBytes(protocol::TCommandStream& reply);

}  // namespace kov::appclient
