#pragma once

// What a servant refuses of a client's input: a request its command's codec
// (src/protocol/commands/) or the servant will not take, and a command its
// class does not have.

#include <cstdint>
#include <string>

#include "platform/exception.h"
#include "protocol/commands/command_fields.h"

namespace kov::protocol {
class TCommandStream;
}

namespace kov::appserver {

// Input a servant cannot take.
using protocol::EServantInput;
// A command number the class does not have.
class EUnknownCommand : public Exception {
 public:
  KOV_ERROR_NAME("EUnknownCommand")
  KOV_ERROR_CATEGORY(kInvalidInput)
  using Exception::Exception;
};

// "<class> has no command <n>".
std::string UnknownCommandMessage(const std::string& className, int32_t commandId);

// The bytes between the stream's position and the end of its body.
using protocol::BytesLeft;

}  // namespace kov::appserver
