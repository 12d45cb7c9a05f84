#pragma once

// TGRNTable: a need group's record, a row of GRN: the group's name, the
// owning row (table code and id) and the record the group is held against.

#include <cstdint>
#include <memory>
#include <string>

#include "entity/impl/table_entity.h"

namespace kov::domain {

using entity::IKovaniEntityRef;
using entity::IKovaniTableEntity;

// Not thread-safe: one thread at a time (a table entity's rule).
class TGRNTable : public entity::TTableEntity {
  KOV_ENTITY_CLASS(TGRNTable)
 public:
  TGRNTable();

  // A new, empty group record bound to GRN, id -1.
  static std::shared_ptr<IKovaniTableEntity> NewInstance();
  static std::shared_ptr<IKovaniTableEntity> getNewGRNTable() { return NewInstance(); }
  // The stored group record of that id; EEntityNotFound when there is none.
  static std::shared_ptr<IKovaniTableEntity> findEntity(int32_t id);
  // The group record behind an entity, or null (with a debug line).
  static std::shared_ptr<TGRNTable> getGRNTable(const IKovaniEntityRef& entity);

  const std::string& GRN_DESCR() const { return FName; }
  const std::string& GRN_TBL() const { return FGrnTable; }
  int32_t GRN_TBL_ID() const { return FGrnTableId; }
  const std::string& GRN_LNK_TBL() const { return FGrnAgainstTable; }
  int32_t GRN_LNK_TBL_ID() const { return FGrnAgainstId; }
  // Each marks the record changed when the value differs.
  void setGrnDescr(const std::string& value);
  void setGrnTbl(const std::string& value);
  void setGrnTblId(int32_t value);
  void setLnkTbl(const std::string& value);
  void setLnkTblId(int32_t value);
  // Names the owning row without marking the record changed: the group's
  // store hands the owning row down before it stores the record.
  void SetOwnerRow(const std::string& table, int32_t id);

  void CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) override;
  // Ids 0 or less as NULL; strings only when the column exists.
  void populateDataset(schema::TQ3DataSet& DS) override;
  int32_t populateFromDataset(schema::TQ3DataSet* ds) override;
  // The table entity's equality, then the same id and five columns.
  bool Equals(const IKovaniEntityRef& entity) override;
  void copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) override;
  core::HeaderEntries getHeaderEntities(core::WriteMode AWriteMode) override;

 private:
  std::string FName;
  std::string FGrnTable;
  int32_t FGrnTableId = 0;
  std::string FGrnAgainstTable;
  int32_t FGrnAgainstId = 0;
};

}  // namespace kov::domain
