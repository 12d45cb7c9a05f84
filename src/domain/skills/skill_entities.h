#pragma once

// The read-only entities the skill structure is made of: an attribute
// (ATR), an attribute class (ACL) with its fields (ACF), a level group
// (ALG) with its levels (ALV). Each is a table entity made empty with id -1
// and then given its catalogue values; what the catalogue knows beyond the
// table's columns travels as non-model attributes ("extra values"). Their
// JSON is the framework's table-entity form with the extra values, and a
// class or level group carries its dependent list inside that member.
//
// Not thread-safe: built and written by one request's thread.

#include <memory>
#include <string>
#include <vector>

#include "core/json/json_fwd.h"
#include "database/attributes/attribute_records.h"
#include "entity/impl/table_entity.h"

namespace kov::domain {

// The common base: the table-entity JSON with extra values, plus the
// dependent items (if any) under DependentName inside the table member.
class TSkillCatalogueEntity : public entity::TTableEntity {
  KOV_ENTITY_CLASS(TSkillCatalogueEntity)
 public:
  nlohmann::ordered_json getJsonAsSuperObject() override;

 protected:
  // The dependent list's member name; empty for none.
  virtual std::string DependentName() const { return std::string(); }
  std::vector<std::shared_ptr<TSkillCatalogueEntity>> FDependents;
};

class TSkillAttributeEntity : public TSkillCatalogueEntity {
  KOV_ENTITY_CLASS(TSkillAttributeEntity)
 public:
  static std::shared_ptr<entity::IKovaniTableEntity> NewInstance();
  // The attribute with its class's position (-1 when unknown).
  static std::shared_ptr<TSkillAttributeEntity> Make(const database::RAttr& Attr,
                                                     int32_t ClassIndex);
  void SetPaths(const std::vector<int32_t>& Positions);
};

class TSkillClassFieldEntity : public TSkillCatalogueEntity {
  KOV_ENTITY_CLASS(TSkillClassFieldEntity)
 public:
  static std::shared_ptr<entity::IKovaniTableEntity> NewInstance();
  static std::shared_ptr<TSkillClassFieldEntity> Make(const database::RAttrField& Field,
                                                      int32_t LevelIndex);
};

class TSkillClassEntity : public TSkillCatalogueEntity {
  KOV_ENTITY_CLASS(TSkillClassEntity)
 public:
  static std::shared_ptr<entity::IKovaniTableEntity> NewInstance();
  // The class with one field entity per field; LevelIndex maps a level
  // group's id to its position (-1 when unknown).
  template <class LevelIndexFn>
  static std::shared_ptr<TSkillClassEntity> Make(const database::RAttrClass& Class,
                                                 LevelIndexFn LevelIndex) {
    auto entity = MakeEmpty(Class);
    for (const database::RAttrField& field : Class.fields)
      entity->FDependents.push_back(TSkillClassFieldEntity::Make(field, LevelIndex(field.LevelsGroup)));
    return entity;
  }

 protected:
  std::string DependentName() const override { return "fields"; }

 private:
  static std::shared_ptr<TSkillClassEntity> MakeEmpty(const database::RAttrClass& Class);
};

class TSkillLevelValueEntity : public TSkillCatalogueEntity {
  KOV_ENTITY_CLASS(TSkillLevelValueEntity)
 public:
  static std::shared_ptr<entity::IKovaniTableEntity> NewInstance();
  static std::shared_ptr<TSkillLevelValueEntity> Make(const database::RLevel& Level);
};

class TSkillLevelGroupEntity : public TSkillCatalogueEntity {
  KOV_ENTITY_CLASS(TSkillLevelGroupEntity)
 public:
  static std::shared_ptr<entity::IKovaniTableEntity> NewInstance();
  static std::shared_ptr<TSkillLevelGroupEntity> Make(const database::RLevelGroup& Group);

 protected:
  std::string DependentName() const override { return "values"; }
};

}  // namespace kov::domain
