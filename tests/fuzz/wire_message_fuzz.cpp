// libFuzzer target for the server's message decoder: framing (header and
// length limits), the string forms, batches and compressed bodies, through
// the dispatcher that answers them. The first input byte picks the string
// mode and structure version; the rest is one message as it arrives. Every
// input must give a reply or raise kov::Exception, never crash or over-read.
// Built by scripts/build-fuzz.sh; not part of the default test run.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "appserver/dispatch/dispatcher.h"
#include "appserver/dispatch/servant_registry.h"
#include "appserver/servants/default_servants.h"
#include "core/stream/value_encoding.h"
#include "protocol/command_stream.h"

namespace wire_message_fuzz {

using namespace kov;

namespace {

// Reads the parameters a real servant would: strings, integers, a variant.
class TFuzzReader : public appserver::TServant {
 public:
  void Command(int32_t commandId, protocol::TCommandStream& params, protocol::TCommandStream& reply,
               appserver::ClientContext&) override {
    for (int i = 0; i < (commandId & 3) + 1; ++i) {
      reply.WriteString(params.ReadString());
      core::writeIntToStream(core::ReadIntFromStream(params), reply);
    }
    if (commandId & 4) core::writeVariantToStream(core::ReadVariantFromStream(params), reply);
  }
};

// Every command number the reader tells apart.
std::vector<appserver::CommandDeclaration> FuzzReaderCommands() {
  std::vector<appserver::CommandDeclaration> commands;
  for (int32_t id = 0; id < 8; ++id)
    commands.push_back({id, "Read", appserver::CommandGuard::LoggedOn});
  return commands;
}

const appserver::TDispatcher& Dispatcher() {
  static const auto dispatcher = [] {
    appserver::ServantRegistry registry = appserver::DefaultServantRegistry();
    registry.Register("TFuzzReader",
                      [](protocol::TCommandStream& params, appserver::ClientContext&) {
                        (void)params.ReadString();  // creation parameters are read too
                        return std::make_unique<TFuzzReader>();
                      },
                      {FuzzReaderCommands()});
    protocol::WireSettings settings;
    settings.maxMessageSize = 1 << 20;
    return std::make_unique<appserver::TDispatcher>(std::move(registry), settings);
  }();
  return *dispatcher;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  appserver::ClientContext context;
  context.unicode = (data[0] & 1) != 0;
  context.codePage = (data[0] & 2) != 0 ? 1252 : 0;
  context.streamVersion = (data[0] & 4) != 0 ? 45 : 129;
  context.compressReplies = (data[0] & 8) != 0;
  const auto& dispatcher = Dispatcher();
  protocol::TCommandStream request(256, dispatcher.Settings());
  protocol::TCommandStream reply(256, dispatcher.Settings());
  dispatcher.Prepare(request, context);
  try {
    request.ReadFromBuffer(data + 1, size - 1);
  } catch (const Exception&) {
    return 0;  // refused framing is a valid answer
  }
  // A handle to call: the fuzzer's calls address handle 1.
  protocol::TCommandStream create(256, dispatcher.Settings());
  create.SetCommandType(protocol::ctCreationCommand);
  create.WriteOCString("TFuzzReader");
  create.WriteString("");
  dispatcher.Process(context, create, reply);
  dispatcher.Process(context, request, reply);
  return 0;
}

}  // namespace wire_message_fuzz
