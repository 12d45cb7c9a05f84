/*
 * Turns accepted request rows into update records and cuts those records into ordered batches.
 * AddRow makes one record for a row it has not met, ties it to its parent and gives ownership to
 * the builder's AddEntity, which files it by table or by root row. CreateBatches then walks the
 * filed lists in the order of FTables and moves the records out. The search strategy must be set
 * before rows are added and the table order before CreateBatches, and a parent must be added
 * before its children, which find it by sequence id.
 */
#include "structsql/update/batch_builders.h"

#include "core/json/json.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/metadata/metadata_table.h"
#include "structsql/settings/engine_limits.h"
#include "structsql/update/search_value_strategy.h"

namespace kov::structsql {

// Returns true only when a record with the same table and id already exists; that record is then
// reused and just its links are extended. A null AEntity makes no record and returns false, but
// the link to the parent is still handled below.
bool TStructuredSQLEntityBatchBuilderBase::AddRow(core::Json* AEntity, int32_t ASequenceId,
                                                  int32_t AParentSequenceId,
                                                  TMetadataTable* ATable, bool AForDeletion) {
  TStructuredSQLTableEntitity* record = nullptr;
  std::unique_ptr<TStructuredSQLTableEntitity> made;
  bool metBefore = false;
  if (AEntity != nullptr) {
    int32_t id = -1;
    // -1 stands for a row without a usable id. Such rows are never looked up or stored in byId, so
    // two of them in one table stay two records.
    if (!FSearchValueStrategy->GetEntityId(AEntity, ATable, id)) id = -1;
    auto& byId = FEntitiesById[ATable];
    auto known = id != -1 ? byId.find(id) : byId.end();
    if (known != byId.end()) {
      record = known->second;
      metBefore = true;
    } else {
      // Every record of the request counts against the bound, not only the
      // elements of "values": each is a row the transaction holds.
      const int32_t limit = EngineLimits().maxChangeRows;
      // The count rises before the test, so with a limit of 3 the fourth new record throws. Null
      // rows and rows met before do not reach this line.
      if (++FRecordCount > limit) {
        throw InvalidSQLQueryLimitException("The change request holds more than " +
                                            std::to_string(limit) + " rows");
      }
      int32_t changeCount = -1;
      if (!FSearchValueStrategy->GetEntityChangeCount(AEntity, ATable, changeCount)) {
        changeCount = -1;
      }
      made = std::make_unique<TStructuredSQLTableEntitity>(ATable, AEntity, id, changeCount,
                                                           AForDeletion);
      record = made.get();
      // A negative id other than -1 names one new row shared by several
      // places of the request.
      if (id != -1) byId[id] = record;
    }
  }
  if (TMetadataTable* parentTable = ATable->ParentTable()) {
    // The key holds the parent's table as well as its sequence id. A root row has no parent table
    // and skips this block.
    auto parent = FEntitiesBySequence.find({parentTable, AParentSequenceId});
    if (parent != FEntitiesBySequence.end()) {
      if (record != nullptr) record->SetParentEntity(parent->second);
      // With a single-row link the parent holds the foreign key, so the parent refers to this
      // record. The record is null here when the request empties the link.
      if (ATable->LinkType() == schema::ltManyToOne || ATable->LinkType() == schema::ltOneToOne) {
        parent->second->AddReferToEntity(ATable->JoinField(), record);
      } else if (record != nullptr) {
        // In the other link types the child row holds the key column, so the reference runs from
        // the child to its parent.
        record->AddReferToEntity(ATable->JoinField2(), parent->second);
      }
    }
  }
  // Only a new record is registered under its sequence id. This comes after the parent was set,
  // because the root builder's AddEntity climbs ParentEntity to choose the group. The maps keep
  // plain pointers, which stay valid when the unique_ptr moves on.
  if (made) {
    made->SetSequenceId(ASequenceId);
    FEntitiesByTable[ATable][AEntity] = record;
    FEntitiesBySequence[{ATable, ASequenceId}] = record;
    AddEntity(std::move(made));
  }
  return metBefore;
}

void TStructuredSQLEntityBatchBuilderBase::EntityNotFound(core::Json* AEntity, int32_t ASequenceId,
                                                          int32_t AParentSequenceId,
                                                          TMetadataTable* ATable) {
  // A row whose id already has a record keeps the deletion flag that record was made with.
  AddRow(AEntity, ASequenceId, AParentSequenceId, ATable, true);
}

bool TStructuredSQLEntityBatchBuilderBase::EntityFound(core::Json* AEntity, int32_t ASequenceId,
                                                       int32_t AParentSequenceId,
                                                       TMetadataTable* ATable) {
  return AddRow(AEntity, ASequenceId, AParentSequenceId, ATable, false);
}

// Records of a table that is not in FTables enter no batch and are destroyed by the clearing, so
// the table order has to cover every table that has rows.
TStructuredSQLEntitiesBatches TStructuredSQLEntityBatchBuilderBase::CreateBatches() {
  TStructuredSQLEntitiesBatches batches;
  try {
    AddEntityBatches(batches);
  } catch (...) {
    ClearEntitiesAdded();
    throw;
  }
  ClearEntitiesAdded();
  return batches;
}

std::unique_ptr<TStructuredSQLTableEntitesCollection>
TStructuredSQLEntityBatchBuilderBase::MoveEntitiesFromListToCollection(TMetadataTable* ATable,
                                                                       TRecordList& AList) {
  auto collection = std::make_unique<TStructuredSQLTableEntitesCollection>(ATable);
  for (auto& record : AList) collection->AddEntity(std::move(record));
  // The moved-from pointers are null; clearing them lets the callers' empty() tests treat the list
  // as used up.
  AList.clear();
  return collection;
}

void TStructuredSQLAllEntityBatchBuilder::AddEntity(
    std::unique_ptr<TStructuredSQLTableEntitity> AEntity) {
  FCollectionsByTable[AEntity->Table()].push_back(std::move(AEntity));
}

void TStructuredSQLAllEntityBatchBuilder::AddEntityBatches(TStructuredSQLEntitiesBatches& ABatches) {
  std::unique_ptr<TStructuredSQLEntitiesBatch> batch;
  for (TMetadataTable* table : FTables) {
    auto list = FCollectionsByTable.find(table);
    if (list == FCollectionsByTable.end() || list->second.empty()) continue;
    // Made on the first table that has rows, so a run without records yields no batch at all.
    if (!batch) batch = std::make_unique<TStructuredSQLEntitiesBatch>();
    batch->AddCollection(MoveEntitiesFromListToCollection(table, list->second));
  }
  if (batch) ABatches.push_back(std::move(batch));
}

void TStructuredSQLEntityByTableBatchBuilder::AddEntityBatches(
    TStructuredSQLEntitiesBatches& ABatches) {
  for (TMetadataTable* table : FTables) {
    auto list = FCollectionsByTable.find(table);
    if (list == FCollectionsByTable.end() || list->second.empty()) continue;
    auto batch = std::make_unique<TStructuredSQLEntitiesBatch>();
    batch->AddCollection(MoveEntitiesFromListToCollection(table, list->second));
    ABatches.push_back(std::move(batch));
  }
}

void TStructuredSQLRootEntityBatchBuilder::AddEntity(
    std::unique_ptr<TStructuredSQLTableEntitity> AEntity) {
  TStructuredSQLTableEntitity* root = AEntity.get();
  while (root->ParentEntity() != nullptr) root = root->ParentEntity();
  auto& byTable = FCollectionsByRootEntityAndTable[root];
  // The group is empty only for the first record under this root, so each root is listed once.
  if (byTable.empty()) FRoots.push_back(root);
  // std::move is only a cast here: the table is read from the record before push_back takes it
  // over.
  byTable[AEntity->Table()].push_back(std::move(AEntity));
}

void TStructuredSQLRootEntityBatchBuilder::AddEntityBatches(TStructuredSQLEntitiesBatches& ABatches) {
  for (TStructuredSQLTableEntitity* root : FRoots) {
    auto& byTable = FCollectionsByRootEntityAndTable[root];
    auto batch = std::make_unique<TStructuredSQLEntitiesBatch>();
    for (TMetadataTable* table : FTables) {
      auto list = byTable.find(table);
      if (list == byTable.end() || list->second.empty()) continue;
      batch->AddCollection(MoveEntitiesFromListToCollection(table, list->second));
    }
    // A root whose rows all belong to tables outside FTables would otherwise leave an empty batch.
    if (batch->GetCount() > 0) ABatches.push_back(std::move(batch));
  }
}

// Two roots with rows in tables A and B give four batches: first root A, first root B, second root
// A, second root B.
void TStructuredSQLNestedEntityBatchBuilder::AddEntityBatches(
    TStructuredSQLEntitiesBatches& ABatches) {
  for (TStructuredSQLTableEntitity* root : FRoots) {
    auto& byTable = FCollectionsByRootEntityAndTable[root];
    for (TMetadataTable* table : FTables) {
      auto list = byTable.find(table);
      if (list == byTable.end() || list->second.empty()) continue;
      auto batch = std::make_unique<TStructuredSQLEntitiesBatch>();
      batch->AddCollection(MoveEntitiesFromListToCollection(table, list->second));
      ABatches.push_back(std::move(batch));
    }
  }
}

std::unique_ptr<TStructuredSQLEntityBatchBuilderBase> CreateBatchBuilder(TBatchSize ABatchSize) {
  switch (ABatchSize) {
    case bsRootEntity: return std::make_unique<TStructuredSQLRootEntityBatchBuilder>();
    case bsNestedEntity: return std::make_unique<TStructuredSQLNestedEntityBatchBuilder>();
    case bsByTable: return std::make_unique<TStructuredSQLEntityByTableBatchBuilder>();
    // Leaves the switch for the return below, which also serves a value outside the enum.
    case bsAll: break;
  }
  return std::make_unique<TStructuredSQLAllEntityBatchBuilder>();
}

}  // namespace kov::structsql
