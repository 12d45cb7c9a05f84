#pragma once

// A client of the in-process server library: its context and the streams
// its messages pass through. One thread at a time per client.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "appserver/dispatch/dispatcher.h"
#include "protocol/command_stream.h"

namespace kov::appserver {

// Not thread-safe: one thread at a time per client.
class InprocClient {
 public:
  explicit InprocClient(std::shared_ptr<const TDispatcher> dispatcher);

  // Answers the whole reply message for the whole request message. Replies
  // are never compressed on this path.
  // The reply stays valid until the next message.
  const protocol::TCommandStream& Communicate(const uint8_t* request, size_t size);
  // The same, but a reply whose buffer the server would give back before
  // its next reply anyway (past kKeptReplyBytes) is handed over in `block`
  // (empty otherwise) instead of lent, so that the caller need not copy it
  // out; the server starts its next reply in a fresh buffer. Answers the
  // reply message, in `block` when handed over.
  std::span<const uint8_t> Communicate(const uint8_t* request, size_t size,
                                       protocol::TMessageBuffer& block);
  // Keeps a failure's text for the caller until the next message.
  const std::string& KeepFailure(std::string text) {
    failure_ = std::move(text);
    return failure_;
  }

 private:
  std::shared_ptr<const TDispatcher> dispatcher_;
  // Counted as an open connection of the server while it lives.
  CountedUnit open_;
  ClientContext context_;
  protocol::TCommandStream request_;
  protocol::TCommandStream reply_;
  std::string failure_;
};

}  // namespace kov::appserver
