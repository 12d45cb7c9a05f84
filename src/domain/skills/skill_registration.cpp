/*
 * Fills the entity framework's registries with the skill classes, their identifiers and the list
 * members their JSON carries. It ends by calling SkillStructureCacheable, so the configuration is
 * read at start-up and not during a request.
 */
#include "domain/skills/skill_registration.h"

#include "domain/skills/skill_entities.h"
#include "domain/skills/skill_structure.h"
#include "domain/skills/skill_values.h"
#include "entity/registry/entity_registries.h"

namespace kov::domain {

void RegisterSkillEntities() {
  entity::RegisterEntityClass("ATR", &TSkillAttributeEntity::StaticClass());
  // The member names must equal what DependentName returns in the class and level group entities,
  // which is where their dependents are written.
  entity::RegisterEntityProperty("ACL", "fields");
  entity::RegisterEntityProperty("ALG", "values");
  entity::RegisterEntityIdentifier("SKILLSTRUCTURE", "TSkillStructure",
                                   &TSkillStructure::StaticClass());
  entity::RegisterEntityIdentifier("ACL", "TSkillClassEntity", &TSkillClassEntity::StaticClass());
  entity::RegisterEntityIdentifier("ALG", "TSkillLevelGroupEntity",
                                   &TSkillLevelGroupEntity::StaticClass());
  entity::RegisterEntityIdentifier("SKLVALUES", "TSkillValuesEntity",
                                   &TSkillValuesEntity::StaticClass());
  entity::RegisterEntityIdentifier("SKLVALUE", "TSkillValueEntity",
                                   &TSkillValueEntity::StaticClass());
  entity::RegisterEntityIdentifier("SKLFIELDVALUE", "TSkillFieldValueEntity",
                                   &TSkillFieldValueEntity::StaticClass());
  entity::RegisterEntityIdentifier("SKLFIELDBLOBVALUE", "TSkillFieldBlobValueEntity",
                                   &TSkillFieldBlobValueEntity::StaticClass());
  // Keyed by class name, not by identifier; the member names match those the two
  // getJsonAsSuperObject methods write.
  entity::RegisterEntityProperty("TSkillValuesEntity", "SkillValues");
  entity::RegisterEntityProperty("TSkillValueEntity", "Fields");
  (void)SkillStructureCacheable();
}

}  // namespace kov::domain
