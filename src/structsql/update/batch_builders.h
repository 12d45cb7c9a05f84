#pragma once

// Turns the rows met by a row processor into update-model records, links
// each record to the rows its foreign keys are filled from, and cuts the
// records into batches (one transaction each) of one collection per table
// in write order.

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/json/json_fwd.h"
#include "structsql/update/update_model.h"

namespace kov::structsql {

class IStructuredSQLSearchValueStrategy;
class TMetadataTable;

// How the records are cut into batches.
enum TBatchSize : uint8_t { bsAll, bsRootEntity, bsNestedEntity, bsByTable };

// Not thread-safe: one update run at a time.
class TStructuredSQLEntityBatchBuilderBase {
 public:
  virtual ~TStructuredSQLEntityBatchBuilderBase() = default;

  void SetTablesOrder(std::vector<TMetadataTable*> ATables) { FTables = std::move(ATables); }
  const std::vector<TMetadataTable*>& GetTablesOrder() const { return FTables; }
  void SetSearchValueStrategy(IStructuredSQLSearchValueStrategy* AStrategy) {
    FSearchValueStrategy = AStrategy;
  }
  IStructuredSQLSearchValueStrategy* GetSearchValueStrategy() const { return FSearchValueStrategy; }

  // A row to delete; AEntity is the table's row object, possibly null.
  void EntityNotFound(core::Json* AEntity, int32_t ASequenceId, int32_t AParentSequenceId,
                      TMetadataTable* ATable);
  // A row to write; true when the row was met before.
  bool EntityFound(core::Json* AEntity, int32_t ASequenceId, int32_t AParentSequenceId,
                   TMetadataTable* ATable);
  // The records point into the request's own objects, which the updater
  // cleans in place; there is nothing to copy back.
  void UpdateJSONData() {}
  // The batches of every record added; the records move into them.
  TStructuredSQLEntitiesBatches CreateBatches();

 protected:
  virtual void AddEntity(std::unique_ptr<TStructuredSQLTableEntitity> AEntity) = 0;
  virtual void AddEntityBatches(TStructuredSQLEntitiesBatches& ABatches) = 0;
  virtual void ClearEntitiesAdded() = 0;

  using TRecordList = std::vector<std::unique_ptr<TStructuredSQLTableEntitity>>;
  // A new collection of the table holding the list's records, in order.
  static std::unique_ptr<TStructuredSQLTableEntitesCollection> MoveEntitiesFromListToCollection(
      TMetadataTable* ATable, TRecordList& AList);

  std::vector<TMetadataTable*> FTables;
  IStructuredSQLSearchValueStrategy* FSearchValueStrategy = nullptr;

 private:
  bool AddRow(core::Json* AEntity, int32_t ASequenceId, int32_t AParentSequenceId,
              TMetadataTable* ATable, bool AForDeletion);

  std::map<TMetadataTable*, std::map<const core::Json*, TStructuredSQLTableEntitity*>>
      FEntitiesByTable;
  std::map<TMetadataTable*, std::map<int32_t, TStructuredSQLTableEntitity*>> FEntitiesById;
  std::map<std::pair<TMetadataTable*, int32_t>, TStructuredSQLTableEntitity*> FEntitiesBySequence;
  // Records made so far, of every table, against the engine's bound.
  int64_t FRecordCount = 0;
};

// bsAll: one batch with one collection per table.
class TStructuredSQLAllEntityBatchBuilder : public TStructuredSQLEntityBatchBuilderBase {
 protected:
  void AddEntity(std::unique_ptr<TStructuredSQLTableEntitity> AEntity) override;
  void AddEntityBatches(TStructuredSQLEntitiesBatches& ABatches) override;
  void ClearEntitiesAdded() override { FCollectionsByTable.clear(); }

  std::map<TMetadataTable*, TRecordList> FCollectionsByTable;
};

// bsByTable: one batch per table.
class TStructuredSQLEntityByTableBatchBuilder : public TStructuredSQLAllEntityBatchBuilder {
 protected:
  void AddEntityBatches(TStructuredSQLEntitiesBatches& ABatches) override;
};

// bsRootEntity: one batch per root row, with one collection per table.
class TStructuredSQLRootEntityBatchBuilder : public TStructuredSQLEntityBatchBuilderBase {
 protected:
  void AddEntity(std::unique_ptr<TStructuredSQLTableEntitity> AEntity) override;
  void AddEntityBatches(TStructuredSQLEntitiesBatches& ABatches) override;
  void ClearEntitiesAdded() override {
    FCollectionsByRootEntityAndTable.clear();
    FRoots.clear();
  }

  // Roots in the order first met, so that batches follow the request.
  std::vector<TStructuredSQLTableEntitity*> FRoots;
  std::map<TStructuredSQLTableEntitity*, std::map<TMetadataTable*, TRecordList>>
      FCollectionsByRootEntityAndTable;
};

// bsNestedEntity: one batch per root row and table.
class TStructuredSQLNestedEntityBatchBuilder : public TStructuredSQLRootEntityBatchBuilder {
 protected:
  void AddEntityBatches(TStructuredSQLEntitiesBatches& ABatches) override;
};

std::unique_ptr<TStructuredSQLEntityBatchBuilderBase> CreateBatchBuilder(TBatchSize ABatchSize);

}  // namespace kov::structsql
