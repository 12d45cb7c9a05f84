/*
 * Answers a keep-alive call by decoding its request and writing a default reply, using neither a
 * session nor any state.
 */
#include "appserver/servants/keep_alive_servant.h"

#include "protocol/commands/keep_alive_codec.h"
#include "protocol/remote_classes.h"

namespace kov::appserver {

namespace {
class TKeepAliveServant : public TServant {
 public:
  // The command ID is ignored, so there is no unknown-command error here. The request is still
  // read and a reply still written, which keeps to the command's wire format.
  void Command(int32_t, protocol::TCommandStream& params, protocol::TCommandStream& reply,
               ClientContext&) override {
    protocol::TKeepAliveRequest{}.Read(params);
    protocol::TKeepAliveReply{}.Write(reply);
  }
};
}  // namespace

void RegisterKeepAliveServant(ServantRegistry& registry) {
  // It does nothing, so it is open before the logon.
  registry.Register(protocol::kKeepAliveClass,
                    [](protocol::TCommandStream&, ClientContext&) {
                      return std::make_unique<TKeepAliveServant>();
                    },
                    {{{protocol::cmdKeepAlive, "KeepAlive", CommandGuard::BeforeLogon}}, ServantAccess::BeforeLogon});
}

}  // namespace kov::appserver
