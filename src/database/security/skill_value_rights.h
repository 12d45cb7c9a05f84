#pragma once

// Whose skill values a user reaches: a resource's skill values belong to
// its skills and CV pages, so the user's skills or CV rights decide, the
// "own" level for the user's own resource and the "all" level for any
// other. Reading needs a view or an edit right, changing an edit right.
// The server's apply and the portal's skill value entities ask the same
// question, each of its own session.

#include <cstdint>
#include <string>

#include "database/attributes/attribute_view.h"
#include "database/security/functional_access.h"
#include "schema/security_violation.h"

namespace kov::database {

inline bool SkillValueRightsReach(const TSessionFunctionalAccess& Access, bool Own, bool Edit) {
  static constexpr struct {
    const char* function;
    const char* own;
    const char* all;
    bool edit;
  } kRights[] = {{"webSkillsView", "ViewOwn", "ViewAll", false},
                 {"webSkillsEdit", "EditOwn", "EditAll", true},
                 {"webCVView", "ViewOwn", "ViewAll", false},
                 {"webCVEdit", "EditOwn", "EditAll", true}};
  for (const auto& right : kRights)
    if ((!Edit || right.edit) &&
        Access.HasRequiredFunctionalAccess(right.function, Own ? right.own : right.all, 0, false))
      return true;
  return false;
}

// A skill's values, and its place in a list, are changed only by a user
// who may see the skill: its edit rule alone would let a hidden skill be
// set or cleared blind. The catalogue is the view of the user's session;
// the message (SkillHidden, the one refusal of a hidden skill wherever it is
// met) names the skill by its ID only, as its name is hidden too.
inline schema::ESkillSecurityViolation SkillHidden(int32_t AttrID) {
  return schema::ESkillSecurityViolation("No right to view the skill " + std::to_string(AttrID));
}

inline void RequireSkillVisible(const TAttributeCollection& Catalogue, int32_t AttrID) {
  if (!Catalogue.IsVisible(Catalogue.GetAttr(AttrID))) throw SkillHidden(AttrID);
}

}  // namespace kov::database
