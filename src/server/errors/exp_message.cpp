/*
 * Picks the user's text by the error's type first and its wording second, then throws it as a
 * plain Exception, so the original type is lost.
 */
#include "server/errors/exp_message.h"

#include "platform/exception.h"
#include "schema/security_violation.h"

namespace kov::server {

std::string GetExpMessage(const std::exception& lExp) {
  const std::string message = lExp.what();
  // Catch by reference before calling: a copy sliced to std::exception would miss this branch.
  if (dynamic_cast<const schema::ETableSecurityViolation*>(&lExp) != nullptr) {
    if (message.find("mandatory") == std::string::npos)
      return "You do not have the security permissions to perform this action. " + message;
    return message;
  }
  if (message.find("DRG-") != std::string::npos)
    return "You have entered an invalid value in your search criteria";
  return message;
}

void RaiseWithExpMessage(const std::exception& lExp) { throw Exception(GetExpMessage(lExp)); }

}  // namespace kov::server
