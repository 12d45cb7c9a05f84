#include "server/logon/user_gateway.h"

#include "platform/exception.h"

namespace kov::server {

namespace {

TUserGatewayFactory& Factory() {
  static TUserGatewayFactory factory;
  return factory;
}

}  // namespace

TUserGatewayFactory SetUserGatewayFactory(TUserGatewayFactory factory) {
  TUserGatewayFactory previous = std::move(Factory());
  Factory() = std::move(factory);
  return previous;
}

std::unique_ptr<IKovUserGateway> CreateUserGateway(bool mobile) {
  if (!Factory()) throw Exception("No data gateway is registered: the server cannot log users on");
  std::unique_ptr<IKovUserGateway> gateway = Factory()(mobile);
  if (!gateway) throw Exception("The data gateway factory made no gateway");
  return gateway;
}

}  // namespace kov::server
