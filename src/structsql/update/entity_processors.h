#pragma once

// Walks a change request's rows and the selected rows table by table, pairs
// each request row with the selected row of its id, and hands every row to
// a batch builder as a row to write or (in replace mode) to delete.

#include <cstdint>

#include "core/json/json_fwd.h"

namespace kov::structsql {

class ISqlMetadata;
class IStructuredSQLSearchValueStrategy;
class TMetadataTable;
class TStructuredSQLEntityBatchBuilderBase;

// Not thread-safe: one update run at a time.
class TStructuredSQLEntityProcessorBase {
 public:
  virtual ~TStructuredSQLEntityProcessorBase() = default;

  TStructuredSQLEntityBatchBuilderBase* GetBatchBuilder() const { return FBatchBuilder; }
  void SetBatchBuilder(TStructuredSQLEntityBatchBuilderBase* ABuilder) { FBatchBuilder = ABuilder; }
  // The request rows; changed in place by nobody here, but handed on as
  // the rows the records point to.
  core::Json* GetUpdateEntities() const { return FUpdateEntities; }
  void SetUpdateEntities(core::Json* AEntities) { FUpdateEntities = AEntities; }
  // The selected rows; null when none were selected.
  core::Json* GetExistingEntities() const { return FExistingEntities; }
  void SetExistingEntities(core::Json* AEntities) { FExistingEntities = AEntities; }
  const ISqlMetadata* GetMetadata() const { return FMetadata; }
  void SetMetadata(const ISqlMetadata* AMetadata) { FMetadata = AMetadata; }
  bool GetDoReplace() const { return FDoReplace; }
  void SetDoReplace(bool AValue) { FDoReplace = AValue; }
  IStructuredSQLSearchValueStrategy* GetSearchValueStrategy() const { return FSearchValueStrategy; }
  void SetSearchValueStrategy(IStructuredSQLSearchValueStrategy* AStrategy) {
    FSearchValueStrategy = AStrategy;
  }
  virtual void Process();

 protected:
  // AEntity and AExistingEntity are request elements still wrapped in the
  // table's output property; null when absent.
  virtual void ProcessEntity(core::Json* AEntity, core::Json* AExistingEntity,
                             int32_t AParentSequenceId, TMetadataTable* ATable) = 0;
  void ProcessCollection(core::Json* ACollection, core::Json* AExistingCollection,
                         int32_t AParentSequenceId, TMetadataTable* ATable);
  // The row object when the row is new to the builder, else null.
  core::Json* AddEntityToBuilder(core::Json* AEntity, int32_t AParentSequenceId,
                                 TMetadataTable* ATable, int32_t& ASequenceId);
  void ExistingEntitiyNotFound(core::Json* AEntity, int32_t AParentSequenceId,
                               TMetadataTable* ATable);
  // Whether the unwrapped row names an existing row (an id of 0 or above)
  // other than the selected row of its place (null when none was selected).
  bool NamesUnselectedRow(core::Json* ARow, core::Json* ASelectedRow, TMetadataTable* ATable);
  // Refuses a row of a single-row link that names another row than the
  // selected one; AParentIsNew when the row's parent has no selected row.
  void RefuseUnselectedLink(core::Json* ARow, core::Json* ASelectedRow, TMetadataTable* ATable,
                            bool AParentIsNew);
  // Reads every column value of the unwrapped row; one its column cannot
  // take is refused.
  void CheckRowValues(core::Json* ARow, TMetadataTable* ATable);
  int32_t GenerateSequenceId() { return ++FSequenceId; }

  TStructuredSQLEntityBatchBuilderBase* FBatchBuilder = nullptr;
  core::Json* FUpdateEntities = nullptr;
  core::Json* FExistingEntities = nullptr;
  const ISqlMetadata* FMetadata = nullptr;
  bool FDoReplace = false;
  IStructuredSQLSearchValueStrategy* FSearchValueStrategy = nullptr;
  int32_t FSequenceId = 0;
};

// The deleter's walk: root rows only.
class TStructuredSQLRootEntitiyProcessor : public TStructuredSQLEntityProcessorBase {
 protected:
  void ProcessEntity(core::Json* AEntity, core::Json* AExistingEntity, int32_t AParentSequenceId,
                     TMetadataTable* ATable) override;
};

// Nested entities: each child table under its link property.
class TStructuredSQLEntityEntityFormatProcessor : public TStructuredSQLEntityProcessorBase {
 protected:
  void ProcessEntity(core::Json* AEntity, core::Json* AExistingEntity, int32_t AParentSequenceId,
                     TMetadataTable* ATable) override;
};

// Flat rows: every table's object beside the root's in one element; a
// query with a one-to-many table is refused.
class TStructuredSQLEntityDatasetFormatProcessor : public TStructuredSQLEntityProcessorBase {
 public:
  void Process() override;

 protected:
  void ProcessEntity(core::Json* AEntity, core::Json* AExistingEntity, int32_t AParentSequenceId,
                     TMetadataTable* ATable) override;
};

}  // namespace kov::structsql
