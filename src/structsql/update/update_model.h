#pragma once

// A change request in the form in which it is written: one record per row
// of a table, the rows of one table within a batch in a collection, and the
// collections of one transaction in a batch, in table write order.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/json/json_fwd.h"

namespace kov::structsql {

class TMetadataTable;

// One row of one table in a change request. The JSON object is the
// request's own row object (not owned); rows it refers to are not owned.
// Not thread-safe: one update run at a time.
class TStructuredSQLTableEntitity {
 public:
  TStructuredSQLTableEntitity(TMetadataTable* ATable, core::Json* AJSONData, int32_t AId,
                              int32_t AChangeCount, bool AIsForDeletion)
      : FTable(ATable), FId(AId), FChangeCount(AChangeCount), FJSONData(AJSONData),
        FIsForDeletion(AIsForDeletion) {}

  TMetadataTable* Table() const { return FTable; }
  void SetTable(TMetadataTable* ATable) { FTable = ATable; }
  // Below 0 for a row still to be inserted; its new id after the write.
  int32_t Id() const { return FId; }
  void SetId(int32_t AId) { FId = AId; }
  // Numbers the rows of one request in the order they were met, from 1.
  int32_t SequenceId() const { return FSequenceId; }
  void SetSequenceId(int32_t AId) { FSequenceId = AId; }
  // The change counter the request carried; -1 when none.
  int32_t ChangeCount() const { return FChangeCount; }
  core::Json* JSONData() const { return FJSONData; }
  // Kept for callers that want the parent's object beside the row's; the
  // update steps leave it null. Not owned.
  core::Json* ParentJSONData() const { return FParentJSONData; }
  void SetParentJSONData(core::Json* AData) { FParentJSONData = AData; }
  bool IsForDeletion() const { return FIsForDeletion; }
  bool Cancelled() const { return FCancelled; }
  void SetCancelled(bool AValue) { FCancelled = AValue; }
  TStructuredSQLTableEntitity* ParentEntity() const { return FParentEntity; }
  void SetParentEntity(TStructuredSQLTableEntitity* AParent) { FParentEntity = AParent; }

  // The field AField takes its value from AEntity's id (null: set to NULL).
  // A field with an entry already raises.
  void AddReferToEntity(const std::string& AField, TStructuredSQLTableEntitity* AEntity);
  bool FindReferToEntity(const std::string& AField, TStructuredSQLTableEntitity*& AEntity) const;
  std::vector<std::string> GetReferToEntitiesFields() const;

  // The record's fields as a JSON object, for diagnostics: rows it points
  // to are named by their sequence ids (null for none).
  core::Json ToJson() const;

 private:
  TMetadataTable* FTable;
  int32_t FId;
  int32_t FSequenceId = 0;
  int32_t FChangeCount;
  core::Json* FJSONData;
  core::Json* FParentJSONData = nullptr;
  bool FIsForDeletion;
  std::map<std::string, TStructuredSQLTableEntitity*> FReferToEntities;
  bool FCancelled = false;
  TStructuredSQLTableEntitity* FParentEntity = nullptr;
};

// The rows of one table within one batch; owns them.
// Not thread-safe: one update run at a time.
class TStructuredSQLTableEntitesCollection {
 public:
  explicit TStructuredSQLTableEntitesCollection(TMetadataTable* ATable) : FTable(ATable) {}

  TMetadataTable* Table() const { return FTable; }
  // A row with an id already held raises; a new row (id below 0) joins the
  // insertion list. The row takes the collection's table.
  void AddEntity(std::unique_ptr<TStructuredSQLTableEntitity> AEntity);
  bool ContainsEntity(int32_t AId) const { return FEntitiesById.count(AId) != 0; }
  TStructuredSQLTableEntitity* EntityById(int32_t AId) const;
  int32_t GetCount() const { return static_cast<int32_t>(FEntities.size()); }
  TStructuredSQLTableEntitity* GetItemAtIndex(int32_t AIndex) const {
    return FEntities.at(static_cast<size_t>(AIndex)).get();
  }
  // Before the write the rows to insert; after Refresh every row, in order.
  int32_t GetInsertionCount() const { return static_cast<int32_t>(FInsertionEntities.size()); }
  TStructuredSQLTableEntitity* GetInsertiontItemAtIndex(int32_t AIndex) const {
    return FInsertionEntities.at(static_cast<size_t>(AIndex));
  }
  // Rebuilds both indexes once the new rows carry their ids.
  void Refresh();
  // The table, every row's JSON form and the insertion list's sequence ids.
  core::Json ToJson() const;

 private:
  void MapId(TStructuredSQLTableEntitity& AEntity, size_t APosition);

  std::vector<std::unique_ptr<TStructuredSQLTableEntitity>> FEntities;
  std::map<int32_t, size_t> FEntitiesById;
  std::vector<TStructuredSQLTableEntitity*> FInsertionEntities;
  TMetadataTable* FTable;
};

// One transaction's collections, in table write order; owns them.
class TStructuredSQLEntitiesBatch {
 public:
  void AddCollection(std::unique_ptr<TStructuredSQLTableEntitesCollection> ACollection) {
    FCollections.push_back(std::move(ACollection));
  }
  TStructuredSQLTableEntitesCollection* GetCollectionByIndex(int32_t I) const {
    return FCollections.at(static_cast<size_t>(I)).get();
  }
  int32_t GetCount() const { return static_cast<int32_t>(FCollections.size()); }
  // {"Collections": [...]}, each collection's JSON form in order.
  core::Json ToJson() const;

 private:
  std::vector<std::unique_ptr<TStructuredSQLTableEntitesCollection>> FCollections;
};

using TStructuredSQLEntitiesBatches = std::vector<std::unique_ptr<TStructuredSQLEntitiesBatch>>;

}  // namespace kov::structsql
