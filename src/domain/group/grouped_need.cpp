/*
 * Keeps a need group in memory as a group record, a list of transitions and a list of needs, each
 * held both in a member and at a fixed place of the dependent list. The setters, the copy and the
 * creation of an empty group keep these two in step, because the framework works on the list while
 * the methods here read the members. Status is not stored as a value: it is read from the end of
 * the transition list. Name and link values are passed through to the group record. Adding or
 * removing a need or a transition changes only the collections; the rows follow when the group is
 * stored.
 */
#include "domain/group/grouped_need.h"

#include "domain/group/grn_table.h"
#include "domain/status/entity_status.h"
#include "entity/entity_log.h"
#include "entity/list/entity_list.h"
#include "entity/need/entity_transition.h"
#include "entity/need/need.h"
#include "entity/need/need_helpers.h"
#include "entity/registry/entity_factories.h"

namespace kov::domain {

namespace {

// Where the dependents sit in the dependent list.
constexpr int32_t kGroupRecordPlace = 0;
constexpr int32_t kTransitionsPlace = 1;
constexpr int32_t kNeedsPlace = 2;

}  // namespace

// Built once, at the first call. The two collections are registered with their setters, so a value
// assigned by property name also reaches the dependent list. The group record is not registered as
// a property here.
const entity::TEntityClass& TGroupedNeed::StaticClass() {
  static const entity::TEntityClass cls = entity::TEntityClass::Of<TGroupedNeed>(
      "TGroupedNeed", TTableEntity::StaticClass(),
      [](core::TPropertyTableBuilder<TGroupedNeed>& p) {
        p.Interface<IKovaniEntityCollection>("Transitions", "IKovaniEntityCollection",
                                             &TGroupedNeed::Transitions,
                                             &TGroupedNeed::SetTransitions);
        p.Interface<IKovaniEntityCollection>("Needs", "IKovaniEntityCollection",
                                             &TGroupedNeed::Needs, &TGroupedNeed::SetNeeds);
      });
  return cls;
}

TGroupedNeed::TGroupedNeed() = default;

std::shared_ptr<TGroupedNeed> TGroupedNeed::getGroupedNeed(const IKovaniEntityRef& entity) {
  std::shared_ptr<TGroupedNeed> group = entity::EntityAs<TGroupedNeed>(entity);
  if (!group)
    entity::EntityLogDebug("Trying to cast TGroupedNeed on not TGroupedNeed or nil object");
  return group;
}

// The constructor leaves the three members null, and methods such as addNeed and StatusFromEnd use
// the collections without a null check, so the group must be filled by this method or by a copy
// before they are called.
void TGroupedNeed::CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) {
  TTableEntity::CreateEmptyEntity(AParentEntity);
  F_GRNRecord = TGRNTable::getNewGRNTable();
  F_Transitions = entity::TEntityList::getEmptyCollection();
  F_Needs = entity::TEntityList::getEmptyCollection();
  RefillDependentList();
}

// The order of these additions gives the places 0, 1 and 2 that the setters replace by; change it
// only together with the place constants.
void TGroupedNeed::RefillDependentList() {
  FDependentEntities->clear();
  FDependentEntities->addEntity(F_GRNRecord);
  FDependentEntities->addEntity(F_Transitions);
  FDependentEntities->addEntity(F_Needs);
}

// Both references must change together: with only the member replaced, the dependent list would
// still hold the former record while getGrnId answered from the new one.
void TGroupedNeed::SetGRNRecord(const std::shared_ptr<IKovaniTableEntity>& value) {
  F_GRNRecord = value;
  FDependentEntities->replaceEntity(kGroupRecordPlace, F_GRNRecord);
}

void TGroupedNeed::SetTransitions(const std::shared_ptr<IKovaniEntityCollection>& value) {
  F_Transitions = value;
  FDependentEntities->replaceEntity(kTransitionsPlace, F_Transitions);
}

void TGroupedNeed::SetNeeds(const std::shared_ptr<IKovaniEntityCollection>& value) {
  F_Needs = value;
  FDependentEntities->replaceEntity(kNeedsPlace, F_Needs);
}

// ---------------------------------------------------------------- status

std::shared_ptr<IKovaniTableEntity> TGroupedNeed::StatusFromEnd(int32_t place) {
  // Place counts back from the end, starting at 1. With three transitions, place 1 gives index 2
  // and place 2 gives index 1; with a single transition, place 2 gives -1 and so no previous
  // status. This relies on the list being in transition order, which the load's sort provides.
  const int32_t index = F_Transitions->getCount() - place;
  if (index < 0) return nullptr;
  auto transition = entity::TEntityTransition::getEntityTransition(F_Transitions->getItem(index));
  if (!transition) return nullptr;
  return TEntityStatus::findEntity(transition->ToStateId());
}

std::shared_ptr<IKovaniTableEntity> TGroupedNeed::getCurrentStatus() { return StatusFromEnd(1); }

std::shared_ptr<IKovaniTableEntity> TGroupedNeed::GetPreviousStatus() { return StatusFromEnd(2); }

int32_t TGroupedNeed::getCurrentStatusId() {
  std::shared_ptr<IKovaniTableEntity> status = getCurrentStatus();
  // No status is -1 here, unlike the record's ids below, where a missing record gives 0.
  return status ? status->getId() : -1;
}

int32_t TGroupedNeed::GetPreviousStatusID() {
  std::shared_ptr<IKovaniTableEntity> status = GetPreviousStatus();
  return status ? status->getId() : -1;
}

std::string TGroupedNeed::getCurrentStatusName() {
  std::shared_ptr<TEntityStatus> status = TEntityStatus::getEntityStatus(getCurrentStatus());
  return status ? status->STA_DESCR() : std::string();
}

// The group record may not have its final id yet; storeDependentEntities writes the id and table
// into every transition again once the record is stored.
void TGroupedNeed::addTransition(int32_t to_status_id, const std::string& why) {
  entity::AppendTransition(*F_Transitions, to_status_id, why, "GRN", getGrnId());
}

// ---------------------------------------------------------------- the group record's values

TGRNTable* TGroupedNeed::GroupRecord() {
  // The cast gives null both for a missing record and for one of another class, so both end in the
  // warning. The pointer does not own the record: F_GRNRecord keeps it alive, so do not hold it
  // across a SetGRNRecord.
  TGRNTable* record = dynamic_cast<TGRNTable*>(F_GRNRecord.get());
  if (record == nullptr) entity::EntityLogWarning("The internal GRN record is nil");
  return record;
}

std::string TGroupedNeed::getName() {
  TGRNTable* record = GroupRecord();
  return record ? record->GRN_DESCR() : std::string();
}

void TGroupedNeed::setName(const std::string& value) {
  if (TGRNTable* record = GroupRecord()) record->setGrnDescr(value);
}

std::string TGroupedNeed::getAgainstTable() {
  TGRNTable* record = GroupRecord();
  return record ? record->GRN_LNK_TBL() : std::string();
}

void TGroupedNeed::setAgainstTable(const std::string& value) {
  if (TGRNTable* record = GroupRecord()) record->setLnkTbl(value);
}

int32_t TGroupedNeed::getAgainstId() {
  TGRNTable* record = GroupRecord();
  return record ? record->GRN_LNK_TBL_ID() : 0;
}

void TGroupedNeed::setAgainstId(int32_t value) {
  if (TGRNTable* record = GroupRecord()) record->setLnkTblId(value);
}

int32_t TGroupedNeed::getGrnId() {
  TGRNTable* record = GroupRecord();
  return record ? record->getId() : 0;
}

// ---------------------------------------------------------------- needs

void TGroupedNeed::addNeed(const IKovaniEntityRef& need) {
  if (!need) {
    entity::EntityLogDebug("Trying to add a nil need to the grouped need, skipping it");
    return;
  }
  if (!entity::EntityAs<entity::TNeed>(need)) {
    entity::EntityLogDebug("Trying to add a non need object to the needs collection, skipping it");
    return;
  }
  F_Needs->addEntity(need);
}

void TGroupedNeed::removeNeed(const IKovaniEntityRef& need) {
  for (int32_t i = 0; i < F_Needs->getCount(); ++i)
    if (entity::nullEquals(F_Needs->getItem(i), need)) {
      // The need goes to the list's removed ones, which NeedsAddedOrRemoved and
      // deletePoppedNeedsGREEntities read later. The index shift does no harm, as the loop ends
      // here.
      F_Needs->popEntity(i, true);
      return;
    }
}

IKovaniEntityRef TGroupedNeed::findNeed(const std::string& need_table, int32_t need_id) {
  for (int32_t i = 0; i < F_Needs->getCount(); ++i) {
    auto need = std::dynamic_pointer_cast<IKovaniTableEntity>(F_Needs->getItem(i));
    // The id is the one in the need's own table, not its NED id, so it identifies a need only
    // together with the table code.
    if (need && need->getTable() == need_table && need->getId() == need_id) return need;
  }
  return nullptr;
}

void TGroupedNeed::updateNeed(const std::string& need_table, int32_t need_id,
                              const IKovaniEntityRef& new_need) {
  if (!new_need) {
    entity::EntityLogDebug("TGroupedNeed.updateNeed: Passed a nil object for udpate");
    return;
  }
  IKovaniEntityRef found = findNeed(need_table, need_id);
  if (!found) {
    entity::EntityLogWarning("TGroupedNeed.updateNeed: The need looked for is not in the collection");
    return;
  }
  auto replacement = std::dynamic_pointer_cast<IKovaniTableEntity>(new_need);
  // The copy below takes the ids along, so a replacement with another key would turn the held need
  // into a different row.
  if (!replacement || replacement->getTable() != need_table || replacement->getId() != need_id) {
    entity::EntityLogWarning(
        "TGroupedNeed.updateNeed: The need passed as parameter is incompatible with the existing "
        "one");
    return;
  }
  // The held object stays in the collection and only its values change, so references to it remain
  // valid.
  found->copyDataFrom(new_need, true);
}

bool TGroupedNeed::canModifyEntities() { return true; }

// ---------------------------------------------------------------- equality, copy, output

bool TGroupedNeed::Equals(const IKovaniEntityRef& entity) {
  if (!TTableEntity::Equals(entity)) return false;
  std::shared_ptr<TGroupedNeed> other = entity::EntityAs<TGroupedNeed>(entity);
  return other && entity::nullEquals(F_GRNRecord, other->F_GRNRecord) &&
         entity::nullEquals(F_Transitions, other->F_Transitions) &&
         entity::nullEquals(F_Needs, other->F_Needs);
}

void TGroupedNeed::copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) {
  std::shared_ptr<TGroupedNeed> other = entity::EntityAs<TGroupedNeed>(entity);
  // The code below uses other unchecked, so this call has to leave by an exception.
  if (!other) entity::FailCopyFromOtherClass("Trying to copy data from non TGroupedNeed object");
  InUpdate([&] {
    TTableEntity::copyDataFrom(entity, copy_ids);
    // Clones keep the two groups from sharing dependents. The source's record may be null, but its
    // two collections must exist.
    F_GRNRecord = other->F_GRNRecord ? other->F_GRNRecord->cloneTableEntity(copy_ids) : nullptr;
    F_Transitions = other->F_Transitions->cloneCollection(copy_ids);
    F_Needs = other->F_Needs->cloneCollection(copy_ids);
    // The members were assigned directly, not through the setters, so the dependent list is
    // rebuilt once at the end.
    RefillDependentList();
  });
}

core::HeaderEntries TGroupedNeed::getHeaderEntities(core::WriteMode) {
  return {{"grouped need", ""}, {"id", std::to_string(getId())}, {"need_table", FEntityTable}};
}

}  // namespace kov::domain
