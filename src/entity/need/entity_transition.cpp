/*
 * Holds one TRN row as an entity and adds such rows to an owner's list. A read fills the fields
 * from the dataset, and a write sends them back, except that the time and the author come from the
 * moment and the session. The owner is a pair, a table code and an id, whose halves are set apart.
 * AppendTransition() asks getMaxTransitionOrder() for the highest order, fills a new instance and
 * hands it to the collection, where it waits for the owner's store.
 */
#include "entity/need/entity_transition.h"

#include "core/log/core_log.h"
#include "database/session.h"
#include "entity/dataset/field_helpers.h"
#include "entity/entity_log.h"
#include "entity/need/need_helpers.h"
#include "entity/registry/entity_factories.h"
#include "entity/store/own_transaction.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::entity {

const TEntityClass& TEntityTransition::StaticClass() {
  // Built on the first call and shared by all later ones. The owner's two halves are read by
  // lambdas because the class has a getter for the pair only.
  static const TEntityClass cls = TEntityClass::Of<TEntityTransition>(
      "TEntityTransition", TTableEntity::StaticClass(),
      [](core::TPropertyTableBuilder<TEntityTransition>& p) {
        p.Integer("TRN_TBL_ID", [](const TEntityTransition& e) { return e.FParentEntity.EntityId; },
                  &TEntityTransition::setTranstionEntityId);
        p.String("TRN_TBL", [](const TEntityTransition& e) { return e.FParentEntity.EntityTable; },
                 &TEntityTransition::setTransitionTable);
        p.DateTime("TRN_WHEN", &TEntityTransition::TransitionDate,
                   &TEntityTransition::setTransitionWhen);
        p.String("TRN_WHY", &TEntityTransition::TransitionReason,
                 &TEntityTransition::setTransitionWhy);
        p.Integer("TRN_WHO_RES_ID", &TEntityTransition::TransitionAuthorResId,
                  &TEntityTransition::setTransitionWho);
        p.Integer("TRN_TO_STA_ID", &TEntityTransition::ToStateId,
                  &TEntityTransition::setTransitionToStaId);
        p.Integer("TRN_ORDER", &TEntityTransition::Order, &TEntityTransition::setTransitionOrder);
      });
  return cls;
}

TEntityTransition::TEntityTransition() { FEntityTable = "TRN"; }

std::shared_ptr<IKovaniTableEntity> TEntityTransition::NewInstance() {
  // The id -1 marks a row not stored yet; stored rows have ids above 0.
  return CreateTableEntity<TEntityTransition>("TRN", -1);
}

std::shared_ptr<IKovaniTableEntity> TEntityTransition::findEntity(int32_t id) {
  return findTableEntity("TRN", id);
}

std::shared_ptr<TEntityTransition> TEntityTransition::getEntityTransition(
    const IKovaniEntityRef& entity) {
  return EntityAs<TEntityTransition>(entity);
}

// AParentEntity goes to the base class only. The owner in FParentEntity is reset to no table and
// id 0, and has to be set through the setters or by a read.
void TEntityTransition::CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) {
  TTableEntity::CreateEmptyEntity(AParentEntity);
  FParentEntity = {0, ""};
  FToStateId = 0;
  FTransitionReason.clear();
  FTransitionAuthorResId = 0;
  FTransitionDate = 0;
  FOrder = 0;
}

void TEntityTransition::setTranstionEntityId(int32_t id) {
  ChangeField(*this, FParentEntity.EntityId, id);
}

void TEntityTransition::setTransitionTable(const std::string& table) {
  ChangeField(*this, FParentEntity.EntityTable, table);
}

void TEntityTransition::setTransitionWhen(core::TDateTime when) {
  ChangeField(*this, FTransitionDate, when);
}

void TEntityTransition::setTransitionWhy(const std::string& why) {
  ChangeField(*this, FTransitionReason, why);
}

void TEntityTransition::setTransitionWho(int32_t resId) {
  ChangeField(*this, FTransitionAuthorResId, resId);
}

void TEntityTransition::setTransitionToStaId(int32_t staId) {
  ChangeField(*this, FToStateId, staId);
}

void TEntityTransition::setTransitionOrder(int32_t order) { ChangeField(*this, FOrder, order); }

void TEntityTransition::populateDataset(schema::TQ3DataSet& DS) {
  TTableEntity::populateDataset(DS);
  setDSNullOrId(DS, "TRN_TO_STA_ID", FToStateId);
  DS.FieldByName("TRN_TBL").SetAsString(FParentEntity.EntityTable);
  setDSNullOrId(DS, "TRN_TBL_ID", FParentEntity.EntityId);
  DS.FieldByName("TRN_WHY").SetAsString(FTransitionReason);
  // The stamp goes into the row alone: FTransitionDate and FTransitionAuthorResId are neither read
  // nor updated here, so the object can show other values than its row until it is read again.
  DS.FieldByName("TRN_WHEN").SetAsDateTime(core::LocalNow());
  DS.FieldByName("TRN_WHO_RES_ID").SetAsInteger(ThreadSession().GetResID());
  DS.FieldByName("TRN_ORDER").SetAsInteger(FOrder);
}

int32_t TEntityTransition::populateFromDataset(schema::TQ3DataSet* ds) {
  // Comes before the null test, so the entity is bound to TRN even when there is no dataset; the
  // base class's count is then the whole result.
  setTable("TRN", false);
  int32_t changes = TTableEntity::populateFromDataset(ds);
  if (ds == nullptr) return changes;
  populateFieldFromDataset(*ds, "TRN_TO_STA_ID", FToStateId, changes);
  populateFieldFromDataset(*ds, "TRN_TBL", FParentEntity.EntityTable, changes);
  populateFieldFromDataset(*ds, "TRN_TBL_ID", FParentEntity.EntityId, changes);
  populateFieldFromDataset(*ds, "TRN_WHEN", FTransitionDate, changes);
  populateFieldFromDataset(*ds, "TRN_WHO_RES_ID", FTransitionAuthorResId, changes);
  populateFieldFromDataset(*ds, "TRN_WHY", FTransitionReason, changes);
  populateFieldFromDataset(*ds, "TRN_ORDER", FOrder, changes);
  return changes;
}

bool TEntityTransition::Equals(const IKovaniEntityRef& entity) {
  std::shared_ptr<TEntityTransition> other = EntityAs<TEntityTransition>(entity);
  return other && other->FEntityTable == FEntityTable && other->getId() == getId() &&
         other->FToStateId == FToStateId &&
         EntityDbEquals(other->FParentEntity, FParentEntity) &&
         other->FTransitionReason == FTransitionReason &&
         DateEquals(other->FTransitionDate, FTransitionDate) &&
         other->FTransitionAuthorResId == FTransitionAuthorResId;
}

void TEntityTransition::copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) {
  std::shared_ptr<TEntityTransition> other = EntityAs<TEntityTransition>(entity);
  // Has to throw, as other is dereferenced below. The check stands before InUpdate(), so a wrong
  // class leaves this entity untouched.
  if (!other) FailCopyFromOtherClass("Trying to copy date from non TEntityTransition object");
  InUpdate([&] {
    // The table entity's copy takes every column, the reason and the order
    // among them.
    TTableEntity::copyDataFrom(entity, copy_ids);
    setTransitionToStaId(other->FToStateId);
    setTranstionEntityId(other->FParentEntity.EntityId);
    setTransitionTable(other->FParentEntity.EntityTable);
    setTransitionWhen(other->FTransitionDate);
    setTransitionWho(other->FTransitionAuthorResId);
  });
}

// The write mode is unused, as each form gets the same values. The owner and the order are left
// out of the output.
core::HeaderEntries TEntityTransition::getHeaderEntities(core::WriteMode) {
  return {{"transition", ""},
          {"to_status_id", std::to_string(FToStateId)},
          {"who_res_id", IntToNullStr(FTransitionAuthorResId)},
          {"when", DateToNullStr(FTransitionDate)},
          {"why", FTransitionReason}};
}

int32_t getMaxTransitionOrder(IKovaniEntityCollection& transitions) {
  if (transitions.getCount() == 0) return 0;
  int32_t order = -1;
  for (int32_t i = 0; i < transitions.getCount(); ++i) {
    std::shared_ptr<TEntityTransition> transition =
        TEntityTransition::getEntityTransition(transitions.getItem(i));
    // One foreign item fails the whole call instead of being skipped. AppendTransition() asks for
    // the order first, so it then adds nothing.
    if (!transition) {
      const std::string text =
          "getMaxTransitionOrder: can not cast from IKovaniEntity to TEntityTransition";
      EntityLogWarning(text);
      throw EEntityError(text);
    }
    // The start value -1 stands for no order seen yet, so the first item is always taken. Orders
    // 2, 5 and 3 make it go 2, 5, 5, and 5 is returned.
    if (order == -1 || order < transition->Order()) order = transition->Order();
  }
  return order;
}

void AppendTransition(IKovaniEntityCollection& transitions, int32_t to_status_id,
                      const std::string& why, const std::string& owner_table, int32_t owner_id) {
  const int32_t order = getMaxTransitionOrder(transitions);
  auto transition = TEntityTransition::getEntityTransition(TEntityTransition::NewInstance());
  transition->setTransitionToStaId(to_status_id);
  transition->setTransitionWhy(why);
  transition->setTransitionTable(owner_table);
  // The id may still be -1 for an owner without a row; a need puts its real NED id in when it
  // stores its transitions.
  transition->setTranstionEntityId(owner_id);
  // An empty list gives 0 + 1 = 1; a list whose highest order is 5 gives 6.
  transition->setTransitionOrder(order + 1);
  transitions.addEntity(transition);
}

}  // namespace kov::entity
