#pragma once

// A scripted stand-in for the application server behind a communicator:
// creations get handle 7, frees an empty reply, batches one sub-reply per
// member, and calls the answer of the script for their command id. Every
// message that arrives is kept (batch members one by one) so that tests can
// read the request bytes.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "appclient/communicator.h"
#include "core/stream/value_encoding.h"
#include "protocol/command_stream.h"

namespace kov::test_support {

struct ReceivedMessage {
  int32_t kind = 0;
  int32_t object = 0;
  int32_t command = 0;
  bool inBatch = false;
  std::string body;  // the parameter bytes
};

class ScriptedServer : public appclient::TCommunicator {
 public:
  using Answer =
      std::function<void(protocol::TCommandStream& request, protocol::TCommandStream& reply)>;
  std::map<int32_t, Answer> script;
  std::vector<ReceivedMessage> received;
  bool connects = true;
  bool keepAlives = false;
  std::string connectedTo;

  bool InternalConnect(const std::string& address) override {
    connectedTo = address;
    return connects;
  }
  bool NeedsKeepAlives() override { return keepAlives; }
  // Whether the link stands for one the client secured itself (TLS, sealed
  // or in process).
  bool secureLink = false;
  bool LinkIsSecure() const override { return secureLink || TCommunicator::LinkIsSecure(); }

  void InternalSendReceiveData(protocol::TCommandStream& send,
                               protocol::TCommandStream& receive) override {
    send.FillInLength();
    receive.Clear();
    receive.SetUnicode(true);
    if (send.CommandType() == protocol::ctBatch) {
      Note(send, false);
      receive.SetCommandType(protocol::ctBatch);
      send.MoveToParameterStreamStart();
      protocol::TCommandStream member;
      while (send.Position() < send.Size() && send.GetSubCommandStream(member)) {
        protocol::TCommandStream sub;
        sub.SetUnicode(true);
        AnswerOne(member, sub, true);
        sub.FillInLength();
        receive.AddSubCommandStream(sub);
      }
    } else {
      AnswerOne(send, receive, false);
    }
    receive.FillInLength();
    receive.MoveToParameterStreamStart();
  }

  // The command ids of the calls received, in order.
  std::vector<int32_t> Calls() const {
    std::vector<int32_t> ids;
    for (const ReceivedMessage& m : received)
      if (m.kind == protocol::ctObjectCommand) ids.push_back(m.command);
    return ids;
  }
  const ReceivedMessage* LastCall(int32_t command) const {
    for (auto it = received.rbegin(); it != received.rend(); ++it)
      if (it->kind == protocol::ctObjectCommand && it->command == command) return &*it;
    return nullptr;
  }

 private:
  void Note(protocol::TCommandStream& message, bool inBatch) {
    received.push_back({message.CommandType(), message.ObjectAddress(), message.CommandID(),
                        inBatch,
                        std::string(reinterpret_cast<const char*>(message.Body()),
                                    static_cast<size_t>(message.Size()))});
  }

  void AnswerOne(protocol::TCommandStream& request, protocol::TCommandStream& reply, bool inBatch) {
    Note(request, inBatch);
    request.SetUnicode(true);
    request.MoveToParameterStreamStart();
    reply.SetCommandType(protocol::ctReturnedResult);
    switch (request.CommandType()) {
      case protocol::ctCreationCommand:
        reply.SetObjectAddress(7);
        return;
      case protocol::ctObjectCommand: {
        const auto it = script.find(request.CommandID());
        if (it != script.end()) it->second(request, reply);
        return;
      }
      default:
        return;
    }
  }
};

// Writes a kind-4 reply: class name, message, additional text.
inline void AnswerException(protocol::TCommandStream& reply, const std::string& className,
                            const std::string& message) {
  reply.SetCommandType(protocol::ctException);
  for (const std::string& s : {className, message, std::string()})
    core::writeStringToStream(s, reply);
}

}  // namespace kov::test_support
