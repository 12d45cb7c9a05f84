#pragma once

// The gateway reports failed database operations with the server frame's
// messages (the translation table reports its own the same way).
#include "server/errors/exp_message.h"

namespace kov::gateway {

using server::GetExpMessage;
using server::RaiseWithExpMessage;

}  // namespace kov::gateway
