/*
 * Decides whether a command may run for a client, from its class's declarations and the client's
 * state, and turns a refusal into an exception. RequireCommandAllowed looks the number up with
 * Find and returns quietly when the guard is met; otherwise it hands the reason to Refuse, which
 * never returns. No state is kept here between calls.
 */
#include "appserver/dispatch/command_guards.h"

#include "appserver/dispatch/client_context.h"

namespace kov::appserver {

const char* GuardName(CommandGuard guard) {
  switch (guard) {
    case CommandGuard::BeforeLogon:
      return "before logon";
    case CommandGuard::LoggedOn:
      return "logged on";
    case CommandGuard::Secret:
      return "secret";
  }
  return "unknown";
}

std::string UnknownCommandMessage(const std::string& className, int32_t commandId) {
  return className + " has no command " + std::to_string(commandId);
}

namespace {

// The first match wins; RequireSound refuses a class that declares a number twice. The result
// points into the caller's vector, so it lasts only as long as that vector stays unchanged.
const CommandDeclaration* Find(const std::vector<CommandDeclaration>& commands, int32_t id) {
  for (const CommandDeclaration& command : commands)
    if (command.id == id) return &command;
  return nullptr;
}

[[noreturn]] void Refuse(const std::string& className, const CommandDeclaration* command,
                         int32_t commandId, CommandRefusal why, const CommandRefuser& refuse) {
  // The class's own refuser normally leaves by throwing. When it is empty or returns, the code
  // below still throws, so a refused command cannot reach its servant.
  if (refuse) refuse(commandId, why);
  switch (why) {
    case CommandRefusal::Undeclared:
      throw EUnknownCommand(UnknownCommandMessage(className, commandId));
    case CommandRefusal::NotLoggedOn:
      throw ENotLoggedOn("Not logged on");
    case CommandRefusal::PlainLink:
      break;
  }
  throw ESecretOnPlainLink(className + " " + (command != nullptr ? command->name : "") +
                           " carries a secret and is taken only over TLS, a sealed link or in "
                           "process; this connection is plain");
}

}  // namespace

void RequireCommandAllowed(const std::string& className,
                           const std::vector<CommandDeclaration>& commands,
                           const CommandRefuser& refuse, int32_t commandId,
                           const ClientContext& context) {
  const CommandDeclaration* command = Find(commands, commandId);
  // Before the logon a command that is not open is refused alike, declared
  // or not, so that a client cannot learn which commands a class has.
  if (command == nullptr)
    Refuse(className, command, commandId,
           context.user.authenticated ? CommandRefusal::Undeclared : CommandRefusal::NotLoggedOn,
           refuse);
  if (command->guard == CommandGuard::BeforeLogon) return;
  if (!context.user.authenticated)
    Refuse(className, command, commandId, CommandRefusal::NotLoggedOn, refuse);
  // Tested after the logon, so a client not logged on that sends a Secret command over a plain
  // link gets NotLoggedOn, not PlainLink.
  if (command->guard == CommandGuard::Secret && !context.SecretsMayTravel())
    Refuse(className, command, commandId, CommandRefusal::PlainLink, refuse);
}

}  // namespace kov::appserver
