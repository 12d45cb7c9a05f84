#include "structsql/entities/entity_updaters.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/json/json.h"
#include "database/session.h"
#include "entity/base/entity.h"
#include "entity/contract/entity_errors.h"
#include "entity/contract/entity_interfaces.h"
#include "entity/impl/table_entity.h"
#include "entity/json/entity_json.h"
#include "entity/json/entity_json_serializer.h"
#include "entity/registry/entity_registries.h"
#include "entity/store/own_transaction.h"
#include "platform/exception.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/utils/db_utils.h"
#include "structsql/utils/json_utils.h"

namespace kov::structsql {

namespace {

// A key column's value as a row id; 0 for none. Every member a request
// names is read before it is set, so a value no key holds (the text of a
// notes column) names no row either.
int64_t KeyOf(const core::Variant& AValue) {
  if (AValue.IsNull() || AValue.IsEmpty() || AValue.IsString()) return 0;
  try {
    return AValue.AsInt64();
  } catch (const std::exception&) {
    return 0;
  }
}

// A JSON integer in the 32-bit range; false for any other value.

bool Int32Value(const core::Json& AValue, int32_t& AResult) {
  if (!AValue.is_number_integer()) return false;
  if (AValue.is_number_unsigned() ? AValue.get<uint64_t>() > INT32_MAX
                                  : AValue.get<int64_t>() < INT32_MIN ||
                                        AValue.get<int64_t>() > INT32_MAX) {
    return false;
  }
  AResult = AValue.get<int32_t>();
  return true;
}

// Such an integer member; false when it is missing or no such integer.
bool IntegerMember(const core::Json& AObject, const std::string& AName, int32_t& AValue) {
  if (!AObject.is_object()) return false;
  auto found = AObject.find(AName);
  return found != AObject.end() && Int32Value(*found, AValue);
}

// The JSON text of a value for an error message, cut to a readable length.
std::string Clipped(const core::Json& AValue) {
  std::string text = AValue.dump();
  if (text.size() > 64) text = text.substr(0, 64) + "...";
  return text;
}

// A record id the request gives: an integer the id column can hold. Any
// other value is refused, never cut down to the id of another row.
int32_t RecordId(const core::Json& AValue) {
  int32_t id = 0;
  if (!Int32Value(AValue, id))
    throw InvalidSQLQueryNotValidEntityId("Not a valid record id: " + Clipped(AValue));
  return id;
}

// The member "entity_id" as a record id; false when there is none.
bool EntityIdMember(const core::Json& AObject, int32_t& AId) {
  if (!AObject.is_object() || !AObject.contains("entity_id")) return false;
  AId = RecordId(AObject["entity_id"]);
  return true;
}

// The member of that name, or null. A dependent's JSON stands among the
// entity's attributes, or beside them (in the entity JSON, or for a wrapped
// entity beside "entity"): the wrapped and the plain form read alike.
const core::Json* DependentJson(const core::Json& AObject, const std::string& AName) {
  if (!AObject.is_object()) return nullptr;
  auto found = AObject.find(AName);
  return found == AObject.end() ? nullptr : &*found;
}

// The member of an entity JSON that holds the entity's attributes: the one
// named by its table, its model identifier or its registered entity name,
// else by another entity name of its table. Lists may stand beside it in
// any order, so the first member is no guide.
core::Json::const_iterator AttributesMember(const core::Json& AEntityJson,
                                            entity::IKovaniEntity& AEntity) {
  auto* tableEntity = dynamic_cast<entity::IKovaniTableEntity*>(&AEntity);
  const std::string table = tableEntity != nullptr ? tableEntity->getTable() : std::string();
  const std::string model = AEntity.getModelIdentifier();
  for (const std::string& name : {table, model, entity::GetEntityName(model)}) {
    auto found = name.empty() ? AEntityJson.end() : AEntityJson.find(name);
    if (found != AEntityJson.end()) return found;
  }
  for (auto member = AEntityJson.begin(); !table.empty() && member != AEntityJson.end(); ++member) {
    if (member.value().is_object() && entity::GetEntityTable(member.key()) == table) return member;
  }
  return AEntityJson.end();
}

// A dependent's JSON among the attributes, beside them, or beside "entity";
// null when none. Given in two places it is refused: which one to apply is
// not the updater's guess.
const core::Json* DependentJsonOnce(const core::Json& AAttributes, const core::Json& AEntityJson,
                                    const core::Json& ARequest, const std::string& AName,
                                    const std::string& ATable) {
  const core::Json* result = nullptr;
  const bool wrapped = &ARequest != &AEntityJson;
  for (const core::Json* place : {&AAttributes, &AEntityJson, wrapped ? &ARequest : nullptr}) {
    if (place == nullptr) break;
    const core::Json* found = DependentJson(*place, AName);
    if (found == nullptr) continue;
    if (result != nullptr) {
      throw InvalidSQLQueryEntityWrongFormat("The list \"" + AName + "\" of the entity " + ATable +
                                             " is given twice");
    }
    result = found;
  }
  return result;
}

// A list or an object standing beside the entity's attributes is read only
// as a dependent applied; any other would be left out of a store that
// reports success, so it is refused. Scalars ("entity_id") pass.
void RefuseUnreadMembers(const core::Json& AObject, const std::string& AOwnMember,
                         const std::vector<std::string>& AApplied, const std::string& ATable) {
  for (const auto& member : AObject.items()) {
    const std::string& key = member.key();
    if (key == AOwnMember || std::find(AApplied.begin(), AApplied.end(), key) != AApplied.end()) {
      continue;
    }
    if (member.value().is_array()) {
      throw InvalidSQLQueryEntityWrongFormat("The list \"" + key + "\" of the entity " + ATable +
                                             " cannot be updated");
    }
    if (member.value().is_object()) {
      throw InvalidSQLQueryEntityWrongFormat("The member \"" + key + "\" beside the entity " +
                                             ATable + " cannot be updated");
    }
  }
}

std::shared_ptr<core::IInterface> DependentValue(entity::IKovaniEntity& AEntity,
                                                 const std::string& AName) {
  entity::TEntity* object = AEntity.getImplementingObject();
  if (object == nullptr) return nullptr;
  const core::TPropertyInfo* info = object->PublishedProperties().Find(AName);
  if (info == nullptr || !info->GetInterface) return nullptr;
  return info->GetInterface(*object);
}

}  // namespace

TStructuredSQLEntityUpdater::TStructuredSQLEntityUpdater(
    std::string AEntity, int32_t AId, std::shared_ptr<entity::IEntityJsonSerializer> ASerializer,
    bool AMandatoryVersionCheck)
    : FEntity(std::move(AEntity)), FId(AId), FSerializer(std::move(ASerializer)),
      FMandatoryVersionCheck(AMandatoryVersionCheck) {}

std::shared_ptr<entity::IKovaniEntityCollection> TStructuredSQLEntityUpdater::LoadCollection(
    const std::vector<int32_t>& AIds) {
  const std::string table = entity::GetEntityTable(FEntity);
  // A name without a table has no collection to change.
  if (table.empty()) throw InvalidSQLQueryEntityNotFound("");
  std::shared_ptr<entity::IKovaniEntityCollection> list =
      FEntityManager.Find(FEntity, "( " + inArrayString(table + "_ID", AIds) + " )");
  if (!list || list->getCount() < static_cast<int32_t>(AIds.size())) {
    throw InvalidSQLQueryEntityNotFound("");
  }
  return list;
}

core::Json TStructuredSQLEntityUpdater::Answer(const std::shared_ptr<entity::IKovaniEntity>& AStored) {
  core::Json result = core::Json::object();
  if (auto list = std::dynamic_pointer_cast<entity::IKovaniEntityCollection>(AStored)) {
    result["entities"] = core::Json::parse(FSerializer->Serialize(list, -1));
  } else {
    result["entity"] = core::Json::parse(FSerializer->Serialize(AStored, -1));
  }
  return result;
}

core::Json TStructuredSQLEntityUpdater::Execute() {
  FForeignKeysToCheck.clear();
  const core::Json body = FUpdateData ? *FUpdateData : core::Json();
  std::shared_ptr<entity::IKovaniEntity> stored;
  if (body.is_array()) {
    std::vector<int32_t> ids;
    for (const core::Json& element : body) {
      int32_t id = 0;
      if (!EntityIdMember(element, id) || id < 1) throw InvalidSQLQueryNotValidEntityId("");
      ids.push_back(id);
    }
    std::shared_ptr<entity::IKovaniEntityCollection> list = LoadCollection(ids);
    PopulateEntityListUpdateValues(list, body);
    stored = list;
  } else {
    int32_t id = -1;
    if (!entity::GetEntityTable(FEntity).empty()) {
      id = FId;
      if (id <= 0 && !EntityIdMember(body, id)) id = -1;
      if (id < 1) throw InvalidSQLQueryNotValidEntityId("");
    }
    try {
      stored = FEntityManager.Find(FEntity, id);
    } catch (const std::exception&) {
      throw InvalidSQLQueryEntityNotFound("");
    }
    if (!stored) throw InvalidSQLQueryEntityNotFound("");
    // The version is checked against this read; the store checks the row
    // again inside its transaction.
    if (auto table = std::dynamic_pointer_cast<entity::TTableEntity>(stored))
      table->SetCheckReadVersion(true);
    PopulateEntityUpdateValues(stored, body);
  }
  StoreChecked(*stored);
  return Answer(stored);
}

void TStructuredSQLEntityUpdater::PopulateEntityUpdateValues(
    const std::shared_ptr<entity::IKovaniEntity>& AEntity, const core::Json& AJson) {
  auto list = std::dynamic_pointer_cast<entity::IKovaniEntityCollection>(AEntity);
  if (list && AJson.is_array()) {
    PopulateEntityListUpdateValues(list, AJson);
  } else {
    PopulateSingleEntityUpdateValues(AEntity, AJson);
  }
}

void TStructuredSQLEntityUpdater::PopulateSingleEntityUpdateValues(
    const std::shared_ptr<entity::IKovaniEntity>& AEntity, const core::Json& AJson) {
  const core::Json* entityJson = &AJson;
  if (AJson.is_object()) {
    auto wrapped = AJson.find("entity");
    if (wrapped != AJson.end()) entityJson = &*wrapped;
  }
  if (!entityJson->is_object() || entityJson->empty()) {
    throw Exception("Cannot find entity to update");
  }
  const auto tableMember = AttributesMember(*entityJson, *AEntity);
  if (tableMember == entityJson->end()) throw Exception("Cannot find entity to update");
  const std::string table = tableMember.key();
  const core::Json& attributes = tableMember.value();
  const bool isTableEntity =
      std::dynamic_pointer_cast<entity::IKovaniTableEntity>(AEntity) != nullptr;
  const std::string versionName = table + "_CHANGE_COUNT";
  int32_t version = 0;
  if (attributes.is_object() && attributes.contains(versionName)) {
    if (!IntegerMember(attributes, versionName, version) ||
        version != AEntity->getAttributeValue(versionName).AsInteger()) {
      throw InvalidSQLQueryEntityNotUpToDate("entity version is not up to date");
    }
  } else if (isTableEntity && FMandatoryVersionCheck) {
    throw InvalidSQLQueryEntityNotUpToDate("entity versioning is mandatory");
  }
  const core::TStringList* properties =
      entity::GetEntityListsOf(AEntity->getModelIdentifier(),
                               isTableEntity ? table : AEntity->getModelIdentifier());
  // The dependents the JSON names and the entity holds.
  std::vector<std::pair<const core::Json*, std::shared_ptr<entity::IKovaniEntity>>> dependents;
  std::vector<std::string> applied;
  for (int32_t i = 0; properties != nullptr && i < properties->Count(); ++i) {
    const std::string& name = properties->Get(i);
    const core::Json* dependentJson =
        DependentJsonOnce(attributes, *entityJson, AJson, name, table);
    if (dependentJson == nullptr) continue;
    auto value = std::dynamic_pointer_cast<entity::IKovaniEntity>(DependentValue(*AEntity, name));
    if (!value) continue;
    dependents.emplace_back(dependentJson, value);
    applied.push_back(name);
  }
  // A list among the attributes is never a column or a scalar: a dependent
  // above takes it, an entity without a table that registers it as its
  // own list reads the whole object through its own JSON reader, and any
  // other is refused rather than left out of a store that reports success.
  bool ownReader = false;
  if (attributes.is_object()) {
    for (const auto& member : attributes.items()) {
      if (!member.value().is_array()) continue;
      const std::string& key = member.key();
      if (std::find(applied.begin(), applied.end(), key) != applied.end()) continue;
      if (!isTableEntity && properties != nullptr && properties->IndexOf(key) >= 0) {
        ownReader = true;
        continue;
      }
      throw InvalidSQLQueryEntityWrongFormat("The list \"" + key + "\" of the entity " + table +
                                             " cannot be updated");
    }
  }
  RefuseUnreadMembers(*entityJson, table, applied, table);
  if (entityJson != &AJson) RefuseUnreadMembers(AJson, "entity", applied, table);
  // The entity's own attributes: a dependent applied above is a list, no
  // column to set or to check as a key.
  core::Json withoutDependents;
  const core::Json* own = &attributes;
  if (!applied.empty() && attributes.is_object()) {
    withoutDependents = attributes;
    for (const std::string& name : applied) withoutDependents.erase(name);
    own = &withoutDependents;
  }
  std::vector<std::string> named;
  std::vector<int64_t> before;
  if (isTableEntity && own->is_object()) {
    for (const auto& member : own->items()) {
      named.push_back(member.key());
      before.push_back(AEntity->getId() > 0 ? KeyOf(AEntity->getAttributeValue(member.key())) : 0);
    }
  }
  if (ownReader) {
    AEntity->setJson(own->dump());
  } else if (own->is_object()) {
    entity::PopulateEntityWithJSON(AEntity, *own);
  }
  if (isTableEntity) NoteForeignKeys(*AEntity, &named, before);
  for (const auto& [dependentJson, value] : dependents)
    PopulateEntityUpdateValues(value, *dependentJson);
}

void TStructuredSQLEntityUpdater::PopulateEntityListUpdateValues(
    const std::shared_ptr<entity::IKovaniEntityCollection>& AEntityList, const core::Json& AJson) {
  // Every element is applied or the request is refused: an element passed
  // over would be missing from a store that reports success.
  for (const core::Json& element : AJson) {
    if (!element.is_object()) {
      throw InvalidSQLQueryEntityWrongFormat("A list element is not an entity: " +
                                             Clipped(element));
    }
    int32_t id = -1;
    if (!EntityIdMember(element, id)) id = -1;
    if (id == -1) {
      const core::Json& entityJson = element.contains("entity") ? element["entity"] : element;
      // The new entity's name is its attributes' member: lists beside it are arrays.
      auto named = entityJson.is_object()
                       ? std::find_if(entityJson.begin(), entityJson.end(),
                                      [](const core::Json& member) { return member.is_object(); })
                       : entityJson.end();
      if (named == entityJson.end()) throw Exception("Cannot find entity to update");
      std::shared_ptr<entity::IKovaniEntity> created = FEntityManager.Find(named.key(), -1);
      if (!created) {
        throw InvalidSQLQueryEntityWrongFormat("No entity \"" + named.key() +
                                               "\" can be added to the list");
      }
      PopulateSingleEntityUpdateValues(created, element);
      AEntityList->addEntity(created);
      continue;
    }
    std::shared_ptr<entity::IKovaniEntity> item;
    for (int32_t i = 0; !item && i < AEntityList->getCount(); ++i) {
      std::shared_ptr<entity::IKovaniEntity> candidate = AEntityList->getItem(i);
      if (candidate && candidate->getId() == id) item = candidate;
    }
    if (!item) {
      throw InvalidSQLQueryEntityWrongFormat("The list holds no entity with the id " +
                                             std::to_string(id));
    }
    PopulateSingleEntityUpdateValues(item, element);
  }
}

void TStructuredSQLEntityUpdater::NoteForeignKeys(entity::IKovaniEntity& AEntity,
                                                  const std::vector<std::string>* ANames,
                                                  const std::vector<int64_t>& AValuesBefore) {
  auto* table = dynamic_cast<entity::IKovaniTableEntity*>(&AEntity);
  if (table == nullptr) return;
  schema::TTableInfo* info = entity::ThreadSession().GetSchemaTableInfo(table->getTable());
  if (info == nullptr) return;
  std::vector<std::string> names;
  if (ANames != nullptr) {
    names = *ANames;
  } else {
    for (int32_t i = 0; i < info->FieldCount(); ++i) names.push_back(info->Field(i)->FieldName());
  }
  for (size_t i = 0; i < names.size(); ++i) {
    TForeignKey key;
    key.Field = names[i];
    if (!TForeignKeyCheck::MasterOf(entity::ThreadSession(), info, key.Field, key.MasterTable,
                                    key.MasterField)) continue;
    key.Value = KeyOf(AEntity.getAttributeValue(key.Field));
    // A key left as stored is not this request's to answer for; 0 names no
    // row, and a negative key, naming no row at all, is refused by the check.
    if (key.Value == 0 || (i < AValuesBefore.size() && AValuesBefore[i] == key.Value)) continue;
    FForeignKeysToCheck.push_back(std::move(key));
  }
}

void TStructuredSQLEntityUpdater::CheckForeignKeys() {
  if (FForeignKeysToCheck.empty()) return;
  TForeignKeyCheck check(&entity::ThreadSession());
  for (const TForeignKey& key : FForeignKeysToCheck) check.Check(key);
}

void TStructuredSQLEntityUpdater::StoreChecked(entity::IKovaniEntity& AEntity) {
  entity::TOwnTransactionCheck keys([this] { CheckForeignKeys(); });
  try {
    AEntity.storeToRepository(true);
  } catch (const entity::EEntityStale&) {
    // Another session changed the row after this request read it and
    // checked the version against that read.
    throw InvalidSQLQueryEntityNotUpToDate("entity version is not up to date");
  }
  keys.RunIfPending();
}

core::Json TStructuredSQLEntityInserter::Execute() {
  const core::Json data = FUpdateData ? *FUpdateData : core::Json();
  std::shared_ptr<entity::IKovaniEntity> made = FSerializer->Deserialize(data.dump());
  if (auto list = std::dynamic_pointer_cast<entity::IKovaniEntityCollection>(made)) {
    for (int32_t i = 0; i < list->getCount(); ++i) {
      if (list->getItem(i)->getId() > 0) throw InvalidSQLQueryNotValidEntityId("");
    }
  } else if (made->getId() > 0) {
    throw InvalidSQLQueryNotValidEntityId("");
  }
  FForeignKeysToCheck.clear();
  if (auto list = std::dynamic_pointer_cast<entity::IKovaniEntityCollection>(made)) {
    for (int32_t i = 0; i < list->getCount(); ++i) NoteForeignKeys(*list->getItem(i), nullptr, {});
  } else {
    NoteForeignKeys(*made, nullptr, {});
  }
  StoreChecked(*made);
  return Answer(made);
}

core::Json TStructuredSQLEntityDeleter::Execute() {
  if (FExistingData) {
    const core::Json& data = *FExistingData;
    const core::Json* ids = data.is_object() && data.contains("entity_ids") ? &data["entity_ids"]
                                                                           : nullptr;
    if (ids != nullptr && ids->is_array()) {
      std::vector<int32_t> list;
      for (const core::Json& id : *ids) list.push_back(RecordId(id));
      LoadCollection(list)->deleteFromRepository(true);
    }
    return core::Json::object();
  }
  if (FId <= 0) throw InvalidSQLQueryEntityWrongFormat("");
  std::shared_ptr<entity::IKovaniEntity> target;
  try {
    target = FEntityManager.Find(FEntity, FId);
  } catch (const std::exception&) {
    throw InvalidSQLQueryEntityNotFound("");
  }
  if (!target) throw InvalidSQLQueryEntityNotFound("");
  target->deleteFromRepository(true);
  return core::Json::object();
}

}  // namespace kov::structsql
