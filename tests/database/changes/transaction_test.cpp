/*
 * Checks how a session's transactions tie the driver's begin, commit and rollback to on-commit
 * triggers and pending data events. Tests touch tables and add events; the commit then runs the
 * matching triggers on the host's session while the SQLite transaction is still open, hands events
 * and touched tables to the driver, and rolls back if either step raises. The host records the
 * calls and what reached it, to be compared with the rows left in LOG. Starting a transaction
 * clears what the last one left, and may first wait at a shared gate.
 */
#include "database/changes/transaction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/stream/stream.h"
#include "core/sync/bottleneck.h"
#include "database/changes/data_event.h"
#include "schema/tables/table_structure.h"
#include "sqlite_session.h"
#include "support/error_of.h"

namespace kov::database {
namespace {

using Lines = std::vector<std::string>;
using testing::SqliteSession;

// A driver over the SQLite session: begin, commit and rollback are real
// SQLite transactions, so a rolled-back trigger leaves nothing behind.
class TransactionHost : public TTransactionHost {
 public:
  // Created outside any transaction, so the tests that roll back still find the table and can see
  // that it is empty.
  TransactionHost() { session.Exec("CREATE TABLE LOG (WHAT TEXT)"); }

  void DoStartTransaction() override {
    calls.push_back("begin");
    session.Exec("BEGIN");
  }
  void DoCommit(const TKODataEventList* PendingEvents,
                const core::TStringList& TouchedTables) override {
    calls.push_back("commit");
    // A missing list is recorded as -1, which stays distinct from an empty list (0) and from a
    // commit that never reached the driver (-2).
    eventsAtCommit = PendingEvents ? PendingEvents->count() : -1;
    touchedAtCommit = TouchedTables.ToStringArray();
    // Raised before COMMIT is executed, so the SQLite transaction is still open and the rollback
    // that follows has something to undo.
    if (failCommit) throw Exception("the server refused the batch");
    session.Exec("COMMIT");
  }
  void DoRollback() override {
    calls.push_back("rollback");
    session.Exec("ROLLBACK");
  }
  std::shared_ptr<const schema::TTableStructure> OnCommitTriggerStructure() override {
    return structure;
  }
  bool ServerRunsOnCommitTriggers() override { return serverRunsTriggers; }
  sql::TQ3Database& TriggerSession() override { return session; }

  // ROWID order is the order of insertion, so the answer shows the sequence in which the triggers
  // ran.
  Lines Logged() { return session.Column("SELECT WHAT FROM LOG ORDER BY ROWID"); }

  SqliteSession session;
  std::shared_ptr<schema::TTableStructure> structure = std::make_shared<schema::TTableStructure>();
  bool serverRunsTriggers = false;
  bool failCommit = false;
  Lines calls;
  int eventsAtCommit = -2;
  Lines touchedAtCommit;
};

class Transactions : public ::testing::Test {
 protected:
  void Trigger(const std::string& table, const std::string& text) {
    host.structure->AddOnCommitTrigger(table, text);
  }
  TransactionHost host;
  TSessionTransactions tx{host};
};

TEST_F(Transactions, CommitWithoutTouchedTablesRunsNoTriggerAndDropsTheEvents) {
  Trigger("BKG", "INSERT INTO LOG VALUES ('bkg')");
  tx.StartTransaction(true);
  tx.addDataEvent(TKODataEvent("w", "t", "{}"));
  tx.Commit();
  EXPECT_EQ(host.calls, (Lines{"begin", "commit"}));
  EXPECT_EQ(host.eventsAtCommit, 1) << "the events travel with the commit";
  EXPECT_EQ(tx.DataEvents(), nullptr);
  EXPECT_TRUE(host.Logged().empty());
  EXPECT_TRUE(host.session.log.empty());
}

// The order comes from the schema and not from the touches: RES runs first although Bkg was
// touched first, and JOB is left out. Names match in any letter case and count once, so Bkg and
// bkg become a single BKG. The text 'a;b' shows that a semicolon inside quotes does not split a
// trigger.
TEST_F(Transactions, TouchedTablesRunTheirTriggersOnceEachInTheSchemasOrder) {
  Trigger("RES", "INSERT INTO LOG VALUES ('res')");
  Trigger("bkg", "INSERT INTO LOG VALUES ('bkg 1'); INSERT INTO LOG VALUES ('a;b')");
  Trigger("JOB", "INSERT INTO LOG VALUES ('job')");
  Trigger("BKG", "INSERT INTO LOG VALUES ('bkg 2')");
  tx.StartTransaction(true);
  tx.TransactionTouchTable("Bkg");
  tx.TransactionTouchTable("RES");
  tx.TransactionTouchTable("bkg");
  tx.Commit();
  EXPECT_EQ(host.Logged(), (Lines{"res", "bkg 1", "a;b", "bkg 2"}));
  EXPECT_EQ(host.calls, (Lines{"begin", "commit"}));
  EXPECT_EQ(host.touchedAtCommit, (Lines{"BKG", "RES"}));
  EXPECT_EQ(host.session.queriesReturned, host.session.queriesHandedOut)
      << "every trigger query goes back to the cache";
}

TEST_F(Transactions, TriggerIdParameterStaysUnset) {
  // An unset parameter reaches SQLite as NULL, which coalesce turns into visible text.
  Trigger("BKG", "INSERT INTO LOG VALUES (coalesce(:ID, 'no id'))");
  tx.StartTransaction(true);
  tx.TransactionTouchTable("BKG");
  tx.Commit();
  EXPECT_EQ(host.Logged(), (Lines{"no id"}));
}

TEST_F(Transactions, AFailingTriggerRollsBackAndRaisesItsOwnFailure) {
  Trigger("BKG", "INSERT INTO LOG VALUES ('before')");
  Trigger("BKG", "INSERT INTO MISSING VALUES (1)");
  Trigger("BKG", "INSERT INTO LOG VALUES ('after')");
  tx.StartTransaction(true);
  tx.TransactionTouchTable("BKG");
  tx.addDataEvent(TKODataEvent("w", "t", "{}"));
  EXPECT_EQ(test_support::ErrorOf<testing::ESqliteError>([&] { tx.Commit(); }),
            "no such table: MISSING");
  // No "commit" is recorded: the triggers run before the driver's commit, so a failing one keeps
  // the batch from being committed at all.
  EXPECT_EQ(host.calls, (Lines{"begin", "rollback"}));
  EXPECT_EQ(tx.DataEvents(), nullptr);
  EXPECT_TRUE(host.Logged().empty()) << "the first trigger's work is rolled back";
}

TEST_F(Transactions, AFailingDriverCommitRollsBackAndRaisesItsOwnFailure) {
  Trigger("BKG", "INSERT INTO LOG VALUES ('bkg')");
  host.failCommit = true;
  tx.StartTransaction(true);
  tx.TransactionTouchTable("BKG");
  tx.addDataEvent(TKODataEvent("w", "t", "{}"));
  EXPECT_EQ(test_support::ErrorOf([&] { tx.Commit(); }), "the server refused the batch");
  // The driver is asked to commit and refuses, and only then is the rollback called. It takes back
  // the row the trigger had already written.
  EXPECT_EQ(host.calls, (Lines{"begin", "commit", "rollback"}));
  EXPECT_EQ(tx.DataEvents(), nullptr);
  EXPECT_TRUE(host.Logged().empty());
}

TEST_F(Transactions, ServerSideTriggersAreLeftToTheServer) {
  Trigger("BKG", "INSERT INTO LOG VALUES ('bkg')");
  host.serverRunsTriggers = true;
  tx.StartTransaction(true);
  tx.TransactionTouchTable("bkg");
  tx.Commit();
  EXPECT_TRUE(host.session.log.empty()) << "no trigger runs on this side";
  EXPECT_EQ(host.touchedAtCommit, (Lines{"BKG"})) << "the server learns what was touched";
}

TEST_F(Transactions, NoSchemaRunsNoTrigger) {
  host.structure.reset();
  tx.StartTransaction(true);
  tx.TransactionTouchTable("BKG");
  tx.Commit();
  EXPECT_EQ(host.calls, (Lines{"begin", "commit"}));
}

// A rollback leaves both lists readable, whereas a commit drops the events even when it fails. The
// next start empties both, so nothing carries over into another transaction.
TEST_F(Transactions, RollbackKeepsTouchedTablesAndEventsUntilTheNextStart) {
  tx.StartTransaction(true);
  tx.TransactionTouchTable("BKG");
  tx.addDataEvent(TKODataEvent("w", "t", "{}"));
  tx.Rollback();
  EXPECT_EQ(tx.TouchedTables().Count(), 1);
  ASSERT_NE(tx.DataEvents(), nullptr);
  tx.StartTransaction(true);
  EXPECT_EQ(tx.TouchedTables().Count(), 0);
  EXPECT_EQ(tx.DataEvents(), nullptr);
}

TEST_F(Transactions, TickerCountsEveryBoundaryAndStartClearsTheFailure) {
  const int32_t t0 = tx.TransactionTicker();
  tx.StartTransaction(true);
  tx.SetTransactionFailure("lost");
  EXPECT_TRUE(tx.TransactionFailure());
  tx.Commit();
  tx.StartTransaction(true);
  EXPECT_FALSE(tx.TransactionFailure());
  EXPECT_EQ(tx.TransactionFailureMessage(), "");
  tx.Rollback();
  // Two starts, one commit and one rollback make four. Marking the failure in between does not
  // move the ticker.
  EXPECT_EQ(tx.TransactionTicker() - t0, 4);
}

TEST_F(Transactions, PendingEventsAreIndependentCopies) {
  tx.StartTransaction(true);
  auto event = std::make_unique<TKODataEvent>("w", "t", "{}");
  tx.addDataEvent(*event);
  event->SetWhat("changed");
  tx.addDataEvent(*event);
  // Destroying the original shows that the list holds copies and no pointer to it. The earlier
  // SetWhat shows that each copy is made at the time of adding.
  event.reset();
  ASSERT_EQ(tx.DataEvents()->count(), 2);
  EXPECT_EQ(tx.DataEvents()->getDataEvent(0)->What(), "w");
  EXPECT_EQ(tx.DataEvents()->getDataEvent(1)->What(), "changed");
}

TEST_F(Transactions, LoadDataEventsReplacesThePendingOnes) {
  TKODataEventList sent;
  sent.addDataEvent(std::make_unique<TKODataEvent>("a", "b", "c"));
  sent.addDataEvent(std::make_unique<TKODataEvent>("d", "e", "f"));
  core::TMemoryStream stream;
  sent.WriteToStream(stream);
  // Writing leaves the position at the end of the stream, so it has to go back to the start before
  // the events can be read.
  stream.SetPosition(0);
  tx.addDataEvent(TKODataEvent("old", "old", "old"));
  tx.loadDataEventsFromStream(stream);
  ASSERT_EQ(tx.DataEvents()->count(), 2);
  EXPECT_EQ(tx.DataEvents()->getDataEvent(1)->What(), "d");
}

// Opens the gate again however the test ends.
struct GateGuard {
  ~GateGuard() { core::TransBN().SetWaiting(false); }
};

TEST_F(Transactions, StartWaitsAtAClosedGateUnlessTheCallerBypassesIt) {
  // Declared before the gate is closed, so the gate is reopened on every way out of the test. The
  // gate is shared, and leaving it closed would block later starts that wait at it.
  GateGuard guard;
  core::TransBN().SetWaiting(true);
  tx.StartTransaction(false);
  EXPECT_EQ(host.calls, (Lines{"begin"})) << "a bypassing start does not wait";
  // Ends the first transaction, because SQLite does not allow a BEGIN inside another one.
  tx.Rollback();

  // Atomic because this thread reads it while the other may be writing it.
  std::atomic<bool> started{false};
  std::thread waiter([&] {
    tx.StartTransaction(true);
    started = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(started) << "the start waits while the gate is closed";
  // Has to precede the join, as the waiting thread cannot finish while the gate is closed.
  core::TransBN().SetWaiting(false);
  waiter.join();
  EXPECT_TRUE(started);
}

}  // namespace
}  // namespace kov::database
