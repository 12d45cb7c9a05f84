/*
 * Implements the status entity on top of the generic table entity, which holds the id and the
 * table binding while this class holds the name and table code. The two texts travel between the
 * fields and a dataset in populateDataset and populateFromDataset. The setters go through the
 * framework's change tracking, whereas creating, loading and copying write the fields directly.
 * Comparing and copying first let the base class do its part and accept only another status.
 */
#include "domain/status/entity_status.h"

#include "domain/module/domain_helpers.h"
#include "entity/dataset/field_helpers.h"
#include "entity/entity_log.h"
#include "entity/need/need_helpers.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::domain {

// Built on the first call and then shared; asking for the parent's class here makes sure that one
// exists first.
const entity::TEntityClass& TEntityStatus::StaticClass() {
  static const entity::TEntityClass cls =
      entity::TEntityClass::Of<TEntityStatus>("TEntityStatus", TTableEntity::StaticClass());
  return cls;
}

TEntityStatus::TEntityStatus() { FEntityTable = "STA"; }

std::shared_ptr<IKovaniTableEntity> TEntityStatus::NewInstance() {
  // Unlike the other classes, a new status is given no id.
  auto status = std::make_shared<TEntityStatus>();
  status->CreateEmptyEntity(nullptr);
  return status;
}

std::shared_ptr<IKovaniTableEntity> TEntityStatus::getNewStatus(const std::string& description,
                                                                const std::string& statusTable) {
  // The texts are set after CreateEmptyEntity, which would clear them.
  auto status = std::make_shared<TEntityStatus>();
  status->CreateEmptyEntity(nullptr);
  status->F_StatusDescription = description;
  status->F_StatusTable = statusTable;
  return status;
}

std::shared_ptr<IKovaniTableEntity> TEntityStatus::findEntity(int32_t id) {
  return findTableEntity("STA", id);
}

std::shared_ptr<TEntityStatus> TEntityStatus::getEntityStatus(const IKovaniEntityRef& entity) {
  return entity::EntityAs<TEntityStatus>(entity);
}

void TEntityStatus::CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) {
  TTableEntity::CreateEmptyEntity(AParentEntity);
  F_StatusDescription.clear();
  F_StatusTable.clear();
}

void TEntityStatus::setStatusDescription(const std::string& value) {
  entity::ChangeField(*this, F_StatusDescription, value);
}

void TEntityStatus::setStatusTable(const std::string& value) {
  entity::ChangeField(*this, F_StatusTable, value);
}

void TEntityStatus::populateDataset(schema::TQ3DataSet& DS) {
  TTableEntity::populateDataset(DS);
  DS.FieldByName("STA_DESCR").SetAsString(F_StatusDescription);
  DS.FieldByName("STA_TBL").SetAsString(F_StatusTable);
}

int32_t TEntityStatus::populateFromDataset(schema::TQ3DataSet* ds) {
  int32_t changes = 0;
  if (ds != nullptr) {
    entity::populateFieldFromDataset(*ds, "STA_DESCR", F_StatusDescription, changes);
    entity::populateFieldFromDataset(*ds, "STA_TBL", F_StatusTable, changes);
    // The id is held by the base class, so it is read into a local copy and handed back only if
    // the change count rose. With an unchanged STA_ID, setId is not called.
    int32_t id = getId();
    const int32_t before = changes;
    entity::populateFieldFromDataset(*ds, "STA_ID", id, changes);
    if (changes != before) setId(id);
  }
  // Done for a null dataset too, so the entity is bound to its table either way.
  setTable("STA", false);
  return changes;
}

bool TEntityStatus::Equals(const IKovaniEntityRef& entity) {
  if (!TTableEntity::Equals(entity)) return false;
  if (std::shared_ptr<TEntityStatus> other = getEntityStatus(entity))
    return other->getId() == getId() && other->F_StatusDescription == F_StatusDescription &&
           other->F_StatusTable == F_StatusTable;
  // Reached when the base class finds the two equal but the other is not a status; that is logged
  // and counts as different.
  LogSameTableOtherClass("TEntityStatus", *this, entity);
  return false;
}

void TEntityStatus::copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) {
  std::shared_ptr<TEntityStatus> other = getEntityStatus(entity);
  // Comes before InUpdate so that a wrong class changes nothing. The call must not return, since
  // other is dereferenced below.
  if (!other) entity::FailCopyFromOtherClass("Trying to copy data from a non TEntityStatus object");
  // The base data and both texts are copied within one update.
  InUpdate([&] {
    TTableEntity::copyDataFrom(entity, copy_ids);
    F_StatusDescription = other->F_StatusDescription;
    F_StatusTable = other->F_StatusTable;
  });
}

core::HeaderEntries TEntityStatus::getHeaderEntities(core::WriteMode) {
  return {{"status", ""},
          {"id", std::to_string(getId())},
          {"name", F_StatusDescription},
          {"table", F_StatusTable}};
}

}  // namespace kov::domain
