/*
 * Maps rows of GRE onto an entity and finds the row that ties one group to one need. An entry
 * starts blank, stamped with the session's resource and the local time, or is filled from a
 * dataset row; setters change it and populateDataset writes it out. When loading, writing,
 * comparing and copying, the base class does its part before the four columns added here.
 */
#include "domain/group/gre_table.h"

#include "core/log/core_log.h"
#include "core/sql_order.h"
#include "database/session.h"
#include "entity/dataset/field_helpers.h"
#include "entity/entity_log.h"
#include "entity/list/entity_list.h"
#include "entity/need/need_helpers.h"
#include "entity/registry/entity_factories.h"
#include "entity/store/own_transaction.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::domain {

// The descriptor is built once, on the first call. Each column name is paired with a getter and a
// setter, so a write by name goes through the same change check as a direct setter call.
const entity::TEntityClass& TGRETable::StaticClass() {
  static const entity::TEntityClass cls = entity::TEntityClass::Of<TGRETable>(
      "TGRETable", TTableEntity::StaticClass(), [](core::TPropertyTableBuilder<TGRETable>& p) {
        p.Integer("GRE_GRN_ID", &TGRETable::GRE_GRN_ID, &TGRETable::setGrnId);
        p.Integer("GRE_NED_ID", &TGRETable::GRE_NED_ID, &TGRETable::setNedId);
        p.Integer("GRE_WHO_RES_ID", &TGRETable::GRE_WHO_RES_ID, &TGRETable::setWhoResId);
        p.DateTime("GRE_WHEN", &TGRETable::GRE_WHEN, &TGRETable::setWhen);
      });
  return cls;
}

TGRETable::TGRETable() { FEntityTable = "GRE"; }

std::shared_ptr<IKovaniTableEntity> TGRETable::NewInstance() {
  return CreateTableEntity<TGRETable>("GRE", -1);
}

std::shared_ptr<IKovaniTableEntity> TGRETable::findEntity(int32_t id) {
  return findTableEntity("GRE", id);
}

std::shared_ptr<TGRETable> TGRETable::getGRETable(const IKovaniEntityRef& entity) {
  if (!entity) {
    entity::EntityLogWarning("Passed nil entity for casting to TGRETable");
    return nullptr;
  }
  // The null test has to come first, since the wrong-kind branch below asks the entity for its
  // text.
  std::shared_ptr<TGRETable> entry = entity::EntityAs<TGRETable>(entity);
  if (!entry)
    entity::EntityLogDebug("The entity passed as parameter is not of TGRETable type: " +
                           entity->getText());
  return entry;
}

// Ids 7 and 12 give the condition GRE_GRN_ID=7 AND GRE_NED_ID=12; swapped arguments would search
// for a different pair without an error.
std::shared_ptr<TGRETable> TGRETable::findLinkedRecord(int32_t source_id, int32_t target_id) {
  // Both ids are integers, so the condition carries no outside text.
  const std::string condition = "GRE_GRN_ID=" + std::to_string(source_id) +
                                " AND GRE_NED_ID=" + std::to_string(target_id);
  std::shared_ptr<entity::IKovaniEntityCollection> entries =
      entity::TEntityList::findTableEntities("GRE", condition, nullptr, core::q3oAsc, false,
                                             nullptr);
  if (entries->getCount() == 0) return nullptr;
  if (entries->getCount() > 1)
    entity::EntityLogDebug(
        "The GRE table has multiple records for the same grouped need with id " +
        std::to_string(source_id) + " and need id " + std::to_string(target_id));
  return entity::EntityAs<TGRETable>(entries->getItem(0));
}

void TGRETable::CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) {
  TTableEntity::CreateEmptyEntity(AParentEntity);
  FGrnId = 0;
  FNedId = 0;
  // Direct assignment bypasses the setters and their change check; author and time are the two
  // fields that do not start at 0.
  FWhoResId = entity::ThreadSession().GetResID();
  FWhen = core::LocalNow();
}

void TGRETable::setGrnId(int32_t value) { entity::ChangeField(*this, FGrnId, value); }
void TGRETable::setNedId(int32_t value) { entity::ChangeField(*this, FNedId, value); }
void TGRETable::setWhoResId(int32_t value) { entity::ChangeField(*this, FWhoResId, value); }
void TGRETable::setWhen(core::TDateTime value) { entity::ChangeField(*this, FWhen, value); }

void TGRETable::populateDataset(schema::TQ3DataSet& DS) {
  TTableEntity::populateDataset(DS);
  entity::setDSNullOrId(DS, "GRE_GRN_ID", FGrnId);
  entity::setDSNullOrId(DS, "GRE_NED_ID", FNedId);
  entity::setDSNullOrId(DS, "GRE_WHO_RES_ID", FWhoResId);
  entity::setDSNullOrDate(DS, "GRE_WHEN", FWhen);
}

int32_t TGRETable::populateFromDataset(schema::TQ3DataSet* ds) {
  setTable("GRE", false);
  int32_t changes = TTableEntity::populateFromDataset(ds);
  // A null dataset still reaches the base class, whose count is returned with the four fields
  // untouched. The test must precede the dereferences below.
  if (ds == nullptr) return changes;
  entity::populateFieldFromDataset(*ds, "GRE_GRN_ID", FGrnId, changes);
  entity::populateFieldFromDataset(*ds, "GRE_NED_ID", FNedId, changes);
  entity::populateFieldFromDataset(*ds, "GRE_WHO_RES_ID", FWhoResId, changes);
  entity::populateFieldFromDataset(*ds, "GRE_WHEN", FWhen, changes);
  return changes;
}

bool TGRETable::Equals(const IKovaniEntityRef& entity) {
  if (!TTableEntity::Equals(entity)) return false;
  std::shared_ptr<TGRETable> other = entity::EntityAs<TGRETable>(entity);
  // A failed cast ends the chain before other is read. The date tolerance is 86.4 seconds: stamps
  // one minute apart (0.00069 day) match, two minutes apart (0.00139 day) do not.
  return other && other->getId() == getId() && other->getTable() == getTable() &&
         other->FNedId == FNedId && other->FGrnId == FGrnId && other->FWhoResId == FWhoResId &&
         entity::DateEquals(other->FWhen, FWhen);
}

void TGRETable::copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) {
  std::shared_ptr<TGRETable> other = entity::EntityAs<TGRETable>(entity);
  // The kind is checked before the update begins, so a wrong source changes nothing. This call
  // must not return, because other is dereferenced below.
  if (!other) entity::FailCopyFromOtherClass("Attempting to copy data from non TGRETable object");
  InUpdate([&] {
    TTableEntity::copyDataFrom(entity, copy_ids);
    // The group and need ids are copied whatever copy_ids says; that flag goes to the base class
    // alone.
    FGrnId = other->FGrnId;
    FNedId = other->FNedId;
    FWhoResId = other->FWhoResId;
    FWhen = other->FWhen;
  });
}

// The write mode is ignored, so the pairs are the same for each mode.
core::HeaderEntries TGRETable::getHeaderEntities(core::WriteMode) {
  return {{"gre", ""},
          {"id", entity::IntToNullStr(getId())},
          {"grouped_need_id", entity::IntToNullStr(FGrnId)},
          {"need_id", entity::IntToNullStr(FNedId)},
          {"who_res_id", entity::IntToNullStr(FWhoResId)},
          {"when", entity::DateToNullStr(FWhen)}};
}

}  // namespace kov::domain
