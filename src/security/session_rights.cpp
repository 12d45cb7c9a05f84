/*
 * Answers whether a session's user holds a right, asking the session's own check first and the
 * portal's module rule only after that refuses.
 */
#include "security/session_rights.h"

#include "core/fn_access.h"
#include "core/text/ascii_case.h"
#include "database/security/functional_access.h"

namespace kov::security {

bool TSessionRightsAccess::HasRequiredFunctionalAccess(const std::string& Key,
                                                       const std::string& Required,
                                                       int32_t ProductNumber, bool Default) {
  if (fAccess.HasRequiredFunctionalAccess(Key, Required, ProductNumber, Default)) return true;
  const auto& list = fAccess.FunctionalAccessList();
  if (!list || !core::SameText(Key.substr(0, 3), "mod")) return false;
  const core::TFnAccess* right = list->GetFnAccess(Key);
  // The value must read "Full"; a partial or disabled right leaves the refusal standing.
  return right != nullptr && !right->Disabled() && core::SameText(right->GetAccessValue(), "Full");
}

}  // namespace kov::security
