#include "appclient/data/reply_reading.h"

#include <string>

#include "core/stream/value_encoding.h"
#include "protocol/command_stream.h"
#include "protocol/protocol_errors.h"

namespace kov::appclient {

protocol::TCommandStream* RequireReply(protocol::TCommandStream* reply) {
  if (reply == nullptr) {
    throw protocol::ECommunicationError(
        "The connection to the server is closing: the command was not sent");
  }
  return reply;
}

int64_t RemainingBytes(protocol::TCommandStream& reply) {
  return reply.Size() - reply.Seek(0, core::TSeekOrigin::soCurrent);
}

int32_t ReadCount(protocol::TCommandStream& reply, int32_t bytesPerItem, const char* what) {
  const int32_t count = core::ReadIntFromStream(reply);
  if (count < 0 || static_cast<int64_t>(count) * bytesPerItem > RemainingBytes(reply)) {
    throw protocol::EMessageFormatError("Invalid reply: " + std::string(what) + " count " +
                                        std::to_string(count) + " does not fit the " +
                                        std::to_string(RemainingBytes(reply)) + " bytes left");
  }
  return count;
}

std::string ReadByteString(protocol::TCommandStream& reply, const char* what) {
  const int32_t length = core::ReadIntFromStream(reply);
  if (length < 1) return std::string();
  if (length > RemainingBytes(reply))
    throw protocol::EMessageFormatError("The " + std::string(what) + "'s length " +
                                        std::to_string(length) + " passes the end of the reply");
  std::string bytes(static_cast<size_t>(length), '\0');
  reply.ReadBuffer(bytes.data(), length);
  return bytes;
}

void WriteByteString(const std::string& bytes, protocol::TCommandStream& stream) {
  core::writeIntToStream(static_cast<int32_t>(bytes.size()), stream);
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

}  // namespace kov::appclient
