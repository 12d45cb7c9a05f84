#include "entity/need/need_registration.h"

#include "entity/need/entity_transition.h"
#include "entity/need/link_type.h"
#include "entity/need/need_link.h"
#include "entity/need/need_table.h"
#include "entity/registry/entity_registries.h"

namespace kov::entity {

namespace {

struct TNeedEntityBinding {
  const char* table;
  CEntity cls;
};

std::vector<TNeedEntityBinding> NeedEntityBindings() {
  // LTY is bound here too, so that a link type read by table code is the
  // class need links accept, whichever subsystem reads it.
  return {{"NED", &TNeedTable::StaticClass()},
          {"NLK", &TNeedLink::StaticClass()},
          {"TRN", &TEntityTransition::StaticClass()},
          {"LTY", &TKOLinkType::StaticClass()}};
}

}  // namespace

void RegisterNeedEntityClasses() {
  for (const TNeedEntityBinding& binding : NeedEntityBindings())
    RegisterEntityClass(binding.table, binding.cls);
}

std::vector<std::string> NeedEntityTables() {
  std::vector<std::string> tables;
  for (const TNeedEntityBinding& binding : NeedEntityBindings()) tables.push_back(binding.table);
  return tables;
}

}  // namespace kov::entity
