#pragma once

// What guards each command of a server class, declared once where the class
// registers and applied by the dispatcher before the servant runs: a
// command without a declaration never reaches its servant, one declared
// for logged-on users never runs before the password check, and one that
// carries a secret runs only where no one else reads the link.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/exception.h"

namespace kov::appserver {

struct ClientContext;

// What a command needs before its servant may run it. A guard says nothing
// of rows: servants reach table rows only through TRowAccess
// (db/row_access.h), which applies each table's declared guard.
enum class CommandGuard {
  // Runs before the logon: the logon's own steps and harmless commands.
  BeforeLogon,
  // Only for a client whose password check succeeded.
  LoggedOn,
  // Logged on, and the command's request or reply carries a secret (a
  // password verifier, a cache key): only over TLS, inside a sealed
  // message or in process (ClientContext::SecretsMayTravel).
  Secret,
};

// The name a guard is listed under ("before logon", "logged on", "secret").
const char* GuardName(CommandGuard guard);

// One command of a class: its number, a name to list it by and its guard.
struct CommandDeclaration {
  int32_t id = 0;
  const char* name = "";
  CommandGuard guard = CommandGuard::LoggedOn;
};

// Why the dispatcher refuses a command before its servant sees it.
enum class CommandRefusal { Undeclared, NotLoggedOn, PlainLink };

// A command number the class does not have.
class EUnknownCommand : public Exception {
 public:
  KOV_ERROR_NAME("EUnknownCommand")
  KOV_ERROR_CATEGORY(kInvalidInput)
  using Exception::Exception;
};
// A command carrying a secret, sent where others may read it.
class ESecretOnPlainLink : public Exception {
 public:
  KOV_ERROR_NAME("ESecretOnPlainLink")
  KOV_ERROR_CATEGORY(kRefused)
  using Exception::Exception;
};
// A class registered without a sound declaration of its commands: the
// server does not start with it.
class EServantDeclaration : public Exception {
 public:
  KOV_ERROR_NAME("EServantDeclaration")
  KOV_ERROR_CATEGORY(kInvalidInput)
  using Exception::Exception;
};

// "<class> has no command <n>".
std::string UnknownCommandMessage(const std::string& className, int32_t commandId);

// Raises the class's own error for a refusal, so that a class whose clients
// know its errors keeps them; a declaration without one (or one that does
// not raise) gets the dispatcher's: EUnknownCommand, ENotLoggedOn or
// ESecretOnPlainLink.
using CommandRefuser = std::function<void(int32_t commandId, CommandRefusal why)>;

// Raises the refusal of the command unless its declaration lets it run for
// this client now. Before the logon, a command that is not open is refused
// as not logged on whether the class declares it or not.
void RequireCommandAllowed(const std::string& className,
                           const std::vector<CommandDeclaration>& commands,
                           const CommandRefuser& refuse, int32_t commandId,
                           const ClientContext& context);

}  // namespace kov::appserver
