#pragma once

// Errors of the application-server client that are not the protocol's
// (those are in protocol/protocol_errors.h).

#include "platform/encryption_error.h"
#include "schema/security_violation.h"

namespace kov::appclient {

using schema::ESecurityViolation;
using schema::ESkillSecurityViolation;
using schema::ETableSecurityViolation;
class EEntitySecurityViolation : public ETableSecurityViolation {
 public:
  KOV_ERROR_NAME("EEntitySecurityViolation")
  using ETableSecurityViolation::ETableSecurityViolation;
};

}  // namespace kov::appclient
