#pragma once

// The refusals of the rights checks. The dataset raises them when an edit,
// insert, delete or post is not allowed; the layers above raise and forward
// them too (the application-server client names them in its replies).

#include "platform/exception.h"

namespace kov::schema {

class ESecurityViolation : public Exception {
 public:
  KOV_ERROR_NAME("ESecurityViolation")
  KOV_ERROR_CATEGORY(kRefused)
  using Exception::Exception;
};
class ETableSecurityViolation : public ESecurityViolation {
 public:
  KOV_ERROR_NAME("ETableSecurityViolation")
  using ESecurityViolation::ESecurityViolation;
};

// A skill value the user may neither edit nor request, approve nor reject.
class ESkillSecurityViolation : public ESecurityViolation {
 public:
  KOV_ERROR_NAME("ESkillSecurityViolation")
  using ESecurityViolation::ESecurityViolation;
};

}  // namespace kov::schema
