#pragma once

// The verbs that entity classes offer to the security logic, in one
// process-wide list in registration order: filled at start-up by the entity
// units, read-only afterwards, freed at shutdown.

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "entity/contract/entity_types.h"

namespace kov::entity {

// Not thread-safe: one thread at a time. Registered entries are read-only.
class TEntityVerbAction {
 public:
  CEntity IntroductionClass = nullptr;
  std::string Action;           // the verb as used in logic keys ("Update", ...)
  std::string LongDescription;  // text for people
  bool Debug = false;           // false when registered

  // {"IntroductionClass": class name, "Action", "LongDescription", "Debug"}.
  nlohmann::ordered_json ToJson() const;
};

// Start-up only: appends the verb with Debug false; a verb registered twice
// is listed twice.
void RegisterEntityVerbActions(CEntity AIntroductionClass, const std::string& AAction,
                               const std::string& ALongDescription);
// The verbs introduced by the class or its ancestors (TEntity excluded).
int32_t getPotentialVerbActionCount(CEntity AClass);
// The Index-th of them (the class's own first, each class's in registration
// order), or null when Index is out of range.
const TEntityVerbAction* getPotentialVerbAction(CEntity AClass, int32_t Index);
// Shutdown: frees every entry.
void ReleaseVerbActionArray();
// Entries in the registry; ReleaseVerbActionsFrom(n) frees those after the
// first n (a test restores the registry with it).
size_t VerbActionCount();
void ReleaseVerbActionsFrom(size_t count);

}  // namespace kov::entity
