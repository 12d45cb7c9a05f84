/*
 * Enters the domain's classes in the entity framework's registries from three binding tables:
 * classes by table code, entity names with their details, and verbs. RegisterDomainEntities walks
 * these tables once per process, after the framework's own registration and before that of the
 * skill entities. A new domain class is made known by adding a row to the tables that apply to it.
 */
#include "domain/registration/domain_registration.h"

#include <mutex>
#include <vector>

#include "domain/booking/booking.h"
#include "domain/group/gre_table.h"
#include "domain/group/grn_table.h"
#include "domain/resource/job.h"
#include "domain/request/booking_request.h"
#include "domain/resource/resource.h"
#include "domain/scenario/scenario.h"
#include "domain/skills/skill_registration.h"
#include "domain/status/entity_status.h"
#include "entity/base/verb_registry.h"
#include "entity/entity_startup.h"
#include "entity/registry/entity_registries.h"

namespace kov::domain {

namespace {

struct TTableBinding {
  const char* table;
  entity::CEntity cls;
};

// One named entity. The name is the key under which the table code, the identifier and each
// property are registered; an empty properties list registers none.
struct TEntityNameBinding {
  const char* name;
  const char* table;
  const char* identifier;
  entity::CEntity cls;
  std::vector<const char*> properties;
};

struct TVerbBinding {
  entity::CEntity cls;
  const char* verb;
  const char* description;
};

std::vector<TTableBinding> TableBindings() {
  return {{"STA", &TEntityStatus::StaticClass()},
          {"SCN", &TScenario::StaticClass()},
          {"GRE", &TGRETable::StaticClass()},
          {"GRN", &TGRNTable::StaticClass()},
          {"BKG", &TBooking::StaticClass()},
          {"RES", &TResource::StaticClass()},
          {"JOB", &TJob::StaticClass()},
          {"BRQ", &TBookingRequestEntity::StaticClass()}};
}

// Covers fewer classes than TableBindings: STA, GRE, GRN and BRQ are bound by table code but get
// no entity name here.
std::vector<TEntityNameBinding> EntityNameBindings() {
  return {{"SCENARIO", "SCN", "TScenario", &TScenario::StaticClass(), {"Transitions", "Needs"}},
          {"BOOKING", "BKG", "TBooking", &TBooking::StaticClass(),
           {"Transitions", "Links", "TargetLinks"}},
          {"RESOURCE", "RES", "TResource", &TResource::StaticClass(), {}},
          {"JOB", "JOB", "TJob", &TJob::StaticClass(), {}}};
}

// The reasons under which the scenario's steps and the booking request's
// decisions ask the security logic whether they may run.
std::vector<TVerbBinding> VerbBindings() {
  const entity::CEntity request = &TBookingRequestEntity::StaticClass();
  return {{&TScenario::StaticClass(), "LiveScenario", "Live Scenario"},
          {&TScenario::StaticClass(), "RollbackScenario", "Rollback Scenario"},
          {request, "LiveRequest", "Live Request"},
          {request, "RejectRequest", "Reject Request"},
          {request, "GhostRequest", "Ghost Request"}};
}

}  // namespace

void RegisterDomainEntities() {
  static std::once_flag once;
  // Threads that arrive during the first run wait until it has finished. If a step throws, the
  // flag stays unset and the next call starts again from the framework's registration.
  std::call_once(once, [] {
    entity::RegisterEntityFramework();
    for (const TTableBinding& binding : TableBindings())
      entity::RegisterEntityClass(binding.table, binding.cls);
    const std::vector<TEntityNameBinding> names = EntityNameBindings();
    // The names go in with their table codes in a pass of their own, so every name is registered
    // before the identifiers and properties that refer to it.
    for (const TEntityNameBinding& binding : names)
      entity::RegisterEntityTable(binding.name, binding.table);
    for (const TEntityNameBinding& binding : names)
      entity::RegisterEntityIdentifier(binding.name, binding.identifier, binding.cls);
    for (const TEntityNameBinding& binding : names)
      for (const char* property : binding.properties)
        entity::RegisterEntityProperty(binding.name, property);
    for (const TVerbBinding& binding : VerbBindings())
      entity::RegisterEntityVerbActions(binding.cls, binding.verb, binding.description);
    RegisterSkillEntities();
  });
}

}  // namespace kov::domain
