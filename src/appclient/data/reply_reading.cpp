/*
 * Turns a null reply into an exception and hands byte counting and byte strings to the protocol
 * layer's helpers, so the wire format stays defined there alone.
 */
#include "appclient/data/reply_reading.h"

#include <string>

#include "protocol/command_stream.h"
#include "protocol/commands/command_fields.h"
#include "protocol/protocol_errors.h"

namespace kov::appclient {

protocol::TCommandStream* RequireReply(protocol::TCommandStream* reply) {
  // Callers dereference the result at once, as in *RequireReply(comm.IssueCommand(stream)), so
  // null must throw here.
  if (reply == nullptr) {
    throw protocol::ECommunicationError(
        "The connection to the server is closing: the command was not sent");
  }
  return reply;
}

int64_t RemainingBytes(protocol::TCommandStream& reply) { return protocol::BytesLeft(reply); }

std::string ReadByteString(protocol::TCommandStream& reply, const char* what) {
  // The returned string owns its bytes, so it stays valid after the reply is cleared or reused.
  return std::string(protocol::ReadReplyBytes(reply, what));
}

void WriteByteString(const std::string& bytes, protocol::TCommandStream& stream) {
  protocol::WriteBytes(bytes, stream);
}

}  // namespace kov::appclient
