#pragma once

// A communicator whose "application server" is a script in the test: it
// creates objects with handles of its own, keeps every call's bytes for the
// test to compare, and answers each call with the reply bytes the test's
// handler for that class and command gives. Byte layouts are written by
// hand with Bytes, independently of the client's writers.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "appclient/communicator.h"
#include "protocol/command_stream.h"

namespace kov::appclient::test {

using namespace protocol;

// Little-endian bytes built by hand.
class Bytes {
 public:
  Bytes& I32(int32_t v) {
    for (int i = 0; i < 4; ++i)
      b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return *this;
  }
  Bytes& U8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  // A message string in Unicode mode: UTF-16 unit count, then the units
  // (ASCII text only here).
  Bytes& Str(const std::string& s) {
    I32(static_cast<int32_t>(s.size()));
    for (char c : s) {
      b.push_back(static_cast<uint8_t>(c));
      b.push_back(0);
    }
    return *this;
  }
  // Not inlined: GCC 12 at -O3, seeing the vector still empty at the call,
  // takes the insert for an overflow and fails a -Werror build.
  [[gnu::noinline]] Bytes& Raw(const std::vector<uint8_t>& more) {
    b.insert(b.end(), more.begin(), more.end());
    return *this;
  }
  std::vector<uint8_t> b;
};

struct ServerCall {
  std::string cls;
  std::vector<uint8_t> creation;  // the object's creation parameters
  int32_t handle = 0;
  int32_t command = 0;
  std::vector<uint8_t> body;
};

struct ServerReply {
  ServerReply() = default;
  ServerReply(std::vector<uint8_t> bytes)
      : body(std::move(bytes)) {}  // NOLINT: a reply reads as its bytes
  ServerReply(std::vector<uint8_t> bytes, std::string cls, std::string message)
      : body(std::move(bytes)),
        exceptionClass(std::move(cls)),
        exceptionMessage(std::move(message)) {}

  std::vector<uint8_t> body;
  // A server exception (kind 4) with this class name and message instead.
  std::string exceptionClass;
  std::string exceptionMessage;
};

class ScriptedServer : public TCommunicator {
 public:
  using Handler = std::function<ServerReply(const ServerCall&)>;

  // Replies in the Unicode string mode a logged-on connection uses.
  ScriptedServer() { SetEstablishedUnicode(true); }

  void On(const std::string& cls, int32_t command, Handler handler) {
    handlers[{cls, command}] = std::move(handler);
  }
  // The calls of one class and command, in order.
  std::vector<ServerCall> CallsOf(const std::string& cls, int32_t command) const {
    std::vector<ServerCall> out;
    for (const auto& c : calls)
      if (c.cls == cls && c.command == command) out.push_back(c);
    return out;
  }

  void InternalSendReceiveData(TCommandStream& send, TCommandStream& receive) override {
    send.FillInLength();
    receive.Clear();
    Answer(send, receive);
    receive.MoveToParameterStreamStart();
  }

  std::map<std::pair<std::string, int32_t>, Handler> handlers;
  std::vector<ServerCall> calls;
  // Class name and the creation parameters after it.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> creations;
  std::map<int32_t, std::string> live;  // handle -> class
  int32_t frees = 0;

 private:
  void Answer(TCommandStream& send, TCommandStream& receive) {
    receive.SetCommandType(ctReturnedResult);
    switch (send.CommandType()) {
      case ctBatch: {
        receive.SetCommandType(ctBatch);
        send.MoveToParameterStreamStart();
        TCommandStream member(64);
        while (send.GetSubCommandStream(member)) {
          TCommandStream answer(64);
          Answer(member, answer);
          answer.FillInLength();
          receive.AddSubCommandStream(answer);
        }
        break;
      }
      case ctCreationCommand: {
        send.MoveToParameterStreamStart();
        const std::string cls = send.REadOCString();
        const int64_t at = send.Position();
        creations.emplace_back(cls,
                               std::vector<uint8_t>(send.Body() + at, send.Body() + send.Size()));
        const int32_t handle = nextHandle_++;
        live[handle] = cls;
        creationOf_[handle] = creations.back().second;
        receive.SetObjectAddress(handle);
        break;
      }
      case ctObjectCommand: {
        ServerCall call{live.count(send.ObjectAddress()) ? live[send.ObjectAddress()] : "?",
                        creationOf_[send.ObjectAddress()], send.ObjectAddress(), send.CommandID(),
                        std::vector<uint8_t>(send.Body(), send.Body() + send.Size())};
        calls.push_back(call);
        auto found = handlers.find({call.cls, call.command});
        if (found == handlers.end()) {
          ADD_FAILURE() << "no script for " << call.cls << " command " << call.command;
          break;
        }
        const ServerReply reply = found->second(call);
        if (!reply.exceptionClass.empty()) {
          receive.SetCommandType(ctException);
          receive.WriteString(reply.exceptionClass);
          receive.WriteString(reply.exceptionMessage);
          receive.WriteString("");
        } else if (!reply.body.empty()) {
          receive.Write(reply.body.data(), static_cast<int64_t>(reply.body.size()));
        }
        break;
      }
      case ctDestructor:
        ++frees;
        live.erase(send.ObjectAddress());
        break;
      default:
        ADD_FAILURE() << "unexpected message kind " << send.CommandType();
    }
  }

  int32_t nextHandle_ = 100;
  std::map<int32_t, std::vector<uint8_t>> creationOf_;
};

}  // namespace kov::appclient::test
