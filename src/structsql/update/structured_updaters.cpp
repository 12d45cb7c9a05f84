/*
 * Turns a JSON change request into inserts, edits and deletions of rows. AddSelectionFilter
 * narrows the query to the ids the request names; once the rows it reads are set as existing data,
 * Execute compares both documents, cuts the work into batches, writes them in a transaction and
 * answers with JSON. Writing goes from batch to table collection to row, and failures come back
 * through the HandleOperation family, where a setting per operation decides between raising,
 * warning and ignoring. Entities point into the JSON documents, so these must outlive the batches.
 * The inserter and deleter reuse this path with their own preconditions.
 */
#include "structsql/update/structured_updaters.h"

#include <algorithm>
#include <set>
#include <vector>

#include "core/stream/history_array.h"
#include "database/session.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/tables/table_info.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/metadata/metadata_field.h"
#include "structsql/metadata/metadata_table.h"
#include "structsql/metadata/sql_metadata.h"
#include "structsql/preprocess/json_preprocessors.h"
#include "structsql/settings/engine_limits.h"
#include "structsql/update/entity_processors.h"
#include "structsql/update/foreign_key_check.h"
#include "structsql/update/id_navigable_dataset.h"
#include "structsql/update/search_value_strategy.h"
#include "structsql/update/table_update_order.h"
#include "structsql/utils/engine_log.h"
#include "structsql/utils/fields_provider.h"

namespace kov::structsql {

namespace {

std::vector<TStructuredSQLTableEntitity*> EntitiesOf(
    const TStructuredSQLTableEntitesCollection& ACollection) {
  std::vector<TStructuredSQLTableEntitity*> entities;
  for (int32_t i = 0; i < ACollection.GetCount(); ++i) {
    entities.push_back(ACollection.GetItemAtIndex(i));
  }
  return entities;
}

// The one record of single-record mode as an array; none (no selected
// row) gives an empty one, which names nothing to change.
core::Json ArrayOf(const core::Json* AValue) {
  core::Json array = core::Json::array();
  if (AValue != nullptr && !AValue->is_null()) array.push_back(*AValue);
  return array;
}

// A change request beyond the engine's bound is refused before anything is
// read or written.
void CheckChangeRows(const core::Json& ARows) {
  // Exactly the limit still passes, and a value that is no array is not counted.
  const int32_t limit = EngineLimits().maxChangeRows;
  if (ARows.is_array() && ARows.size() > static_cast<size_t>(limit)) {
    throw InvalidSQLQueryLimitException("The change request holds more than " +
                                        std::to_string(limit) + " rows");
  }
}

}  // namespace

TStructuredSQLUpdaterBase::~TStructuredSQLUpdaterBase() = default;

// Keeps a copy of its own. A null pointer means "nothing was read", which differs from an empty
// array: the inserter refuses any data held here.
void TStructuredSQLUpdaterBase::SetExisitingData(const core::Json* AData) {
  FExistingData = AData == nullptr ? nullptr : std::make_unique<core::Json>(*AData);
}

void TStructuredSQLUpdaterBase::SetUpdateData(const core::Json* AData) {
  FUpdateData = AData == nullptr ? nullptr : std::make_unique<core::Json>(*AData);
}

// An operation without a setting is handled as an error, so failures are raised unless the caller
// chose otherwise.
TEntityExceptionHandling TStructuredSQLUpdaterBase::GetExceptionHandling(
    TEntityExceptionOperation AOperation) const {
  auto found = FExceptionHandlingMap.find(AOperation);
  return found == FExceptionHandlingMap.end() ? ehError : found->second;
}

void TStructuredSQLUpdaterBase::SetExceptionHandling(TEntityExceptionOperation AOperation,
                                                     TEntityExceptionHandling AHandling) {
  FExceptionHandlingMap[AOperation] = AHandling;
}

// Gathers the ids of the root rows and passes them to the id preprocessor, which works on the
// query. A row without an id, or with one of 0 or below, counts as new and selects nothing: ids
// 12, none and -1 give the list 12.
void TStructuredSQLUpdaterBase::AddSelectionFilter(core::Json& AQuery) {
  // In single-record mode the one record is an object.
  const bool single = FIsSingleRecordUpdate && FUpdateData && FUpdateData->is_object();
  if (!FUpdateData || !(FUpdateData->is_array() || single)) {
    throw InvalidSQLQueryWrongFormat("not valid data: it should be an array");
  }
  // Works on a copy, so the update data is not changed by the wrapping of a single object into an
  // array.
  core::Json rows = single ? core::Json::array({*FUpdateData}) : *FUpdateData;
  CheckChangeRows(rows);
  TMetadataTable* root = FMetadata->GetTable(0);
  std::vector<int32_t> ids;
  for (size_t i = 0; i < rows.size(); ++i) {
    int32_t id = 0;
    try {
      if (FSearchValueStrategy->GetEntityId(
              FSearchValueStrategy->ExtractEntityFromWrapper(&rows[i], root), root, id) &&
          id > 0) {
        ids.push_back(id);
      }
    } catch (const InvalidSQLQueryTypeException& e) {
      // Adds the zero-based position of the row to the refusal, which the strategy cannot know.
      throw InvalidSQLQueryTypeException(static_cast<int64_t>(i), e);
    }
  }
  TIdPreprocessor(FDB, std::move(ids)).Preprocess(AQuery);
}

std::unique_ptr<TStructuredSQLEntityProcessorBase> TStructuredSQLUpdaterBase::CreateProcessor()
    const {
  if (FDataFormat == dfEntities) return std::make_unique<TStructuredSQLEntityEntityFormatProcessor>();
  return std::make_unique<TStructuredSQLEntityDatasetFormatProcessor>();
}

// Connects builder and processor, lets the processor fill the builder, and then cuts the result
// into batches; everything must be set before Process runs. The builder lives only for this call,
// so the processor must not be run again afterwards. A null AExistingEntities says that no rows
// were read.
TStructuredSQLEntitiesBatches TStructuredSQLUpdaterBase::CreateEntityBatches(
    TStructuredSQLEntityProcessorBase& AProcessor, core::Json* AExistingEntities,
    core::Json* AUpdateEntities, bool ADoReplace) {
  std::unique_ptr<TStructuredSQLEntityBatchBuilderBase> builder = CreateBatchBuilder(FBatchSize);
  builder->SetTablesOrder(TStructuredSQLTableUpdateOrderProvider().GetOrderedTablesArray(*FMetadata));
  builder->SetSearchValueStrategy(FSearchValueStrategy.get());
  AProcessor.SetBatchBuilder(builder.get());
  AProcessor.SetUpdateEntities(AUpdateEntities);
  AProcessor.SetExistingEntities(AExistingEntities);
  AProcessor.SetMetadata(FMetadata.get());
  AProcessor.SetDoReplace(ADoReplace);
  AProcessor.SetSearchValueStrategy(FSearchValueStrategy.get());
  AProcessor.Process();
  return builder->CreateBatches();
}

void TStructuredSQLUpdaterBase::PersistBatches(TStructuredSQLEntitiesBatches& ABatches) {
  // A request is all or nothing however it is cut into batches: one
  // transaction holds every batch, unless the caller's transaction already
  // holds the whole run.
  const bool ownTransaction = FExecuteInTransaction || !FDB->GetInTransaction();
  // When the run joins the caller's transaction, this method neither commits nor rolls back; an
  // exception passes through and leaves that to the caller. With FExecuteInTransaction set, it
  // starts its own in any case.
  if (ownTransaction) FDB->StartTransaction(true);
  try {
    for (auto& batch : ABatches) PersistEntityBatch(*batch);
    if (ownTransaction) {
      try {
        FDB->Commit();
      } catch (const std::exception& e) {
        // A failed commit concerns every batch. Under error handling the first call raises and
        // ends the loop; under warning handling the entities of all batches are marked as
        // cancelled.
        for (auto& batch : ABatches) {
          try {
            HandleOperationException(eoCommit, e, *batch);
          } catch (const StructuredSQLEntityPersistException& refused) {
            // Element numbers are added only for a single batch; with several it would be
            // misleading to blame the first.
            throw StructuredSQLEntityPersistException(refused.Message() +
                                                      (ABatches.size() == 1 ? ElementsText(*batch)
                                                                            : std::string()));
          }
        }
        // Reached when commit failures are set to warning or ignore: the commit's own error is
        // still raised, so an uncommitted request is not answered as written.
        throw;
      }
    }
  } catch (...) {
    // The transaction may already have ended with the failed commit, so its state is asked first.
    if (ownTransaction && FDB->GetInTransaction()) {
      try {
        // A failing rollback is logged and not raised, so that the caller gets the error that
        // stopped the run.
        FDB->Rollback();
      } catch (const std::exception& e) {
        EngineLogError(std::string("Rolling back a change request failed: ") + e.what());
      }
    }
    throw;
  }
}

void TStructuredSQLUpdaterBase::PersistEntityBatch(TStructuredSQLEntitiesBatch& ABatch) {
  // A fresh check for each batch forgets the keys found earlier, so a parent deleted by a previous
  // batch is not taken as present.
  FForeignKeys = std::make_unique<TForeignKeyCheck>(FDB);
  for (int32_t i = 0; i < ABatch.GetCount(); ++i) {
    PersistEntityCollection(*ABatch.GetCollectionByIndex(i));
  }
}

// Writes the rows of one table: reads the existing ones by id, applies each entity, sends the
// table's changes at once in batch mode, and then hands the new keys back to the inserted
// entities. Entities of later collections can refer to these keys, so the ids must be set before
// the next table is written.
void TStructuredSQLUpdaterBase::PersistEntityCollection(
    TStructuredSQLTableEntitesCollection& ACollection) {
  if (ACollection.GetCount() == 0) return;
  std::vector<int32_t> ids;
  for (TStructuredSQLTableEntitity* entity : EntitiesOf(ACollection)) {
    // A negative id marks a new row, which has nothing to read. If all rows are new the list is
    // empty and the dataset opens without rows.
    if (entity->Id() >= 0) ids.push_back(entity->Id());
  }
  {
    // The inner scope closes the query before the collection is refreshed.
    TStructuredSQLIdNavigableDataset ds(ACollection.Table(), ids, FDB, FSearchValueStrategy.get());
    schema::TQ3DataSet& dataset = ds.GetDS();
    // Batch mode must begin before the first row is edited, so that all posts of this table are
    // held back together.
    if (FWriteChangesSetting == wcBatchTable) dataset.BatchEdit();
    for (TStructuredSQLTableEntitity* entity : EntitiesOf(ACollection)) {
      // A refused row names itself, so that the client knows which of its
      // rows stopped the batch.
      try {
        if (entity->IsForDeletion()) {
          DeleteEntity(*entity, ds);
        } else {
          PersistEntity(*entity, ds);
        }
      } catch (const InvalidSQLQueryEntityNotUpToDate& e) {
        // The type is kept when the row text is added, so callers can still tell a version
        // conflict from a failed write.
        throw InvalidSQLQueryEntityNotUpToDate(e.Message() + RowText(*entity));
      } catch (const StructuredSQLEntityPersistException& e) {
        throw StructuredSQLEntityPersistException(e.Message() + RowText(*entity));
      }
    }
    if (FWriteChangesSetting == wcBatchTable) {
      try {
        // A batch the dataset could not send is cancelled by it silently;
        // it must not be answered as written.
        if (!dataset.BatchPost()) {
          throw StructuredSQLEntityPersistException("The changes of table " +
                                                    ACollection.Table()->TableName() +
                                                    " could not be sent");
        }
      } catch (const StructuredSQLEntityPersistException&) {
        throw;
      } catch (const std::exception& e) {
        HandleOperationException(eoPost, e, ACollection);
      }
    }
    // Posting can give appended rows their keys, so the ids are read again. Ids absent from the
    // first read are then dealt out in row order to the insertion items. With 5 and 8 read first
    // and 5, 8, 21, 22 now present, insertions A (cancelled), B and C give B 21 and C 22. This
    // relies on appended rows keeping the order of the insertion items.
    ds.CacheIndexes();
    int32_t next = 0;
    for (int32_t i = 0; i < ds.GetIdsCount(); ++i) {
      const int32_t id = ds.GetIdAtIndex(i);
      if (!ds.IsInsertedId(id) || next >= ACollection.GetInsertionCount()) continue;
      TStructuredSQLTableEntitity* entity = ACollection.GetInsertiontItemAtIndex(next++);
      // A new row whose insert was passed over has no row of its own.
      while (entity->Cancelled() && next < ACollection.GetInsertionCount()) {
        entity = ACollection.GetInsertiontItemAtIndex(next++);
      }
      if (!entity->Cancelled()) entity->SetId(id);
    }
  }
  ACollection.Refresh();
}

// Maps the address of each root row's JSON object to its position in the request, for use in error
// texts. The addresses hold only while the document is neither copied nor restructured, so the map
// is rebuilt for a run.
void TStructuredSQLUpdaterBase::NoteRootElements(core::Json& AUpdateEntities) {
  FElementOfRoot.clear();
  if (!AUpdateEntities.is_array() || !FMetadata) return;
  TMetadataTable* root = FMetadata->GetTable(0);
  for (size_t i = 0; i < AUpdateEntities.size(); ++i) {
    core::Json* element = &AUpdateEntities[i];
    // An element without its wrapper is passed over here, because ExtractEntityFromWrapper would
    // raise for it.
    if (root->OutputProperty().empty() || (element->is_object() && element->contains(root->OutputProperty()))) {
      FElementOfRoot[FSearchValueStrategy->ExtractEntityFromWrapper(element, root)] =
          static_cast<int32_t>(i);
    }
  }
}

// Builds a suffix such as " (values element 2, table Order, id 15)". Only root rows are numbered,
// so a child row is traced up through its parents. The element is left out when the root is not in
// the map, as in a deletion, which does not fill it.
std::string TStructuredSQLUpdaterBase::RowText(const TStructuredSQLTableEntitity& AEntity) const {
  const TStructuredSQLTableEntitity* root = &AEntity;
  while (root->ParentEntity() != nullptr) root = root->ParentEntity();
  std::string text = " (";
  auto element = FElementOfRoot.find(root->JSONData());
  if (element != FElementOfRoot.end()) {
    text += "values element " + std::to_string(element->second) + ", ";
  }
  text += "table " + AEntity.Table()->TableName();
  text += AEntity.Id() >= 0 ? ", id " + std::to_string(AEntity.Id()) : ", new row";
  return text + ")";
}

// Names the request elements a batch touches, for failures that cannot be pinned to one row. The
// set removes repeats from child rows and sorts: children of elements 3 and 0 give " (values
// elements 0, 3)". No known element, or more than ten, gives an empty text.
std::string TStructuredSQLUpdaterBase::ElementsText(const TStructuredSQLEntitiesBatch& ABatch) const {
  std::set<int32_t> elements;
  for (int32_t c = 0; c < ABatch.GetCount(); ++c) {
    for (const TStructuredSQLTableEntitity* entity : EntitiesOf(*ABatch.GetCollectionByIndex(c))) {
      while (entity->ParentEntity() != nullptr) entity = entity->ParentEntity();
      auto element = FElementOfRoot.find(entity->JSONData());
      if (element != FElementOfRoot.end()) elements.insert(element->second);
    }
  }
  // A long list would name nothing in particular.
  constexpr size_t kNamed = 10;
  if (elements.empty() || elements.size() > kNamed) return {};
  std::string text = elements.size() == 1 ? " (values element " : " (values elements ";
  for (auto it = elements.begin(); it != elements.end(); ++it) {
    text += (it == elements.begin() ? "" : ", ") + std::to_string(*it);
  }
  return text + ")";
}

// Brings one row into edit state, sets the columns the request gives, checks each changed foreign
// key, and posts. A refused key raises before the post, so the row's change is not sent.
void TStructuredSQLUpdaterBase::PersistEntity(TStructuredSQLTableEntitity& AEntity,
                                              TStructuredSQLIdNavigableDataset& ADS) {
  schema::TQ3DataSet& ds = ADS.GetDS();
  if (AEntity.Id() < 0) {
    try {
      ds.Append();
    } catch (const std::exception& e) {
      HandleOperationException(eoInsert, e, AEntity);
      // Needed for ignore handling, which returns without cancelling; otherwise this entity would
      // later be given the id of another new row.
      AEntity.SetCancelled(true);
      return;
    }
  } else {
    // The row was read for this run; gone now, another session deleted it
    // since, and the change must not be answered as written.
    if (!ADS.MoveToId(AEntity.Id())) {
      throw InvalidSQLQueryEntityNotUpToDate("version is not up to date");
    }
    // The version is compared before the edit begins, against the values just read.
    CheckEntityVersion(AEntity, ADS);
    ds.Edit();
  }
  // A new row is checked after the append, since the check reads the dataset's current row. In an
  // update run, a row without an id but with a change count of 3 is refused when the appended
  // row's count is null, which reads as 0.
  if (AEntity.Id() < 0) CheckEntityVersion(AEntity, ADS);
  schema::TTableInfo* info = FDB->GetSchemaTableInfo(AEntity.Table()->TableName());
  for (const std::string& name : FSearchValueStrategy->GetUpdateableFields(AEntity.Table())) {
    core::Variant value;
    TMetadataField* field = nullptr;
    // A column the request does not give stays untouched, which makes partial updates possible.
    if (!FSearchValueStrategy->GetEntityValue(AEntity, name, value, field)) continue;
    schema::TField* column = ds.FindField(name);
    // GetDS leaves out columns the schema does not know, so a listed name may have no column here.
    if (column == nullptr) continue;
    std::string masterTable, masterField;
    // A history column holds an array, not one key.
    const bool isLink = (field == nullptr || !field->IsHistoryField()) &&
                        TForeignKeyCheck::MasterOf(*FDB, info, name, masterTable, masterField);
    const bool wasNull = !isLink || column->IsNull();
    // The old key is taken before the value is set, as it could not be told afterwards whether the
    // request changed it.
    const int64_t was = wasNull ? 0 : column->AsLargeInt();
    try {
      if (field != nullptr && field->IsHistoryField() && !value.IsNull()) {
        const core::THistoryArray entries = core::VarHistoryArrayGetHistoryArray(value);
        // Must come before SetHistoryArray, because the check reads the stored entries from the
        // same column.
        CheckLinkedIds(AEntity, ds, info, *column, entries);
        ds.SetHistoryArray(*column, entries);
      } else if (value.IsNull()) {
        column->Clear();
      } else {
        column->SetAsVariant(value);
      }
    } catch (const std::exception& e) {
      // This call raises in every case, so the key checks below run only after the value was set.
      HandleFieldUpdateException(e, AEntity);
    }
    // A key taken from a row of this request names that row; a stored key
    // the request leaves as it was is not the request's to answer for.
    TStructuredSQLTableEntitity* source = nullptr;
    if (!isLink || column->IsNull() || AEntity.FindReferToEntity(name, source)) continue;
    const int64_t key = column->AsLargeInt();
    // 0 names no row by convention; the column's own rules decide.
    if (key == 0 || (!wasNull && key == was)) continue;
    // A negative key names a new row of this request; one that names none
    // would be stored as a key of no row.
    if (key < 0) {
      throw StructuredSQLEntityPersistException("Failed to update entity field: " + name +
                                                " names new row " + std::to_string(key) + " of " +
                                                masterTable + ", which this request does not hold");
    }
    FForeignKeys->Check(name, masterTable, masterField, key);
  }
  EndEntityModify(AEntity, ADS);
}

// Checks the entries of a multi-valued column that the request adds. With 4 and 9 stored and 9 and
// 11 sent, only 11 is looked up. A new row has nothing stored, so all its entries are checked.
// Unlike a plain key column, an entry of 0 is not exempt. A column that links to no table is
// passed over.
void TStructuredSQLUpdaterBase::CheckLinkedIds(const TStructuredSQLTableEntitity& AEntity,
                                               schema::TQ3DataSet& ADS, schema::TTableInfo* AInfo,
                                               schema::TField& AColumn,
                                               const core::THistoryArray& AEntries) {
  std::string linkedTable, linkedField;
  if (!TForeignKeyCheck::LinkedTableOf(*FDB, AInfo, AColumn.FieldName(), linkedTable,
                                       linkedField)) {
    return;
  }
  // Entries the row already holds are not the request's to answer for.
  std::set<int32_t> stored;
  if (AEntity.Id() >= 0) {
    for (const core::TLinkedMVFieldBit& entry : ADS.GetHistoryArray(AColumn)) {
      stored.insert(entry.LinkedID);
    }
  }
  for (const core::TLinkedMVFieldBit& entry : AEntries) {
    if (stored.count(entry.LinkedID) != 0) continue;
    FForeignKeys->Check(AColumn.FieldName(), linkedTable, linkedField, entry.LinkedID);
  }
}

// Finishes the change of one row. Outside batch mode the row is posted on its own, so a failure
// here belongs to this entity; in batch mode, errors from sending surface in
// PersistEntityCollection and concern the whole table.
void TStructuredSQLUpdaterBase::EndEntityModify(TStructuredSQLTableEntitity& AEntity,
                                                TStructuredSQLIdNavigableDataset& ADS) {
  try {
    schema::TQ3DataSet& ds = ADS.GetDS();
    // In batch mode the post only ends the row's edit: the dataset keeps
    // the change until the table's batch is sent.
    if (FWriteChangesSetting == wcBatchTable) {
      ds.Post();
      return;
    }
    ds.Edit();
    ds.Post();
  } catch (const std::exception& e) {
    HandleOperationException(eoPost, e, AEntity);
  }
}

void TStructuredSQLUpdaterBase::DeleteEntity(TStructuredSQLTableEntitity& AEntity,
                                             TStructuredSQLIdNavigableDataset& ADS) {
  try {
    // A row that is already gone does not stop the run, unlike in PersistEntity. It is only
    // logged, at the level set for field updates, while an exception from the delete follows the
    // setting for deletions.
    if (!ADS.DeleteById(AEntity.Id())) {
      const std::string line = "Missing entity: TStructuredSQLTableEntitity";
      switch (GetExceptionHandling(eoFieldUpdate)) {
        case ehError: EngineLogError(line); break;
        case ehWarning: EngineLogWarning(line); break;
        case ehIgnore: break;
      }
    }
  } catch (const std::exception& e) {
    HandleOperationException(eoDelete, e, AEntity);
  }
  EndEntityModify(AEntity, ADS);
}

// Common end of all operation failures. A persist exception is a finished refusal and is raised
// again whatever the setting. Otherwise ignore returns without a trace and leaves the entities
// uncancelled, warning cancels and logs them and lets the run go on, and error cancels, logs and
// raises with the prefix.
void TStructuredSQLUpdaterBase::HandleOperation(
    TEntityExceptionOperation AOperation, const std::exception& AError,
    const std::vector<TStructuredSQLTableEntitity*>& AEntities, const std::string& APrefix) {
  if (const auto* persist = dynamic_cast<const StructuredSQLEntityPersistException*>(&AError)) {
    throw *persist;
  }
  const TEntityExceptionHandling handling = GetExceptionHandling(AOperation);
  if (handling == ehIgnore) return;
  // Cancelled entities get no new id, and rows that refer to them leave their key column as it is.
  for (TStructuredSQLTableEntitity* entity : AEntities) entity->SetCancelled(true);
  const std::string line = std::string("Entity operation exception:") + AError.what();
  if (handling == ehWarning) {
    EngineLogWarning(line);
    return;
  }
  EngineLogError(line);
  throw StructuredSQLEntityPersistException(APrefix + AError.what());
}

void TStructuredSQLUpdaterBase::HandleOperationException(TEntityExceptionOperation AOperation,
                                                         const std::exception& AError,
                                                         TStructuredSQLTableEntitity& AEntity) {
  HandleOperation(AOperation, AError, {&AEntity}, "Failed to persist entity: ");
}

void TStructuredSQLUpdaterBase::HandleOperationException(
    TEntityExceptionOperation AOperation, const std::exception& AError,
    TStructuredSQLTableEntitesCollection& ACollection) {
  HandleOperation(AOperation, AError, EntitiesOf(ACollection),
                  "Failed to persist entity collection: ");
}

// The overloads differ in how far a failure reaches: one row, one table's collection, or, as here,
// each entity of the batch.
void TStructuredSQLUpdaterBase::HandleOperationException(TEntityExceptionOperation AOperation,
                                                         const std::exception& AError,
                                                         TStructuredSQLEntitiesBatch& ABatch) {
  std::vector<TStructuredSQLTableEntitity*> entities;
  for (int32_t i = 0; i < ABatch.GetCount(); ++i) {
    for (TStructuredSQLTableEntitity* e : EntitiesOf(*ABatch.GetCollectionByIndex(i))) {
      entities.push_back(e);
    }
  }
  HandleOperation(AOperation, AError, entities, "Failed to persist entity batch: ");
}

// The setting for field updates chooses only the log level; the exception is raised even for
// ignore, because the row may already hold some of its new values.
void TStructuredSQLUpdaterBase::HandleFieldUpdateException(const std::exception& AError,
                                                           TStructuredSQLTableEntitity& AEntity) {
  if (const auto* persist = dynamic_cast<const StructuredSQLEntityPersistException*>(&AError)) {
    throw *persist;
  }
  AEntity.SetCancelled(true);
  const std::string line = std::string("Field update exception:") + AError.what();
  switch (GetExceptionHandling(eoFieldUpdate)) {
    case ehError: EngineLogError(line); break;
    case ehWarning: EngineLogWarning(line); break;
    case ehIgnore: break;
  }
  throw StructuredSQLEntityPersistException(std::string("Failed to update entity field: ") +
                                            AError.what());
}

// Answers with the insertion items of all batches, reduced to their id and the table's updatable
// columns, so nested child rows are dropped. A new City row {"Name": "Oslo", "Streets": [...]}
// stored as 21 becomes {"Name": "Oslo", "City_ID": 21}.
core::Json TStructuredSQLUpdaterBase::GetEntitiesFromBatches(
    const TStructuredSQLEntitiesBatches& ABatches) {
  // Copies first: a parent's row object holds its children's, so cleaning
  // it in place would drop rows still to be answered.
  std::vector<std::pair<TStructuredSQLTableEntitity*, core::Json>> rows;
  for (const auto& batch : ABatches) {
    for (int32_t c = 0; c < batch->GetCount(); ++c) {
      const TStructuredSQLTableEntitesCollection& collection = *batch->GetCollectionByIndex(c);
      for (int32_t i = 0; i < collection.GetInsertionCount(); ++i) {
        TStructuredSQLTableEntitity* entity = collection.GetInsertiontItemAtIndex(i);
        const core::Json* data = entity->JSONData();
        // An entity without JSON of its own still gets an answer, made of its id and its links.
        rows.emplace_back(entity, data == nullptr ? core::Json::object() : *data);
      }
    }
  }
  core::Json result = core::Json::array();
  for (auto& [entity, row] : rows) {
    const std::vector<std::string>& fields = FSearchValueStrategy->GetUpdateableFields(entity->Table());
    const std::string idName = entity->Table()->TableName() + "_ID";
    core::Json cleaned = core::Json::object();
    for (auto member = row.begin(); member != row.end(); ++member) {
      if (member.key() == idName ||
          std::find(fields.begin(), fields.end(), member.key()) != fields.end()) {
        cleaned[member.key()] = member.value();
      }
    }
    // A foreign key filled from another row of the request holds that row's
    // id (or NULL), whatever the request gave for it.
    for (const std::string& field : entity->GetReferToEntitiesFields()) {
      TStructuredSQLTableEntitity* referred = nullptr;
      entity->FindReferToEntity(field, referred);
      if (referred == nullptr) {
        cleaned[field] = nullptr;
      } else if (!referred->Cancelled() && referred->Id() >= 0) {
        // If the referred row was cancelled or has no id, the member stays as the request gave it.
        cleaned[field] = referred->Id();
      }
    }
    // An id member the request sent is kept; the stored id is filled in only where there was none.
    if (!cleaned.contains(idName)) cleaned[idName] = entity->Id();
    result.push_back(std::move(cleaned));
  }
  return result;
}

// Spreads one object of values over all selected rows. AValues is a copy, so removing members does
// not touch the request.
void TStructuredSQLUpdater::PopulateUpdateValues(core::Json& AEntities, core::Json AValues) {
  TMetadataTable* root = FMetadata->GetTable(0);
  ISqlFieldsProvider& fields = FSearchValueStrategy->FieldsProvider();
  for (const std::string& name : {fields.GetIdField(root->TableName()),
                                  fields.GetChangeCountField(root->TableName())}) {
    for (const TMetadataField* field : FSearchValueStrategy->GetPriorityFields(root, name)) {
      // The id and change count belong to one row. Sending {"Status": 2, "Order_ID": 7} for rows
      // 10 and 11 must set Status on both and leave their own ids, or both would turn into row 7.
      AValues.erase(field->GetAlias());
    }
  }
  if (!AEntities.is_array()) return;
  for (core::Json& element : AEntities) {
    core::Json* row = FSearchValueStrategy->ExtractEntityFromWrapper(&element, root);
    if (row == nullptr || !row->is_object()) continue;
    for (auto member = AValues.begin(); member != AValues.end(); ++member) {
      (*row)[member.key()] = member.value();
    }
  }
}

core::Json TStructuredSQLUpdater::Execute() {
  core::Json existing = FExistingData ? *FExistingData : core::Json();
  core::Json update = FUpdateData ? *FUpdateData : core::Json();
  const bool hasExisting = static_cast<bool>(FExistingData);
  if (FIsSingleRecordUpdate) {
    existing = ArrayOf(FExistingData.get());
    update = ArrayOf(FUpdateData.get());
  } else if (update.is_object()) {
    // A plain object means "change every selected row this way". The values go into the existing
    // rows, and the merged rows become the update. Without existing data there is nothing to merge
    // into, and the update becomes JSON null.
    PopulateUpdateValues(existing, update);
    update = existing;
  }
  // Counted after the merge, so one object spread over many selected rows is measured by the rows
  // it would change.
  CheckChangeRows(update);
  std::unique_ptr<TStructuredSQLEntityProcessorBase> processor = CreateProcessor();
  // The entities keep pointers into these local documents, so existing and update must not be
  // reassigned until the answer is built.
  TStructuredSQLEntitiesBatches batches = CreateEntityBatches(
      *processor, hasExisting || FIsSingleRecordUpdate ? &existing : nullptr, &update, FDoReplace);
  if (batches.empty()) {
    throw StructuredSQLEntityNotValidRecordToUpdate("Record to be updated/inserted not valid");
  }
  // Takes the addresses from the very document the batches were built from; with a copy, RowText
  // would find no element.
  NoteRootElements(update);
  PersistBatches(batches);
  core::Json result = GetEntitiesFromBatches(batches);
  // In single-record mode the answer is one object, or JSON null when no row was inserted.
  if (FIsSingleRecordUpdate) return result.empty() ? core::Json() : result.front();
  return result;
}

// Optimistic locking: the change count the client read must equal the stored one, so a client that
// sends 3 while the row is at 4 is refused. A count of 0 or below means that none was given, which
// passes unless the version check is mandatory. A missing or null column counts as 0. Runs that
// are not updates skip the check.
void TStructuredSQLUpdater::CheckEntityVersion(TStructuredSQLTableEntitity& AEntity,
                                               TStructuredSQLIdNavigableDataset& ADS) {
  if (!FIsAnUpdate) return;
  int32_t stored = 0;
  if (schema::TField* column =
          ADS.GetDS().FindField(AEntity.Table()->TableName() + "_CHANGE_COUNT")) {
    stored = column->IsNull() ? 0 : column->AsInteger();
  }
  if (AEntity.ChangeCount() > 0) {
    if (AEntity.ChangeCount() != stored) {
      throw InvalidSQLQueryEntityNotUpToDate("version is not up to date");
    }
  } else if (FMandatoryVersionCheck) {
    throw InvalidSQLQueryEntityNotUpToDate("versioning is mandatory");
  }
}

core::Json TStructuredSQLInserter::Execute() {
  // Any existing data refuses the insert, even an empty array, since only the presence of the
  // pointer is tested.
  if (FExistingData) {
    throw InvalidSQLQueryNotValidEntityId("Cannot insert an already existing record");
  }
  return TStructuredSQLUpdater::Execute();
}

void TStructuredSQLDeleter::AddSelectionFilter(core::Json& AQuery) {
  // The base method would refuse missing data too, but with a format error; testing first tells
  // the client that ids are required.
  if (!FUpdateData) {
    throw StructuredSQLEntityDeleteNotPermittedException(
        "Deletion from selection is not allowed. Please provide record ids instead");
  }
  TStructuredSQLUpdaterBase::AddSelectionFilter(AQuery);
}

// Deletes the rows that were read. It passes them as existing data beside an empty update with
// replace switched on, so each row is one the update no longer holds. An empty selection raises
// instead of answering that nothing was done.
core::Json TStructuredSQLDeleter::Execute() {
  if (!FExistingData || !FExistingData->is_array() || FExistingData->empty()) {
    // Single-record mode delivers its row as an object, which the array test above would reject.
    if (!(FIsSingleRecordUpdate && FExistingData && FExistingData->is_object())) {
      throw InvalidSQLQueryEntityNotFound("no data to delete");
    }
  }
  core::Json existing = FIsSingleRecordUpdate ? ArrayOf(FExistingData.get()) : *FExistingData;
  FUpdateData = std::make_unique<core::Json>(existing);
  TStructuredSQLRootEntitiyProcessor processor;
  core::Json none = core::Json::array();
  TStructuredSQLEntitiesBatches batches = CreateEntityBatches(processor, &existing, &none, true);
  PersistBatches(batches);
  // The answer is the rows as they were read, since they can no longer be fetched after the
  // deletion.
  return FIsSingleRecordUpdate ? existing.front() : existing;
}

}  // namespace kov::structsql
