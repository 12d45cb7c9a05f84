#pragma once

// TEntityStatus: a status, a row of STA: its name (STA_DESCR) and the table
// code of the rows it applies to (STA_TBL). Rows move into statuses through
// transitions (entity::TEntityTransition); which moves are allowed is the
// business of the owners' workflows, not of the status.
//
// STA_DESCR and STA_TBL are kept in fields of their own but are not
// published: the generic attribute access by column name reads and writes
// the row's generic values, which a status made by getNewStatus does not
// have.

#include <cstdint>
#include <memory>
#include <string>

#include "entity/impl/table_entity.h"

namespace kov::domain {

using entity::IKovaniEntityRef;
using entity::IKovaniTableEntity;

// Not thread-safe: one thread at a time (a table entity's rule).
class TEntityStatus : public entity::TTableEntity {
  KOV_ENTITY_CLASS(TEntityStatus)
 public:
  TEntityStatus();

  // A new, empty status bound to STA; no id is set (the framework answers
  // -1 for a row without one) until it is stored.
  static std::shared_ptr<IKovaniTableEntity> NewInstance();
  // A new status with the name and table set, not marked changed by them.
  static std::shared_ptr<IKovaniTableEntity> getNewStatus(const std::string& description,
                                                          const std::string& statusTable);
  // The stored status of that id; EEntityNotFound when there is none.
  static std::shared_ptr<IKovaniTableEntity> findEntity(int32_t id);
  // The status behind an entity, or null.
  static std::shared_ptr<TEntityStatus> getEntityStatus(const IKovaniEntityRef& entity);

  const std::string& STA_DESCR() const { return F_StatusDescription; }
  const std::string& STA_TBL() const { return F_StatusTable; }
  // Each marks the status changed when the value differs.
  void setStatusDescription(const std::string& value);
  void setStatusTable(const std::string& value);

  void CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) override;
  // STA_DESCR and STA_TBL must be in the dataset.
  void populateDataset(schema::TQ3DataSet& DS) override;
  // STA_DESCR, STA_TBL and STA_ID, each when the dataset has it (the
  // framework's rule for reading a row).
  int32_t populateFromDataset(schema::TQ3DataSet* ds) override;
  // The table entity's equality, then the same id, name and table.
  bool Equals(const IKovaniEntityRef& entity) override;
  void copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) override;
  core::HeaderEntries getHeaderEntities(core::WriteMode AWriteMode) override;

 private:
  std::string F_StatusDescription;
  std::string F_StatusTable;
};

}  // namespace kov::domain
