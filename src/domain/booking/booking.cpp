/*
 * Keeps one booking, a need with its own row in table BKG, and moves its fields between memory, a
 * dataset and access by column name. The fields are listed again in the property table, in both
 * dataset methods, in Equals and in copyDataFrom, so a new column has to be considered in each of
 * them. On the way out, populateDataset checks the row version and the times, lets TNeed write its
 * part and then sets the booking's columns; on the way in, TNeed reads first and the changes of
 * both are counted together.
 */
#include "domain/booking/booking.h"

#include <utility>

#include "core/text/ascii_case.h"
#include "core/time/date_format.h"
#include "domain/module/domain_helpers.h"
#include "domain/module/row_version.h"
#include "entity/contract/entity_errors.h"
#include "entity/dataset/field_helpers.h"
#include "entity/entity_log.h"
#include "entity/need/need_helpers.h"
#include "entity/need/need_table.h"
#include "entity/registry/entity_factories.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::domain {

// Only the member pointer is captured and the booking comes with the call, so one property table
// can serve all instances.
template <class T>
auto TBooking::Setter(T TBooking::*field) {
  return [field](TBooking& b, T value) { entity::ChangeField(b, b.*field, value); };
}

// Doubles take their own route through ChangeFloatField; Equals likewise compares them with
// FloatUnchanged and not with ==.
auto TBooking::FloatSetter(double TBooking::*field) {
  return [field](TBooking& b, double value) { ChangeFloatField(b, b.*field, value); };
}

const entity::TEntityClass& TBooking::StaticClass() {
  static const entity::TEntityClass cls = entity::TEntityClass::Of<TBooking>(
      "TBooking", TNeed::StaticClass(), [](core::TPropertyTableBuilder<TBooking>& p) {
        using B = TBooking;
        p.DateTime("BKG_START", Getter(&B::FStartDate), Setter(&B::FStartDate));
        p.DateTime("BKG_END", Getter(&B::FEndDate), Setter(&B::FEndDate));
        // The first entry spells out std::pair and so fixes the type of the whole list. A list can
        // therefore hold fields of one type only, which is why integers, strings and floats have
        // lists of their own.
        for (auto [name, field] : {std::pair{"BKG_RES_ID", &B::FResId},
                                   {"BKG_JOB_ID", &B::FJobId},
                                   {"BKG_JAS_ID", &B::FJasId},
                                   {"BKG_CMP_ID", &B::FCmpId},
                                   {"BKG_BTY_ID", &B::FBtyId},
                                   {"BKG_RES_CRD_ID", &B::FResCrdId},
                                   {"BKG_JAS_CRD_ID", &B::FJasCrdId},
                                   {"BKG_JOB_CRD_ID", &B::FJobCrdId}})
          p.Integer(name, Getter(field), Setter(field));
        for (auto [name, field] : {std::pair{"BKG_CUR_CODE1", &B::FCurCode1},
                                   {"BKG_CUR_CODE2", &B::FCurCode2},
                                   {"BKG_CUSTOM_RATE", &B::FCustomRate}})
          p.String(name, Getter(field), Setter(field));
        for (auto [name, field] : {std::pair{"BKG_COST1", &B::FCost1},
                                   {"BKG_COST2", &B::FCost2},
                                   {"BKG_RATE1", &B::FRate1},
                                   {"BKG_RATE2", &B::FRate2}})
          p.Float(name, Getter(field), FloatSetter(field));
        p.Integer("BKG_TIME", Getter(&B::FTime), Setter(&B::FTime));
        p.Float("BKG_LOADING", Getter(&B::FLoading), FloatSetter(&B::FLoading));
        for (auto [name, field] : {std::pair{"BKG_NON_WORK", &B::FNonWork},
                                   {"BKG_NON_DIARY", &B::FNonDiary},
                                   {"BKG_FIXEDTIME", &B::FFixedTime}})
          p.Integer(name, Getter(field), Setter(field));
        p.String("BKG_NOTES", Getter(&B::FNotes), Setter(&B::FNotes));
        p.String("BKG_UPDATED_BY", Getter(&B::FUpdatedBy), Setter(&B::FUpdatedBy));
        p.DateTime("BKG_UPDATED_ON", Getter(&B::FUpdatedOn), Setter(&B::FUpdatedOn));
        for (auto [name, field] : {std::pair{"BKG_PRIORITY", &B::FPriority},
                                   {"BKG_STATUS", &B::FStatus},
                                   {"BKG_GHOST", &B::FGhost}})
          p.String(name, Getter(field), Setter(field));
        p.Integer("BKG_DELETED", Getter(&B::FDeleted), Setter(&B::FDeleted));
        p.String("BKG_LOCKED", Getter(&B::FLocked), Setter(&B::FLocked));
        p.Boolean("BKG_GROUPED_BIT", Getter(&B::FGrouped), Setter(&B::FGrouped));
        p.Integer("BKG_BRQ_ID", Getter(&B::FBrqId), Setter(&B::FBrqId));
        p.Integer("BKG_BKG_ID", Getter(&B::FBkgBkgId), Setter(&B::FBkgBkgId));
      });
  return cls;
}

TBooking::TBooking() { FEntityTable = "BKG"; }

// The id -1 stands for a booking not stored yet: populateDataset checks the row version and notes
// the write only for ids above 0.
std::shared_ptr<IKovaniTableEntity> TBooking::NewInstance() {
  return CreateTableEntity<TBooking>("BKG", -1);
}

std::shared_ptr<IKovaniTableEntity> TBooking::getNewBooking() {
  std::shared_ptr<IKovaniTableEntity> booking = NewInstance();
  std::shared_ptr<entity::IEntityAttributesProperties> columns = booking->getAttributesProperties();
  for (int32_t i = 0; i < columns->getAttributeCount(); ++i) {
    // Defaults come as texts and are set by attribute name, leaving their conversion to
    // setAttributeValue. A column without one keeps the value the new instance has.
    const std::string defaultText = columns->GetAttributeDefaultValue(i);
    if (!defaultText.empty())
      booking->setAttributeValue(columns->getAttributeName(i), core::Variant(defaultText), false);
  }
  return booking;
}

std::shared_ptr<IKovaniTableEntity> TBooking::findEntity(int32_t id) {
  return findTableEntity("BKG", id);
}

// Null when the entity is not a booking, which Equals and copyDataFrom test for.
std::shared_ptr<TBooking> TBooking::getBooking(const IKovaniEntityRef& entity) {
  return entity::EntityAs<TBooking>(entity);
}

// A need record names the table and the row it stands for, so the lookup takes two steps: a need
// whose NeedTable is BKG and whose NeedTableId is 12 leads to booking 12.
std::shared_ptr<IKovaniTableEntity> TBooking::getBookingFromNeed(int32_t needId) {
  std::shared_ptr<entity::TNeedTable> record =
      entity::TNeedTable::getNeedTable(entity::TNeedTable::findEntity(needId));
  // A missing need and a need of another table end in the same exception; the null test has to
  // come first. The table name is compared exactly, case included.
  if (!record || record->NeedTable() != "BKG") {
    const std::string text = "The need searched for is not a booking";
    entity::EntityLogDebug(text);
    throw entity::EEntityNotFound(text);
  }
  return findEntity(record->NeedTableId());
}

IKovaniEntityRef TBooking::getDuplicateBooking() {
  std::shared_ptr<IKovaniTableEntity> duplicate = NewInstance();
  std::shared_ptr<entity::IEntityAttributesProperties> columns = getAttributesProperties();
  for (int32_t i = 0; i < columns->getAttributeCount(); ++i) {
    const std::string name = columns->getAttributeName(i);
    // The id is left out so that the duplicate keeps the -1 from NewInstance and counts as a new
    // booking. The rest of the attribute list is copied by name.
    if (!core::SameText(name, "BKG_ID"))
      duplicate->setAttributeValue(name, getAttributeValue(name), false);
  }
  return duplicate;
}

void TBooking::CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) {
  TNeed::CreateEmptyEntity(AParentEntity);
  // Set after the base call, so that nothing the base does to the fields can replace it.
  setCustomRate("N");
}

// These setters use ChangeField just as the property table does, so a field changes in the same
// way whether it is set by method or by column name.
void TBooking::setStartDate(core::TDateTime value) { entity::ChangeField(*this, FStartDate, value); }
void TBooking::setEndDate(core::TDateTime value) { entity::ChangeField(*this, FEndDate, value); }
void TBooking::setResId(int32_t value) { entity::ChangeField(*this, FResId, value); }
void TBooking::setJobId(int32_t value) { entity::ChangeField(*this, FJobId, value); }
void TBooking::setNonWork(int32_t value) { entity::ChangeField(*this, FNonWork, value); }
void TBooking::setCustomRate(const std::string& value) {
  entity::ChangeField(*this, FCustomRate, value);
}

void TBooking::populateDataset(schema::TQ3DataSet& DS) {
  // The version is checked only for a stored row, and a negative FRequiredVersion means that none
  // was asked for.
  if (FRequiredVersion >= 0 && getId() > 0) {
    // Taken and reset to -1 in one step, so the demand counts for one write and is used up even if
    // the comparison below throws.
    const int32_t required = std::exchange(FRequiredVersion, -1);
    const int32_t stored = RowVersionOf(DS, "BKG");
    // A negative stored version leaves nothing to compare. With 7 required, a stored 7 or -1 goes
    // on, while 8 throws before any column is set.
    if (stored >= 0 && stored != required)
      throw EChangedMeanwhile("another session changed line " + std::to_string(getId()));
  }
  // A booking takes time: one that ends at or before its start would be
  // stored with none, and counted nowhere.
  if (FEndDate <= FStartDate) {
    // The times are compared in full but printed to the minute, so two that differ by seconds can
    // look the same in this text.
    const std::string text = "A booking must end after it starts: booking " +
                             std::to_string(getId()) + " starts at " +
                             core::FormatDateTime("yyyy-mm-dd hh:nn", FStartDate) + " and ends at " +
                             core::FormatDateTime("yyyy-mm-dd hh:nn", FEndDate);
    entity::EntityLogError("TBooking.populateDataset: " + text);
    throw entity::EOperationNotPermitted(text);
  }
  // Comes after both checks, so a refused booking is not noted; a new one has no row yet and is
  // left out.
  if (getId() > 0) NoteRowWritten(DS, "BKG");
  TNeed::populateDataset(DS);
  using entity::setDSNullOrId;
  using entity::setIfExistsField;
  // BKG_UPDATED_BY and BKG_UPDATED_ON are not among the columns set here, though
  // populateFromDataset reads them.
  setIfExistsField(DS, "BKG_START", FStartDate);
  setIfExistsField(DS, "BKG_END", FEndDate);
  setDSNullOrId(DS, "BKG_RES_ID", FResId);
  setDSNullOrId(DS, "BKG_JOB_ID", FJobId);
  setDSNullOrId(DS, "BKG_CMP_ID", FCmpId);
  setDSNullOrId(DS, "BKG_JAS_ID", FJasId);
  setDSNullOrId(DS, "BKG_BTY_ID", FBtyId);
  setDSNullOrId(DS, "BKG_BRQ_ID", FBrqId);
  setDSNullOrId(DS, "BKG_BKG_ID", FBkgBkgId);
  setIfExistsField(DS, "BKG_CUR_CODE1", FCurCode1);
  setIfExistsField(DS, "BKG_CUR_CODE2", FCurCode2);
  setIfExistsField(DS, "BKG_CUSTOM_RATE", FCustomRate);
  setIfExistsField(DS, "BKG_COST1", FCost1);
  setIfExistsField(DS, "BKG_COST2", FCost2);
  setIfExistsField(DS, "BKG_TIME", FTime);
  setIfExistsField(DS, "BKG_LOADING", FLoading);
  setIfExistsField(DS, "BKG_NON_WORK", FNonWork);
  setIfExistsField(DS, "BKG_FIXEDTIME", FFixedTime);
  setIfExistsField(DS, "BKG_NOTES", FNotes);
  setDSNullOrId(DS, "BKG_RES_CRD_ID", FResCrdId);
  setDSNullOrId(DS, "BKG_JOB_CRD_ID", FJobCrdId);
  setDSNullOrId(DS, "BKG_JAS_CRD_ID", FJasCrdId);
  setIfExistsField(DS, "BKG_DELETED", FDeleted);
  setIfExistsField(DS, "BKG_STATUS", FStatus);
  setIfExistsField(DS, "BKG_GHOST", FGhost);
  setIfExistsField(DS, "BKG_RATE1", FRate1);
  setIfExistsField(DS, "BKG_RATE2", FRate2);
  setIfExistsField(DS, "BKG_NON_DIARY", FNonDiary);
  setIfExistsField(DS, "BKG_PRIORITY", FPriority);
  setIfExistsField(DS, "BKG_LOCKED", FLocked);
  setIfExistsField(DS, "BKG_GROUPED_BIT", FGrouped);
}

int32_t TBooking::populateFromDataset(schema::TQ3DataSet* ds) {
  // Done before the null test, so the table is set even when there is no dataset to read.
  setTable("BKG", false);
  int32_t changes = TNeed::populateFromDataset(ds);
  if (ds == nullptr) return changes;
  // Passes changes on with each column, so the total returned takes in the base's count as well as
  // the booking's. The field is taken by reference because the read writes into it.
  auto read = [&](const char* column, auto& field) {
    entity::populateFieldFromDataset(*ds, column, field, changes);
  };
  read("BKG_START", FStartDate);
  read("BKG_END", FEndDate);
  read("BKG_RES_ID", FResId);
  read("BKG_JOB_ID", FJobId);
  read("BKG_CMP_ID", FCmpId);
  read("BKG_JAS_ID", FJasId);
  read("BKG_BTY_ID", FBtyId);
  read("BKG_CUR_CODE1", FCurCode1);
  read("BKG_CUR_CODE2", FCurCode2);
  read("BKG_CUSTOM_RATE", FCustomRate);
  read("BKG_COST1", FCost1);
  read("BKG_COST2", FCost2);
  read("BKG_TIME", FTime);
  read("BKG_LOADING", FLoading);
  read("BKG_NON_WORK", FNonWork);
  read("BKG_FIXEDTIME", FFixedTime);
  read("BKG_NOTES", FNotes);
  read("BKG_UPDATED_BY", FUpdatedBy);
  read("BKG_UPDATED_ON", FUpdatedOn);
  read("BKG_RES_CRD_ID", FResCrdId);
  read("BKG_JOB_CRD_ID", FJobCrdId);
  read("BKG_JAS_CRD_ID", FJasCrdId);
  read("BKG_DELETED", FDeleted);
  read("BKG_STATUS", FStatus);
  read("BKG_GHOST", FGhost);
  read("BKG_RATE1", FRate1);
  read("BKG_RATE2", FRate2);
  read("BKG_NON_DIARY", FNonDiary);
  read("BKG_PRIORITY", FPriority);
  read("BKG_LOCKED", FLocked);
  read("BKG_GROUPED_BIT", FGrouped);
  read("BKG_BRQ_ID", FBrqId);
  read("BKG_BKG_ID", FBkgBkgId);
  return changes;
}

bool TBooking::Equals(const IKovaniEntityRef& entity) {
  if (!TNeed::Equals(entity)) return false;
  std::shared_ptr<TBooking> o = getBooking(entity);
  if (!o) return false;
  using entity::DateEquals;
  // The ids are part of the comparison, so a booking and its unsaved duplicate are not equal even
  // with all other fields alike.
  return o->getId() == getId() && DateEquals(o->FStartDate, FStartDate) &&
         DateEquals(o->FEndDate, FEndDate) && o->FResId == FResId && o->FJobId == FJobId &&
         o->FJasId == FJasId && o->FCmpId == FCmpId && o->FBtyId == FBtyId &&
         o->FCurCode1 == FCurCode1 && o->FCurCode2 == FCurCode2 &&
         o->FCustomRate == FCustomRate && FloatUnchanged(o->FCost1, FCost1) &&
         FloatUnchanged(o->FCost2, FCost2) && o->FTime == FTime &&
         FloatUnchanged(o->FLoading, FLoading) && o->FNonWork == FNonWork &&
         o->FFixedTime == FFixedTime && o->FNotes == FNotes && o->FUpdatedBy == FUpdatedBy &&
         DateEquals(o->FUpdatedOn, FUpdatedOn) && o->FResCrdId == FResCrdId &&
         o->FJobCrdId == FJobCrdId && o->FJasCrdId == FJasCrdId && o->FDeleted == FDeleted &&
         o->FStatus == FStatus && o->FGhost == FGhost && FloatUnchanged(o->FRate1, FRate1) &&
         FloatUnchanged(o->FRate2, FRate2) && o->FNonDiary == FNonDiary &&
         o->FPriority == FPriority && o->FLocked == FLocked && o->FGrouped == FGrouped;
}

void TBooking::copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) {
  std::shared_ptr<TBooking> other = getBooking(entity);
  // Tested before the update begins, so an entity of another class changes nothing here. The lines
  // below use other without a further test and rely on this call not returning.
  if (!other) entity::FailCopyFromOtherClass("Attempting to copy data from non TBooking object");
  InUpdate([&] {
    // copy_ids is handed to the base alone; FResId, FJobId and the other references below are
    // copied whatever it says.
    TNeed::copyDataFrom(entity, copy_ids);
    // Every field but the description, assigned directly.
    FStartDate = other->FStartDate;
    FEndDate = other->FEndDate;
    FResId = other->FResId;
    FJobId = other->FJobId;
    FJasId = other->FJasId;
    FCmpId = other->FCmpId;
    FBtyId = other->FBtyId;
    FResCrdId = other->FResCrdId;
    FJasCrdId = other->FJasCrdId;
    FJobCrdId = other->FJobCrdId;
    FCurCode1 = other->FCurCode1;
    FCurCode2 = other->FCurCode2;
    FCustomRate = other->FCustomRate;
    FCost1 = other->FCost1;
    FCost2 = other->FCost2;
    FRate1 = other->FRate1;
    FRate2 = other->FRate2;
    FTime = other->FTime;
    FLoading = other->FLoading;
    FNonWork = other->FNonWork;
    FNonDiary = other->FNonDiary;
    FFixedTime = other->FFixedTime;
    FNotes = other->FNotes;
    FUpdatedBy = other->FUpdatedBy;
    FUpdatedOn = other->FUpdatedOn;
    FPriority = other->FPriority;
    FStatus = other->FStatus;
    FGhost = other->FGhost;
    FDeleted = other->FDeleted;
    FLocked = other->FLocked;
    FGrouped = other->FGrouped;
    FBrqId = other->FBrqId;
    FBkgBkgId = other->FBkgBkgId;
    // These two have no column in the property table or in the dataset methods above, so a copy
    // made by column name does not carry them.
    FPotentialConflict = other->FPotentialConflict;
    FIgnoreConflict = other->FIgnoreConflict;
  });
}

}  // namespace kov::domain
