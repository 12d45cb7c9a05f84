#pragma once

// The skills catalogue as the current user sees it (view security), as one
// read-only entity ("SKILLSTRUCTURE") that browser applications fetch as
// JSON: the visible attributes in walk order, the classes with their
// fields, the level groups with their levels, the parent-child pairs and
// the maps from catalogue ids to list positions. The entity executor caches
// the written JSON under GetCacheKey.
//
// Not thread-safe: made, refreshed and written by one request's thread with
// the thread's database session.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database/attributes/attribute_records.h"
#include "domain/skills/skill_entities.h"
#include "entity/impl/entity_impl.h"

namespace kov::database {
class TAttributeCollection;
}

namespace kov::domain {

// A parent-child pair of positions in the attribute list.
struct TSkillIndexValuePair {
  int32_t Parent = 0;
  int32_t Child = 0;
};

class TSkillStructure : public entity::TEntityImpl {
  KOV_ENTITY_CLASS(TSkillStructure)
 public:
  TSkillStructure() = default;

  void CreateEmptyEntity(const entity::IKovaniEntityRef& AParentEntity) override;
  // Rebuilds everything from the thread's session; true when anything was
  // loaded. Without a session only the structure's own map values are
  // written again.
  bool refreshFromRepository() override;
  nlohmann::ordered_json getJsonAsSuperObject() override;
  std::string getJson() override;
  // The structure is read-only: any text is accepted and ignored.
  void setJson(const std::string& AJson) override { (void)AJson; }

  bool IsCacheable() override;
  // Empty (not cached) without a session or for an id other than -1;
  // otherwise the visibility rule's text with the user's own values
  // expanded, followed by the user's identity whenever the rule is not
  // empty (the rule may read anything of the user's resource row).
  std::string GetCacheKey(int32_t id) override;

  int32_t GetAttributeIndexFromID(int32_t id) const { return Find(FAttributeMapArray, id); }
  int32_t GetClassIndexFromID(int32_t id) const { return Find(FClassMapArray, id); }
  int32_t GetLevelIndexFromID(int32_t id) const { return Find(FLevelMapArray, id); }

  int32_t AttributeCount() const { return static_cast<int32_t>(FAttributesEntities.size()); }
  const std::vector<TSkillIndexValuePair>& Hierarchy() const { return FHierarchyArray; }

 private:
  static int32_t Find(const std::map<int32_t, int32_t>& map, int32_t id);
  void LoadLevelGroups(const database::TAttributeCollection& catalogue);
  void LoadClasses(const database::TAttributeCollection& catalogue);
  void LoadAttributes(const database::TAttributeCollection& catalogue);
  // Adds the attribute unless listed; true when it was added.
  bool AddAttribute(const database::RAttr& attr);
  void WalkChildren(const database::TAttributeCollection& catalogue, const database::RAttr& attr);
  void LoadHierarchy();
  void LoadPaths();
  void WriteOwnValues();

  std::vector<std::shared_ptr<TSkillAttributeEntity>> FAttributesEntities;
  std::vector<std::shared_ptr<TSkillClassEntity>> FClasssesEntities;
  std::vector<std::shared_ptr<TSkillLevelGroupEntity>> FLevelGroupsEntities;
  std::vector<TSkillIndexValuePair> FHierarchyArray;
  std::map<int32_t, int32_t> FAttributeMapArray;
  std::map<int32_t, int32_t> FClassMapArray;
  std::map<int32_t, int32_t> FLevelMapArray;
  std::vector<database::RAttr> FVisibleAttributes;
};

// Whether the structure may be cached: [Global] CacheSkillsSO of the
// layered configuration (default true), read once.
bool SkillStructureCacheable();

}  // namespace kov::domain
