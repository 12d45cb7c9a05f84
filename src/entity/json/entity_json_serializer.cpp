/*
 * Turns entities and their registered dependents into nested JSON and back. To write, Entity,
 * EntityOnPath and Collection of a per-call TSerializerWalk call one another, passing the depth
 * down and keeping the entities being written in path_. To read, ReadSerializedValue,
 * ReadSerializedObject and ReadDependents recurse likewise: an entity is made from its key, its
 * attributes are filled in, then its dependents are attached. Both directions take the property
 * names from GetEntityListsOf.
 */
#include "entity/json/entity_json_serializer.h"

#include <algorithm>
#include <vector>

#include "core/json/json.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "entity/base/entity.h"
#include "entity/contract/entity_errors.h"
#include "entity/impl/table_entity.h"
#include "entity/json/entity_json.h"
#include "entity/json/json_writer.h"
#include "entity/json/lenient_json_reader.h"
#include "entity/list/entity_list.h"
#include "entity/registry/entity_registries.h"
#include "entity/registry/table_codes.h"

namespace kov::entity {
namespace {

// The published interface property P of the entity's class, or null.
const core::TPropertyInfo* DependentProperty(TEntity& entity, const std::string& name) {
  const core::TPropertyInfo* info = entity.PublishedProperties().Find(name);
  // A property without an interface getter counts as missing: the writer raises EEntityError for
  // it, the reader passes over it.
  return info != nullptr && info->GetInterface ? info : nullptr;
}

// Has to give the key under which getJsonAsSuperObject put the attributes; otherwise operator[] in
// EntityOnPath would add a second member and the dependents would land beside the attributes, not
// among them.
std::string SerializedModelKey(const IKovaniEntityRef& entity) {
  if (auto table = std::dynamic_pointer_cast<IKovaniTableEntity>(entity)) return table->getTable();
  return entity->getModelIdentifier();
}

class TSerializerWalk {
 public:
  explicit TSerializerWalk(int32_t maxDepth) : maxDepth_(maxDepth) {}

  core::Json Entity(const IKovaniEntityRef& entity, int32_t depth) {
    if (!entity) return nullptr;
    TEntity* object = entity->getImplementingObject();
    // With no depth limit a graph that leads back to an entity on its own
    // path would never end; it is refused rather than overflowing the stack.
    if (maxDepth_ == -1 && std::find(path_.begin(), path_.end(), object) != path_.end())
      throw EEntityError("The dependents of " + entity->getModelIdentifier() +
                         " lead back to itself");
    // An entity stays on the path only while it and its dependents are written, so one reached
    // through two separate branches is written twice, not refused as a loop.
    path_.push_back(object);
    core::Json json = EntityOnPath(entity, *object, depth);
    path_.pop_back();
    return json;
  }

  core::Json Collection(const std::shared_ptr<IKovaniEntityCollection>& list, int32_t depth) {
    core::Json array = core::Json::array();
    if (!list) return array;
    // Items get the depth passed for the list, since a list is not a level of its own; a null item
    // becomes a JSON null and keeps its position.
    for (int32_t i = 0; i < list->getCount(); ++i) array.push_back(Entity(list->getItem(i), depth));
    return array;
  }

 private:
  core::Json EntityOnPath(const IKovaniEntityRef& entity, TEntity& object, int32_t depth) {
    core::Json json = entity->getJsonAsSuperObject();
    const core::TStringList* properties = GetEntityListsOf(entity->getModelIdentifier(), "");
    if (properties == nullptr || !json.is_object()) return json;
    core::Json& attributes = json[SerializedModelKey(entity)];
    for (int32_t i = 0; i < properties->Count(); ++i) {
      const std::string& name = properties->Get(i);
      // With a limit of 1, the entity passed in has depth 0, and 0 < 1 expands its dependents at
      // depth 1; there 1 < 1 fails, so their own dependents are written as null. A limit of 0
      // expands nothing.
      if (maxDepth_ == -1 || depth < maxDepth_)
        attributes[name] = Collection(Dependents(entity, object, name), depth + 1);
      else
        attributes[name] = nullptr;
    }
    return json;
  }

  static std::shared_ptr<IKovaniEntityCollection> Dependents(const IKovaniEntityRef& entity,
                                                             TEntity& object,
                                                             const std::string& name) {
    const core::TPropertyInfo* info = DependentProperty(object, name);
    if (info == nullptr)
      throw EEntityError(name + " does not exist for " + entity->getModelIdentifier());
    std::shared_ptr<core::IInterface> value = info->GetInterface(object);
    // The list test comes first because a collection also serves as an entity reference; tested
    // the other way round, it would be wrapped as the single item of a new list.
    if (auto list = std::dynamic_pointer_cast<IKovaniEntityCollection>(value)) return list;
    std::shared_ptr<IKovaniEntityCollection> list = TEntityList::getEmptyCollection();
    // A single linked entity is written as an array of one and an unset link as an empty array, so
    // expanded dependents share one JSON shape.
    if (auto single = std::dynamic_pointer_cast<IKovaniEntity>(value)) list->addEntity(single);
    return list;
  }

  int32_t maxDepth_;
  // Runs from the outermost entity to the one being written; the pointers are only compared, not
  // followed.
  std::vector<const TEntity*> path_;
};

IKovaniEntityRef ReadSerializedValue(const core::Json& value);

// A new entity for the key: the registered class's, else a plain table
// entity when the schema knows the table.
IKovaniEntityRef NewEntityFor(const std::string& AKey) {
  const std::string key = SchemaTableCode(AKey);
  if (CEntity cls = getEntityClassFromTable(key)) {
    // A null here falls through to CreateEmptyEntity, so a registered class is not replaced by a
    // plain table entity.
    if (std::shared_ptr<IKovaniTableEntity> entity = cls->GetNewInstance()) return entity;
    return cls->CreateEmptyEntity(nullptr);
  }
  database::TQ3Database* session = database::CurrentSession();
  if (session != nullptr && session->GetSchemaTableInfo(key) != nullptr)
    return TTableEntity::CreateTableEntity(key, -1);
  throw EEntityNotFound("No entity class or table for the JSON key \"" + key + "\"");
}

void ReadDependents(const IKovaniEntityRef& entity, const std::string& key,
                    const core::Json& attributes) {
  const core::TStringList* properties = GetEntityListsOf(entity->getModelIdentifier(), key);
  if (properties == nullptr || !attributes.is_object()) return;
  TEntity* object = entity->getImplementingObject();
  for (int32_t i = 0; i < properties->Count(); ++i) {
    const std::string& name = properties->Get(i);
    auto it = attributes.find(name);
    const core::TPropertyInfo* info = DependentProperty(*object, name);
    // The depth placeholder (null) and values for read-only or missing
    // properties carry nothing to read.
    if (it == attributes.end() || it->is_null() || info == nullptr || !info->SetInterface) continue;
    // The nested value is read completely, with its own dependents, before the property is set.
    info->SetInterface(*object, ReadSerializedValue(*it));
  }
}

IKovaniEntityRef ReadSerializedObject(const core::Json& object) {
  // Checked before the first member is taken, since an empty object has none. Only that member is
  // read, so the model key must come first; later members are ignored.
  if (object.empty()) throw EEntityNotFound("An entity's JSON object has no key");
  const auto first = object.items().begin();
  IKovaniEntityRef entity = NewEntityFor(first.key());
  PopulateEntityWithJSON(entity, first.value());
  // The lists are looked up under the code the entity was bound to, the
  // schema's spelling, as the engine's updaters do: "tag" takes TAG's.
  auto table = std::dynamic_pointer_cast<IKovaniTableEntity>(entity);
  ReadDependents(entity, table ? table->getTable() : SchemaTableCode(first.key()),
                 first.value());
  return entity;
}

IKovaniEntityRef ReadSerializedValue(const core::Json& value) {
  if (value.is_object()) return ReadSerializedObject(value);
  if (!value.is_array())
    throw EEntityError("JSON " + WriteJsonText(value) + " does not describe an entity");
  std::shared_ptr<IKovaniEntityCollection> list = TEntityList::getEmptyCollection();
  for (const core::Json& element : value) list->addEntity(ReadSerializedValue(element));
  return list;
}

}  // namespace

std::string TEntityJsonSerializer::Serialize(
    const std::shared_ptr<IKovaniEntityCollection>& AEntitites, int32_t AMaxDepth) {
  return WriteJsonText(SerializeToSuperObject(AEntitites, AMaxDepth));
}

std::string TEntityJsonSerializer::Serialize(const IKovaniEntityRef& AEntity, int32_t AMaxDepth) {
  return WriteJsonText(TSerializerWalk(AMaxDepth).Entity(AEntity, 0));
}

core::Json TEntityJsonSerializer::SerializeToSuperObject(
    const std::shared_ptr<IKovaniEntityCollection>& AEntitites, int32_t AMaxDepth) {
  return TSerializerWalk(AMaxDepth).Collection(AEntitites, 0);
}

IKovaniEntityRef TEntityJsonSerializer::Deserialize(const std::string& AJson) {
  return ReadSerializedValue(ParseLenientJson(AJson));
}

}  // namespace kov::entity
