/*
 * Holds the description, office, logon name and user id of a resource and carries them to and from
 * a RES row, another resource or a header listing. Edits pass through the setters, which mark the
 * resource changed; bulk operations write the fields themselves after the table entity has done
 * its share. Equality and copying first need the other entity to be a resource, which getResource
 * decides by returning null for anything else.
 */
#include "domain/resource/resource.h"

#include "domain/module/domain_helpers.h"
#include "entity/dataset/field_helpers.h"
#include "entity/need/need_helpers.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::domain {

const entity::TEntityClass& TResource::StaticClass() {
  // Each entry ties a column name to a getter and a setter, so a write made through the property
  // uses ChangeField just as a direct call does.
  static const entity::TEntityClass cls = entity::TEntityClass::Of<TResource>(
      "TResource", TTableEntity::StaticClass(), [](core::TPropertyTableBuilder<TResource>& p) {
        p.String("RES_DESCR", &TResource::RES_DESCR, &TResource::setResDescr);
        p.String("RES_OFFICE", &TResource::RES_OFFICE, &TResource::setResOffice);
        p.String("RES_USRLOGON", &TResource::RES_USRLOGON, &TResource::setResUsrLogon);
        p.Integer("RES_USR_ID", &TResource::RES_USR_ID, &TResource::setResUsrId);
      });
  return cls;
}

TResource::TResource() { FEntityTable = "RES"; }

std::shared_ptr<IKovaniTableEntity> TResource::NewInstance() {
  return CreateTableEntity<TResource>("RES", -1);
}

std::shared_ptr<IKovaniTableEntity> TResource::findEntity(int32_t id) {
  return findTableEntity("RES", id);
}

std::shared_ptr<TResource> TResource::getResource(const IKovaniEntityRef& entity) {
  return entity::EntityAs<TResource>(entity);
}

void TResource::CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) {
  // The base resets its own state first; the columns are then cleared without the setters, so
  // ChangeField does not run for them.
  TTableEntity::CreateEmptyEntity(AParentEntity);
  FDescr.clear();
  FOffice.clear();
  FResUsrLogon.clear();
  FUsrId = 0;
}

void TResource::setResDescr(const std::string& value) { entity::ChangeField(*this, FDescr, value); }
void TResource::setResOffice(const std::string& value) { entity::ChangeField(*this, FOffice, value); }
void TResource::setResUsrLogon(const std::string& value) {
  entity::ChangeField(*this, FResUsrLogon, value);
}
// Setting 7 over a stored 7 leaves the resource unmarked, while 7 over 0 marks it changed.
void TResource::setResUsrId(int32_t value) { entity::ChangeField(*this, FUsrId, value); }

void TResource::populateDataset(schema::TQ3DataSet& DS) {
  TTableEntity::populateDataset(DS);
  entity::setIfExistsField(DS, "RES_DESCR", FDescr);
  entity::setIfExistsField(DS, "RES_OFFICE", FOffice);
  entity::setIfExistsField(DS, "RES_USRLOGON", FResUsrLogon);
  entity::setIfExistsField(DS, "RES_USR_ID", FUsrId);
}

int32_t TResource::populateFromDataset(schema::TQ3DataSet* ds) {
  // The table is set ahead of the base call, so the base already works on RES, even when ds is
  // null.
  setTable("RES", false);
  int32_t changes = TTableEntity::populateFromDataset(ds);
  if (ds == nullptr) return changes;
  entity::populateFieldFromDataset(*ds, "RES_DESCR", FDescr, changes);
  entity::populateFieldFromDataset(*ds, "RES_OFFICE", FOffice, changes);
  entity::populateFieldFromDataset(*ds, "RES_USRLOGON", FResUsrLogon, changes);
  entity::populateFieldFromDataset(*ds, "RES_USR_ID", FUsrId, changes);
  return changes;
}

bool TResource::Equals(const IKovaniEntityRef& entity) {
  if (!TTableEntity::Equals(entity)) return false;
  // Null here means the base equality accepted an entity of another class; that case is logged
  // below and counts as unequal.
  if (std::shared_ptr<TResource> other = getResource(entity))
    return other->getId() == getId() && other->FDescr == FDescr && other->FOffice == FOffice &&
           other->FResUsrLogon == FResUsrLogon && other->FUsrId == FUsrId;
  LogSameTableOtherClass("TResource", *this, entity);
  return false;
}

void TResource::copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) {
  std::shared_ptr<TResource> other = getResource(entity);
  if (!other) entity::FailCopyFromOtherClass("Attempting to copy data from non TResource object");
  // The base part and the four columns are copied inside one update, and the user id is taken over
  // even when copy_ids is false.
  InUpdate([&] {
    TTableEntity::copyDataFrom(entity, copy_ids);
    FDescr = other->FDescr;
    FOffice = other->FOffice;
    FResUsrLogon = other->FResUsrLogon;
    FUsrId = other->FUsrId;
  });
}

core::HeaderEntries TResource::getHeaderEntities(core::WriteMode) {
  // The write mode is ignored: the listing is the same for each mode, with the user id 0 shown as
  // "0".
  return {{"resource", ""},
          {"id", std::to_string(getId())},
          {"description", FDescr},
          {"office", FOffice},
          {"logon", FResUsrLogon},
          {"userid", std::to_string(FUsrId)}};
}

}  // namespace kov::domain
