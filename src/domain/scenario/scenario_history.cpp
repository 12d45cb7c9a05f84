// TScenario: the transition rows every scenario step writes (one per
// booking's need record, then one for the group record), the in-memory
// transitions brought in line with them, the step's transaction and its
// failure texts, and archiving.

#include "database/session.h"
#include "domain/booking/booking.h"
#include "domain/module/row_version.h"
#include "domain/scenario/scenario.h"
#include "domain/scenario/scenario_rows.h"
#include "entity/contract/entity_errors.h"
#include "entity/entity_log.h"
#include "entity/need/entity_transition.h"
#include "entity/need/need_table.h"
#include "entity/store/own_transaction.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::domain {

using scenario_rows::kNotABooking;
using scenario_rows::AppendTRNRecord;
using scenario_rows::TransitionFromRow;

// The condition 1=0 matches no row, so the dataset opens empty and holds only what the step
// appends. It stays in queries, where TakeLiveRows later finds it again by its table name, so
// queries must live until the rows have been taken into memory.
schema::TQ3DataSet& TScenario::PrepareTRNQuery(entity::TDependentQueries& queries,
                                               database::TQ3Database& session) {
  try {
    schema::TQ3DataSet& trn = scenario_rows::OpenTableQuery(queries, session, "TRN", "1=0");
    trn.BatchEdit();
    return trn;
  } catch (const std::exception& e) {
    entity::EntityLogError(std::string("The scenario's transition query could not be prepared: ") +
                           e.what());
    throw;
  }
}

// Appends one row per booking in F_Needs order, then the group's row last. UpdateBookingsTrns and
// UpdateScenarioTrns match rows by this position alone, so the order must not change. With three
// needs of which the second is not a booking, the rows are first, third, group.
void TScenario::AppendHistoryRows(schema::TQ3DataSet& trn, database::TQ3Database& session,
                                  int32_t bookingStatus, const std::string& bookingWhy,
                                  int32_t groupStatus, const std::string& groupWhy) {
  scenario_rows::InStep("PostScenarioBookingsTrns", [&] {
    for (int32_t i = 0; i < F_Needs->getCount(); ++i) {
      std::shared_ptr<TBooking> booking = TBooking::getBooking(F_Needs->getItem(i));
      if (!booking) {
        entity::EntityLogWarning(kNotABooking);
        continue;
      }
      std::shared_ptr<entity::TNeedTable> ned = entity::TNeedTable::getNeedTable(booking->NEDRecord());
      if (!ned) {
        entity::EntityLogWarning(
            "PostScenarioBookingsTrns: Cannot cast from table entity to need table object!");
        throw entity::EEntityError("Cannot cast from table entity to need table object!");
      }
      // The order number continues from the transitions held in memory: a booking whose highest
      // order is 4 gets a row with order 5.
      AppendTRNRecord(trn, session, ned->getTable(), ned->getId(), bookingStatus, bookingWhy,
                      entity::getMaxTransitionOrder(*booking->Transitions()) + 1);
    }
  });
  AppendTRNRecord(trn, session, F_GRNRecord->getTable(), getGrnId(), groupStatus, groupWhy,
                  NextOrder());
}

// Reads from the row the cursor is on and does not rewind, since making live puts the rows of the
// live copies ahead of these. It must skip the same needs as AppendHistoryRows, or each later
// booking would take its neighbour's row.
void TScenario::UpdateBookingsTrns(schema::TQ3DataSet& trn) {
  for (int32_t i = 0; i < F_Needs->getCount(); ++i) {
    std::shared_ptr<TBooking> booking = TBooking::getBooking(F_Needs->getItem(i));
    if (!booking) {
      entity::EntityLogWarning(kNotABooking);
      continue;
    }
    if (trn.Eof()) {
      entity::EntityLogError("UpdateScenarioBookingsTrns: Reached eof of trn query");
      throw entity::EEntityError("Reached eof of trn query");
    }
    booking->Transitions()->addEntity(TransitionFromRow(trn));
    trn.Next();
  }
}

// Moves to the last row itself, so it does not depend on where UpdateBookingsTrns left the cursor.
void TScenario::UpdateScenarioTrns(schema::TQ3DataSet& trn) {
  trn.Last();
  F_Transitions->addEntity(TransitionFromRow(trn));
}

// The two texts are references read only on failure, so writes may still change them, as
// liveScenario does for a team. Both handlers rethrow as ERepositoryError, so a caller cannot tell
// a refusal raised inside writes by its type.
void TScenario::RunStep(database::TQ3Database& session, bool startTransaction,
                        const std::string& leadText, const std::string& unknownText,
                        const std::function<void()>& writes,
                        const std::function<void()>& afterWrites) {
  try {
    // The in-memory scenario is not restored after a failure: the caller
    // reloads it.
    entity::RunInOwnTransaction(session, startTransaction, [&] {
      writes();
      // Inside the transaction's body, so a failure here fails the step before the commit.
      if (startTransaction) saveDataEvents(session);
    }, "Rolling back the scenario's step", [] {});
    if (startTransaction) committed();
    clearDataEvents();
    // In the caller's transaction nothing is committed yet: a failure here
    // is the step's, and the caller rolls back.
    if (!startTransaction) afterWrites();
  } catch (const std::exception& e) {
    // The server refused the commit because a row written moved after it
    // was read: another session stepped the scenario meanwhile.
    const std::string text = leadText + e.what() +
                             (IsChangedByAnotherSession(e.what()) &&
                                      !dynamic_cast<const EChangedMeanwhile*>(&e)
                                  ? "; reload the scenario"
                                  : "");
    // EChangedMeanwhile already carries the advice to reload, so the text does not get it twice.
    entity::EntityLogError(text);
    throw entity::ERepositoryError(text);
  } catch (...) {
    entity::EntityLogError(unknownText);
    throw entity::ERepositoryError(unknownText);
  }
  // Outside the try block: the rows are committed by now, and a failure in memory must not be
  // reported as a failed step.
  if (startTransaction) FollowCommittedRows(afterWrites);
}

// Logs a std::exception instead of passing it on, so the caller sees a successful step even when
// the memory could not follow.
void TScenario::FollowCommittedRows(const std::function<void()>& afterWrites) {
  try {
    afterWrites();
    return;
  } catch (const std::exception& e) {
    entity::EntityLogError(
        std::string("The scenario's step is committed but its rows could not be taken into "
                    "memory; reloading the scenario: ") + e.what());
  }
  // afterWrites may have stopped halfway, with some bookings holding their new transition and
  // others not; reloading replaces that mixture.
  try {
    refreshFromRepository();
  } catch (const std::exception& e) {
    entity::EntityLogError(
        std::string("The scenario could not be reloaded after its committed step; reload it "
                    "before using it again: ") + e.what());
  }
}

// Serves archiving and rolling back. Making live calls AppendHistoryRows directly, because its
// batch must first hold the rows of the live copies.
schema::TQ3DataSet& TScenario::WriteHistory(entity::TDependentQueries& queries,
                                            database::TQ3Database& session, int32_t bookingStatus,
                                            const std::string& bookingWhy, int32_t groupStatus,
                                            const std::string& groupWhy) {
  schema::TQ3DataSet& trn = PrepareTRNQuery(queries, session);
  AppendHistoryRows(trn, session, bookingStatus, bookingWhy, groupStatus, groupWhy);
  trn.BatchPost();
  return trn;
}

// Fits only a dataset from WriteHistory, whose first row belongs to the first booking.
void TScenario::TakeHistory(schema::TQ3DataSet& trn) {
  trn.First();
  UpdateBookingsTrns(trn);
  UpdateScenarioTrns(trn);
}

// Always throws, so callers need no return after it. They call it before RunStep, which leaves the
// exception type as EOperationNotPermitted.
void TScenario::RefuseFromStatus(const std::string& leadText) {
  const std::string text = leadText + getCurrentStatusName();
  entity::EntityLogDebug(text);
  throw entity::EOperationNotPermitted(text);
}

void TScenario::archiveScenario(bool startTransaction) {
  if (!entity::IsLivedScenario(getCurrentStatusId()))
    RefuseFromStatus("Only a lived scenario can be archived; this one is in status: ");
  database::TQ3Database& session = RequireSession();
  // Read before the checks, so that a change made by another session while they run shows up as a
  // version mismatch in ClaimOwnRow. Read after them, it would pass unnoticed.
  const TStepVersions versions = ReadStepVersions(session);
  CheckStoredStatus(session);
  if (getGrnId() > 0)
    RequireBookingsVisible(session, EntryNeeds(), "The scenario cannot be archived");
  entity::TDependentQueries queries;
  // Set by the writes and used after them. It points into queries, which is declared out here so
  // that the rows outlast the transaction.
  schema::TQ3DataSet* trn = nullptr;
  RunStep(session, startTransaction, "Error reported while archiving the scenario booking: ",
          "Uknown error while archiving scenario booking", [&] {
            // Comes first, so that a changed or vanished scenario stops the step before any
            // history row is written.
            ClaimOwnRow(session, versions);
            trn = &WriteHistory(queries, session, entity::ES_ArchivedScenarioBooking,
                                "Archived Scenario Booking", entity::ES_ArchivedScenario,
                                "The scenario has been archived");
          }, [&] { TakeHistory(*trn); });
}

}  // namespace kov::domain
