#pragma once

// Servant classes by the class name clients create them under (compared
// without case). Servants register here (servants/default_servants.h); the
// dispatcher does not change.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "appserver/dispatch/servant.h"

namespace kov::appserver {

// Makes a servant from the creation parameters (the body after the class
// name); raising sends a kind-4 reply.
using ServantFactory = std::function<std::unique_ptr<TServant>(protocol::TCommandStream& params,
                                                               ClientContext& context)>;

// Whether a client may create the class before its logon has succeeded.
// Only the connection that performs the logon and harmless classes are
// open; everything else waits for the password check.
enum class ServantAccess { AfterLogon, BeforeLogon };

// The factory of every class a client may create, by class name.
// Requires: filled at start-up, read-only afterwards (then thread-safe).
class ServantRegistry {
 public:
  void Register(const std::string& className, ServantFactory factory,
                ServantAccess access = ServantAccess::AfterLogon);
  // The factory for the class, or none.
  const ServantFactory* Find(const std::string& className) const;
  // Whether the class was registered as creatable before the logon.
  bool OpenBeforeLogon(const std::string& className) const;

 private:
  std::map<std::string, ServantFactory> factories_;
  std::map<std::string, ServantAccess> access_;
};

}  // namespace kov::appserver
