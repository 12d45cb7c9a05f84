/*
 * Holds the rows of one table behind a single lazily run query and lets a writer move to, edit or
 * delete them by id. GetDS builds and opens the query once; the other methods call it first, so
 * each of them can trigger the read. CacheIndexes keeps two mirrored maps, id to position and
 * position to id, which describe the dataset as it was when last walked. After rows are appended
 * it must be called again before they can be reached by id.
 */
#include "structsql/update/id_navigable_dataset.h"

#include "database/session.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/tables/table_info.h"
#include "sql/sql_object.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/metadata/metadata_table.h"
#include "structsql/update/search_value_strategy.h"
#include "structsql/utils/fields_provider.h"

namespace kov::structsql {

TStructuredSQLIdNavigableDataset::TStructuredSQLIdNavigableDataset(
    TMetadataTable* ATable, std::vector<int32_t> AIds, database::TQ3Database* ADB,
    IStructuredSQLSearchValueStrategy* ASearchValueStrategy)
    : FTable(ATable), FIds(std::move(AIds)), FDB(ADB), FSearchValueStrategy(ASearchValueStrategy) {
  FIdField = FSearchValueStrategy->FieldsProvider().GetIdField(FTable->TableName());
}

TStructuredSQLIdNavigableDataset::~TStructuredSQLIdNavigableDataset() {
  if (FQuery) {
    try {
      FQuery->Close();
    } catch (...) {
      // The query is given back to the cache below either way.
    }
    sql::TQueryReturn release(FQuery);
  }
}

schema::TQ3DataSet& TStructuredSQLIdNavigableDataset::GetDS() {
  if (FDS != nullptr) return *FDS;
  const std::string& code = FTable->TableName();
  ISqlFieldsProvider& fields = FSearchValueStrategy->FieldsProvider();
  schema::TTableInfo* info = FDB->GetSchemaTableInfo(code);
  if (info == nullptr) throw InvalidSQLQueryTableNotFoundInDBException("Table not found: " + code);
  std::unique_ptr<sql::Tq3SQL> select = FDB->GetSQLObject();
  select->Clear();
  select->AddSQLTable(code, code);
  select->AddSQLField(code, FIdField);
  const std::string changeCount = fields.GetChangeCountField(code);
  if (!changeCount.empty()) select->AddSQLField(code, changeCount);
  for (const std::string& name : FSearchValueStrategy->GetUpdateableFields(FTable)) {
    if (info->GetFieldInfo(name) != nullptr) select->AddSQLField(code, name);
  }
  // An empty id list still opens a query, with a condition no row meets, so that a run of new rows
  // has a dataset to append to. Ids 3 and 7 give "<id field> IN (3,7)".
  std::string condition = "1 = 0";
  if (!FIds.empty()) {
    condition = FIdField + " IN (";
    for (size_t i = 0; i < FIds.size(); ++i) {
      condition += (i == 0 ? "" : ",") + std::to_string(FIds[i]);
    }
    condition += ")";
  }
  select->SetCondition(condition);
  std::unique_ptr<sql::Tq3Query> query = FDB->GetQuery();
  try {
    query->GenerateSQLFromSqlObject(*select);
    query->Open();
  } catch (...) {
    sql::TQueryReturn release(query);
    throw;
  }
  FQuery = std::move(query);
  FDS = dynamic_cast<schema::TQ3DataSet*>(&FQuery->DS());
  if (FDS == nullptr) {
    FQuery->Close();
    sql::TQueryReturn release(FQuery);
    throw InvalidSQLQueryException("The rows of table " + code + " give no editable dataset");
  }
  FDS->GetAllRecords();
  FDS->First();
  // FDS is already set, so the GetDS call inside CacheIndexes returns at once instead of reading
  // again.
  CacheIndexes();
  // These ids are the baseline for IsInsertedId; a later CacheIndexes leaves them alone.
  for (int32_t id : FIndexesToIds) FDSCreationId.insert(id);
  return *FDS;
}

void TStructuredSQLIdNavigableDataset::CacheIndexes() {
  FIdIndexes.clear();
  FIndexesToIds.clear();
  schema::TQ3DataSet& ds = GetDS();
  ds.First();
  while (!ds.Eof()) {
    const int32_t id = ds.FieldByName(FIdField).AsInteger();
    FIdIndexes[id] = static_cast<int32_t>(FIndexesToIds.size());
    FIndexesToIds.push_back(id);
    ds.Next();
  }
}

// Steps from the first row to the indexed position, then compares the id there, so an index that
// no longer fits the dataset gives false instead of the wrong row.
bool TStructuredSQLIdNavigableDataset::MoveToId(int32_t AId) {
  schema::TQ3DataSet& ds = GetDS();
  auto found = FIdIndexes.find(AId);
  if (found == FIdIndexes.end() || ds.IsEmpty()) return false;
  ds.First();
  for (int32_t i = 0; i < found->second && !ds.Eof(); ++i) ds.Next();
  return !ds.Eof() && ds.FieldByName(FIdField).AsInteger() == AId;
}

bool TStructuredSQLIdNavigableDataset::DeleteById(int32_t AId) {
  if (!MoveToId(AId)) return false;
  const int32_t position = FIdIndexes[AId];
  GetDS().Delete();
  FIdIndexes.erase(AId);
  FIndexesToIds.erase(FIndexesToIds.begin() + position);
  // Rows behind the deleted one move up by one: with ids 5, 8, 9, deleting 8 leaves 5, 9 and
  // lowers the position of 9 from 2 to 1.
  for (size_t i = static_cast<size_t>(position); i < FIndexesToIds.size(); ++i) {
    if (FIndexesToIds[i] >= 0) --FIdIndexes[FIndexesToIds[i]];
  }
  return true;
}

}  // namespace kov::structsql
