#pragma once

// A server-side object that a client created: it answers the numbered
// commands of its class.

#include <cstdint>

namespace kov::protocol {
class TCommandStream;
}

namespace kov::appserver {

struct ClientContext;

// The server side of one remote object a client made.
// Not thread-safe: one thread at a time, as its client's ClientContext.
class TServant {
 public:
  virtual ~TServant() = default;
  // Reads the parameters from `params` (positioned at the body) and writes
  // the results into `reply`'s body. Raising sends a kind-4 reply.
  virtual void Command(int32_t commandId, protocol::TCommandStream& params,
                       protocol::TCommandStream& reply, ClientContext& context) = 0;
};

}  // namespace kov::appserver
