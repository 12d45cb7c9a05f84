#pragma once

// What a servant refuses of a client's input: a request its command's codec
// (src/protocol/commands/) or the servant will not take. The refusal of a
// command a class does not have is the dispatcher's
// (dispatch/command_guards.h).

#include "appserver/dispatch/command_guards.h"
#include "protocol/commands/command_fields.h"

namespace kov::appserver {

// Input a servant cannot take.
using protocol::EServantInput;
// The bytes between the stream's position and the end of its body.
using protocol::BytesLeft;

}  // namespace kov::appserver
