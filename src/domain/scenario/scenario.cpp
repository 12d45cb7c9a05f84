/*
 * Creates, loads, compares and copies scenarios, adding the owning resource and user to what the
 * need group already keeps. A new scenario takes its owners from the calling thread's session and
 * starts with a transition to the active status. That status is what later lets bookings be added
 * or changed. The overrides for rows, equality and copying let the group do its part first and
 * then treat the two owner ids.
 */
#include "domain/scenario/scenario.h"

#include "database/session.h"
#include "database/thread_state.h"
#include "domain/booking/booking.h"
#include "entity/contract/entity_errors.h"
#include "entity/dataset/field_helpers.h"
#include "entity/entity_log.h"
#include "entity/need/entity_transition.h"
#include "entity/need/need_helpers.h"
#include "entity/registry/entity_factories.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::domain {

const entity::TEntityClass& TScenario::StaticClass() {
  static const entity::TEntityClass cls = entity::TEntityClass::Of<TScenario>(
      "TScenario", TGroupedNeed::StaticClass(), [](core::TPropertyTableBuilder<TScenario>& p) {
        p.Integer("SCN_OWNER_RES_ID", &TScenario::SCN_OWNER_RES_ID, &TScenario::setOwnerResId);
        p.Integer("SCN_OWNER_USR_ID", &TScenario::SCN_OWNER_USR_ID, &TScenario::setOwnerUsrId);
      });
  return cls;
}

TScenario::TScenario() { FEntityTable = "SCN"; }
// Defined here, where TBooking is a complete type; the header only declares it.
TScenario::~TScenario() = default;

std::shared_ptr<IKovaniTableEntity> TScenario::NewInstance() {
  return CreateTableEntity<TScenario>("SCN", -1);
}

std::shared_ptr<TScenario> TScenario::getScenario(const IKovaniEntityRef& entity) {
  // Null and a wrong type both give null back, but each leaves its own debug line, so a log tells
  // the two apart.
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
  TGroupedNeed::CreateEmptyEntity(AParentEntity);
  // This first transition gives the scenario the status that canModifyEntities asks for; without
  // it a new scenario would take no bookings.
  addTransition(entity::ES_ActiveScenario, "Scenario Created and active");
  database::TQ3Database* session = database::CurrentSession();
  // A missing session is tolerated here, unlike in RequireSession: both owners then become 0 and
  // can be set later.
  FOwnerResId = session ? session->GetResID() : 0;
  FOwnerUsrId = session ? session->GetUserID() : 0;
}

void TScenario::setOwnerResId(int32_t value) { entity::ChangeField(*this, FOwnerResId, value); }
void TScenario::setOwnerUsrId(int32_t value) { entity::ChangeField(*this, FOwnerUsrId, value); }

// ---------------------------------------------------------------- the group

int32_t TScenario::NextOrder() const { return entity::getMaxTransitionOrder(*F_Transitions) + 1; }

bool TScenario::canModifyEntities() {
  // Both conditions must hold: the group's own rule and the active status, so a lived or archived
  // scenario refuses changes even where the group would allow them.
  return TGroupedNeed::canModifyEntities() && getCurrentStatusId() == entity::ES_ActiveScenario;
}

std::shared_ptr<TBooking> TScenario::addNewScenarioBooking() {
  std::shared_ptr<TBooking> booking = TBooking::getBooking(TBooking::getNewBooking());
  // The status is set before the booking joins the group, so the group never receives it without
  // "S".
  booking->setAttributeValue("BKG_STATUS", core::Variant(std::string("S")), false);
  addNeed(booking);
  return booking;
}

database::TQ3Database& TScenario::RequireSession() {
  database::TQ3Database* session = database::CurrentSession();
  // The failure is logged before the throw, and callers can use the returned reference without a
  // null test.
  if (session == nullptr) {
    entity::EntityLogError("No initialised database connection object");
    throw entity::ERepositoryError("No Database Connection created");
  }
  return *session;
}

// ---------------------------------------------------------------- rows, equality, copy

void TScenario::populateDataset(schema::TQ3DataSet& DS) {
  TGroupedNeed::populateDataset(DS);
  entity::setIfExistsField(DS, "SCN_OWNER_RES_ID", FOwnerResId);
  entity::setIfExistsField(DS, "SCN_OWNER_USR_ID", FOwnerUsrId);
}

int32_t TScenario::populateFromDataset(schema::TQ3DataSet* ds) {
  setTable("SCN", false);
  int32_t changes = TGroupedNeed::populateFromDataset(ds);
  // With no dataset the owners stay as they were and only the group's count is returned.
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
  if (!TGroupedNeed::Equals(entity)) return false;
  // EntityAs is used rather than getScenario, so comparing with another kind of entity gives false
  // without a debug line about its type.
  std::shared_ptr<TScenario> other = entity::EntityAs<TScenario>(entity);
  return other && other->FOwnerResId == FOwnerResId && other->FOwnerUsrId == FOwnerUsrId;
}

void TScenario::copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) {
  std::shared_ptr<TScenario> other = entity::EntityAs<TScenario>(entity);
  if (!other) entity::FailCopyFromOtherClass("Attempting to copy data from non TScenario object");
  InUpdate([&] {
    // copy_ids governs the group's part only; the owner ids are copied either way, so a copy
    // belongs to the same resource and user as its source.
    TGroupedNeed::copyDataFrom(entity, copy_ids);
    FOwnerResId = other->FOwnerResId;
    FOwnerUsrId = other->FOwnerUsrId;
  });
}

}  // namespace kov::domain
