#include "appserver/servants/transaction_batch.h"

#include "appserver/dispatch/client_context.h"
#include "appserver/notify/notification_hub.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "database/changes/data_event.h"
#include "database/changes/data_events_part.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "protocol/command_stream.h"
#include "protocol/commands/distributed_connection_codec.h"

namespace kov::appserver {

class ETransactionBatch : public Exception {
 public:
  KOV_ERROR_NAME("ETransactionBatch")
  using Exception::Exception;
};

namespace {

// Who caused the events is the session's user, not what the client says:
// the stored rows and the copies pushed to other clients say the same.
void SignDataEvents(database::TQ3Database& session, database::TKODataEventList& events,
                    const std::string& logon) {
  for (int32_t i = 0; i < events.count(); ++i) {
    database::TKODataEvent& event = *events.getDataEvent(i);
    event.SetWhoUsrId(session.GetUserID());
    event.SetWhoResId(session.GetResID());
    event.SetWhoLogon(logon);
  }
}

void StoreDataEvents(database::TQ3Database& session, const database::TKODataEventList& events) {
  auto* sqlite = dynamic_cast<TSqliteDatabase*>(&session);
  if (sqlite == nullptr) throw ETransactionBatch("Data events need the server's SQLite database");
  // The events are the commit's message, not data it changed: who may be
  // told of them is decided by the tables the commit wrote besides.
  const TSqliteDatabase::BookkeepingScope bookkeeping(*sqlite);
  SqliteConnection& connection = sqlite->Connection();
  connection.Exec(
      "CREATE TABLE IF NOT EXISTS main.EVT (EVT_ID INTEGER PRIMARY KEY, EVT_WHAT VARCHAR(255), "
      "EVT_TYPE VARCHAR(255), EVT_BODY TEXT, EVT_WHEN TIMESTAMP, EVT_WHO_USR_ID INTEGER, "
      "EVT_WHO_RES_ID INTEGER, EVT_QUEUED INTEGER, EVT_WHO_LOGON VARCHAR(255))");
  // The IDs come from the table's counter, as every other writer's do, so
  // that IDs reserved later for EVT never meet a stored event.
  int32_t low = 0, high = 0;
  session.ReserveIdRange("EVT", events.count(), low, high);
  SqliteStatement insert = connection.Prepare(
      "INSERT INTO main.EVT (EVT_ID, EVT_WHAT, EVT_TYPE, EVT_BODY, EVT_WHEN, EVT_WHO_USR_ID, "
      "EVT_WHO_RES_ID, EVT_QUEUED, EVT_WHO_LOGON) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  for (int32_t i = 0; i < events.count(); ++i) {
    const database::TKODataEvent& event = *events.getDataEvent(i);
    insert.Reset();
    insert.BindInteger(1, low + i);
    insert.BindText(2, event.What());
    insert.BindText(3, event.EventType());
    insert.BindText(4, event.EventBody());
    insert.BindDouble(5, event.When());
    insert.BindInteger(6, event.WhoUsrId());
    insert.BindInteger(7, event.WhoResId());
    insert.BindInteger(8, event.Queued());
    insert.BindText(9, event.WhoLogon());
    insert.Step();
  }
}

}  // namespace

void StartBatchTransaction(ClientContext& context) {
  database::TQ3Database& session = context.RequireSession();
  if (context.inTransaction)
    throw ETransactionBatch("Start Transaction called but transaction was already opened");
  const database::CurrentSessionScope current = database::MakeCurrent(session);
  session.StartTransaction(true);
  context.inTransaction = true;
  context.transactionFailure.clear();
}

void CommitBatchTransaction(protocol::TCommandStream& params, ClientContext& context) {
  database::TQ3Database& session = context.RequireSession();
  if (!context.inTransaction) throw ETransactionBatch("Commit called when not in transaction");
  try {
    database::TKODataEventList events;
    database::TDataEventsPart eventsPart(events);
    protocol::TCommitTransactionRequest(eventsPart).Read(params);
    // A check left for the end of the last members' run belongs to them.
    try {
      context.RunPendingCheck();
    } catch (const std::exception& e) {
      if (context.transactionFailure.empty()) context.transactionFailure = e.what();
    }
    if (!context.transactionFailure.empty()) throw ETransactionBatch(context.transactionFailure);
    const database::CurrentSessionScope current = database::MakeCurrent(session);
    SignDataEvents(session, events, context.user.logon);
    if (events.count() > 0) StoreDataEvents(session, events);
    // The session's commit rolls back itself when it fails.
    context.inTransaction = false;
    context.transactionFailure.clear();
    session.Commit();
    // Only what was committed is told to the other clients, and only to
    // those whose users may read every table the commit wrote (all of them
    // when it wrote none: the events alone, signed with the committer's
    // user, tell of no row).
    auto* sqlite = dynamic_cast<TSqliteDatabase*>(&session);
    if (events.count() > 0 && context.environment && context.environment->notifications &&
        sqlite != nullptr && !sqlite->TouchedTablesIncomplete())
      context.environment->notifications->Publish(events, session.TransactionTouchedTables(),
                                                  &session);
  } catch (...) {
    context.AbandonTransaction();
    throw;
  }
}

}  // namespace kov::appserver
