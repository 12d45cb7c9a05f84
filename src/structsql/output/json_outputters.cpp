/*
 * Turns the rows of a query's dataset into a JSON array, either one flat object per row or
 * entities nested along the table tree. BuildOutput drives both forms: it rewinds the dataset,
 * maps column names to positions on the first row and hands each row to ProcessDSRow, which fills
 * objects through the shared AddTableFields. The getters raise until a build has succeeded. Read
 * rights are decided once per field and run, and the nested form also remembers where each listed
 * entity stands, so that later rows extend it.
 */
#include "structsql/output/json_outputters.h"

#include "database/session.h"
#include "entity/attributes/table_records.h"
#include "entity/json/dataset_json.h"
#include "entity/json/json_writer.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/dataset/move_to_dataset.h"
#include "schema/fields/field_info.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_info.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/metadata/sql_metadata.h"
#include "structsql/utils/schema_names.h"

namespace kov::structsql {

namespace {

// The entity inside a value written under an output property.
core::Json& Unwrapped(core::Json& AValue, const std::string& AOutputProperty) {
  // AOutputProperty must be the one the value was wrapped with, since the entity is looked up
  // under that key.
  if (AOutputProperty.empty()) return AValue;
  return AValue[AOutputProperty];
}

// The entity wrapped under the output property, as the entity JSON wraps
// it, without copying it.
core::Json Wrapped(core::Json AEntity, const std::string& AOutputProperty) {
  if (AOutputProperty.empty()) return AEntity;
  core::Json wrapper = core::Json::object();
  wrapper[AOutputProperty] = std::move(AEntity);
  return wrapper;
}

// Appends the entity, wrapped under the output property, and answers it.
core::Json& Append(core::Json& AArray, core::Json AEntity, const std::string& AOutputProperty) {
  AArray.push_back(Wrapped(std::move(AEntity), AOutputProperty));
  // The reference points into the array and holds only until the array next grows.
  return Unwrapped(AArray.back(), AOutputProperty);
}

// Whether the column is the change count of a table that keeps one.
bool IsChangeCountColumn(database::TQ3Database& ADb, const std::string& ATable,
                         const std::string& AName) {
  const schema::TTableInfo* table = ExactSchemaTable(ADb, ATable);
  // For a table ORDERS that keeps a count, the name matched is ORDERS_CHANGE_COUNT.
  return table != nullptr && table->HasChangeCount() && AName == ATable + "_CHANGE_COUNT";
}

// A query without a limit of its own whose rows go past the engine's bound
// (its SQL object reads one row more to tell): refused whole, as a query
// that asks for more rows than the bound is.
[[noreturn]] void ThrowRowCapExceeded(int32_t ACap) {
  const std::string cap = std::to_string(ACap);
  throw InvalidSQLQueryLimitException("The query answers more than " + cap + " rows; at most " +
                                      cap + " are allowed: narrow its filter or give it a \"limit\"");
}

}  // namespace

TStructuredSQLJSONOutputter::TStructuredSQLJSONOutputter(database::TQ3Database* ADB,
                                                         bool AAllowNullValues)
    : FDB(ADB), FAllowNullValues(AAllowNullValues) {}

// In single-record mode an empty array gives JSON null, one element gives that element without the
// array, and two raise. Elements are counted, not dataset rows: in the nested form several joined
// rows of one root entity still make a single record.
core::Json TStructuredSQLJSONOutputter::GetOutputAsInterface() const {
  if (!FOutput) throw InvalidSQLQueryNoOutputGenerated("Output has not been generated yet");
  if (!FIsSingleRecordOutput) return *FOutput;
  if (FOutput->empty()) return nullptr;
  if (FOutput->size() > 1) {
    throw InvalidSQLQueryNoSingleRecordResult(
        "More than single record returned from dataset while using signle record output");
  }
  return FOutput->front();
}

std::string TStructuredSQLJSONOutputter::GetOutputAsString() const {
  return entity::WriteJsonText(GetOutputAsInterface());
}

void TMappedJSONOutputter::BuildOutput() {
  if (FDS == nullptr || !FMetaData) {
    throw InvalidSQLQueryException("The outputter has no dataset or metadata");
  }
  // The array is built aside and stored only at the end, so a row that raises leaves an earlier
  // output in place.
  auto result = std::make_unique<core::Json>(core::Json::array());
  FDSFieldsPositions.clear();
  FReadable.clear();
  FDS->First();
  const int32_t cap = FMetaData->RowCap();
  int64_t rows = 0;
  for (bool first = true; !FDS->Eof(); FDS->Next(), first = false) {
    // With a cap of 100, row 100 is still processed and row 101 raises. A cap of 0 stops the test
    // before the counter is touched.
    if (cap > 0 && ++rows > cap) ThrowRowCapExceeded(cap);
    if (first) {
      // Columns are known by their result name, which AddTableFields matches against field ids. If
      // two columns share a name, the later position wins.
      for (int32_t i = 0; i < FDS->FieldCount(); ++i) FDSFieldsPositions[FDS->Fields(i).FieldName()] = i;
    }
    ProcessDSRow(*result);
  }
  FOutput = std::move(result);
}

schema::TField* TMappedJSONOutputter::FindFieldById(const std::string& AID) const {
  auto it = FDSFieldsPositions.find(AID);
  return it == FDSFieldsPositions.end() ? nullptr : &FDS->Fields(it->second);
}

schema::TField& TMappedJSONOutputter::FieldById(const std::string& AID) const {
  schema::TField* field = FindFieldById(AID);
  if (field == nullptr) throw InvalidSQLQueryFieldNotFoundInDBException(AID + " not found in DS");
  return *field;
}

// AById selects the source of the values: true reads the current row of the query's dataset by
// field id, false reads ADataset by schema field name, as the in-memory records of a multi-value
// table need. A field without a matching column is passed over.
void TMappedJSONOutputter::AddTableFields(schema::TQ3DataSet& ADataset, const TMetadataTable& ATable,
                                          core::Json& AObject, bool AById) {
  for (const TMetadataField* field : ATable.Fields()) {
    // The server answers a column the user may not read as null; such a
    // field is no part of the answer.
    if (field->HideFromOutput() || !MayRead(*field)) continue;
    if (field->MultivalueTable() != nullptr) {
      AddMultivalueField(*field, AObject);
      continue;
    }
    schema::TField* column =
        AById ? FindFieldById(field->GetID()) : ADataset.FindField(field->FieldName());
    if (column == nullptr) continue;
    const std::string alias = field->GetAlias();
    // The test covers everything already in AObject, so in the flat form two tables of one row may
    // not use the same alias either.
    if (AObject.contains(alias)) {
      throw InvalidSQLQueryDuplicatedFieldAlias("Field with alias: " + alias +
                                                " already added to output");
    }
    entity::AddDataSetFieldToJsonObject(*column, alias, FAllowNullValues, AObject);
  }
}

bool TMappedJSONOutputter::MayRead(const TMetadataField& AField) {
  // Rights belong to the field and not to the row, so the answer is worked out once and reused
  // until the next BuildOutput clears it.
  auto known = FReadable.find(&AField);
  if (known != FReadable.end()) return known->second;
  static constexpr std::string_view kDescription = "_DESCR";
  const std::string& name = AField.FieldName();
  schema::TFieldInfo* info = nullptr;
  if (FDB != nullptr) {
    info = ExactSchemaField(*FDB, AField.Table(), name);
    // A description column has no schema entry under its own name, so the rights of its base
    // column decide: STATUS_DESCR is looked up as STATUS.
    if (info == nullptr && AField.IsDetailField() && name.ends_with(kDescription)) {
      info = ExactSchemaField(*FDB, AField.Table(), name.substr(0, name.size() - kDescription.size()));
    }
  }
  // The change count is kept from every user's writes (its column grants
  // no right), but a row's version is no secret to whoever reads the row:
  // a client sends it back with its changes.
  const bool readable = info == nullptr || info->GetFieldSecurity().Contains(core::scRead) ||
                        IsChangeCountColumn(*FDB, AField.Table(), name);
  FReadable.emplace(&AField, readable);
  return readable;
}

void TMappedJSONOutputter::AddMultivalueField(const TMetadataField& AField, core::Json& AObject) {
  schema::TField* column = FindFieldById(AField.GetID());
  if (column == nullptr) return;
  const TMetadataTable& values = *AField.MultivalueTable();
  schema::TMoveToDataSetPtr records;
  bool inMemory = true;
  // The linked records are needed only when the query selects fields of the multi-value table;
  // otherwise the entries carry just their link data.
  if (values.GetFieldsCount() > 0) {
    schema::TTableInfo* info = ExactSchemaTable(*FDB, values.TableName());
    schema::TInternalTable* table = info ? entity::TableRecords(*FDB, *info) : nullptr;
    if (table != nullptr) {
      records = table->GetMoveToDataSet();
    } else {
      // Without in-memory records the loop below stops at its first entry, and the field is
      // written as an empty array.
      inMemory = false;
    }
  }
  core::Json entries = core::Json::array();
  for (const core::TLinkedMVFieldBit& entry : FDS->GetHistoryArray(*column)) {
    if (!inMemory) break;
    std::string start;
    core::Json object{{"HistoryID", entry.HistoryID()},
                      {"LinkedID", entry.LinkedID},
                      {"HistoryStart", entity::TryJsonDateText(entry.HistoryStart(), start)
                                           ? core::Json(start)
                                           : core::Json(nullptr)},
                      {"Index", entry.Index}};
    if (records) {
      records->MoveTo(entry.LinkedID);
      // An entry whose linked record is not found is left out whole, link data included.
      if (records->Eof()) continue;
      // These records carry schema names rather than query ids, hence the lookup by name.
      AddTableFields(*records, values, object, false);
    }
    entries.push_back(std::move(object));
  }
  const std::string alias = AField.GetAlias();
  if (AObject.contains(alias)) {
    throw InvalidSQLQueryDuplicatedFieldAlias("Field with alias: " + alias +
                                              " already added to output");
  }
  AObject[alias] = std::move(entries);
}

// All tables of the query share one flat object, and the first table's output property wraps the
// finished row.
void TMappedDataSetJSONOutputter::ProcessDSRow(core::Json& AResultArray) {
  core::Json row = core::Json::object();
  for (int32_t i = 0; i < FMetaData->TableCount(); ++i) {
    AddTableFields(*FDS, *FMetaData->GetTable(i), row, true);
  }
  const std::string root =
      FMetaData->TableCount() > 0 ? FMetaData->GetTable(0)->OutputProperty() : std::string();
  AResultArray.push_back(Wrapped(std::move(row), root));
}

void TEntityJSONOutputter::BuildOutput() {
  // The map is keyed by addresses inside one result. Clearing it first drops what a run that
  // raised left behind; clearing it afterwards keeps no address beyond the result it belongs to.
  FIdPositionsByTable.clear();
  TMappedJSONOutputter::BuildOutput();
  FIdPositionsByTable.clear();
}

void TEntityJSONOutputter::ProcessDSRow(core::Json& AResultArray) {
  if (FMetaData->TableCount() == 0) return;
  // Only the first table is started here; the others are reached through the child lists.
  ProcessTable(*FMetaData->GetTable(0), AResultArray, true);
}

void TEntityJSONOutputter::ProcessTable(const TMetadataTable& ATable, core::Json& AParent,
                                        bool AIsRoot) {
  const TMetadataTable* parentTable = ATable.ParentTable();
  if (ATable.LinkType() == schema::ltHistory ||
      (parentTable != nullptr && parentTable->LinkType() == schema::ltHistory)) {
    // Returning before the recursion leaves out the tables below as well.
    return;
  }
  // The id tells a new entity from one an earlier row wrote, so a table cannot be nested without
  // it.
  if (ATable.IDFieldID().empty()) {
    throw InvalidSQLQueryMissingIdField(ATable.TableName(), ATable.GetAlias());
  }
  if (!AIsRoot && ATable.LinkProperty().empty()) {
    throw InvalidSQLQueryNoLinkPropertySpecified("No link property specified for table: " +
                                                 ATable.TableName() + " with alias: " +
                                                 ATable.GetAlias());
  }
  const schema::TField& idField = FieldById(ATable.IDFieldID());
  const bool idNull = idField.IsNull();
  // The 0 only fills the variable: both branches below return on a null id before using it.
  const int32_t id = idNull ? 0 : idField.AsInteger();
  const std::string& output = ATable.OutputProperty();
  core::Json* entity = nullptr;
  // The root always goes into the result array, whatever its link type.
  const bool single = !AIsRoot && (ATable.LinkType() == schema::ltManyToOne ||
                                   ATable.LinkType() == schema::ltOneToOne);
  if (single) {
    const std::string& link = ATable.LinkProperty();
    if (idNull) {
      // An entity an earlier row wrote stays: the containers below it are
      // known by address.
      if (!AParent.contains(link)) AParent[link] = nullptr;
      return;
    }
    auto known = AParent.find(link);
    // A later row of the same parent descends into the entity already there. A null written by an
    // earlier row does not count as one and is replaced.
    if (known != AParent.end() && !known->is_null()) {
      entity = &Unwrapped(*known, output);
    } else {
      core::Json object = core::Json::object();
      AddTableFields(*FDS, ATable, object, true);
      core::Json& slot = AParent[link];
      slot = Wrapped(std::move(object), output);
      entity = &Unwrapped(slot, output);
    }
  } else {
    core::Json* container = &AParent;
    if (!AIsRoot) {
      core::Json& slot = AParent[ATable.LinkProperty()];
      // The array is made before the null id is tested, so a parent whose outer join found no
      // children still shows an empty array.
      if (!slot.is_array()) slot = core::Json::array();
      container = &slot;
    }
    if (idNull) return;
    // The array's storage keeps its address while the value holding it moves.
    const void* key = &container->get_ref<const core::Json::array_t&>();
    std::map<int32_t, size_t>& positions = FIdPositionsByTable[ATable.GetAlias()][key];
    auto known = positions.find(id);
    if (known != positions.end()) {
      entity = &Unwrapped((*container)[known->second], output);
    } else {
      core::Json object = core::Json::object();
      AddTableFields(*FDS, ATable, object, true);
      // The size before the append is the new entity's index: with two entries present it is
      // stored as 2. An index survives the array's growth, which a pointer to the element would
      // not.
      positions[id] = container->size();
      entity = &Append(*container, std::move(object), output);
    }
  }
  // Children write only below this entity, so its container does not grow and the pointer stays
  // good through the recursion.
  for (const TMetadataTable* child : ATable.ChildTables()) ProcessTable(*child, *entity, false);
}

}  // namespace kov::structsql
