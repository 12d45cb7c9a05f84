/*
 * Owns the tables and fields of one query and indexes them by position, id, alias and table name.
 * Tables must be added before the fields that name their alias, since adding a field links it into
 * its table and looks up its schema entry. The maps store positions in the owning arrays, which
 * stay valid because entries are only appended until destruction.
 */
#include "structsql/metadata/sql_metadata.h"

#include "database/session.h"
#include "schema/tables/table_info.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/utils/schema_names.h"

namespace kov::structsql {

TSqlMetadata::TSqlMetadata(database::TQ3Database* ADb) : FDb(ADb) {}

TSqlMetadata::~TSqlMetadata() {
  // Fields first, then tables: a field may refer to its multi-value table.
  // Tables go last added first, so that each child leaves a parent that
  // still exists.
  FMetadataFieldsArray.clear();
  while (!FMetadataTablesArray.empty()) FMetadataTablesArray.pop_back();
}

TMetadataField* TSqlMetadata::GetField(int32_t Index) const {
  return FMetadataFieldsArray[static_cast<size_t>(Index)].get();
}

int32_t TSqlMetadata::FieldCount() const {
  return static_cast<int32_t>(FMetadataFieldsArray.size());
}

// Both refusals come before the first change, so a field that raises leaves the tables and maps as
// they were.
void TSqlMetadata::AddField(std::unique_ptr<TMetadataField> AField) {
  const std::string id = AField->GetID();
  if (FMetadataFieldsById.count(id) != 0) throw InvalidSQLQueryFieldAlreadyAddedException(id);
  TMetadataTable* table = FindTableByAlias(AField->GetTableAlias());
  if (table == nullptr) {
    throw InvalidSQLQueryTableNotFoundInDBException("Table alias: " + AField->GetTableAlias() +
                                                    " not found in metadata");
  }
  // The table keeps a plain pointer; moving the unique_ptr into the array below does not move the
  // field itself, so the pointer stays good.
  table->AddField(AField.get());
  const schema::TTableInfo* info = ExactSchemaTable(*FDb, AField->Table());
  // The entity output finds a row's id through this entry. When the id column is selected twice,
  // say as "a" and then "b", the emptiness test keeps "a".
  if (info != nullptr && AField->FieldName() == info->IDFieldName() && table->IDFieldID().empty()) {
    table->SetIDFieldID(id);
  }
  AField->SetField(ExactSchemaField(*FDb, AField->Table(), AField->FieldName()));
  // The count is read before the append and so equals the new field's index: with two fields held,
  // the third is recorded at 2.
  FMetadataFieldsById[id] = FieldCount();
  FMetadataFieldsArray.push_back(std::move(AField));
}

TMetadataField* TSqlMetadata::FindFieldByID(const std::string& AID) const {
  auto it = FMetadataFieldsById.find(AID);
  return it == FMetadataFieldsById.end() ? nullptr : GetField(it->second);
}

TMetadataTable* TSqlMetadata::GetTable(int32_t Index) const {
  return FMetadataTablesArray[static_cast<size_t>(Index)].get();
}

int32_t TSqlMetadata::TableCount() const {
  return static_cast<int32_t>(FMetadataTablesArray.size());
}

// The table entered its parent's child list on construction. If a check here raises, ATable
// destroys it and its destructor takes it out of that list.
void TSqlMetadata::AddTable(std::unique_ptr<TMetadataTable> ATable) {
  const std::string alias = ATable->GetAlias();
  if (FMetadataTablesById.count(alias) != 0) {
    throw InvalidSQLQueryDuplicatedTableException("Duplicated table alias: " + alias);
  }
  if (ExactSchemaTable(*FDb, ATable->TableName()) == nullptr) {
    throw InvalidSQLQueryTableNotFoundInDBException("Table: : " + ATable->TableName() +
                                                    " not found in db schema");
  }
  const int32_t position = TableCount();
  FMetadataTablesById[alias] = position;
  // One table name may occur under several aliases, as in a self-join, so the name maps to a list
  // of positions while the alias maps to one.
  FMetadataTablesByName[ATable->TableName()].push_back(position);
  FMetadataTablesArray.push_back(std::move(ATable));
}

TMetadataTable* TSqlMetadata::FindTableByAlias(const std::string& AAlias) const {
  auto it = FMetadataTablesById.find(AAlias);
  return it == FMetadataTablesById.end() ? nullptr : GetTable(it->second);
}

std::vector<TMetadataTable*> TSqlMetadata::FindTablesByName(const std::string& ATableName) const {
  std::vector<TMetadataTable*> tables;
  auto it = FMetadataTablesByName.find(ATableName);
  if (it == FMetadataTablesByName.end()) return tables;
  for (int32_t position : it->second) tables.push_back(GetTable(position));
  return tables;
}

bool TSqlMetadata::Equals(const ISqlMetadata* AMetadata) const {
  if (AMetadata == this) return true;
  // The cast also yields null for a null argument, so null and another implementation of the
  // interface both compare unequal.
  const auto* other = dynamic_cast<const TSqlMetadata*>(AMetadata);
  if (other == nullptr || FieldCount() != other->FieldCount() ||
      TableCount() != other->TableCount()) {
    return false;
  }
  for (int32_t i = 0; i < FieldCount(); ++i) {
    if (!GetField(i)->Equals(other->GetField(i))) return false;
  }
  for (int32_t i = 0; i < TableCount(); ++i) {
    const TMetadataTable* mine = GetTable(i);
    const TMetadataTable* theirs = other->GetTable(i);
    if (!mine->Equals(theirs)) return false;
    if (mine->Path().Length() != 0 && !mine->Path().Equals(&theirs->Path())) return false;
  }
  return true;
}

}  // namespace kov::structsql
