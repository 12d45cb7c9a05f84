#pragma once

// Servant classes by the class name clients create them under (compared
// without case), each with the declaration of its commands and their guards
// (command_guards.h). Servants register here (servants/default_servants.h);
// the dispatcher does not change.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appserver/dispatch/command_guards.h"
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

// What a class declares of itself: its commands with their guards, whether
// it may be created before the logon, and (optionally) the refusals in the
// class's own errors.
struct ServantDeclaration {
  ServantDeclaration(std::vector<CommandDeclaration> declared,
                     ServantAccess creatable = ServantAccess::AfterLogon,
                     CommandRefuser refuser = {})
      : commands(std::move(declared)), access(creatable), refuse(std::move(refuser)) {}

  std::vector<CommandDeclaration> commands;
  ServantAccess access;
  CommandRefuser refuse;
};

// One registered class.
struct ServantClass {
  std::string name;
  ServantFactory factory;
  ServantDeclaration declaration;

  // Raises the refusal unless the command may run for this client now.
  void RequireAllowed(int32_t commandId, const ClientContext& context) const {
    RequireCommandAllowed(name, declaration.commands, declaration.refuse, commandId, context);
  }
};

// The factory and declaration of every class a client may create, by
// class name.
// Requires: filled at start-up, read-only afterwards (then thread-safe).
class ServantRegistry {
 public:
  // Raises EServantDeclaration for a declaration without commands, with a
  // command number twice, or with a command open before the logon in a
  // class that is not: the server does not start with it.
  void Register(const std::string& className, ServantFactory factory,
                ServantDeclaration declaration);
  // The class, or none.
  std::shared_ptr<const ServantClass> Class(const std::string& className) const;
  // The factory for the class, or none.
  const ServantFactory* Find(const std::string& className) const;
  // Whether the class was registered as creatable before the logon.
  bool OpenBeforeLogon(const std::string& className) const;
  // Every class, by name.
  std::vector<std::shared_ptr<const ServantClass>> Classes() const;

 private:
  std::map<std::string, std::shared_ptr<const ServantClass>> classes_;
};

}  // namespace kov::appserver
