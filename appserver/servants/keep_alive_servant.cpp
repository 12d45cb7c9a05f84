#include "appserver/servants/keep_alive_servant.h"

namespace kov::appserver {

namespace {
class TKeepAliveServant : public TServant {
 public:
  void Command(int32_t, appclient::TCommandStream&, appclient::TCommandStream&,
               ClientContext&) override {}
};
}  // namespace

void RegisterKeepAliveServant(ServantRegistry& registry) {
  registry.Register("TKeepAlive", [](appclient::TCommandStream&, ClientContext&) {
    return std::make_unique<TKeepAliveServant>();
  });
}

}  // namespace kov::appserver
