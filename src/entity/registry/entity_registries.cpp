/*
 * Keeps three process-wide stores: a list of classes in registration order, a registry from table
 * code and class name to class, and a registry of entity names with their tables, property lists,
 * identifiers and classes. The free functions pass their calls on to these. Nothing here locks, so
 * registration must be finished before other threads look anything up. The entity-name registry is
 * filled by its own calls: registering a class by table code adds nothing to it.
 */
#include "entity/registry/entity_registries.h"

#include "core/text/unicode_case.h"
#include "entity/base/entity_class.h"
#include "entity/contract/entity_errors.h"

namespace kov::entity {

namespace {

// A function-local static is built on the first call, so a registration made during another unit's
// static initialisation still finds a constructed list.
std::vector<CEntity>& EntityClassList() {
  static std::vector<CEntity> classes;
  return classes;
}

// Returns a copy of the value, or none when the key is absent, and does not insert. The value must
// be copyable, so the map of unique_ptr lists has its own look-up in GetEntityProperties.
template <class Map>
typename Map::mapped_type FindOr(const Map& map, const std::string& key,
                                 typename Map::mapped_type none) {
  auto it = map.find(key);
  return it == map.end() ? none : it->second;
}

// Class-name keys ignore letter case.
std::string Upper(const std::string& s) { return core::FoldCaseUnicode(s); }

}  // namespace

// ---------------------------------------------------------------- table mapping

void TEntityTableMappingRegistry::RegisterEntityClass(const std::string& ATableName,
                                                      CEntity AClass) {
  const std::string className = Upper(AClass->ClassName());
  // Both keys are tested before either is inserted, so a refusal leaves the two maps unchanged and
  // in step with each other.
  if (FEntityTableMappings.count(ATableName) != 0 || FEntityClassMappings.count(className) != 0)
    throw EEntityError("Already present in tree");
  FEntityTableMappings.emplace(ATableName, AClass);
  FEntityClassMappings.emplace(className, AClass);
}

// An unknown code is ignored. The class stays in the entity class list, which
// ReleaseEntityClassesFrom shortens separately.
void TEntityTableMappingRegistry::UnregisterEntityClass(const std::string& ATableName) {
  auto it = FEntityTableMappings.find(ATableName);
  if (it == FEntityTableMappings.end()) return;
  // The name comes from the entry itself, so this must run before the entry is erased and the
  // iterator becomes invalid.
  FEntityClassMappings.erase(Upper(it->second->ClassName()));
  FEntityTableMappings.erase(it);
}

CEntity TEntityTableMappingRegistry::getEntityClassFromTable(const std::string& Table) const {
  return FindOr(FEntityTableMappings, Table, nullptr);
}

CEntity TEntityTableMappingRegistry::getEntityClassFromClassName(
    const std::string& ClassName) const {
  return FindOr(FEntityClassMappings, Upper(ClassName), nullptr);
}

// ---------------------------------------------------------------- entity mapping

void TEntityMappingRegistry::RegisterEntityTable(const std::string& AEntityName,
                                                 const std::string& ATable) {
  FEntityTablesMappings[AEntityName] = ATable;
}

void TEntityMappingRegistry::RegisterEntityProperty(const std::string& AEntityName,
                                                    const std::string& AProperty) {
  // operator[] creates an empty slot for a new name, and the reference lets the next line fill
  // that slot in place.
  std::unique_ptr<core::TStringList>& list = FEntityPropertiesMappings[AEntityName];
  if (!list) list = std::make_unique<core::TStringList>();
  list->Add(AProperty);
}

void TEntityMappingRegistry::RegisterEntityIdentifier(const std::string& AEntityName,
                                                      const std::string& AModelIdentifier,
                                                      CEntity AClass) {
  // Several identifiers may lead to one entity name, but the name holds one class: the class given
  // last applies to all of them.
  FEntityIdentifiersMappings[AModelIdentifier] = AEntityName;
  FEntityClassMappings[AEntityName] = AClass;
}

const core::TStringList* TEntityMappingRegistry::GetEntityProperties(
    const std::string& AEntityName) const {
  auto it = FEntityPropertiesMappings.find(AEntityName);
  return it == FEntityPropertiesMappings.end() ? nullptr : it->second.get();
}

// An unknown name gives an empty string, the same answer as a name registered with an empty table.
std::string TEntityMappingRegistry::GetEntityTable(const std::string& AEntityName) const {
  return FindOr(FEntityTablesMappings, AEntityName, std::string());
}

std::string TEntityMappingRegistry::GetEntityName(const std::string& AModelIdentifier) const {
  return FindOr(FEntityIdentifiersMappings, AModelIdentifier, std::string());
}

CEntity TEntityMappingRegistry::GetEntityClass(const std::string& AEntityName) const {
  return FindOr(FEntityClassMappings, AEntityName, nullptr);
}

void TEntityMappingRegistry::UnregisterEntityName(const std::string& AEntityName) {
  FEntityPropertiesMappings.erase(AEntityName);
  FEntityTablesMappings.erase(AEntityName);
  FEntityClassMappings.erase(AEntityName);
  // This map is keyed by identifier, not by entity name, so the whole map is scanned for values
  // equal to the name.
  std::erase_if(FEntityIdentifiersMappings,
                [&](const auto& entry) { return entry.second == AEntityName; });
}

TEntityTableMappingRegistry& GetTableMappingRegistry() {
  static TEntityTableMappingRegistry registry;
  return registry;
}

TEntityMappingRegistry& GetEntityMappingRegistry() {
  static TEntityMappingRegistry registry;
  return registry;
}

// ---------------------------------------------------------------- free functions

void RegisterEntityClass(CEntity AClass) { EntityClassList().push_back(AClass); }

// The mapping goes first: when it refuses a key already present, the class
// list is left as it was.
void RegisterEntityClass(const std::string& ATableName, CEntity AClass) {
  GetTableMappingRegistry().RegisterEntityClass(ATableName, AClass);
  RegisterEntityClass(AClass);
}

void RegisterEntityTable(const std::string& AEntityName, const std::string& ATable) {
  GetEntityMappingRegistry().RegisterEntityTable(AEntityName, ATable);
}

void RegisterEntityProperty(const std::string& AEntityName, const std::string& AProperty) {
  GetEntityMappingRegistry().RegisterEntityProperty(AEntityName, AProperty);
}

void RegisterEntityIdentifier(const std::string& AEntityName, const std::string& AModelIdentifier,
                              CEntity AClass) {
  GetEntityMappingRegistry().RegisterEntityIdentifier(AEntityName, AModelIdentifier, AClass);
}

CEntity getEntityClassFromTable(const std::string& Table) {
  return GetTableMappingRegistry().getEntityClassFromTable(Table);
}

CEntity getEntityClassFromClass(const std::string& ClassName) {
  CEntity c = GetTableMappingRegistry().getEntityClassFromClassName(ClassName);
  // The name as given wins; only when it is absent is the prefix tried, so "Booking" finds
  // "TBooking". Null when both fail.
  return c ? c : GetTableMappingRegistry().getEntityClassFromClassName("T" + ClassName);
}

void getEntityClassNames(core::TStringList& AStrings, bool stripT) {
  for (CEntity c : EntityClassList()) {
    const std::string& name = c->ClassName();
    // Removes the first character whatever it is, so "TBooking" becomes "Booking"; the empty test
    // keeps substr(1) from throwing on an empty name.
    AStrings.AddObject(stripT && !name.empty() ? name.substr(1) : name,
                       core::Unowned(const_cast<TEntityClass*>(c)));
  }
}

const core::TStringList* GetEntityProperties(const std::string& AEntityName) {
  return GetEntityMappingRegistry().GetEntityProperties(AEntityName);
}
std::string GetEntityTable(const std::string& AEntityName) {
  return GetEntityMappingRegistry().GetEntityTable(AEntityName);
}
const core::TStringList* GetEntityListsOf(const std::string& AModelIdentifier,
                                          const std::string& AKey) {
  const std::string name = GetEntityName(AModelIdentifier);
  const core::TStringList* lists = name.empty() ? nullptr : GetEntityProperties(name);
  // The fallback applies both when the identifier has no entity name and when its name has no
  // lists registered.
  if (lists == nullptr && !AKey.empty()) lists = GetEntityProperties(AKey);
  return lists;
}

std::string GetEntityName(const std::string& AModelIdentifier) {
  return GetEntityMappingRegistry().GetEntityName(AModelIdentifier);
}
CEntity GetEntityClass(const std::string& AEntityName) {
  return GetEntityMappingRegistry().GetEntityClass(AEntityName);
}

size_t EntityClassCount() { return EntityClassList().size(); }

void ReleaseEntityClassesFrom(size_t count) {
  // The guard matters because resize with a larger count would append null classes. With a count
  // of 5 taken before two more registrations, passing 5 drops those two; the table and class-name
  // maps are not touched.
  if (count < EntityClassList().size()) EntityClassList().resize(count);
}

}  // namespace kov::entity
