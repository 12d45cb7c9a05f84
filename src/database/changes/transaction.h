#pragma once

// A session's transaction bookkeeping around its driver's begin, commit and
// rollback: the process-wide transaction gate, the tables touched in the
// transaction and their on-commit triggers, the pending data events that
// travel with the commit, the failure flag and the ticker that counts
// transaction boundaries.
//
// The session holds one TSessionTransactions and forwards its transaction
// operations to it; the session (or its driver) answers TTransactionHost.
// Not thread-safe: a session is used by one thread at a time.

#include <cstdint>
#include <memory>
#include <string>

#include "core/text/string_list.h"

namespace kov::platform {
class TStream;
}
namespace kov::schema {
class TTableStructure;
}
namespace kov::sql {
class TQ3Database;
}

namespace kov::database {

class TKODataEvent;
class TKODataEventList;

// What the transaction bookkeeping needs of its session and driver.
class TTransactionHost {
 public:
  virtual ~TTransactionHost() = default;

  // The driver begins its transaction.
  virtual void DoStartTransaction() = 0;
  // The driver commits, sending the pending data events with the commit
  // (null when there are none). When the server runs the on-commit
  // triggers, the driver sends the touched tables too.
  virtual void DoCommit(const TKODataEventList* PendingEvents,
                        const core::TStringList& TouchedTables) = 0;
  // The driver rolls back.
  virtual void DoRollback() = 0;

  // The schema whose on-commit triggers a commit runs; null when no schema
  // is set, and then no trigger runs.
  virtual std::shared_ptr<const schema::TTableStructure> OnCommitTriggerStructure() = 0;
  // True when the driver's server runs the on-commit triggers itself, inside
  // its commit: trigger texts are SQL of the server's database, which a
  // client of a remote server cannot run through its own queries.
  virtual bool ServerRunsOnCommitTriggers() = 0;
  // The session whose queries run the triggers on this side.
  virtual sql::TQ3Database& TriggerSession() = 0;
};

class TSessionTransactions {
 public:
  explicit TSessionTransactions(TTransactionHost& Host);
  ~TSessionTransactions();
  TSessionTransactions(const TSessionTransactions&) = delete;
  TSessionTransactions& operator=(const TSessionTransactions&) = delete;

  // Waits at the process-wide transaction gate (without time limit) when
  // AllowBottleneck is set, empties the touched tables, counts the start,
  // clears the failure, lets the driver begin, and drops the pending events.
  void StartTransaction(bool AllowBottleneck);
  // Runs, once each and in the schema's order, the on-commit triggers of the
  // touched tables (unless the server runs them), then the driver's commit,
  // then drops the pending events. On any failure: Rollback, the pending
  // events dropped, and the same failure raised again.
  void Commit();
  // Counts the rollback and lets the driver roll back. The touched tables
  // and pending events stay until the next start.
  void Rollback();

  // Records that the transaction changed the table (code upper-cased; a code
  // already there is not added twice).
  void TransactionTouchTable(const std::string& Tbl);
  const core::TStringList& TouchedTables() const { return fTransactionTouchedTables; }

  void IncTransactionTicker() { ++fTransactionTicker; }
  int32_t TransactionTicker() const { return fTransactionTicker; }

  bool TransactionFailure() const { return fTransactionFailure; }
  const std::string& TransactionFailureMessage() const { return fTransactionFailureMessage; }
  // The driver records a failure of the transaction it could not raise.
  void SetTransactionFailure(const std::string& Message);

  // Appends a copy of the event to the pending events (creating the list);
  // the caller keeps its own event.
  void addDataEvent(const TKODataEvent& ADataEvent);
  // Frees the pending events; there is no list afterwards.
  void clearDataEvents();
  // Replaces the pending events with the list read from the stream
  // (creating the list).
  void loadDataEventsFromStream(platform::TStream& AStream);
  // The pending events; null when there is no list.
  const TKODataEventList* DataEvents() const { return fDataEvents.get(); }

 private:
  void RunOnCommitTriggers();

  TTransactionHost& fHost;
  core::TStringList fTransactionTouchedTables;
  std::unique_ptr<TKODataEventList> fDataEvents;
  int32_t fTransactionTicker = 0;
  bool fTransactionFailure = false;
  std::string fTransactionFailureMessage;
};

}  // namespace kov::database
