#include "appserver/transport/inproc_client.h"

namespace kov::appserver {

InprocClient::InprocClient(std::shared_ptr<const TDispatcher> dispatcher)
    : dispatcher_(std::move(dispatcher)),
      open_(dispatcher_->Counters().openConnections),
      request_("In-process request", protocol::DefaultCommandStreamSize, dispatcher_->Settings()),
      reply_("In-process reply", protocol::DefaultCommandStreamSize, dispatcher_->Settings()) {
  context_.inProcess = true;
  context_.secureLink = true;
}

const protocol::TCommandStream& InprocClient::Communicate(const uint8_t* request, size_t size) {
  dispatcher_->PrepareRequest(request_, context_);
  request_.ReadFromBuffer(request, size);
  dispatcher_->Process(context_, request_, reply_);
  return reply_;
}

std::span<const uint8_t> InprocClient::Communicate(const uint8_t* request, size_t size,
                                                   protocol::TMessageBuffer& block) {
  Communicate(request, size);
  const auto length = static_cast<size_t>(reply_.MessageSize());
  if (reply_.AllocatedSize() <= kKeptReplyBytes) return {reply_.Message(), length};
  reply_.HandOverMessage(block);
  return {block.data(), length};
}

}  // namespace kov::appserver
