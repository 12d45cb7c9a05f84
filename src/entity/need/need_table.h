#pragma once

// TNeedTable: a need record, a row of NED that ties a needs-bearing row (a
// table code and an id) to a need id, NED_ID, which the need's
// transitions and links refer to.

#include <cstdint>
#include <memory>
#include <string>

#include "entity/impl/table_entity.h"

namespace kov::entity {

// Not thread-safe: one thread at a time (a table entity's rule).
class TNeedTable : public TTableEntity {
  KOV_ENTITY_CLASS(TNeedTable)
 public:
  TNeedTable();

  // A new, empty need record bound to NED.
  static std::shared_ptr<IKovaniTableEntity> NewInstance();
  // A new need record (NED id -1) of the row tablename/id.
  static std::shared_ptr<TNeedTable> GetNewNeedTable(const std::string& tablename, int32_t id);
  // The stored need record of that NED id; EEntityNotFound when there is
  // none.
  static std::shared_ptr<IKovaniTableEntity> findEntity(int32_t id);
  static std::shared_ptr<IKovaniTableEntity> getNeedTableFromId(int32_t need_id) {
    return findEntity(need_id);
  }
  // Reads nothing: always null.
  static std::shared_ptr<IKovaniTableEntity> getNeedTableFromRepository(
      const EntityDbIdentity& identity);
  // The need record behind an entity, or null.
  static std::shared_ptr<TNeedTable> getNeedTable(const IKovaniEntityRef& entity);

  const std::string& NeedTable() const { return F_TBL; }
  int32_t NeedTableId() const { return F_TBL_ID; }
  // Each marks the entity dirty when the value changes.
  void setNeedTable(const std::string& table);
  void setNeedTableId(int32_t id);
  // The row it belongs to, set without marking the record dirty (the
  // need's store hands its own table code and id down this way).
  void SetOwnerRow(const std::string& table, int32_t id);

  void CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) override;
  void populateDataset(schema::TQ3DataSet& DS) override;
  int32_t populateFromDataset(schema::TQ3DataSet* ds) override;
  // Equal when the id, the table code and the row id agree.
  bool Equals(const IKovaniEntityRef& entity) override;
  void copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) override;
  core::HeaderEntries getHeaderEntities(core::WriteMode AWriteMode) override;

 private:
  std::string F_TBL;
  int32_t F_TBL_ID = 0;
};

}  // namespace kov::entity
