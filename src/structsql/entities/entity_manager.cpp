#include "structsql/entities/entity_manager.h"

#include <climits>

#include "core/db/dataset.h"
#include "core/text/ascii_case.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "entity/base/entity_class.h"
#include "entity/impl/entity_impl.h"
#include "entity/impl/table_entity.h"
#include "entity/list/entity_list.h"
#include "entity/registry/entity_registries.h"
#include "entity/registry/table_codes.h"
#include "sql/query.h"
#include "sql/sql_object.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/settings/engine_limits.h"

namespace kov::structsql {

namespace {

// The condition of a list comes from a request: a list of more rows than the
// engine answers for a query is refused whole, as such a query is, before
// any row (or dependent row) is read as an entity. Only the IDs are read,
// and one past the bound at most.
void CheckListRows(const std::string& ATable, const std::string& ACondition) {
  database::TQ3Database* session = database::CurrentSession();
  if (session == nullptr) return;  // the list's own read reports the missing session
  const std::string table = entity::SchemaTableCode(ATable);
  const int32_t limit = EngineLimits().maxRows;
  std::unique_ptr<sql::Tq3SQL> select = session->GetSQLObject();
  select->Clear();
  select->AddSQLTable(table, table);
  select->AddSQLField(table, table + "_ID", table + "_ID");
  select->SetCondition(ACondition);
  select->SetMaxRows(limit < INT32_MAX ? limit + 1 : limit);
  std::unique_ptr<sql::Tq3Query> query = session->GetQuery();
  sql::TQueryReturn release(query);
  query->GenerateSQLFromSqlObject(*select);
  query->Open();
  int64_t rows = 0;
  for (core::TDataSet& ds = query->DS(); !ds.Eof(); ds.Next()) ++rows;
  query->Close();
  if (rows > limit) {
    throw InvalidSQLQueryLimitException("The list of " + table + " holds more than " +
                                        std::to_string(limit) + " rows; at most " +
                                        std::to_string(limit) + " are answered");
  }
}

}  // namespace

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
  CheckListRows(table, ASqlQuery);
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
