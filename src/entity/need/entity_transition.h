#pragma once

// TEntityTransition: one move of an owner (a need's NED record, or another
// table's row) to a status, a row of TRN. Every stored transition is
// stamped with the time and the resource of the store, whatever date and
// author it held.

#include <cstdint>
#include <memory>
#include <string>

#include "core/time/date_time.h"
#include "entity/impl/table_entity.h"

namespace kov::entity {

// Not thread-safe: one thread at a time (a table entity's rule).
class TEntityTransition : public TTableEntity {
  KOV_ENTITY_CLASS(TEntityTransition)
 public:
  TEntityTransition();

  // A new, empty transition bound to TRN.
  static std::shared_ptr<IKovaniTableEntity> NewInstance();
  static std::shared_ptr<IKovaniTableEntity> getNewEntityTransition() { return NewInstance(); }
  // The stored transition of that id; EEntityNotFound when there is none.
  static std::shared_ptr<IKovaniTableEntity> findEntity(int32_t id);
  // The transition behind an entity, or null.
  static std::shared_ptr<TEntityTransition> getEntityTransition(const IKovaniEntityRef& entity);

  // The owner: EntityId is TRN_TBL_ID, EntityTable is TRN_TBL.
  EntityDbIdentity ParentEntity() const { return FParentEntity; }
  int32_t ToStateId() const { return FToStateId; }
  core::TDateTime TransitionDate() const { return FTransitionDate; }
  int32_t TransitionAuthorResId() const { return FTransitionAuthorResId; }
  const std::string& TransitionReason() const { return FTransitionReason; }
  int32_t Order() const { return FOrder; }
  // Each marks the entity dirty when the value changes.
  void setTranstionEntityId(int32_t id);
  void setTransitionTable(const std::string& table);
  void setTransitionWhen(core::TDateTime when);
  void setTransitionWhy(const std::string& why);
  void setTransitionWho(int32_t resId);
  void setTransitionToStaId(int32_t staId);
  void setTransitionOrder(int32_t order);

  void CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) override;
  // TRN_WHEN and TRN_WHO_RES_ID take the time and the session's resource.
  void populateDataset(schema::TQ3DataSet& DS) override;
  int32_t populateFromDataset(schema::TQ3DataSet* ds) override;
  // Same identity, status, owner, reason and author; dates within 0.001
  // day. The order is not compared.
  bool Equals(const IKovaniEntityRef& entity) override;
  void copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) override;
  core::HeaderEntries getHeaderEntities(core::WriteMode AWriteMode) override;

 private:
  int32_t FToStateId = 0;
  EntityDbIdentity FParentEntity{0, ""};
  core::TDateTime FTransitionDate = 0;
  int32_t FTransitionAuthorResId = 0;
  std::string FTransitionReason;
  int32_t FOrder = 0;
};

// The highest TRN_ORDER of the transitions (0 for none), from which an
// owner's next transition takes its order plus 1. An item that is not a
// transition raises "getMaxTransitionOrder: can not cast from IKovaniEntity
// to TEntityTransition" (logged as a warning).
int32_t getMaxTransitionOrder(IKovaniEntityCollection& transitions);

// Appends to an owner's transitions a new one to the status, filed against
// the owner (its table code and id) and ordered after the highest order.
// Nothing is written until the owner is stored.
void AppendTransition(IKovaniEntityCollection& transitions, int32_t to_status_id,
                      const std::string& why, const std::string& owner_table, int32_t owner_id);

}  // namespace kov::entity
