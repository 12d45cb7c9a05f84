#include "structsql/entities/entity_manager.h"

#include "core/text/ascii_case.h"
#include "entity/base/entity_class.h"
#include "entity/impl/entity_impl.h"
#include "entity/impl/table_entity.h"
#include "entity/list/entity_list.h"
#include "entity/registry/entity_registries.h"

namespace kov::structsql {

std::shared_ptr<entity::IKovaniEntity> TStructuredSQLEntityManager::Find(
    const std::string& AEntityName, int32_t AId) const {
  const std::string table = entity::GetEntityTable(AEntityName);
  if (!table.empty()) return entity::TTableEntity::findTableEntity(table, AId);
  if (AId > 0) return nullptr;
  entity::CEntity cls = entity::GetEntityClass(AEntityName);
  if (cls == nullptr) return nullptr;
  return cls->CreateEmptyEntity(nullptr);
}

std::shared_ptr<entity::IKovaniEntityCollection> TStructuredSQLEntityManager::Find(
    const std::string& AEntityName, const std::string& ASqlQuery) const {
  const std::string table = entity::GetEntityTable(AEntityName);
  if (table.empty()) return nullptr;
  return entity::TEntityList::findTableEntities(table, ASqlQuery, nullptr, core::q3oAsc, false,
                                                nullptr);
}

std::shared_ptr<entity::IKovaniEntityCollection> TStructuredSQLEntityManager::Find(
    const std::string& AEntityName, sql::Tq3SQL& ASQL) const {
  const std::string table = entity::GetEntityTable(AEntityName);
  if (table.empty()) return nullptr;
  return entity::TEntityList::findTableEntities(table, ASQL, false);
}

std::string TStructuredSQLEntityManager::GetCacheKey(const std::string& AEntityName,
                                                     int32_t AId) const {
  if (!entity::GetEntityTable(AEntityName).empty() || AId > 0) return {};
  entity::CEntity cls = entity::GetEntityClass(AEntityName);
  if (cls == nullptr || cls->IsAbstract() ||
      !cls->InheritsFrom(entity::TEntityImpl::StaticClass())) {
    return {};
  }
  // The class answers through an instance: its cacheability and key are
  // virtual operations of the entity base.
  auto instance = std::dynamic_pointer_cast<entity::TEntityImpl>(cls->CreateEmptyEntity(nullptr));
  if (!instance || !instance->IsCacheable()) return {};
  const std::string key = instance->GetCacheKey(AId);
  if (key.empty()) return {};
  return core::UpperAscii(AEntityName) + ":" + key;
}

}  // namespace kov::structsql
