#pragma once

// A batch under construction: whole messages appended one after another,
// each with the handler that receives its reply.

#include <functional>
#include <string>
#include <vector>

#include "protocol/command_stream.h"

namespace kov::protocol {

// Receives the reply to one message of a batch; may be empty.
using THandleReturnProcedure = std::function<void(TCommandStream& reply)>;

// A stream that gathers several messages into one batch message and hands
// each reply of the batch to the procedure given with its message.
// Not thread-safe: one thread at a time, as TCommandStream.
class TBatchCommandStream : public TCommandStream {
 public:
  TBatchCommandStream(std::string identifier, int32_t startSize,
                      const WireSettings& settings = ClientWireSettings())
      : TCommandStream(std::move(identifier), startSize, settings) {}

  // Appends the whole message and its handler.
  void AddSubStream(TCommandStream& message, THandleReturnProcedure handler) {
    AddSubCommandStream(message);
    fHRPA.push_back(std::move(handler));
  }
  void clearAll() {
    fHRPA.clear();
    Clear();
  }
  const std::vector<THandleReturnProcedure>& Handlers() const { return fHRPA; }

 private:
  std::vector<THandleReturnProcedure> fHRPA;
};

}  // namespace kov::protocol
