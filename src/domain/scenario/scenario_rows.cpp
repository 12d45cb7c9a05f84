/*
 * Carries data between query datasets and entities: a query name becomes its dataset, an entity
 * interface its table entity, and a TRN row a clean transition, while AppendTRNRecord writes such
 * rows. Lookups that fail throw instead of giving null, so callers use the returned references
 * unchecked. The datasets belong to the queries passed in, which must outlive the references.
 */
#include "domain/scenario/scenario_rows.h"

#include "core/log/core_log.h"
#include "database/session.h"
#include "domain/module/domain_factory.h"
#include "entity/contract/entity_errors.h"
#include "entity/entity_log.h"
#include "entity/impl/table_entity.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::domain::scenario_rows {

schema::TQ3DataSet& Rows(entity::TDependentQueries& queries, const std::string& name) {
  sql::Tq3Query* query = queries.Find(name);
  // A missing query and a dataset of another class both end as null here, and so in the same
  // error.
  auto* rows = query ? dynamic_cast<schema::TQ3DataSet*>(&query->DS()) : nullptr;
  if (rows == nullptr)
    throw entity::ERepositoryError("The scenario's query " + name + " gives no dataset");
  return *rows;
}

schema::TQ3DataSet& OpenTableQuery(entity::TDependentQueries& queries,
                                   database::TQ3Database& session, const std::string& table,
                                   const std::string& condition) {
  std::unique_ptr<sql::Tq3SQL> select = session.GetSQLObject();
  select->AddSQLTableandAllFields(table, table, false, "", false, "", "");
  select->SetCondition(condition);
  queries.Add(table, session, *select);
  // Dereferenced without a test because the query was added under this name just before.
  sql::Tq3Query& query = *queries.Find(table);
  query.Open();
  query.RetrieveAll();
  return Rows(queries, table);
}

entity::TTableEntity& TableEntity(const std::shared_ptr<entity::IKovaniTableEntity>& entity) {
  entity::TTableEntity* object = entity::TTableEntity::getTableEntity(entity);
  if (object == nullptr)
    throw entity::EEntityError("The scenario holds an entity that is not a table entity");
  return *object;
}

void MarkClean(entity::TTableEntity& entity) {
  entity.setDirty(false);
  entity.setRepositoryDirty(false);
}

std::shared_ptr<entity::IKovaniTableEntity> TransitionFromRow(schema::TQ3DataSet& rows) {
  std::shared_ptr<entity::IKovaniTableEntity> transition = getNewEntityFromTable("TRN");
  entity::TTableEntity& object = TableEntity(transition);
  object.populateFromDataset(&rows);
  MarkClean(object);
  return transition;
}

// The row names its owner by table code and id together, as an id alone is not unique across
// tables.
void AppendTRNRecord(schema::TQ3DataSet& trn, database::TQ3Database& session,
                     const std::string& table, int32_t id, int32_t status, const std::string& why,
                     int32_t order) {
  trn.Append();
  trn.FieldByName("TRN_TBL").SetAsString(table);
  trn.FieldByName("TRN_TBL_ID").SetAsInteger(id);
  trn.FieldByName("TRN_TO_STA_ID").SetAsInteger(status);
  trn.FieldByName("TRN_WHY").SetAsString(why);
  trn.FieldByName("TRN_ORDER").SetAsInteger(order);
  trn.FieldByName("TRN_WHO_RES_ID").SetAsInteger(session.GetResID());
  trn.FieldByName("TRN_WHEN").SetAsDateTime(core::LocalNow());
  // Post completes the appended row; the fields must be set before it.
  trn.Post();
}

void InStep(const std::string& step, const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    entity::EntityLogError("Exception in " + step + ": " + e.what());
    // A bare throw passes on the original exception with its type, so callers can still catch it
    // by class. Exceptions not derived from std::exception pass through unlogged.
    throw;
  }
}

}  // namespace kov::domain::scenario_rows
