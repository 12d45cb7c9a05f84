/*
 * Turns the skill catalogue's database records into entities and the entities into JSON. Each
 * maker creates an entity for its table, gives it the record's id and stores the values, either as
 * table columns through setAttributeValue or as extra attributes through SetNonModelAttribute.
 * Child entities are kept in FDependents, which getJsonAsSuperObject walks recursively, so a
 * parent must have its children before it is written out.
 */
#include "domain/skills/skill_entities.h"

#include "core/json/json.h"
#include "core/text/string_utils.h"
#include "entity/json/entity_json.h"

namespace kov::domain {

namespace {

// The entity starts with id -1, as in NewInstance, and then takes the record's id. C cannot be
// deduced from the arguments, so callers name it, together with the table code that belongs to it.
template <class C>
std::shared_ptr<C> MakeEntity(const char* table, int32_t id) {
  auto entity = entity::TTableEntity::CreateTableEntity<C>(table, -1);
  entity->setId(id);
  return entity;
}

// The bounds are inclusive: three values give 0 to 2, and an empty vector gives 0 to -1, an array
// without elements, for which the loop does not run.
core::Variant IntegerArray(const std::vector<int32_t>& values) {
  core::Variant array =
      core::Variant::Array(core::varInteger, {{0, static_cast<int32_t>(values.size()) - 1}});
  for (size_t i = 0; i < values.size(); ++i)
    array.MutableArrayData().SetAt(static_cast<int64_t>(i), core::Variant(values[i]));
  return array;
}

}  // namespace

// ------------------------------------------------------------------ classes

const entity::TEntityClass& TSkillCatalogueEntity::StaticClass() {
  // A local static is built on the first call, which also builds the parent's class first, so the
  // order in which source files are initialised does not matter.
  static const entity::TEntityClass cls = entity::TEntityClass::Abstract<TSkillCatalogueEntity>(
      "TSkillCatalogueEntity", &TTableEntity::StaticClass(), [](auto&) {});
  return cls;
}

// Defines the class object and the factory of one concrete entity. #Class turns the C++ name into
// the registered name, so renaming a class renames it there as well. The table code must agree
// with the one its maker passes to MakeEntity.
#define KOV_SKILL_ENTITY_CLASS(Class, Table)                                             \
  const entity::TEntityClass& Class::StaticClass() {                                     \
    static const entity::TEntityClass cls =                                              \
        entity::TEntityClass::Of<Class>(#Class, TSkillCatalogueEntity::StaticClass());   \
    return cls;                                                                          \
  }                                                                                      \
  std::shared_ptr<entity::IKovaniTableEntity> Class::NewInstance() {                     \
    return CreateTableEntity<Class>(Table, -1);                                          \
  }

KOV_SKILL_ENTITY_CLASS(TSkillAttributeEntity, "ATR")
KOV_SKILL_ENTITY_CLASS(TSkillClassFieldEntity, "ACF")
KOV_SKILL_ENTITY_CLASS(TSkillClassEntity, "ACL")
KOV_SKILL_ENTITY_CLASS(TSkillLevelValueEntity, "ALV")
KOV_SKILL_ENTITY_CLASS(TSkillLevelGroupEntity, "ALG")

#undef KOV_SKILL_ENTITY_CLASS

// ------------------------------------------------------------------ JSON

nlohmann::ordered_json TSkillCatalogueEntity::getJsonAsSuperObject() {
  core::Json object = entity::EntityToSuperObject(Self(), false, nullptr, nullptr, true);
  const std::string name = DependentName();
  // An entity without a dependent name is written without its children, even if it has some. With
  // a name but no children it gets an empty array.
  if (!name.empty()) {
    core::Json items = core::Json::array();
    for (const auto& item : FDependents) items.push_back(item->getJsonAsSuperObject());
    // The children go inside the object under the table code, next to the entity's own values: a
    // level group's list lies under "ALG" and then the dependent name.
    object[getTable()][name] = std::move(items);
  }
  return object;
}

// ------------------------------------------------------------------ makers

std::shared_ptr<TSkillAttributeEntity> TSkillAttributeEntity::Make(const database::RAttr& Attr,
                                                                   int32_t ClassIndex) {
  // Values with an ATR_ name are set as columns of the table; class_index has no column and comes
  // from the caller, not from the record. ATR_ACL_ID holds the class's id, so the two must not be
  // mixed up.
  auto entity = MakeEntity<TSkillAttributeEntity>("ATR", Attr.ID);
  entity->setAttributeValue("ATR_DESCR", core::Variant(Attr.Description), false);
  // Only the info text is trimmed; the description is stored as it comes.
  entity->setAttributeValue("ATR_INFO", core::Variant(std::string(core::Trim(Attr.Info))), false);
  entity->setAttributeValue("ATR_ACL_ID", core::Variant(Attr.AttrClass), false);
  entity->setAttributeValue("ATR_TOPLEVEL", core::Variant(Attr.TopLevel), false);
  entity->setAttributeValue("ATR_ISACHIEVEMENT_BIT", core::Variant(Attr.IsAchievement), false);
  entity->SetNonModelAttribute("class_index", core::Variant(ClassIndex));
  return entity;
}

// Make does not set the paths, so the attribute is absent until this is called.
void TSkillAttributeEntity::SetPaths(const std::vector<int32_t>& Positions) {
  SetNonModelAttribute("paths", IntegerArray(Positions));
}

std::shared_ptr<TSkillClassFieldEntity> TSkillClassFieldEntity::Make(
    const database::RAttrField& Field, int32_t LevelIndex) {
  auto entity = MakeEntity<TSkillClassFieldEntity>("ACF", Field.ID);
  entity->setAttributeValue("ACF_GROUP", core::Variant(Field.Group), false);
  entity->setAttributeValue("ACF_INTEREST", core::Variant(Field.IsInterest), false);
  // The index comes from the caller, while "level" below holds the record's own levels group.
  entity->SetNonModelAttribute("level_index", core::Variant(LevelIndex));
  entity->SetNonModelAttribute("level", core::Variant(Field.LevelsGroup));
  entity->SetNonModelAttribute("name", core::Variant(Field.Name));
  entity->SetNonModelAttribute("order", core::Variant(Field.Order));
  entity->SetNonModelAttribute("type", core::Variant(Field.TypeName));
  entity->SetNonModelAttribute("rules", core::Variant(Field.Rules));
  entity->SetNonModelAttribute("units", core::Variant(Field.Units));
  return entity;
}

// Sets only the id and the description; FDependents is left for the caller to fill.
std::shared_ptr<TSkillClassEntity> TSkillClassEntity::MakeEmpty(const database::RAttrClass& Class) {
  auto entity = MakeEntity<TSkillClassEntity>("ACL", Class.ID);
  entity->setAttributeValue("ACL_DESCR", core::Variant(Class.Name), false);
  return entity;
}

// Apart from the id, everything is stored as an extra attribute, so no ALV column is set here.
std::shared_ptr<TSkillLevelValueEntity> TSkillLevelValueEntity::Make(const database::RLevel& Level) {
  auto entity = MakeEntity<TSkillLevelValueEntity>("ALV", Level.ID);
  entity->SetNonModelAttribute("name", core::Variant(Level.Description));
  entity->SetNonModelAttribute("value", core::Variant(Level.Value));
  entity->SetNonModelAttribute("next_value", core::Variant(Level.NextValue));
  entity->SetNonModelAttribute("level", core::Variant(Level.Level));
  entity->SetNonModelAttribute("short_info", core::Variant(Level.ShortInfo));
  entity->SetNonModelAttribute("info", core::Variant(Level.Info));
  return entity;
}

std::shared_ptr<TSkillLevelGroupEntity> TSkillLevelGroupEntity::Make(
    const database::RLevelGroup& Group) {
  auto entity = MakeEntity<TSkillLevelGroupEntity>("ALG", Group.ID);
  entity->SetNonModelAttribute("name", core::Variant(Group.Description));
  entity->SetNonModelAttribute("use_dd", core::Variant(Group.UseDD));
  entity->SetNonModelAttribute("multi_pick", core::Variant(Group.MultiPick));
  entity->SetNonModelAttribute("has_info_bit", core::Variant(Group.HasInfoBit));
  // The levels become children in the order of the record, and the JSON keeps that order. A group
  // without levels simply has no children.
  for (const database::RLevel& level : Group.Levels)
    entity->FDependents.push_back(TSkillLevelValueEntity::Make(level));
  return entity;
}

}  // namespace kov::domain
