#pragma once

// TNeed: a row of a needs-bearing table (bookings, for one) with its need
// record (NED), its status transitions (TRN, owner "NED") and its links to
// other needs (NLK), kept as its dependents: the transitions list, the
// outgoing links list and the NED record, in this order. The incoming
// links are read with the need but never stored or deleted through it.

#include <cstdint>
#include <memory>
#include <string>

#include "entity/impl/table_entity.h"

namespace kov::entity {

class TNeedTable;

// The ids and new-row counts of the five tables a batched store of needs
// touches: the needs' own table, NED, TRN, NLK and LTY. Ids are
// comma-separated lists.
// Not thread-safe: a value.
struct TNeedStoreIdLists {
  std::string TableIds, NedIds, TransIds, NeedLinksIds, LinkTypeIds;
  int32_t TableInsertCount = 0, NedInsertCount = 0, trnInsertCount = 0, nlkInsertCount = 0,
          ltyInsertCount = 0;
};

// Not thread-safe: one thread at a time (a table entity's rule).
class TNeed : public TTableEntity {
  KOV_ENTITY_CLASS(TNeed)
 public:
  TNeed();
  ~TNeed() override;

  // The need behind an entity, or null (an error while casting is logged).
  static std::shared_ptr<TNeed> getNeed(const IKovaniEntityRef& entity);

  std::shared_ptr<IKovaniEntityCollection> Transitions() const { return F_Transitions; }
  std::shared_ptr<IKovaniEntityCollection> Links() const { return F_Links; }
  std::shared_ptr<IKovaniEntityCollection> TargetLinks() const { return F_TargetLinks; }
  std::shared_ptr<IKovaniTableEntity> NEDRecord() const { return F_NEDRecord; }
  // The NED record's id.
  int32_t getNEDId() const;
  // An id above 0 becomes the NED record's NED_ID; others change nothing.
  void setNEDId(int32_t id);

  // A new transition to the status, owned by the NED record, ordered after
  // the need's highest order; added at the end of the transitions.
  void addTransition(int32_t to_status_id, const std::string& why);
  // A new link from this need to target_need with the stored link type of
  // that id (EEntityNotFound for none, or for a null target); an author of
  // 0 is the session's resource.
  void addLink(const std::shared_ptr<TNeed>& target_need, int32_t link_type_id,
               const std::string& comment, int32_t author_res_id);
  // Removes the first link to need_id of link type ltype_id, to be deleted
  // by the links list's store; nothing when there is none.
  void removeLink(int32_t need_id, int32_t ltype_id);
  // Adds this need's ids to the lists and counts its rows not yet stored.
  void addIdsToConditions(TNeedStoreIdLists& ids);

  void CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) override;
  // Four queries, "NED", "Transitions", "TargetLinks" and "Links", each
  // selecting the needs' id first and sorted by it.
  TDependentQueries prepareDependentEntitiesQueries(const std::string& condition,
                                                    const std::string& table) override;
  int32_t populateDependentEntities(TDependentQueries& queries) override;
  // "NED", "Transitions", "TargetLinks" or "Links" of this need;
  // EEntityNotFound for another kind.
  void setSqlForDerivedEntity(sql::Tq3SQL& sql, const std::string& dependentEntityType) override;
  // A NED record that was never stored counts as a change to store.
  bool isAnyDependentEntityRepositoryDirty() override;
  // The NED record, then the transitions, then the outgoing links, each
  // taking the ids the store gave the rows before it.
  void storeDependentEntities() override;
  void storeDependentEntities(core::TStringList& qryList) override;
  // The row's values, the NED id, the NED record, the transitions and the
  // links; the incoming links are not compared.
  bool Equals(const IKovaniEntityRef& entity) override;
  // The table entity's rollback; links that took the id of a NED row the
  // rolled-back transaction wrote lose it again, so that a retry gives
  // them the NED id it writes.
  void rolledBack() override;
  void copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) override;
  core::HeaderEntries getHeaderEntities(core::WriteMode AWriteMode) override;

 private:
  TNeedTable& NedRecord() const;
  bool NedRecordUnstored() const;
  // Hands the need's ids down to the NED record, the transitions and the
  // new links before they are stored.
  void PrepareDependentsForStore();
  // Puts the dependent sets back into the dependent list in their order.
  void RefillDependentList();

  std::shared_ptr<IKovaniEntityCollection> F_Transitions;
  std::shared_ptr<IKovaniEntityCollection> F_Links;
  std::shared_ptr<IKovaniEntityCollection> F_TargetLinks;
  std::shared_ptr<IKovaniTableEntity> F_NEDRecord;
};

}  // namespace kov::entity
