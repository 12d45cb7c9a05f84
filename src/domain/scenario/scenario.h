#pragma once

// TScenario: a planning scenario, a row of SCN owned by a resource and a
// user, and a need group (TGroupedNeed) owned by that row: the group record
// (GRN row naming SCN and the scenario id), the group's status transitions
// (TRN rows of the group record) and its bookings (tied to the group by GRE
// rows through their NED rows, which the group's store writes). An active scenario (status 110) takes bookings in and out; making
// it live copies its bookings into live ones linked back to them (link type
// 100); rolling back deletes those again; a lived scenario can be archived.
// Every step writes the status history of the rows it touches.
//
// A scenario loads itself, its transitions and its bookings with their
// transitions and links in one batch of six queries.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "domain/group/grouped_need.h"

namespace kov::sql {
class Tq3Query;
}
namespace kov::database {
class TQ3Database;
}

namespace kov::domain {

using entity::IKovaniEntityCollection;
using entity::IKovaniEntityRef;
using entity::IKovaniTableEntity;

class TBooking;

// Not thread-safe: one thread at a time, on the thread whose session loaded
// it (a table entity's rule).
class TScenario : public TGroupedNeed {
  KOV_ENTITY_CLASS(TScenario)
 public:
  TScenario();
  ~TScenario() override;

  // A new scenario bound to SCN: active (one transition to 110), owned by
  // the calling thread's session's resource and user.
  static std::shared_ptr<IKovaniTableEntity> NewInstance();
  static std::shared_ptr<IKovaniTableEntity> getNewScenario() { return NewInstance(); }
  // The scenario behind an entity, or null (with a debug line).
  static std::shared_ptr<TScenario> getScenario(const IKovaniEntityRef& entity);
  // The stored scenario of that id, team-request scenarios included;
  // EEntityNotFound when there is none.
  static std::shared_ptr<IKovaniTableEntity> findEntity(int32_t id);
  // The fully loaded scenarios whose rows satisfy the condition (an SQL
  // macro condition), by ascending id; team-request scenarios left out.
  static std::shared_ptr<IKovaniEntityCollection> getScenarios(const std::string& condition);
  // The scenarios the current user may see (the calculated field
  // IsScenarioVisible of SCN).
  static std::shared_ptr<IKovaniEntityCollection> getMyVisibleScenarios();

  int32_t SCN_OWNER_RES_ID() const { return FOwnerResId; }
  int32_t SCN_OWNER_USR_ID() const { return FOwnerUsrId; }
  // Each marks the scenario changed when the value differs.
  void setOwnerResId(int32_t value);
  void setOwnerUsrId(int32_t value);

  // ---- the need group's needs
  // Only an active scenario takes changes to its bookings.
  bool canModifyEntities() override;
  // A new booking with status "S", added to the needs.
  std::shared_ptr<TBooking> addNewScenarioBooking();

  // ---- the steps; each starts, commits or rolls back a transaction of its
  // own when startTransaction, else works in the caller's
  // A lived scenario becomes archived: a transition 103 for each booking and
  // 112 for the group record.
  void archiveScenario(bool startTransaction);
  // An active scenario becomes lived: each booking is copied into a live
  // booking (status "P", ghost "C") with its own need record, first
  // transition and a link of type 100 from the scenario booking.
  void liveScenario(bool startTransaction);
  // A lived scenario becomes active again: the live bookings made from it,
  // their need records, transitions and links are deleted; the history of
  // the scenario and its bookings stays and grows.
  void rollBackScenario(bool startTransaction);

  void CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) override;
  // Loads the scenario of that id with its group in one batch; 0 when it
  // equals what the scenario held, else 1.
  int32_t fillEntity(int32_t id) override;
  void populateDataset(schema::TQ3DataSet& DS) override;
  int32_t populateFromDataset(schema::TQ3DataSet* ds) override;
  // The need group's equality, then the same owners.
  bool Equals(const IKovaniEntityRef& entity) override;
  // The need group's copy, then the owners; EConvertError for another kind.
  void copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) override;

 private:
  // The six load queries of the scenarios satisfying condition, in their
  // loading order; forTeams keeps the scenarios of team requests too.
  static entity::TDependentQueries PrepareLoadQueries(const std::string& condition, bool forTeams);
  // Fills the scenario and its group from the opened load queries standing
  // on its rows, moving each past them.
  void FillScenario(entity::TDependentQueries& queries);
  // The session of the calling thread; ERepositoryError (logged) for none.
  static database::TQ3Database& RequireSession();
  // The next TRN_ORDER of the group record.
  int32_t NextOrder() const;
  // An empty TRN dataset in batch mode to append transition rows to, its
  // query held by queries.
  static schema::TQ3DataSet& PrepareTRNQuery(entity::TDependentQueries& queries,
                                             database::TQ3Database& session);
  // One transition row for each booking (its NED record) and then one for
  // the group record, appended to trn.
  void AppendHistoryRows(schema::TQ3DataSet& trn, database::TQ3Database& session,
                         int32_t bookingStatus, const std::string& bookingWhy, int32_t groupStatus,
                         const std::string& groupWhy);
  // A TRN query holding the history rows of a step (AppendHistoryRows),
  // posted; its dataset.
  schema::TQ3DataSet& WriteHistory(entity::TDependentQueries& queries,
                                   database::TQ3Database& session, int32_t bookingStatus,
                                   const std::string& bookingWhy, int32_t groupStatus,
                                   const std::string& groupWhy);
  // The history rows WriteHistory posted, taken into memory.
  void TakeHistory(schema::TQ3DataSet& trn);
  // Refuses a step from the current status: a debug line and
  // EOperationNotPermitted, the status's description after the lead text.
  [[noreturn]] void RefuseFromStatus(const std::string& leadText);
  // The new transition rows from trn's current row on: one for each booking
  // in turn, then the last row for the scenario.
  void UpdateBookingsTrns(schema::TQ3DataSet& trn);
  void UpdateScenarioTrns(schema::TQ3DataSet& trn);
  // Runs a step's writes in the step's transaction; a failure is logged
  // and raised as ERepositoryError with the step's lead text.
  void RunStep(database::TQ3Database& session, bool startTransaction, const std::string& leadText,
               const std::string& unknownText, const std::function<void()>& writes,
               const std::function<void()>& afterWrites);
  // Making live: the live bookings, their need records, their first
  // transitions, the links to them and the history rows, written through
  // the queries it adds to queries; the number of bookings copied.
  int32_t WriteLiveRows(database::TQ3Database& session, entity::TDependentQueries& queries);
  // Making live: the new links and transitions taken into memory.
  void TakeLiveRows(database::TQ3Database& session, entity::TDependentQueries& queries,
                    int32_t bookingCount);
  // Making live, before the transaction: EOperationNotPermitted when a
  // booking is not stored in the group or is already live.
  void CheckLiveable(database::TQ3Database& session);
  // Rolling back, before the transaction: EOperationNotPermitted when
  // another scenario that is not active holds one of the bookings, or a
  // live copy is held by another group or made live itself.
  void CheckRollBackOwnsItsLiveRows(database::TQ3Database& session);
  // The status of the group record's last stored transition; 0 when none
  // is stored.
  int32_t StoredStatusId(database::TQ3Database& session);
  // The versions of the scenario's row and of its group record, read
  // before a step checks what is stored (-1 for none).
  struct TStepVersions {
    int32_t scenario = -1;
    int32_t group = -1;
  };
  TStepVersions ReadStepVersions(database::TQ3Database& session);
  // The first write of a step, in its transaction: the scenario's own row
  // and its group record written over the versions read before the step
  // checked the stored status and entries. The server refuses the commit
  // when either moved in between (a booking entered in or taken out of the
  // group moves the group record), so two steps begun on one status never
  // both commit and no booking joins the group unseen by the step;
  // EChangedMeanwhile when one has moved already.
  void ClaimOwnRow(database::TQ3Database& session, const TStepVersions& versions);
  // Making live, after the visibility check: EOperationNotPermitted when
  // the group's stored entries name a booking this object does not hold
  // (added by another session since it was loaded).
  void CheckNoBookingAddedSinceLoaded(database::TQ3Database& session);
  // Before a step: EOperationNotPermitted when the stored status differs
  // from the one held (another object stepped the scenario meanwhile).
  void CheckStoredStatus(database::TQ3Database& session);
  // Rolling back: the rows made live, and the links and group entries of
  // the live bookings, selected, then deleted; the need row ids of the live
  // bookings deleted.
  std::set<int32_t> DeleteLiveRows(database::TQ3Database& session);
  // After a step's own commit the stored rows are the truth: a failure to
  // bring the in-memory scenario in line is logged and the scenario
  // reloaded, never reported as the step's failure.
  void FollowCommittedRows(const std::function<void()>& afterWrites);

  int32_t FOwnerResId = 0;
  int32_t FOwnerUsrId = 0;
};

}  // namespace kov::domain
