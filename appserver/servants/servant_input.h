#pragma once

// Checks of what a client sends to a servant: counts that the bytes left in
// the message must be able to hold (so that nothing is allocated from an
// unchecked count). The refusal of a command a class does not have is the
// dispatcher's (dispatch/command_guards.h).

#include <cstdint>
#include <string>

#include "appserver/dispatch/command_guards.h"
#include "platform/exception.h"

namespace kov::protocol {
class TCommandStream;
}

namespace kov::appserver {

// Input a servant cannot take.
class EServantInput : public Exception {
 public:
  KOV_ERROR_NAME("EServantInput")
  KOV_ERROR_CATEGORY(kInvalidInput)
  using Exception::Exception;
};
// The bytes between the stream's position and the end of its body.
int64_t BytesLeft(protocol::TCommandStream& stream);

// Reads an int32 count of entries of at least minBytes bytes each; raises
// EServantInput for a negative count or one the rest of the message cannot
// hold.
int32_t ReadCount(protocol::TCommandStream& stream, int32_t minBytes, const std::string& what);

}  // namespace kov::appserver
