#include "appclient/data/reply_reading.h"

#include <string>

#include "appclient/command_stream.h"
#include "appclient/exceptions.h"
#include "core/stream/value_encoding.h"

namespace kov::appclient {

TCommandStream* RequireReply(TCommandStream* reply) {
  if (reply == nullptr) {
    throw ECommunicationError("The connection to the server is closing: the command was not sent");
  }
  return reply;
}

int64_t RemainingBytes(TCommandStream& reply) {
  return reply.Size() - reply.Seek(0, core::TSeekOrigin::soCurrent);
}

int32_t ReadCount(TCommandStream& reply, int32_t bytesPerItem, const char* what) {
  const int32_t count = core::ReadIntFromStream(reply);
  if (count < 0 || static_cast<int64_t>(count) * bytesPerItem > RemainingBytes(reply)) {
    throw EMessageFormatError("Invalid reply: " + std::string(what) + " count " +
                              std::to_string(count) + " does not fit the " +
                              std::to_string(RemainingBytes(reply)) + " bytes left");
  }
  return count;
}

}  // namespace kov::appclient
