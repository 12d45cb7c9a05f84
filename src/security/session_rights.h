#pragma once

// The user's rights read from a database session's functional access: the
// session's check, plus the rule of the portal's rights that a "mod" key
// whose value is "Full" reaches every required value.
// Not thread-safe: used on the thread of the request that owns the session.

#include <cstdint>
#include <string>

#include "security/user_security.h"

namespace kov::database {
class TSessionFunctionalAccess;
}

namespace kov::security {

class TSessionRightsAccess : public IFunctionalAccess {
 public:
  // Access must outlive this object.
  explicit TSessionRightsAccess(const database::TSessionFunctionalAccess& Access)
      : fAccess(Access) {}

  bool HasRequiredFunctionalAccess(const std::string& Key, const std::string& Required,
                                   int32_t ProductNumber, bool Default) override;

 private:
  const database::TSessionFunctionalAccess& fAccess;
};

}  // namespace kov::security
