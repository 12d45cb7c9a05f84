#pragma once

// Servant classes by the class name clients create them under (compared
// without case). Later servants register here; the dispatcher does not
// change.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "appserver/dispatch/servant.h"

namespace kov::appserver {

// Makes a servant from the creation parameters (the body after the class
// name); raising sends a kind-4 reply.
using ServantFactory = std::function<std::unique_ptr<TServant>(appclient::TCommandStream& params,
                                                               ClientContext& context)>;

class ServantRegistry {
 public:
  void Register(const std::string& className, ServantFactory factory);
  // The factory for the class, or none.
  const ServantFactory* Find(const std::string& className) const;

 private:
  std::map<std::string, ServantFactory> factories_;
};

// The registry with every servant this server offers.
ServantRegistry DefaultServantRegistry();

}  // namespace kov::appserver
