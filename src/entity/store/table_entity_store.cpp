// TTableEntity: storing and deleting the entity's row in a transaction of
// its own, the id-change log, and the commit and rollback reactions.

#include <algorithm>
#include <functional>
#include <memory>

#include "core/text/string_list.h"
#include "core/log/core_log.h"
#include "database/changes/data_event.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "entity/attributes/attribute_value_list.h"
#include "entity/attributes/table_records.h"
#include "entity/dataset/field_helpers.h"
#include "entity/entity_log.h"
#include "entity/impl/table_entity.h"
#include "entity/store/own_transaction.h"
#include "entity/store/row_query.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/dataset/table_dataset.h"
#include "schema/records/internal_table.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::entity {

namespace {

std::string IdCondition(const std::string& table, int32_t id) {
  return table + "_ID=_PRM(" + std::to_string(id) + ",i)";
}

// Whether the entity's id changes of the transaction not yet settled hold
// the adding of the row of id.
template <class IdChanges>
bool AddedByEntity(const IdChanges& changes, int32_t id) {
  return std::any_of(changes.begin(), changes.end(),
                     [id](const auto& change) { return change.fromId < 1 && change.toId == id; });
}

// The row of id, which the entity added in the session's transaction, still
// open, as the session's record cache holds it (a transaction's own rows
// first); else null. A client session's transaction reaches the server only
// as it commits, so until then the server's queries do not give that row,
// and a second store or a delete of it in the same transaction finds it
// here.
std::unique_ptr<schema::TQ3DataSet> RowAddedInOpenTransaction(database::TQ3Database& session,
                                                              schema::TTableInfo* info,
                                                              bool addedByEntity, int32_t id) {
  if (!addedByEntity || !session.GetInTransaction()) return nullptr;
  schema::TInternalTable* table = info ? TableRecords(session, *info) : nullptr;
  if (table == nullptr || !table->StoredRowExists(id)) return nullptr;
  std::unique_ptr<schema::TTableDataSet> ds = table->GetRecords({id});
  ds->Open();
  if (ds->Eof()) return nullptr;
  return ds;
}

}  // namespace

void TTableEntity::populateDataset(schema::TQ3DataSet& DS) {
  if (schema::TField* stamp = DS.FindField(FEntityTable + "_UPDATED_ON"))
    stamp->SetAsDateTime(core::LocalNow());
}

void TTableEntity::populatePropertyAttributes(schema::TQ3DataSet& DS) {
  for (int32_t i = 0; i < F_ModelAttributeValues->getAttributeCount(); ++i)
    setIfExistsField(DS, F_ModelAttributeValues->getAttributeName(i),
                     F_ModelAttributeValues->getAttributeValue(i));
}

void TTableEntity::storeDependentEntities() {
  for (int32_t i = 0; i < FDependentEntities->getCount(); ++i)
    FDependentEntities->getItem(i)->storeToRepository(false);
}

void TTableEntity::saveDataEvents(database::TQ3Database& session) {
  if (FDataEvents == nullptr) return;
  for (int32_t i = 0; i < FDataEvents->count(); ++i)
    session.addDataEvent(*FDataEvents->getDataEvent(i));
}

void TTableEntity::clearDataEvents() {
  if (FDataEvents) FDataEvents->clearEventList();
}

std::string TTableEntity::NotFoundText(int32_t id) const {
  return "Entity from table " + FEntityTable + " with ID " + std::to_string(id) + " not found";
}

bool TTableEntity::positionToDatasetRecord(schema::TQ3DataSet& DS) {
  const int32_t id = getId();
  const std::string idName = FEntityTable + "_ID";
  if (DS.Eof() || DS.FieldByName(idName).AsInteger() != id) {
    DS.First();
    while (!DS.Eof() && DS.FieldByName(idName).AsInteger() != id) DS.Next();
  }
  if (!DS.Eof()) return true;
  EntityLogDebug("TTableEntity: unable to position over the correct record in the dataset with id: " +
                 std::to_string(id));
  return false;
}

schema::TQ3DataSet& TTableEntity::BatchDataset(core::TStringList& qryList) const {
  const int32_t index = qryList.IndexOf(FEntityTable);
  auto* query = index < 0 ? nullptr : static_cast<sql::Tq3Query*>(qryList.GetObject(index).get());
  if (query == nullptr)
    throw ERepositoryError("The batch holds no query of table " + FEntityTable);
  auto* ds = dynamic_cast<schema::TQ3DataSet*>(&query->DS());
  if (ds == nullptr) throw ERepositoryError("The batch's query of table " + FEntityTable +
                                            " gives no editable dataset");
  return *ds;
}

void TTableEntity::WriteRow(schema::TQ3DataSet& ds, int32_t id) {
  FRowCleanedUnsettled = true;
  if (id < 1) ds.Append(); else ds.Edit();
  populateDataset(ds);
  populatePropertyAttributes(ds);
  ds.Post();
  populateFromDataset(&ds);
  populatePropertyAttributesFromDataset(ds);
  if (id < 1) FIdChanges.push_back({-1, getId()});
}

void TTableEntity::CheckRowVersion(schema::TQ3DataSet& ds) {
  const std::string name = FEntityTable + "_CHANGE_COUNT";
  const schema::TField* stored = ds.FindField(name);
  if (!FCheckReadVersion || stored == nullptr || stored->IsNull() || !AttributeExists(name))
    return;
  const core::Variant read = getAttributeValue(name);
  if (read.IsNull() || read.AsInteger() < 1) return;
  if (stored->AsInteger() != read.AsInteger()) throw EEntityStale(StaleText());
}

std::string TTableEntity::StaleText() {
  return "Entity from table " + FEntityTable + " with ID " + std::to_string(getId()) +
         " was changed by another user since it was read";
}

void TTableEntity::StoreOwnRow(database::TQ3Database& session) {
  const int32_t id = getId();
  TRowQuery row(session, FEntityTable, id < 1 ? "1=0" : IdCondition(FEntityTable, id));
  schema::TQ3DataSet& ds = row.Open();
  // The verb checks made before the write replace the dataset's own.
  ds.IgnoreSecurity = true;
  try {
    if (id >= 1 && ds.Eof()) {
      std::unique_ptr<schema::TQ3DataSet> added =
          RowAddedInOpenTransaction(session, getTableInfo(), AddedByEntity(FIdChanges, id), id);
      if (added == nullptr) {
        // Read as a stored row and gone now: another session deleted it.
        if (FCheckReadVersion) throw EEntityStale(StaleText());
        throw EEntityError("Assertion failure");
      }
      // As for the query's row; the server checks the transaction's writes
      // as it commits.
      added->IgnoreSecurity = true;
      CheckRowVersion(*added);
      WriteRow(*added, id);
    } else {
      if (id >= 1) CheckRowVersion(ds);
      WriteRow(ds, id);
    }
  } catch (...) {
    ds.IgnoreSecurity = false;
    row.Close();
    throw;
  }
  ds.IgnoreSecurity = false;
  row.Close();
}

void TTableEntity::InUpdate(const std::function<void()>& work) {
  beginUpdate();
  try {
    work();
  } catch (...) {
    endUpdate();
    throw;
  }
  endUpdate();
}

void TTableEntity::InOwnTransaction(database::TQ3Database& session, bool startTransaction,
                                    const std::function<void()>& writes,
                                    const char* rollbackLine) {
  RunInOwnTransaction(session, startTransaction, writes, rollbackLine, [this] { rolledBack(); });
  // committed ends with the committed hook.
  if (startTransaction) committed();
}

void TTableEntity::storeToRepository(bool startTransaction) {
  EntityLogDebug("storing Table Entity: " + FEntityTable);
  ReleaseOriginalAtEnd releaseOriginalAtEnd{*this};
  std::string message;
  if (!HasSecurityToStore(message)) throw EEntitySecurityViolation(message);
  if (!isRepositoryDirty()) {
    EntityLogTrace("TTableEntity.storeToRepository: nothing new to be saved in the repository");
    return;
  }
  database::TQ3Database& session = ThreadSession();
  InUpdate([&] {
    try {
      InOwnTransaction(session, startTransaction, [&] {
        if (FRepositoryDirty) StoreOwnRow(session);
        StoreAttachments();
        if (isAnyDependentEntityRepositoryDirty()) storeDependentEntities();
        if (startTransaction) saveDataEvents(session);
      }, "Rolling back performed actions");
      clearDataEvents();
      setRepositoryDirty(false);
    } catch (const std::exception& e) {
      EntityLogWarning(e.what());
      throw;
    }
  });
}

void TTableEntity::storeToRepository(core::TStringList& qryList) {
  ReleaseOriginalAtEnd releaseOriginalAtEnd{*this};
  if (!isRepositoryDirty()) {
    EntityLogTrace("TTableEntity.storeToRepository: nothing new to be saved in the repository");
    return;
  }
  std::string message;
  if (!HasSecurityToStore(message)) throw EEntitySecurityViolation(message);
  InUpdate([&] {
    try {
      schema::TQ3DataSet& ds = BatchDataset(qryList);
      const int32_t id = getId();
      // A stored row missing from the batch must not be written over
      // whichever row the dataset stands on.
      if (id >= 1 && !positionToDatasetRecord(ds)) throw EEntityNotFound(NotFoundText(id));
      if (FRepositoryDirty) WriteRow(ds, id);
      StoreAttachments();
      if (isAnyDependentEntityRepositoryDirty()) storeDependentEntities(qryList);
      // The batch's owner hands the data events to the session.
      setRepositoryDirty(false);
    } catch (const std::exception& e) {
      EntityLogWarning(e.what());
      throw;
    }
  });
}

void TTableEntity::storeDependentEntities(core::TStringList&) {}

void TTableEntity::deleteFromRepository(bool startTransaction) {
  const int32_t id = getId();
  if (id <= 0) {
    EntityLogDebug("Trying to delete an uninitialized value, exiting without causing an error");
    return;
  }
  std::string message;
  if (!HasSecurityToDelete(message)) throw ETableSecurityViolation(message);
  database::TQ3Database& session = ThreadSession();
  // The row's files go before the row. Outside any transaction each would
  // be written on its own, and a refused row delete would leave the row
  // without its files: the entity then runs a transaction of its own.
  const bool ownTransaction = startTransaction || !session.GetInTransaction();
  const std::string notFound = NotFoundText(id);
  InUpdate([&] {
    try {
      InOwnTransaction(session, ownTransaction, [&] {
        TRowQuery row(session, FEntityTable, IdCondition(FEntityTable, id));
        schema::TQ3DataSet* rows = &row.Open();
        std::unique_ptr<schema::TQ3DataSet> added;
        if (rows->Eof())
          added = RowAddedInOpenTransaction(session, getTableInfo(),
                                            AddedByEntity(FIdChanges, id), id);
        if (added) rows = added.get();
        schema::TQ3DataSet& ds = *rows;
        if (ds.Eof()) {
          EntityLogTrace(notFound);
          if (FCheckReadVersion) throw EEntityStale(StaleText());
          throw EEntityNotFound(notFound);
        }
        CheckRowVersion(ds);
        for (int32_t i = 0; i < FDependentEntities->getCount(); ++i)
          FDependentEntities->getItem(i)->deleteFromRepository(false);
        // A file is changed only through its row, so the files go first.
        DeleteAttachments();
        while (!ds.Eof()) ds.Delete();
        row.Close();
        if (FRepositoryDirty) FRowCleanedUnsettled = true;
        FIdChanges.push_back({id, -1});
        setId(-1);
      }, "Rolling back delete action");
      setRepositoryDirty(false);
    } catch (const std::exception& e) {
      EntityLogDebug("Error while retrieving object with ID: " + std::to_string(getId()) + ": " +
                     e.what());
      // Only a row that is not there (or hidden, which reads the same) is
      // "not found"; a refusal, of a rule here or of the server at the
      // commit, reaches the caller with its own reason.
      throw;
    }
  });
}

void TTableEntity::deleteFromRepository(core::TStringList& qryList) {
  const int32_t id = getId();
  if (id <= 0) {
    EntityLogDebug("Trying to delete an uninitialized value, exiting without causing an error");
    return;
  }
  InUpdate([&] {
    schema::TQ3DataSet& ds = BatchDataset(qryList);
    // A row the batch does not hold is reported, not taken as deleted.
    if (!positionToDatasetRecord(ds)) throw EEntityNotFound(NotFoundText(id));
    // Outside the caller's transaction the dependents, the files and the
    // row go in one of the entity's own, so that a refused row delete
    // keeps its dependents and its files, and gives every id back.
    database::TQ3Database& session = ThreadSession();
    InOwnTransaction(session, !session.GetInTransaction(), [&] {
      for (int32_t i = 0; i < FDependentEntities->getCount(); ++i)
        FDependentEntities->getItem(i)->deleteFromRepository(qryList);
      // A dependent of the same table may have moved the dataset.
      if (!positionToDatasetRecord(ds)) throw EEntityNotFound(NotFoundText(id));
      // A file is changed only through its row, so the files go first.
      DeleteAttachments();
      ds.Delete();
      if (FRepositoryDirty) FRowCleanedUnsettled = true;
      FIdChanges.push_back({id, -1});
      setId(-1);
    }, "Rolling back delete action");
    setRepositoryDirty(false);
  });
}

void TTableEntity::committed() {
  FIdChanges.clear();
  FRowCleanedUnsettled = false;
  for (int32_t i = 0; i < FDependentEntities->getCount(); ++i)
    if (TEntity* dependent = FDependentEntities->getItem(i)->getImplementingObject())
      dependent->committed();
  FireModelCommitedEvent();
}

void TTableEntity::rolledBack() {
  beginUpdate();
  try {
    for (auto it = FIdChanges.rbegin(); it != FIdChanges.rend(); ++it) setId(it->fromId);
  } catch (...) {
    FIdChanges.clear();
    FRowCleanedUnsettled = false;
    endUpdate();
    throw;
  }
  FIdChanges.clear();
  if (FRowCleanedUnsettled) setRepositoryDirty(true);
  FRowCleanedUnsettled = false;
  for (int32_t i = 0; i < FDependentEntities->getCount(); ++i)
    if (TEntity* dependent = FDependentEntities->getItem(i)->getImplementingObject())
      dependent->rolledBack();
  endUpdate();
}

}  // namespace kov::entity
