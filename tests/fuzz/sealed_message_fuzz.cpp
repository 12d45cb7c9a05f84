// libFuzzer target for sealed messages (protocol/sealed_message.h): the
// first input byte says whether the stand-in security context reports the
// content as sealed and whether sealing is required, the rest is a kind-14
// message as it arrives (header and body). The stand-in context hands the
// body back unchanged, so what is fuzzed is this code's reading of the
// unwrapped content: the plain message must be rebuilt or refused with
// kov::Exception; one that was rebuilt wraps and unwraps again to the same
// bytes. Built by scripts/build-fuzz.sh; the seeds are replayed by the
// test run.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "platform/gss/gss_context.h"
#include "protocol/command_stream.h"
#include "protocol/sealed_message.h"

namespace sealed_message_fuzz {

using kov::platform::gss::Token;

// Protects nothing: Wrap and Unwrap hand the data back as it is.
class TPassThroughContext : public kov::platform::gss::GssContext {
 public:
  explicit TPassThroughContext(bool sealed) : sealed_(sealed) {}
  kov::platform::gss::StepResult Step(const Token&) override { return {{}, true}; }
  bool Complete() const override { return true; }
  std::string PeerName() const override { return {}; }
  std::string PeerLocalName() const override { return {}; }
  std::string OwnName() const override { return {}; }
  uint32_t Attributes() const override { return 0; }
  Token Wrap(const Token& data, bool) override { return data; }
  Token Unwrap(const Token& data, bool& sealed) override {
    sealed = sealed_;
    return data;
  }
  size_t MaxWrappable(size_t maxToken, bool) const override { return maxToken; }
  Token SessionKey() const override { return {}; }

 private:
  bool sealed_;
};

std::vector<uint8_t> Message(const kov::protocol::TCommandStream& stream) {
  return std::vector<uint8_t>(stream.Message(), stream.Message() + stream.MessageSize());
}

}  // namespace sealed_message_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sealed_message_fuzz;
  if (size < 1) return 0;
  TPassThroughContext context((data[0] & 1) != 0);
  const bool requireSealed = (data[0] & 2) != 0;
  kov::protocol::TCommandStream wrapped(256);
  kov::protocol::TCommandStream plain(256);
  wrapped.SetMaxMessageSize(1 << 20);
  plain.SetMaxMessageSize(1 << 20);
  try {
    wrapped.ReadFromBuffer(data + 1, size - 1);
    kov::protocol::UnwrapCommandStream(context, wrapped, plain, requireSealed);
  } catch (const kov::Exception&) {
    return 0;
  }
  if (plain.MessageSize() < kov::protocol::CommandHeaderSize) std::abort();
  const std::vector<uint8_t> first = Message(plain);
  kov::protocol::TCommandStream again(256);
  again.SetMaxMessageSize(1 << 21);
  kov::protocol::WrapCommandStream(context, plain, again, (data[0] & 1) != 0);
  kov::protocol::TCommandStream back(256);
  back.SetMaxMessageSize(1 << 21);
  kov::protocol::UnwrapCommandStream(context, again, back, requireSealed);
  if (Message(back) != first) std::abort();
  return 0;
}
