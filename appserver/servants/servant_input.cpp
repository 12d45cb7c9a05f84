#include "appserver/servants/servant_input.h"

#include "core/stream/value_encoding.h"
#include "protocol/command_stream.h"

namespace kov::appserver {

int64_t BytesLeft(protocol::TCommandStream& stream) { return stream.Size() - stream.Position(); }

int32_t ReadCount(protocol::TCommandStream& stream, int32_t minBytes, const std::string& what) {
  const int32_t count = core::ReadIntFromStream(stream);
  if (count < 0 || static_cast<int64_t>(count) * minBytes > BytesLeft(stream))
    throw EServantInput("A count of " + std::to_string(count) + " " + what +
                        " does not fit the message");
  return count;
}

}  // namespace kov::appserver
