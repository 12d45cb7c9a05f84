/*
 * Maps rows of GRN onto an entity that holds a group's name and two references, each a table code
 * with an id: the owning row and the record the group is held against. A record starts blank or is
 * filled from a dataset row, is changed through setters, and is written out by populateDataset.
 * SetOwnerRow is the exception that skips change tracking. The base class handles its own columns
 * before the five here.
 */
#include "domain/group/grn_table.h"

#include "entity/dataset/field_helpers.h"
#include "entity/entity_log.h"
#include "entity/need/need_helpers.h"
#include "entity/registry/entity_factories.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::domain {

// The published names follow the columns, not the fields: GRN_DESCR reads FName, and the
// GRN_LNK_TBL pair reads the FGrnAgainst fields.
const entity::TEntityClass& TGRNTable::StaticClass() {
  static const entity::TEntityClass cls = entity::TEntityClass::Of<TGRNTable>(
      "TGRNTable", TTableEntity::StaticClass(), [](core::TPropertyTableBuilder<TGRNTable>& p) {
        p.String("GRN_DESCR", &TGRNTable::GRN_DESCR, &TGRNTable::setGrnDescr);
        p.String("GRN_TBL", &TGRNTable::GRN_TBL, &TGRNTable::setGrnTbl);
        p.Integer("GRN_TBL_ID", &TGRNTable::GRN_TBL_ID, &TGRNTable::setGrnTblId);
        p.String("GRN_LNK_TBL", &TGRNTable::GRN_LNK_TBL, &TGRNTable::setLnkTbl);
        p.Integer("GRN_LNK_TBL_ID", &TGRNTable::GRN_LNK_TBL_ID, &TGRNTable::setLnkTblId);
      });
  return cls;
}

TGRNTable::TGRNTable() { FEntityTable = "GRN"; }

std::shared_ptr<IKovaniTableEntity> TGRNTable::NewInstance() {
  return CreateTableEntity<TGRNTable>("GRN", -1);
}

std::shared_ptr<IKovaniTableEntity> TGRNTable::findEntity(int32_t id) {
  return findTableEntity("GRN", id);
}

std::shared_ptr<TGRNTable> TGRNTable::getGRNTable(const IKovaniEntityRef& entity) {
  // Null and a wrong kind both give null, so a caller can tell them apart by the log line alone.
  if (!entity) {
    entity::EntityLogDebug("Passed a nil pointer for GRN casting");
    return nullptr;
  }
  std::shared_ptr<TGRNTable> record = entity::EntityAs<TGRNTable>(entity);
  if (!record) entity::EntityLogDebug("Not of TGRNTable type");
  return record;
}

void TGRNTable::CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) {
  TTableEntity::CreateEmptyEntity(AParentEntity);
  FName.clear();
  // A blank reference is an empty table code together with id 0; both halves are reset so that no
  // id is left without its table.
  FGrnTable.clear();
  FGrnTableId = 0;
  FGrnAgainstTable.clear();
  FGrnAgainstId = 0;
}

void TGRNTable::setGrnDescr(const std::string& value) { entity::ChangeField(*this, FName, value); }
void TGRNTable::setGrnTbl(const std::string& value) { entity::ChangeField(*this, FGrnTable, value); }
void TGRNTable::setGrnTblId(int32_t value) { entity::ChangeField(*this, FGrnTableId, value); }
void TGRNTable::setLnkTbl(const std::string& value) {
  entity::ChangeField(*this, FGrnAgainstTable, value);
}
void TGRNTable::setLnkTblId(int32_t value) { entity::ChangeField(*this, FGrnAgainstId, value); }

// Both halves of the owner reference are set together, without ChangeField. A caller cannot rely
// on this call to flag the record for storing and has to see to the store itself.
void TGRNTable::SetOwnerRow(const std::string& table, int32_t id) {
  FGrnTable = table;
  FGrnTableId = id;
}

void TGRNTable::populateDataset(schema::TQ3DataSet& DS) {
  TTableEntity::populateDataset(DS);
  entity::setIfExistsField(DS, "GRN_DESCR", FName);
  entity::setIfExistsField(DS, "GRN_TBL", FGrnTable);
  // An owner id still at 0 is written as NULL, so a group without an owner does not point at a row
  // 0.
  entity::setDSNullOrId(DS, "GRN_TBL_ID", FGrnTableId);
  entity::setIfExistsField(DS, "GRN_LNK_TBL", FGrnAgainstTable);
  entity::setDSNullOrId(DS, "GRN_LNK_TBL_ID", FGrnAgainstId);
}

int32_t TGRNTable::populateFromDataset(schema::TQ3DataSet* ds) {
  setTable("GRN", false);
  // The base class's count is the starting value, and each call below receives it to add to, so
  // the result covers both sets of columns.
  int32_t changes = TTableEntity::populateFromDataset(ds);
  if (ds == nullptr) return changes;
  entity::populateFieldFromDataset(*ds, "GRN_DESCR", FName, changes);
  entity::populateFieldFromDataset(*ds, "GRN_TBL", FGrnTable, changes);
  entity::populateFieldFromDataset(*ds, "GRN_TBL_ID", FGrnTableId, changes);
  entity::populateFieldFromDataset(*ds, "GRN_LNK_TBL", FGrnAgainstTable, changes);
  entity::populateFieldFromDataset(*ds, "GRN_LNK_TBL_ID", FGrnAgainstId, changes);
  return changes;
}

bool TGRNTable::Equals(const IKovaniEntityRef& entity) {
  if (!TTableEntity::Equals(entity)) return false;
  std::shared_ptr<TGRNTable> other = entity::EntityAs<TGRNTable>(entity);
  // Names and table codes are compared exactly, so "Team" and "team" make two records unequal. The
  // cast result is tested first because the rest of the chain reads through it.
  return other && other->getId() == getId() && other->FName == FName &&
         other->FGrnTable == FGrnTable && other->FGrnTableId == FGrnTableId &&
         other->FGrnAgainstTable == FGrnAgainstTable && other->FGrnAgainstId == FGrnAgainstId;
}

void TGRNTable::copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) {
  std::shared_ptr<TGRNTable> other = entity::EntityAs<TGRNTable>(entity);
  if (!other) entity::FailCopyFromOtherClass("Attempting to copy data from non TGRNTable object");
  // The base part and the five fields are copied inside one update. Both references are taken over
  // even when copy_ids is false, so a copy keeps the same owner.
  InUpdate([&] {
    TTableEntity::copyDataFrom(entity, copy_ids);
    FName = other->FName;
    FGrnTable = other->FGrnTable;
    FGrnTableId = other->FGrnTableId;
    FGrnAgainstTable = other->FGrnAgainstTable;
    FGrnAgainstId = other->FGrnAgainstId;
  });
}

core::HeaderEntries TGRNTable::getHeaderEntities(core::WriteMode) {
  // The record's own id is printed as it stands, so a new record shows -1, while the two reference
  // ids go through IntToNullStr.
  return {{"grn", ""},
          {"id", std::to_string(getId())},
          {"name", FName},
          {"real_table", FGrnTable},
          {"real_table_id", entity::IntToNullStr(FGrnTableId)},
          {"against_table", FGrnAgainstTable},
          {"against_id", entity::IntToNullStr(FGrnAgainstId)}};
}

}  // namespace kov::domain
