/*
 * Wraps the driver's begin, commit and rollback, reached through the host, with the session's own
 * bookkeeping. StartTransaction empties the touched tables and pending events, both gather while
 * the transaction is open, and Commit runs the matching triggers before handing them to the
 * driver. An exception on the commit path goes through Rollback.
 */
#include "database/changes/transaction.h"

#include "core/sync/bottleneck.h"
#include "core/text/ascii_case.h"
#include "database/changes/data_event.h"
#include "schema/tables/table_structure.h"
#include "sql/trigger_query_set.h"

namespace kov::database {

TSessionTransactions::TSessionTransactions(TTransactionHost& Host) : fHost(Host) {
  fTransactionTouchedTables.SetSorted(true);
  fTransactionTouchedTables.SetDuplicates(core::dupIgnore);
}

TSessionTransactions::~TSessionTransactions() = default;

void TSessionTransactions::StartTransaction(bool AllowBottleneck) {
  if (AllowBottleneck) core::TransBN().waiton();
  fTransactionTouchedTables.Clear();
  IncTransactionTicker();
  fTransactionFailureMessage.clear();
  fTransactionFailure = false;
  fHost.DoStartTransaction();
  // Events queued before the start, or left by an earlier rollback, go here and do not travel with
  // this transaction's commit.
  clearDataEvents();
}

void TSessionTransactions::RunOnCommitTriggers() {
  if (fHost.ServerRunsOnCommitTriggers()) return;
  const std::shared_ptr<const schema::TTableStructure> structure = fHost.OnCommitTriggerStructure();
  if (!structure) return;
  for (int32_t i = 0; i < structure->OnCommitTriggersCount(); ++i) {
    const schema::RTableTrigger trigger = structure->GetOnCommitTrigger(i);
    int32_t at = 0;
    // Looked up afresh for each trigger, so a table touched while one trigger runs can still set
    // off a later one in the schema's order, but not one already passed.
    if (!fTransactionTouchedTables.Find(core::UpperAscii(trigger.Table), at)) continue;
    // The commit has no one record: a statement's ID parameter stays unset.
    sql::TTriggerQuerySet queries(fHost.TriggerSession(), trigger.Trigger);
    queries.Exec(-1);
  }
}

void TSessionTransactions::Commit() {
  try {
    RunOnCommitTriggers();
    // From ticker 5, a good commit ends at 6; a failing DoCommit ends at 7, as Rollback counts
    // too.
    IncTransactionTicker();
    fHost.DoCommit(fDataEvents.get(), fTransactionTouchedTables);
    clearDataEvents();
  } catch (...) {
    // The events belong to the failed transaction whatever the rollback
    // does, so they go even when the rollback fails too.
    try {
      Rollback();
    } catch (...) {
      clearDataEvents();
      // This rethrows the rollback's own failure, which reaches the caller in place of the one
      // that stopped the commit.
      throw;
    }
    clearDataEvents();
    throw;
  }
}

void TSessionTransactions::Rollback() {
  IncTransactionTicker();
  fHost.DoRollback();
}

void TSessionTransactions::TransactionTouchTable(const std::string& Tbl) {
  fTransactionTouchedTables.Add(core::UpperAscii(Tbl));
}

void TSessionTransactions::SetTransactionFailure(const std::string& Message) {
  fTransactionFailure = true;
  fTransactionFailureMessage = Message;
}

void TSessionTransactions::addDataEvent(const TKODataEvent& ADataEvent) {
  if (!fDataEvents) fDataEvents = std::make_unique<TKODataEventList>();
  fDataEvents->addDataEvent(ADataEvent.clone());
}

void TSessionTransactions::clearDataEvents() { fDataEvents.reset(); }

void TSessionTransactions::loadDataEventsFromStream(platform::TStream& AStream) {
  if (!fDataEvents) fDataEvents = std::make_unique<TKODataEventList>();
  fDataEvents->ReadFromStream(AStream);
}

}  // namespace kov::database
