#pragma once

// The structured updaters: JSON rows of a structured query written back
// table by table in write order, through the session's datasets (so the
// data path checks rights and change counts on every row and column), with
// a version check of each row's change counter, one transaction for the
// whole request however it is cut into batches.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/json/json.h"
#include "core/stream/history_array.h"
#include "structsql/metadata/engine_types.h"
#include "structsql/update/batch_builders.h"
#include "structsql/update/foreign_key_check.h"
#include "structsql/update/update_model.h"

namespace kov::database {
class TQ3Database;
}
namespace kov::schema {
class TField;
class TQ3DataSet;
class TTableInfo;
}

namespace kov::structsql {

class ISqlMetadata;
class IStructuredSQLSearchValueStrategy;
class TStructuredSQLEntityProcessorBase;
class TStructuredSQLIdNavigableDataset;

enum TEntityExceptionOperation : uint8_t {
  eoInsert, eoDelete, eoFieldUpdate, eoPost, eoStaleEntity, eoCommit
};
enum TEntityExceptionHandling : uint8_t { ehError, ehWarning, ehIgnore };
enum TWriteCahnges : uint8_t { wcSingle, wcBatchTable };

// What the JSON executor sets and calls. Not thread-safe: one run at a time;
// the updater may be reused for the next run.
class TStructuredSQLUpdaterBase {
 public:
  virtual ~TStructuredSQLUpdaterBase();

  std::shared_ptr<ISqlMetadata> GetMetadata() const { return FMetadata; }
  void SetMetadata(std::shared_ptr<ISqlMetadata> AMetadata) { FMetadata = std::move(AMetadata); }
  // Null when absent.
  const core::Json* GetExistingData() const { return FExistingData.get(); }
  void SetExisitingData(const core::Json* AData);
  const core::Json* GetUpdateData() const { return FUpdateData.get(); }
  void SetUpdateData(const core::Json* AData);
  database::TQ3Database* GetDB() const { return FDB; }
  void SetDB(database::TQ3Database* ADB) { FDB = ADB; }
  bool GetIsSingleRecordUpdate() const { return FIsSingleRecordUpdate; }
  void SetIsSingleRecordUpdate(bool AValue) { FIsSingleRecordUpdate = AValue; }
  TDataFormat GetDataFormat() const { return FDataFormat; }
  void SetDataFormat(TDataFormat AValue) { FDataFormat = AValue; }
  bool GetDoReplace() const { return FDoReplace; }
  void SetDoReplace(bool AValue) { FDoReplace = AValue; }
  std::shared_ptr<IStructuredSQLSearchValueStrategy> GetSearchValueStrategy() const {
    return FSearchValueStrategy;
  }
  void SetSearchValueStrategy(std::shared_ptr<IStructuredSQLSearchValueStrategy> AStrategy) {
    FSearchValueStrategy = std::move(AStrategy);
  }
  bool GetExecuteInTransaction() const { return FExecuteInTransaction; }
  void SetExecuteInTransaction(bool AValue) { FExecuteInTransaction = AValue; }
  TBatchSize GetBatchSize() const { return FBatchSize; }
  void SetBatchSize(TBatchSize AValue) { FBatchSize = AValue; }
  TWriteCahnges GetWriteChangesSetting() const { return FWriteChangesSetting; }
  void SetWriteChangesSetting(TWriteCahnges AValue) { FWriteChangesSetting = AValue; }
  // ehError for an operation without an entry.
  TEntityExceptionHandling GetExceptionHandling(TEntityExceptionOperation AOperation) const;
  void SetExceptionHandling(TEntityExceptionOperation AOperation,
                            TEntityExceptionHandling AHandling);

  virtual core::Json Execute() = 0;
  virtual bool NeedsSelectionData() = 0;
  virtual bool NeedsSelectionAfterExecute() = 0;
  // Narrows the query's root table to the ids of the update data.
  virtual void AddSelectionFilter(core::Json& AQuery);

 protected:
  TStructuredSQLUpdaterBase() = default;

  // Makes the batches of the rows: the processor walks them, the builder
  // for the batch size cuts them.
  TStructuredSQLEntitiesBatches CreateEntityBatches(TStructuredSQLEntityProcessorBase& AProcessor,
                                                    core::Json* AExistingEntities,
                                                    core::Json* AUpdateEntities, bool ADoReplace);
  void PersistBatches(TStructuredSQLEntitiesBatches& ABatches);
  void PersistEntityBatch(TStructuredSQLEntitiesBatch& ABatch);
  void PersistEntityCollection(TStructuredSQLTableEntitesCollection& ACollection);
  virtual void PersistEntity(TStructuredSQLTableEntitity& AEntity,
                             TStructuredSQLIdNavigableDataset& ADS);
  // Between positioning on the row and setting its columns.
  virtual void CheckEntityVersion(TStructuredSQLTableEntitity&, TStructuredSQLIdNavigableDataset&) {}
  // Refuses an entry of a multi-valued column that names a row the user
  // cannot read or that does not exist, unless the row already holds it.
  void CheckLinkedIds(const TStructuredSQLTableEntitity& AEntity, schema::TQ3DataSet& ADS,
                      schema::TTableInfo* AInfo, schema::TField& AColumn,
                      const core::THistoryArray& AEntries);
  virtual void EndEntityModify(TStructuredSQLTableEntitity& AEntity,
                               TStructuredSQLIdNavigableDataset& ADS);
  void DeleteEntity(TStructuredSQLTableEntitity& AEntity, TStructuredSQLIdNavigableDataset& ADS);
  // The reply: every written row's own object, cleaned, with its id.
  core::Json GetEntitiesFromBatches(const TStructuredSQLEntitiesBatches& ABatches);
  std::unique_ptr<TStructuredSQLEntityProcessorBase> CreateProcessor() const;
  // Remembers which element of the request each root row came from.
  void NoteRootElements(core::Json& AUpdateEntities);
  // " (values element 1, table BKG, id 5)": the row a failure stopped at.
  std::string RowText(const TStructuredSQLTableEntitity& AEntity) const;
  // " (values element 1)" or " (values elements 0, 2)": the elements whose
  // rows a batch holds; empty when they are not known or too many.
  std::string ElementsText(const TStructuredSQLEntitiesBatch& ABatch) const;

  // Goes on (returns) unless the handling is ehError, marking the rows
  // cancelled unless it is ehIgnore.
  void HandleOperationException(TEntityExceptionOperation AOperation, const std::exception& AError,
                                TStructuredSQLTableEntitity& AEntity);
  void HandleOperationException(TEntityExceptionOperation AOperation, const std::exception& AError,
                                TStructuredSQLTableEntitesCollection& ACollection);
  void HandleOperationException(TEntityExceptionOperation AOperation, const std::exception& AError,
                                TStructuredSQLEntitiesBatch& ABatch);
  [[noreturn]] void HandleFieldUpdateException(const std::exception& AError,
                                               TStructuredSQLTableEntitity& AEntity);

  std::shared_ptr<ISqlMetadata> FMetadata;
  std::unique_ptr<core::Json> FExistingData;
  std::unique_ptr<core::Json> FUpdateData;
  database::TQ3Database* FDB = nullptr;
  bool FIsSingleRecordUpdate = false;
  TDataFormat FDataFormat = dfDataSet;
  bool FDoReplace = false;
  std::shared_ptr<IStructuredSQLSearchValueStrategy> FSearchValueStrategy;
  bool FExecuteInTransaction = false;
  TBatchSize FBatchSize = bsAll;
  TWriteCahnges FWriteChangesSetting = wcSingle;
  std::map<TEntityExceptionOperation, TEntityExceptionHandling> FExceptionHandlingMap;
  std::map<const core::Json*, int32_t> FElementOfRoot;
  // The current batch's check of the foreign keys it writes.
  std::unique_ptr<TForeignKeyCheck> FForeignKeys;

 private:
  void HandleOperation(TEntityExceptionOperation AOperation, const std::exception& AError,
                       const std::vector<TStructuredSQLTableEntitity*>& AEntities,
                       const std::string& APrefix);
};

// Changes selected rows and adds new ones.
class TStructuredSQLUpdater : public TStructuredSQLUpdaterBase {
 public:
  explicit TStructuredSQLUpdater(bool LMandatoryVersionUpdateCheck)
      : FMandatoryVersionCheck(LMandatoryVersionUpdateCheck) {}

  bool SelectAfterExecute = false;
  bool MandatoryVersionCheck() const { return FMandatoryVersionCheck; }
  void SetMandatoryVersionCheck(bool AValue) { FMandatoryVersionCheck = AValue; }

  core::Json Execute() override;
  bool NeedsSelectionData() override { return true; }
  bool NeedsSelectionAfterExecute() override { return SelectAfterExecute; }

 protected:
  void CheckEntityVersion(TStructuredSQLTableEntitity& AEntity,
                          TStructuredSQLIdNavigableDataset& ADS) override;
  // Merges one object of values into every selected root row.
  void PopulateUpdateValues(core::Json& AEntities, core::Json AValues);

  bool FMandatoryVersionCheck;
  bool FIsAnUpdate = true;
};

// Only adds rows: no selection, no version check.
class TStructuredSQLInserter : public TStructuredSQLUpdater {
 public:
  TStructuredSQLInserter() : TStructuredSQLUpdater(false) { FIsAnUpdate = false; }
  core::Json Execute() override;
  bool NeedsSelectionData() override { return false; }
};

// Deletes the selected root rows named by the request's ids.
class TStructuredSQLDeleter : public TStructuredSQLUpdaterBase {
 public:
  core::Json Execute() override;
  bool NeedsSelectionData() override { return true; }
  bool NeedsSelectionAfterExecute() override { return false; }
  void AddSelectionFilter(core::Json& AQuery) override;

 protected:
  void EndEntityModify(TStructuredSQLTableEntitity&, TStructuredSQLIdNavigableDataset&) override {}
};

}  // namespace kov::structsql
