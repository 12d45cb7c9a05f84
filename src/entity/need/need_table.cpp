/*
 * Represents the NED row that ties a need to its owner, held as a table code and a row id.
 * Transitions and links refer to this row's id, so it is the bridge between them and the owner's
 * table. Owner changes normally go through setters that mark the record dirty; SetOwnerRow is the
 * silent way in. Loading, comparing and copying extend the table entity's own steps with these two
 * fields.
 */
#include "entity/need/need_table.h"

#include "entity/dataset/field_helpers.h"
#include "entity/entity_log.h"
#include "entity/need/need_helpers.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::entity {

const TEntityClass& TNeedTable::StaticClass() {
  static const TEntityClass cls = TEntityClass::Of<TNeedTable>(
      "TNeedTable", TTableEntity::StaticClass(), [](core::TPropertyTableBuilder<TNeedTable>& p) {
        p.String("NED_TBL", &TNeedTable::NeedTable, &TNeedTable::setNeedTable);
        p.Integer("NED_TBL_ID", &TNeedTable::NeedTableId, &TNeedTable::setNeedTableId);
      });
  return cls;
}

TNeedTable::TNeedTable() { FEntityTable = "NED"; }

std::shared_ptr<IKovaniTableEntity> TNeedTable::NewInstance() {
  return CreateTableEntity<TNeedTable>("NED", -1);
}

// The owner is set through the setters, so the new record becomes dirty as soon as either value
// differs from what it holds.
std::shared_ptr<TNeedTable> TNeedTable::GetNewNeedTable(const std::string& tablename, int32_t id) {
  std::shared_ptr<TNeedTable> record = CreateTableEntity<TNeedTable>("NED", -1);
  record->setNeedTable(tablename);
  record->setNeedTableId(id);
  return record;
}

std::shared_ptr<IKovaniTableEntity> TNeedTable::findEntity(int32_t id) {
  return findTableEntity("NED", id);
}

std::shared_ptr<IKovaniTableEntity> TNeedTable::getNeedTableFromRepository(
    const EntityDbIdentity&) {
  return nullptr;
}

std::shared_ptr<TNeedTable> TNeedTable::getNeedTable(const IKovaniEntityRef& entity) {
  return EntityAs<TNeedTable>(entity);
}

void TNeedTable::CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) {
  TTableEntity::CreateEmptyEntity(AParentEntity);
  F_TBL.clear();
  F_TBL_ID = 0;
}

void TNeedTable::setNeedTable(const std::string& table) { ChangeField(*this, F_TBL, table); }

void TNeedTable::setNeedTableId(int32_t id) { ChangeField(*this, F_TBL_ID, id); }

// Writes the owner without a dirty mark or an update batch, unlike the two setters above. Use it
// only where the record's dirty state is settled elsewhere, since the change alone will not cause
// a store.
void TNeedTable::SetOwnerRow(const std::string& table, int32_t id) {
  F_TBL = table;
  F_TBL_ID = id;
}

void TNeedTable::populateDataset(schema::TQ3DataSet& DS) {
  TTableEntity::populateDataset(DS);
  DS.FieldByName("NED_TBL").SetAsString(F_TBL);
  DS.FieldByName("NED_TBL_ID").SetAsInteger(F_TBL_ID);
}

// This class's columns are read before the base class runs, and the table is set to NED in
// between, so the base step works on a record bound to NED. A null dataset skips only the two
// columns; the returned count adds both parts.
int32_t TNeedTable::populateFromDataset(schema::TQ3DataSet* ds) {
  int32_t changes = 0;
  if (ds != nullptr) {
    populateFieldFromDataset(*ds, "NED_TBL", F_TBL, changes);
    populateFieldFromDataset(*ds, "NED_TBL_ID", F_TBL_ID, changes);
  }
  setTable("NED", false);
  return changes + TTableEntity::populateFromDataset(ds);
}

// Null and entities of other tables are simply unequal. Only an entity that claims table NED yet
// is not a TNeedTable is logged, as that points to a NED row built with the wrong class.
bool TNeedTable::Equals(const IKovaniEntityRef& entity) {
  std::shared_ptr<TNeedTable> other = EntityAs<TNeedTable>(entity);
  if (!other) {
    auto table = std::dynamic_pointer_cast<IKovaniTableEntity>(entity);
    if (table && table->getTable() == FEntityTable) {
      EntityLogWarning("TNeedTable.Equals: comparing a need record with an entity of another class");
      EntityLogDebug(getText());
      EntityLogDebug(entity->getText());
    }
    return false;
  }
  return other->getId() == getId() && other->F_TBL == F_TBL && other->F_TBL_ID == F_TBL_ID;
}

void TNeedTable::copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) {
  std::shared_ptr<TNeedTable> other = EntityAs<TNeedTable>(entity);
  if (!other) FailCopyFromOtherClass("Trying to copy data from non TNeedTable object");
  InUpdate([&] {
    TTableEntity::copyDataFrom(entity, copy_ids);
    setNeedTable(other->F_TBL);
    // Without ids the copy keeps the owner's table but not its row: a source owned by row 57 gives
    // -1, so the copy does not pass for a second record of the same need.
    setNeedTableId(copy_ids ? other->F_TBL_ID : -1);
  });
}

// Ids are written as plain numbers, so an unset owner shows as 0 or -1.
core::HeaderEntries TNeedTable::getHeaderEntities(core::WriteMode) {
  return {{"need", ""},
          {"id", std::to_string(getId())},
          {"need_table", F_TBL},
          {"need_id", std::to_string(F_TBL_ID)}};
}

}  // namespace kov::entity
