#pragma once

// TGroupedNeed: a need group as a whole. The group belongs to an owning row
// (the subclass's table, for a scenario SCN) and consists of its group
// record (GRN, naming the owning row), its status transitions (TRN filed
// against the group record) and its needs (bookings, tied to the group by
// GRE entries). The group record, the transitions and the needs are the
// entity's dependents, in this order, so the framework stores and deletes
// them with the owning row.
//
// The group sets no table code of its own: a subclass sets its table code
// before the group's CreateEmptyEntity runs.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "entity/impl/table_entity.h"

namespace kov::database {
class TQ3Database;
}

namespace kov::domain {

class TGRNTable;

using entity::IKovaniEntityCollection;
using entity::IKovaniEntityRef;
using entity::IKovaniTableEntity;

// Not thread-safe: one thread at a time, on the thread of the session that
// loaded it (a table entity's rule).
class TGroupedNeed : public entity::TTableEntity {
  KOV_ENTITY_CLASS(TGroupedNeed)
 public:
  TGroupedNeed();

  // The group behind an entity, or null (with a debug line for null and for
  // another kind).
  static std::shared_ptr<TGroupedNeed> getGroupedNeed(const IKovaniEntityRef& entity);

  // Moves the needs of ANeedIDs (their table ids) from the source group to
  // the target group: the source's GRE entries of them are deleted and the
  // target gets new ones (none for a need it already holds), in one
  // transaction when AStartTransaction; both groups are reloaded first and
  // their need collections follow the rows (both reloaded again, without an
  // error, when that fails after the commit). Within one group nothing
  // moves. EOperationNotPermitted, before anything is written, when either
  // is not a group, an id is not among the source's needs, or either group
  // refuses changes to its needs.
  static void transferNeeds(bool AStartTransaction, const IKovaniEntityRef& ASource,
                            const IKovaniEntityRef& ATarget, const std::vector<int32_t>& ANeedIDs);

  // ---- published lists
  std::shared_ptr<IKovaniEntityCollection> Transitions() const { return F_Transitions; }
  void SetTransitions(const std::shared_ptr<IKovaniEntityCollection>& value);
  std::shared_ptr<IKovaniEntityCollection> Needs() const { return F_Needs; }
  void SetNeeds(const std::shared_ptr<IKovaniEntityCollection>& value);
  std::shared_ptr<IKovaniTableEntity> GRNRecord() const { return F_GRNRecord; }

  // ---- status: the target status of the last (previous: second-to-last)
  // transition, loaded at each call; null, -1 or empty without one
  std::shared_ptr<IKovaniTableEntity> getCurrentStatus();
  std::shared_ptr<IKovaniTableEntity> GetPreviousStatus();
  int32_t getCurrentStatusId();
  int32_t GetPreviousStatusID();
  std::string getCurrentStatusName();
  // Appends a transition to to_status_id, filed against the group record,
  // ordered after the highest order; written when the group is stored.
  void addTransition(int32_t to_status_id, const std::string& why);

  // ---- the group record's values; a warning and empty or 0 (setters:
  // nothing) when the group holds no group record
  std::string getName();
  void setName(const std::string& value);
  std::string getAgainstTable();
  void setAgainstTable(const std::string& value);
  int32_t getAgainstId();
  void setAgainstId(int32_t value);
  int32_t getGrnId();

  // ---- needs
  // Appends a need; null or an entity that is not a need is skipped with a
  // debug line.
  void addNeed(const IKovaniEntityRef& need);
  // Takes the first equal need out, recorded as removed: the group's store
  // deletes its GRE entry and the need itself. A need not held is ignored.
  void removeNeed(const IKovaniEntityRef& need);
  // The first need of that table code and id, or null.
  IKovaniEntityRef findNeed(const std::string& need_table, int32_t need_id);
  // Copies new_need's values, ids included, into the held need of that
  // table code and id; a need of another table code or id changes nothing
  // (with a warning).
  void updateNeed(const std::string& need_table, int32_t need_id, const IKovaniEntityRef& new_need);
  // The need rows a deed touches, as named by rows of another table (the
  // group's entries, the links to live copies): the column of the table's
  // rows under the condition.
  struct TNamedNeeds {
    std::string table;
    std::string column;
    std::string condition;
    // A select of the NED ids.
    std::string Select() const;
  };
  // Refuses a deed on the group (EOperationNotPermitted "<refusal>: ...",
  // nothing written) when the user's row rules hide a stored need row the
  // named rows name, or a stored booking such a need row names: the deed
  // would leave the rows it cannot see undone, live or without their group.
  // A need row or booking that is no longer stored asks nothing of the deed;
  // one the user cannot tell from a hidden row (no right to delete rows of
  // its table) counts as hidden. Hidden rows are counted, not named.
  void RequireBookingsVisible(database::TQ3Database& session, const TNamedNeeds& needs,
                              const std::string& refusal);
  // The need rows of the group's entries.
  TNamedNeeds EntryNeeds();
  // Whether the group's needs may be changed; subclasses refuse in states
  // of their own.
  virtual bool canModifyEntities();
  // Deletes the GRE entries of the needs taken out with removeNeed, in a
  // transaction of its own when startTransaction; EEntityNotFound on
  // failure.
  void deletePoppedNeedsGREEntities(bool startTransaction);

  // ---- the framework's operations
  void CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) override;
  // The group's entries, then the framework's delete of the group record,
  // the transitions, the needs and the owning row.
  void deleteFromRepository(bool startTransaction) override;
  using TTableEntity::deleteFromRepository;
  // Refuses (EOperationNotPermitted, nothing written) adding or removing
  // needs while canModifyEntities says no; then the framework's store.
  void storeToRepository(bool startTransaction) override;
  using TTableEntity::storeToRepository;
  // The group record (naming the owning row), the transitions, the popped
  // needs' entries, the needs, and a GRE entry for every need without one.
  void storeDependentEntities() override;
  using TTableEntity::storeDependentEntities;
  // A group record never stored counts as a change to store.
  bool isAnyDependentEntityRepositoryDirty() override;
  // The three derived loads ("GRN", "Transitions", "Needs"); the prepared
  // queries are not used. The number of changes.
  int32_t populateDependentEntities(entity::TDependentQueries& queries) override;
  // "Needs", "Transitions" or "GRN" of this group; EEntityNotFound for
  // another kind.
  void setSqlForDerivedEntity(sql::Tq3SQL& sql, const std::string& dependentEntityType) override;
  // The table entity's equality, then an equal group record, transitions
  // and needs.
  bool Equals(const IKovaniEntityRef& entity) override;
  // Clones of the source's group record, transitions and needs.
  void copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) override;
  core::HeaderEntries getHeaderEntities(core::WriteMode AWriteMode) override;

 protected:
  // Whether the needs differ from the stored entries: a stored need taken
  // out, or a need without an entry in this group.
  bool NeedsAddedOrRemoved();
  // Whether this object's store entered the need row in the group inside
  // the session's transaction still open: the server shows such rows to
  // queries only once the transaction commits.
  bool EnteredInOpenTransaction(database::TQ3Database& session, int32_t nedId) const;
  // The group record as a TGRNTable, or null with the warning of the
  // accessors.
  TGRNTable* GroupRecord();
  // Replaces the group record, in its place of the dependent list too.
  void SetGRNRecord(const std::shared_ptr<IKovaniTableEntity>& value);
  // Puts the group record, the transitions and the needs back into the
  // dependent list, in this order.
  void RefillDependentList();

  std::shared_ptr<IKovaniTableEntity> F_GRNRecord;
  std::shared_ptr<IKovaniEntityCollection> F_Transitions;
  std::shared_ptr<IKovaniEntityCollection> F_Needs;

 private:
  // The need rows entered by the store inside the transaction counted by
  // FPendingTicker (the session's transaction ticker then).
  std::set<int32_t> FPendingEntries;
  int32_t FPendingTicker = -1;

  // Takes the transferred needs out of the need collection without
  // recording them as removed; the collection is put back as it was, and an
  // error raised, when the count does not come out right.
  void TakeOutTransferred(const std::vector<IKovaniEntityRef>& listed);
  // The two collections after a transfer's rows: the listed needs out of
  // the source, the arriving ones (those the target lacked) into the target.
  static void FollowTransfer(TGroupedNeed& source, TGroupedNeed& target,
                             const std::vector<IKovaniEntityRef>& listed,
                             const std::vector<IKovaniEntityRef>& arriving);
  // The status named by the transition that many places from the end.
  std::shared_ptr<IKovaniTableEntity> StatusFromEnd(int32_t place);
};

}  // namespace kov::domain
