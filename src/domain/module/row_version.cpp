#include "domain/module/row_version.h"

#include "database/session.h"
#include "database/thread_state.h"
#include "entity/attributes/table_records.h"
#include "entity/entity_log.h"
#include "entity/impl/table_entity.h"
#include "entity/store/row_query.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/records/internal_table.h"

namespace kov::domain {

namespace {

std::string VersionColumn(const std::string& table) { return table + "_CHANGE_COUNT"; }

}  // namespace

int32_t HeldRowVersion(entity::TTableEntity& entity) {
  if (entity.getId() < 1) return -1;
  try {
    const core::Variant value = entity.getAttributeValue(VersionColumn(entity.getTable()));
    if (value.IsNull() || value.IsEmpty()) return -1;
    return value.AsInteger();
  } catch (const std::exception&) {
    // A table without a change count: nothing to compare.
    return -1;
  }
}

int32_t RowVersionOf(schema::TQ3DataSet& ds, const std::string& table) {
  schema::TField* field = ds.FindField(VersionColumn(table));
  if (field == nullptr || field->IsNull()) return -1;
  return field->AsInteger();
}

int32_t StoredRowVersion(database::TQ3Database& session, const std::string& table, int32_t id) {
  entity::TRowQuery row(session, table, table + "_ID=_PRM(" + std::to_string(id) + ",i)");
  schema::TQ3DataSet& ds = row.Open();
  const int32_t version = ds.Eof() ? -1 : RowVersionOf(ds, table);
  row.Close();
  return version;
}

void RewriteStoredRow(database::TQ3Database& session, const std::string& table, int32_t id,
                      const std::string& missing,
                      const std::function<void(schema::TQ3DataSet& row)>& write) {
  entity::TRowQuery row(session, table, table + "_ID=_PRM(" + std::to_string(id) + ",i)");
  schema::TQ3DataSet& ds = row.Open();
  ds.IgnoreSecurity = true;
  try {
    if (ds.Eof()) throw EChangedMeanwhile(missing);
    ds.Edit();
    write(ds);
    ds.Post();
  } catch (...) {
    ds.IgnoreSecurity = false;
    row.Close();
    throw;
  }
  ds.IgnoreSecurity = false;
  row.Close();
}

bool StoredRowGone(const std::string& table, int32_t id, const std::string& prefix) {
  try {
    database::TQ3Database* session = database::CurrentSession();
    schema::TTableInfo* info = session ? session->GetSchemaTableInfo(table) : nullptr;
    schema::TInternalTable* rows = info ? entity::TableRecords(*session, *info) : nullptr;
    return rows != nullptr && !rows->StoredRowExists(id);
  } catch (const std::exception& e) {
    entity::EntityLogDebug(prefix + "Cannot tell whether " + table + " id = " +
                           std::to_string(id) + " is stored: " + e.what());
    return false;
  }
}

bool IsChangedByAnotherSession(const std::string& message) {
  return message.find("was changed by another user") != std::string::npos ||
         message.find("no longer exists") != std::string::npos;
}

}  // namespace kov::domain
