/*
 * Keeps the gateway factory in a replaceable hook slot and makes each gateway through it, raising
 * an exception rather than handing a caller null.
 */
#include "server/logon/user_gateway.h"

#include "platform/exception.h"
#include "platform/hook_slot.h"
#include "security/user_security.h"

namespace kov::server {

TUserGatewayFactory SetUserGatewayFactory(TUserGatewayFactory factory) {
  return platform::ReplaceHook(std::move(factory));
}

std::unique_ptr<security::TUserSecurity> IKovUserGateway::GetUserSecurity() {
  return std::make_unique<security::TUserSecurity>(GetResID());
}

std::unique_ptr<IKovUserGateway> CreateUserGateway(bool mobile) {
  const TUserGatewayFactory& factory = platform::HookSlot<TUserGatewayFactory>();
  // Tested first because calling an empty std::function raises std::bad_function_call, which would
  // not tell the operator what is missing.
  if (!factory) throw Exception("No data gateway is registered: the server cannot log users on");
  std::unique_ptr<IKovUserGateway> gateway = factory(mobile);
  if (!gateway) throw Exception("The data gateway factory made no gateway");
  return gateway;
}

}  // namespace kov::server
