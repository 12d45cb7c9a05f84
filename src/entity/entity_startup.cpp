#include "entity/entity_startup.h"

#include <mutex>

#include "entity/base/verb_registry.h"
#include "entity/command/repository_commands.h"
#include "entity/impl/table_entity.h"
#include "entity/need/need_registration.h"

namespace kov::entity {

void RegisterEntityFramework() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const char* verb : {"Update", "Append", "Delete", "Updatable"})
      RegisterEntityVerbActions(&TTableEntity::StaticClass(), verb, verb);
    RegisterNeedEntityClasses();
    RegisterRepositoryCommands();
  });
}

}  // namespace kov::entity
