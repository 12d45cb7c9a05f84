#include "domain/scenario/scenario.h"

#include "database/session.h"
#include "database/thread_state.h"
#include "domain/booking/booking.h"
#include "domain/group/grn_table.h"
#include "domain/status/entity_status.h"
#include "entity/contract/entity_errors.h"
#include "entity/dataset/field_helpers.h"
#include "entity/entity_log.h"
#include "entity/list/entity_list.h"
#include "entity/need/entity_transition.h"
#include "entity/need/need_helpers.h"
#include "entity/registry/entity_factories.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::domain {

const entity::TEntityClass& TScenario::StaticClass() {
  static const entity::TEntityClass cls = entity::TEntityClass::Of<TScenario>(
      "TScenario", TTableEntity::StaticClass(), [](core::TPropertyTableBuilder<TScenario>& p) {
        p.Integer("SCN_OWNER_RES_ID", &TScenario::SCN_OWNER_RES_ID, &TScenario::setOwnerResId);
        p.Integer("SCN_OWNER_USR_ID", &TScenario::SCN_OWNER_USR_ID, &TScenario::setOwnerUsrId);
        p.Interface<IKovaniEntityCollection>("Transitions", "IKovaniEntityCollection",
                                             &TScenario::Transitions);
        p.Interface<IKovaniEntityCollection>("Needs", "IKovaniEntityCollection",
                                             &TScenario::Needs);
      });
  return cls;
}

TScenario::TScenario() { FEntityTable = "SCN"; }
TScenario::~TScenario() = default;

std::shared_ptr<IKovaniTableEntity> TScenario::NewInstance() {
  return CreateTableEntity<TScenario>("SCN", -1);
}

std::shared_ptr<TScenario> TScenario::getScenario(const IKovaniEntityRef& entity) {
  if (!entity) {
    entity::EntityLogDebug("TScenario.getScenario: Passed an invalid parameter");
    return nullptr;
  }
  std::shared_ptr<TScenario> scenario = entity::EntityAs<TScenario>(entity);
  if (!scenario) entity::EntityLogDebug("The entity passed as parameter is not of type TScenario");
  return scenario;
}

std::shared_ptr<IKovaniTableEntity> TScenario::findEntity(int32_t id) {
  return findTableEntity("SCN", id);
}

void TScenario::CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) {
  TTableEntity::CreateEmptyEntity(AParentEntity);
  F_GRNRecord = TGRNTable::getNewGRNTable();
  F_Transitions = entity::TEntityList::getEmptyCollection();
  F_Needs = entity::TEntityList::getEmptyCollection();
  RefillDependentList();
  addTransition(entity::ES_ActiveScenario, "Scenario Created and active");
  database::TQ3Database* session = database::CurrentSession();
  FOwnerResId = session ? session->GetResID() : 0;
  FOwnerUsrId = session ? session->GetUserID() : 0;
}

void TScenario::RefillDependentList() {
  FDependentEntities->clear();
  FDependentEntities->addEntity(F_GRNRecord);
  FDependentEntities->addEntity(F_Transitions);
  FDependentEntities->addEntity(F_Needs);
}

void TScenario::setOwnerResId(int32_t value) { entity::ChangeField(*this, FOwnerResId, value); }
void TScenario::setOwnerUsrId(int32_t value) { entity::ChangeField(*this, FOwnerUsrId, value); }

// ---------------------------------------------------------------- the group

int32_t TScenario::getGrnId() const { return F_GRNRecord ? F_GRNRecord->getId() : 0; }

int32_t TScenario::getCurrentStatusId() const {
  const int32_t count = F_Transitions->getCount();
  if (count == 0) return -1;
  auto last = entity::TEntityTransition::getEntityTransition(F_Transitions->getItem(count - 1));
  return last ? last->ToStateId() : -1;
}

std::string TScenario::getCurrentStatusName() const {
  const int32_t id = getCurrentStatusId();
  if (id < 0) return {};
  std::shared_ptr<TEntityStatus> status = TEntityStatus::getEntityStatus(TEntityStatus::findEntity(id));
  return status ? status->STA_DESCR() : std::string();
}

int32_t TScenario::NextOrder() const { return entity::getMaxTransitionOrder(*F_Transitions) + 1; }

void TScenario::addTransition(int32_t to_status_id, const std::string& why) {
  auto transition = entity::TEntityTransition::getEntityTransition(
      entity::TEntityTransition::NewInstance());
  transition->setTransitionToStaId(to_status_id);
  transition->setTransitionWhy(why);
  transition->setTransitionTable("GRN");
  transition->setTranstionEntityId(getGrnId());
  transition->setTransitionOrder(NextOrder());
  F_Transitions->addEntity(transition);
}

bool TScenario::canModifyEntities() { return getCurrentStatusId() == entity::ES_ActiveScenario; }

std::shared_ptr<TBooking> TScenario::addNewScenarioBooking() {
  std::shared_ptr<TBooking> booking = TBooking::getBooking(TBooking::getNewBooking());
  booking->setAttributeValue("BKG_STATUS", core::Variant(std::string("S")), false);
  F_Needs->addEntity(booking);
  return booking;
}

database::TQ3Database& TScenario::RequireSession() {
  database::TQ3Database* session = database::CurrentSession();
  if (session == nullptr) {
    entity::EntityLogError("No initialised database connection object");
    throw entity::ERepositoryError("No Database Connection created");
  }
  return *session;
}

// ---------------------------------------------------------------- rows, equality, copy

void TScenario::populateDataset(schema::TQ3DataSet& DS) {
  TTableEntity::populateDataset(DS);
  entity::setIfExistsField(DS, "SCN_OWNER_RES_ID", FOwnerResId);
  entity::setIfExistsField(DS, "SCN_OWNER_USR_ID", FOwnerUsrId);
}

int32_t TScenario::populateFromDataset(schema::TQ3DataSet* ds) {
  setTable("SCN", false);
  int32_t changes = TTableEntity::populateFromDataset(ds);
  if (ds == nullptr) return changes;
  entity::populateFieldFromDataset(*ds, "SCN_OWNER_RES_ID", FOwnerResId, changes);
  entity::populateFieldFromDataset(*ds, "SCN_OWNER_USR_ID", FOwnerUsrId, changes);
  return changes;
}

bool TScenario::Equals(const IKovaniEntityRef& entity) {
  if (!entity) {
    entity::EntityLogDebug("TScenario.getScenario: Passed an invalid parameter");
    return false;
  }
  if (!TTableEntity::Equals(entity)) return false;
  std::shared_ptr<TScenario> other = entity::EntityAs<TScenario>(entity);
  // The group record, transitions and needs are the dependents the table
  // entity's equality has compared.
  return other && other->FOwnerResId == FOwnerResId && other->FOwnerUsrId == FOwnerUsrId;
}

void TScenario::copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) {
  std::shared_ptr<TScenario> other = entity::EntityAs<TScenario>(entity);
  if (!other) entity::FailCopyFromOtherClass("Attempting to copy data from non TScenario object");
  InUpdate([&] {
    TTableEntity::copyDataFrom(entity, copy_ids);
    F_GRNRecord = other->F_GRNRecord ? other->F_GRNRecord->cloneTableEntity(copy_ids) : nullptr;
    auto cloneList = [copy_ids](const std::shared_ptr<IKovaniEntityCollection>& list) {
      std::shared_ptr<IKovaniEntityCollection> copy = entity::TEntityList::getEmptyCollection();
      for (int32_t i = 0; i < list->getCount(); ++i) {
        auto item = std::dynamic_pointer_cast<IKovaniTableEntity>(list->getItem(i));
        copy->addEntity(item ? IKovaniEntityRef(item->cloneTableEntity(copy_ids)) : list->getItem(i));
      }
      return copy;
    };
    F_Transitions = cloneList(other->F_Transitions);
    F_Needs = cloneList(other->F_Needs);
    RefillDependentList();
    FOwnerResId = other->FOwnerResId;
    FOwnerUsrId = other->FOwnerUsrId;
  });
}

core::HeaderEntries TScenario::getHeaderEntities(core::WriteMode) {
  return {{"grouped need", ""}, {"id", std::to_string(getId())}, {"need_table", FEntityTable}};
}

}  // namespace kov::domain
