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

}  // namespace kov::appclient
