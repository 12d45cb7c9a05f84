#pragma once

// The process-wide registries through which the system finds entity classes
// without naming them: by three-letter table code, by class name, and by the
// entity names of the structured SQL engine and the entity JSON ("BOOKING").
// Entity units register during start-up, before any request is served;
// afterwards the registries are only read. Each registry is made on first
// use, thread-safely.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/text/string_list.h"
#include "entity/contract/entity_types.h"

namespace kov::entity {

// Requires: registrations at start-up only; look-ups from any thread after.
class TEntityTableMappingRegistry {
 public:
  // Inserts the table code (case-sensitive) and the upper-cased class name;
  // either key already present raises "Already present in tree".
  void RegisterEntityClass(const std::string& ATableName, CEntity AClass);
  CEntity getEntityClassFromTable(const std::string& Table) const;
  // Class names ignore letter case.
  CEntity getEntityClassFromClassName(const std::string& ClassName) const;
  // Start-up and tests: removes the table code and its class's name.
  void UnregisterEntityClass(const std::string& ATableName);

 private:
  std::map<std::string, CEntity> FEntityTableMappings;
  std::map<std::string, CEntity> FEntityClassMappings;
};

// Requires: registrations at start-up only; look-ups from any thread after.
class TEntityMappingRegistry {
 public:
  // A second registration of the same name replaces the first.
  void RegisterEntityTable(const std::string& AEntityName, const std::string& ATable);
  // Appends (a name registered twice is listed twice).
  void RegisterEntityProperty(const std::string& AEntityName, const std::string& AProperty);
  // Model identifier to entity name, entity name to class; later ones replace.
  void RegisterEntityIdentifier(const std::string& AEntityName,
                                const std::string& AModelIdentifier, CEntity AClass);
  // The registry's own list, or null; the caller must not free it.
  const core::TStringList* GetEntityProperties(const std::string& AEntityName) const;
  std::string GetEntityTable(const std::string& AEntityName) const;
  std::string GetEntityName(const std::string& AModelIdentifier) const;
  CEntity GetEntityClass(const std::string& AEntityName) const;
  // Start-up and tests: removes the entity name with its table, properties,
  // class and the model identifiers that name it.
  void UnregisterEntityName(const std::string& AEntityName);

 private:
  std::map<std::string, std::unique_ptr<core::TStringList>> FEntityPropertiesMappings;
  std::map<std::string, std::string> FEntityTablesMappings;
  std::map<std::string, std::string> FEntityIdentifiersMappings;
  std::map<std::string, CEntity> FEntityClassMappings;
};

TEntityTableMappingRegistry& GetTableMappingRegistry();
TEntityMappingRegistry& GetEntityMappingRegistry();

// ---- registration (start-up only)
// Appends the class to the entity class list.
void RegisterEntityClass(CEntity AClass);
// The same, then registers the table code and the class name.
void RegisterEntityClass(const std::string& ATableName, CEntity AClass);
void RegisterEntityTable(const std::string& AEntityName, const std::string& ATable);
void RegisterEntityProperty(const std::string& AEntityName, const std::string& AProperty);
void RegisterEntityIdentifier(const std::string& AEntityName, const std::string& AModelIdentifier,
                              CEntity AClass);

// ---- look-ups (any thread, after start-up); unknown keys answer none
CEntity getEntityClassFromTable(const std::string& Table);
// The class registered under ClassName or, when none is, under "T" + ClassName.
CEntity getEntityClassFromClass(const std::string& ClassName);
// One line per class of the entity class list, in registration order: the
// class name (without its first character when stripT), the class as the
// line's object.
void getEntityClassNames(core::TStringList& AStrings, bool stripT);
const core::TStringList* GetEntityProperties(const std::string& AEntityName);
// The lists an entity takes: those registered under the entity name of its
// model identifier ("BOOKING" for "TBooking"), else under AKey (the
// request's key for it, a table code such as "BKG"; or the identifier for
// an entity registered by class). Null when none is registered.
const core::TStringList* GetEntityListsOf(const std::string& AModelIdentifier,
                                          const std::string& AKey);
std::string GetEntityTable(const std::string& AEntityName);
std::string GetEntityName(const std::string& AModelIdentifier);
CEntity GetEntityClass(const std::string& AEntityName);

// Start-up and tests: the number of classes in the entity class list, and
// the removal of those registered after the first count.
size_t EntityClassCount();
void ReleaseEntityClassesFrom(size_t count);

}  // namespace kov::entity
