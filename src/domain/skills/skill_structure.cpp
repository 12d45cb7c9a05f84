/*
 * Builds the skills catalogue for one session as parallel lists and id-to-position maps, then
 * writes them as JSON. A refresh loads level groups, classes and attributes in that order, because
 * each step looks up positions the earlier one recorded. The parent-child pairs and the paths are
 * then derived from the visible attributes alone. Positions, not catalogue ids, link the parts, so
 * a list and its map must change together.
 */
#include "domain/skills/skill_structure.h"

#include "core/ini/config_ini.h"
#include "core/ini/ini_file.h"
#include "core/json/json.h"
#include "database/attributes/attribute_view.h"
#include "database/attributes/session_catalogue.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "entity/json/json_writer.h"

namespace kov::domain {

namespace {

// JSON member names are text, so the id is converted: an id 17 at position 0 becomes "17": 0.
core::Json MapObject(const std::map<int32_t, int32_t>& map) {
  core::Json object = core::Json::object();
  for (const auto& [id, position] : map) object[std::to_string(id)] = position;
  return object;
}

// Each pair becomes an inner array of two numbers, parent first: [[0,1],[0,3]].
core::Json HierarchyArray(const std::vector<TSkillIndexValuePair>& pairs) {
  core::Json array = core::Json::array();
  for (const TSkillIndexValuePair& pair : pairs) array.push_back({pair.Parent, pair.Child});
  return array;
}

template <class T>
core::Json EntitiesArray(const std::vector<std::shared_ptr<T>>& entities) {
  core::Json array = core::Json::array();
  for (const auto& item : entities) array.push_back(item->getJsonAsSuperObject());
  return array;
}

}  // namespace

const entity::TEntityClass& TSkillStructure::StaticClass() {
  static const entity::TEntityClass cls =
      entity::TEntityClass::Of<TSkillStructure>("TSkillStructure", TEntityImpl::StaticClass());
  return cls;
}

// The local static is set on the first call, so a later change of the setting has no effect until
// the process restarts.
bool SkillStructureCacheable() {
  static const bool cacheable = core::ConfigIni().ReadBool("Global", "CacheSkillsSO", true);
  return cacheable;
}

void TSkillStructure::CreateEmptyEntity(const entity::IKovaniEntityRef& AParentEntity) {
  TEntityImpl::CreateEmptyEntity(AParentEntity);
  FAttributesEntities.clear();
  FClasssesEntities.clear();
  FLevelGroupsEntities.clear();
  FHierarchyArray.clear();
  FAttributeMapArray.clear();
  FClassMapArray.clear();
  FLevelMapArray.clear();
  FVisibleAttributes.clear();
}

// Position 0 is a valid answer, so callers must test for a negative result and not for zero.
int32_t TSkillStructure::Find(const std::map<int32_t, int32_t>& map, int32_t id) {
  const auto found = map.find(id);
  return found == map.end() ? -1 : found->second;
}

bool TSkillStructure::IsCacheable() { return SkillStructureCacheable(); }

// ------------------------------------------------------------------ refresh

bool TSkillStructure::refreshFromRepository() {
  // Without a session the lists and maps keep what an earlier refresh loaded; only their text form
  // is written again.
  database::TQ3Database* session = database::CurrentSession();
  if (session == nullptr) {
    WriteOwnValues();
    return false;
  }
  const database::TAttributeCollection& catalogue = database::SessionAttributeCollection(*session);
  // The order matters: class fields look up level positions, attributes look up class positions,
  // and the hierarchy and paths need the complete attribute map. A look-up made too early would
  // give -1 without an error.
  LoadLevelGroups(catalogue);
  LoadClasses(catalogue);
  LoadAttributes(catalogue);
  LoadHierarchy();
  LoadPaths();
  WriteOwnValues();
  return !FLevelGroupsEntities.empty() || !FClasssesEntities.empty() ||
         !FAttributesEntities.empty() || !FHierarchyArray.empty();
}

void TSkillStructure::LoadLevelGroups(const database::TAttributeCollection& catalogue) {
  FLevelGroupsEntities.clear();
  FLevelMapArray.clear();
  for (int32_t i = 0; i < catalogue.GetLevelGroupCount(); ++i) {
    const database::RLevelGroup group = catalogue.Core()->GetLevelGroupInd(i);
    // The size before the push is the position the new entity is about to take, so this line must
    // stay ahead of the push_back.
    FLevelMapArray[group.ID] = static_cast<int32_t>(FLevelGroupsEntities.size());
    FLevelGroupsEntities.push_back(TSkillLevelGroupEntity::Make(group));
  }
}

void TSkillStructure::LoadClasses(const database::TAttributeCollection& catalogue) {
  FClasssesEntities.clear();
  FClassMapArray.clear();
  for (int32_t i = 0; i < catalogue.GetAttrClassCount(); ++i) {
    const database::RAttrClass cls = catalogue.Core()->GetAttrClassInd(i);
    FClassMapArray[cls.ID] = static_cast<int32_t>(FClasssesEntities.size());
    // Make calls the lambda at once for each field of the class, so the level map must already be
    // filled here.
    FClasssesEntities.push_back(
        TSkillClassEntity::Make(cls, [this](int32_t group) { return GetLevelIndexFromID(group); }));
  }
}

void TSkillStructure::LoadAttributes(const database::TAttributeCollection& catalogue) {
  FAttributesEntities.clear();
  FAttributeMapArray.clear();
  FVisibleAttributes.clear();
  for (int32_t i = 0; i < catalogue.GetAttrCount(); ++i) {
    const database::RAttr attr = catalogue.GetAttrInd(i, true);
    // The walk starts at visible top-level attributes and goes down only through visible ones. A
    // visible attribute whose parents are all hidden is therefore left out, unless it is top-level
    // itself.
    if (attr.TopLevel && attr.Visible && AddAttribute(attr)) WalkChildren(catalogue, attr);
  }
}

// The map doubles as the visited set: an attribute reached by a second route is refused, which
// keeps the list free of duplicates and ends the walk when child links form a cycle.
bool TSkillStructure::AddAttribute(const database::RAttr& attr) {
  if (FAttributeMapArray.count(attr.ID) != 0) return false;
  FAttributesEntities.push_back(
      TSkillAttributeEntity::Make(attr, GetClassIndexFromID(attr.AttrClass)));
  // FAttributesEntities and FVisibleAttributes grow together, so one position is valid in both;
  // LoadPaths relies on this.
  FAttributeMapArray[attr.ID] = static_cast<int32_t>(FVisibleAttributes.size());
  FVisibleAttributes.push_back(attr);
  return true;
}

void TSkillStructure::WalkChildren(const database::TAttributeCollection& catalogue,
                                   const database::RAttr& attr) {
  // Children follow their parent depth-first. If A has children B and C, and B has child D, the
  // positions are A 0, B 1, D 2, C 3.
  for (const int32_t childId : attr.ChildNodes) {
    const database::RAttr child = catalogue.GetAttr(childId, true);
    if (child.Visible && AddAttribute(child)) WalkChildren(catalogue, child);
  }
}

void TSkillStructure::LoadHierarchy() {
  FHierarchyArray.clear();
  for (size_t parent = 0; parent < FVisibleAttributes.size(); ++parent)
    for (const int32_t childId : FVisibleAttributes[parent].ChildNodes) {
      // Unlike the list, the pairs keep every listed parent: an attribute under two visible
      // parents gives two pairs. A child that was not listed has position -1 and gives none.
      const int32_t child = GetAttributeIndexFromID(childId);
      if (child >= 0) FHierarchyArray.push_back({static_cast<int32_t>(parent), child});
    }
}

// Gives each attribute the positions of its ancestors from the top down, without its own. With A
// 0, B 1 and D 2 in a chain, D gets [0,1] and A an empty path.
void TSkillStructure::LoadPaths() {
  std::map<int32_t, std::vector<int32_t>> paths;
  for (const database::RAttr& attr : FVisibleAttributes)
    if (attr.TopLevel) paths[attr.ID];
  // Depth-first along the first route that reaches each attribute.
  std::function<void(int32_t, const std::vector<int32_t>&)> descend =
      [&](int32_t position, const std::vector<int32_t>& path) {
        for (const int32_t childId : FVisibleAttributes[position].ChildNodes) {
          const int32_t child = GetAttributeIndexFromID(childId);
          // An id already in paths is finished. Top-level attributes were entered above with an
          // empty path, so they keep it even when they are also another attribute's child.
          if (child < 0 || paths.count(childId) != 0) continue;
          std::vector<int32_t> childPath = path;
          childPath.push_back(position);
          // Recorded before descending, so that a cycle leading back here finds the entry and
          // stops.
          paths[childId] = childPath;
          descend(child, childPath);
        }
      };
  for (size_t i = 0; i < FVisibleAttributes.size(); ++i)
    if (FVisibleAttributes[i].TopLevel) descend(static_cast<int32_t>(i), {});
  for (size_t i = 0; i < FVisibleAttributes.size(); ++i) {
    const auto found = paths.find(FVisibleAttributes[i].ID);
    FAttributesEntities[i]->SetPaths(found == paths.end() ? std::vector<int32_t>{}
                                                          : found->second);
  }
}

// Stores the pairs and maps as JSON text in the structure's own values. The texts are copies, so
// this has to run after every load step.
void TSkillStructure::WriteOwnValues() {
  using entity::WriteJsonText;
  setAttributeValue("hirarchy_nodes", core::Variant(WriteJsonText(HierarchyArray(FHierarchyArray))),
                    false);
  setAttributeValue("attribute_map", core::Variant(WriteJsonText(MapObject(FAttributeMapArray))),
                    false);
  setAttributeValue("class_map", core::Variant(WriteJsonText(MapObject(FClassMapArray))), false);
  setAttributeValue("level_map", core::Variant(WriteJsonText(MapObject(FLevelMapArray))), false);
}

// ------------------------------------------------------------------ JSON

nlohmann::ordered_json TSkillStructure::getJsonAsSuperObject() {
  // Built from the lists and maps, not from the texts WriteOwnValues stored. The arrays keep list
  // order, because the pairs and maps refer to their elements by position.
  core::Json structure = core::Json::object();
  structure["attributes"] = EntitiesArray(FAttributesEntities);
  structure["classes"] = EntitiesArray(FClasssesEntities);
  structure["field_levels"] = EntitiesArray(FLevelGroupsEntities);
  structure["hierarchy_nodes"] = HierarchyArray(FHierarchyArray);
  core::Json maps = core::Json::object();
  maps["attribute"] = MapObject(FAttributeMapArray);
  maps["class"] = MapObject(FClassMapArray);
  maps["level"] = MapObject(FLevelMapArray);
  core::Json object = core::Json::object();
  object["structure"] = std::move(structure);
  object["structure_maps"] = std::move(maps);
  return object;
}

std::string TSkillStructure::getJson() { return entity::WriteJsonText(getJsonAsSuperObject()); }

}  // namespace kov::domain
