#include "entity/entity_startup.h"

#include <mutex>
#include <string>

#include "entity/base/verb_registry.h"
#include "entity/command/repository_commands.h"
#include "entity/feature/feature_registration.h"
#include "entity/impl/table_entity.h"
#include "entity/need/need_registration.h"
#include "entity/registry/entity_registries.h"

namespace kov::entity {

namespace {

bool TableEntityHasVerb(const std::string& verb) {
  CEntity cls = &TTableEntity::StaticClass();
  for (int32_t i = 0; i < getPotentialVerbActionCount(cls); ++i) {
    const TEntityVerbAction* action = getPotentialVerbAction(cls, i);
    if (action != nullptr && action->IntroductionClass == cls && action->Action == verb) return true;
  }
  return false;
}

}  // namespace

void RegisterEntityFramework() {
  static std::mutex registering;
  std::lock_guard<std::mutex> lock(registering);
  for (const char* verb : {"Update", "Append", "Delete", "Updatable"})
    if (!TableEntityHasVerb(verb)) RegisterEntityVerbActions(&TTableEntity::StaticClass(), verb, verb);
  // The need classes as a set: NED, NLK, TRN and LTY are bound together.
  if (GetTableMappingRegistry().getEntityClassFromTable("NED") == nullptr)
    RegisterNeedEntityClasses();
  // A command pair already registered is kept as it is.
  RegisterRepositoryCommands();
  RegisterFeatureEntities();
}

}  // namespace kov::entity
