#pragma once

// TGRETable: a need group's entry, a row of GRE that puts one need (its NED
// row) into a group (its GRN row), with who put it there and when.

#include <cstdint>
#include <memory>
#include <string>

#include "core/time/date_time.h"
#include "entity/impl/table_entity.h"

namespace kov::domain {

using entity::IKovaniEntityRef;
using entity::IKovaniTableEntity;

// Not thread-safe: one thread at a time (a table entity's rule).
class TGRETable : public entity::TTableEntity {
  KOV_ENTITY_CLASS(TGRETable)
 public:
  TGRETable();

  // A new group entry bound to GRE, id -1, made now by the session's
  // resource.
  static std::shared_ptr<IKovaniTableEntity> NewInstance();
  static std::shared_ptr<IKovaniTableEntity> getNewGRETable() { return NewInstance(); }
  // The stored group entry of that id; EEntityNotFound when there is none.
  static std::shared_ptr<IKovaniTableEntity> findEntity(int32_t id);
  // The group entry behind an entity, or null (a warning for null, a debug
  // line for another kind).
  static std::shared_ptr<TGRETable> getGRETable(const IKovaniEntityRef& entity);
  // The entry of the group record source_id for the need target_id, or null;
  // the first of several (with a debug line).
  static std::shared_ptr<TGRETable> findLinkedRecord(int32_t source_id, int32_t target_id);

  int32_t GRE_GRN_ID() const { return FGrnId; }
  int32_t GRE_NED_ID() const { return FNedId; }
  int32_t GRE_WHO_RES_ID() const { return FWhoResId; }
  core::TDateTime GRE_WHEN() const { return FWhen; }
  // Each marks the entry changed when the value differs.
  void setGrnId(int32_t value);
  void setNedId(int32_t value);
  void setWhoResId(int32_t value);
  void setWhen(core::TDateTime value);

  void CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) override;
  // Ids 0 or less and a date of 0 as NULL.
  void populateDataset(schema::TQ3DataSet& DS) override;
  int32_t populateFromDataset(schema::TQ3DataSet* ds) override;
  // The table entity's equality, then the same id, group, need and author,
  // and dates less than 0.001 day apart.
  bool Equals(const IKovaniEntityRef& entity) override;
  void copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) override;
  core::HeaderEntries getHeaderEntities(core::WriteMode AWriteMode) override;

 private:
  int32_t FGrnId = 0;
  int32_t FNedId = 0;
  int32_t FWhoResId = 0;
  core::TDateTime FWhen = 0;
};

}  // namespace kov::domain
