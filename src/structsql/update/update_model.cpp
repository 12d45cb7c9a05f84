/*
 * Holds the rows of an update as entities, grouped into one collection per table and collections
 * into a batch. A collection owns its entities and finds them by id through a map of positions,
 * which Refresh rebuilds from the current ids. Entities point to the rows they refer to by field
 * name, and ToJson dumps the whole structure with those pointers written as sequence ids.
 */
#include "structsql/update/update_model.h"

#include "core/json/json.h"
#include "platform/exception.h"
#include "structsql/metadata/metadata_table.h"

namespace kov::structsql {

// One field can refer to one entity only; a second call for the same field throws and leaves the
// first reference in place.
void TStructuredSQLTableEntitity::AddReferToEntity(const std::string& AField,
                                                   TStructuredSQLTableEntitity* AEntity) {
  if (!FReferToEntities.emplace(AField, AEntity).second) {
    throw Exception("Trying to add duplicated refer-to-entity for field: " + AField);
  }
}

// AEntity is left untouched when the field has no entry, so callers must test the result before
// using it. A reference stored as null still returns true.
bool TStructuredSQLTableEntitity::FindReferToEntity(const std::string& AField,
                                                    TStructuredSQLTableEntitity*& AEntity) const {
  auto found = FReferToEntities.find(AField);
  if (found == FReferToEntities.end()) return false;
  AEntity = found->second;
  return true;
}

std::vector<std::string> TStructuredSQLTableEntitity::GetReferToEntitiesFields() const {
  std::vector<std::string> fields;
  for (const auto& entry : FReferToEntities) fields.push_back(entry.first);
  return fields;
}

void TStructuredSQLTableEntitesCollection::MapId(TStructuredSQLTableEntitity& AEntity,
                                                 size_t APosition) {
  // The map holds a position in FEntities, not a pointer, so reordering or removing entities there
  // makes it stale until Refresh.
  if (!FEntitiesById.emplace(AEntity.Id(), APosition).second) {
    throw Exception("Trying to add duplicated entity with id: " + std::to_string(AEntity.Id()) +
                    " for table: " + FTable->TableName() + " with alias: " + FTable->GetAlias());
  }
}

void TStructuredSQLTableEntitesCollection::AddEntity(
    std::unique_ptr<TStructuredSQLTableEntitity> AEntity) {
  // A negative id marks a row to insert and is not mapped, so several new rows may share one; id 0
  // counts as existing. Adding ids 5, -1 and 7 maps 5 to position 0 and 7 to position 2.
  if (AEntity->Id() < 0) {
    FInsertionEntities.push_back(AEntity.get());
  } else {
    // The current size is the index the entity gets from the push_back below. A duplicate id
    // throws here, before the collection has changed.
    MapId(*AEntity, FEntities.size());
  }
  AEntity->SetTable(FTable);
  FEntities.push_back(std::move(AEntity));
}

TStructuredSQLTableEntitity* TStructuredSQLTableEntitesCollection::EntityById(int32_t AId) const {
  auto found = FEntitiesById.find(AId);
  return found == FEntitiesById.end() ? nullptr : FEntities[found->second].get();
}

// Needed after an entity's id changes, since the map still has the old key. Two entities with the
// same id of 0 or more throw midway, leaving the map partly filled.
void TStructuredSQLTableEntitesCollection::Refresh() {
  FEntitiesById.clear();
  FInsertionEntities.clear();
  for (size_t i = 0; i < FEntities.size(); ++i) {
    TStructuredSQLTableEntitity& entity = *FEntities[i];
    if (entity.Id() >= 0) MapId(entity, i);
    FInsertionEntities.push_back(&entity);
  }
}

namespace {

// Writing the sequence id instead of the entity keeps the dump from recursing through parents and
// references; a null pointer becomes JSON null.
core::Json SequenceOf(const TStructuredSQLTableEntitity* AEntity) {
  return AEntity == nullptr ? core::Json() : core::Json(AEntity->SequenceId());
}

core::Json TableOf(const TMetadataTable* ATable) {
  return ATable == nullptr ? core::Json() : core::Json(ATable->TableName());
}

}  // namespace

core::Json TStructuredSQLTableEntitity::ToJson() const {
  core::Json json = core::Json::object();
  json["Table"] = TableOf(FTable);
  json["Id"] = FId;
  json["SequenceId"] = FSequenceId;
  json["ChangeCount"] = FChangeCount;
  json["JSONData"] = FJSONData == nullptr ? core::Json() : *FJSONData;
  json["ParentJSONData"] = FParentJSONData == nullptr ? core::Json() : *FParentJSONData;
  json["IsForDeletion"] = FIsForDeletion;
  core::Json refers = core::Json::object();
  for (const auto& [field, entity] : FReferToEntities) refers[field] = SequenceOf(entity);
  json["ReferToEntities"] = std::move(refers);
  json["Cancelled"] = FCancelled;
  json["ParentEntity"] = SequenceOf(FParentEntity);
  return json;
}

core::Json TStructuredSQLTableEntitesCollection::ToJson() const {
  core::Json json = core::Json::object();
  json["Table"] = TableOf(FTable);
  core::Json entities = core::Json::array();
  for (const auto& entity : FEntities) entities.push_back(entity->ToJson());
  json["Entities"] = std::move(entities);
  core::Json insertion = core::Json::array();
  for (const TStructuredSQLTableEntitity* entity : FInsertionEntities) {
    insertion.push_back(SequenceOf(entity));
  }
  json["InsertionEntities"] = std::move(insertion);
  return json;
}

core::Json TStructuredSQLEntitiesBatch::ToJson() const {
  core::Json collections = core::Json::array();
  for (const auto& collection : FCollections) collections.push_back(collection->ToJson());
  return core::Json::object({{"Collections", std::move(collections)}});
}

}  // namespace kov::structsql
