/*
 * Words the message for a command ID that a servant's class lacks.
 */
#include "appserver/servants/servant_input.h"

namespace kov::appserver {

std::string UnknownCommandMessage(const std::string& className, int32_t commandId) {
  return className + " has no command " + std::to_string(commandId);
}

}  // namespace kov::appserver
