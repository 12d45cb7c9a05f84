/*
 * Checks that a transaction is gathered on the client and reaches the server as one batch at
 * commit. The fixture gives each test an open connection and an empty log of received messages;
 * the tests then start a transaction, append changes to the connection's transaction stream, and
 * commit or roll back. What went out is read from server->received, where a batch stands ahead of
 * its members, and how the transaction ended from ends, which the registered callback fills.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "appclient/connection/connection_errors.h"
#include "connection/connection_fixture.h"
#include "database/changes/data_event.h"
#include "support/error_of.h"

using namespace kov;
using namespace kov::appclient;
using namespace kov::protocol;
using kov::test_support::AnswerException;
using kov::test_support::ScriptedLogon;

namespace {

// The messages sent and the script that refuses them must use the same number, as scripts are
// looked up by command.
constexpr int32_t kChange = 42;

class TransactionBatch : public ScriptedLogon {
 protected:
  // The log is cleared last because Open() itself sends the logon's messages, which would spoil
  // the exact counts in the tests.
  void SetUp() override {
    ScriptedLogon::SetUp();
    connection = Open();
    Watch();
    server->received.clear();
  }

  // A registration serves the end of one transaction; a test that wants to see another end has to
  // call this again.
  void Watch() {
    connection->RegisterInterestinTransaction(
        [this](TTransactionEndType type) { ends.push_back(type); });
  }

  // A change as a remote table appends it to the open transaction.
  void AppendChange(int32_t value) {
    TCommandStream change(64);
    // The call's header goes in ahead of its value, and the finished message is then added to the
    // transaction as one piece.
    connection->InitFunctionCall(change, kChange);
    core::writeIntToStream(value, change);
    connection->TransactionStream().AddSubStream(change, {});
  }

  // The pointers lead into server->received, so they hold until that list is cleared or grows.
  std::vector<const test_support::ReceivedMessage*> BatchMembers() const {
    std::vector<const test_support::ReceivedMessage*> members;
    for (const auto& m : server->received)
      if (m.inBatch) members.push_back(&m);
    return members;
  }

  std::unique_ptr<TDistributedConnection> connection;
  std::vector<TTransactionEndType> ends;
};

}  // namespace

TEST_F(TransactionBatch, OneBatchFromStartToCommitWithTheEvents) {
  connection->StartTransaction();
  AppendChange(5);
  AppendChange(6);
  EXPECT_TRUE(server->received.empty());  // nothing goes before the commit
  database::TKODataEventList events;
  events.addDataEvent(std::make_unique<database::TKODataEvent>("RES", "UPDATE", "id=5"));
  connection->CommitTransaction(&events);

  // Two changes make four members: start, 5, 6 and commit. The batch is logged as a message too,
  // hence five.
  ASSERT_EQ(server->received.size(), 5u);  // the batch and its four members
  EXPECT_EQ(server->received[0].kind, ctBatch);
  const auto members = BatchMembers();
  ASSERT_EQ(members.size(), 4u);
  EXPECT_EQ(members[0]->command, cmStartTransaction);
  EXPECT_TRUE(members[0]->body.empty());
  EXPECT_EQ(members[1]->command, kChange);
  EXPECT_EQ(members[2]->command, kChange);
  EXPECT_EQ(members[3]->command, cmCommitTransaction);
  for (const auto* m : members) EXPECT_EQ(m->object, 7);

  // The commit: true, then the event list's own stream form.
  TCommandStream commit(256);
  // The body is bare bytes, so the stream must be told how its strings are encoded before the
  // events are read from it.
  commit.SetUnicode(true);
  commit.Write(members[3]->body.data(), static_cast<int64_t>(members[3]->body.size()));
  // Writing left the position at the end; reading has to begin at the first parameter.
  commit.MoveToParameterStreamStart();
  EXPECT_EQ(core::ReadByteFromStream(commit), 1);
  database::TKODataEventList read;
  read.ReadFromStream(commit);
  ASSERT_EQ(read.count(), 1);
  EXPECT_EQ(read.getDataEvent(0)->EventBody(), "id=5");
  // Nothing may follow the event list in the commit's body.
  EXPECT_EQ(commit.Position(), commit.Size());

  EXPECT_EQ(ends, std::vector<TTransactionEndType>{teCommit});
  EXPECT_FALSE(connection->InTransaction());
}

TEST_F(TransactionBatch, CommitWithoutEventsSendsFalseAlone) {
  for (database::TKODataEventList* events : {static_cast<database::TKODataEventList*>(nullptr),
                                             new database::TKODataEventList}) {
    // Takes over the list allocated in the loop header; for the null case it owns nothing.
    std::unique_ptr<database::TKODataEventList> owned(events);
    server->received.clear();
    connection->StartTransaction();
    connection->CommitTransaction(events);
    const auto members = BatchMembers();
    ASSERT_EQ(members.size(), 2u);
    // Built from a count and a character, because the literal "\0" would convert to an empty
    // string.
    EXPECT_EQ(members[1]->body, std::string(1, '\0'));
  }
}

// A commit can fail in two ways: the server refuses the commit itself, or it answers the commit
// normally after refusing a change. The client must report both as a failed commit.
TEST_F(TransactionBatch, RefusedBatchesRollBackAndSaySo) {
  struct Case {
    const char* name;
    bool refuseChange;
    bool refuseCommit;
    const char* expected;
  };
  bool first = true;
  for (const Case& c : std::vector<Case>{
           {"commit refused", false, true, "Commit failed changes not posted - UNIQUE failed"},
           {"change refused, commit answered", true, false,
            "Commit failed changes not posted - the server refused a change of the transaction"},
       }) {
    SCOPED_TRACE(c.name);
    ends.clear();
    if (!first) Watch();
    first = false;
    // The script copies c because it stays with the server after the loop's vector is gone. Both
    // scripts are set in each round, so the first case's refusal does not carry over.
    server->script[kChange] = [c](TCommandStream&, TCommandStream& reply) {
      if (c.refuseChange) AnswerException(reply, "EDatabaseError", "bad value");
    };
    server->script[cmCommitTransaction] = [c](TCommandStream&, TCommandStream& reply) {
      if (c.refuseCommit) AnswerException(reply, "EDatabaseError", "UNIQUE failed");
    };
    connection->StartTransaction();
    AppendChange(1);
    EXPECT_EQ(test_support::ErrorOf<ECommitFailed>([&] { connection->CommitTransaction(nullptr); }),
              c.expected);
    EXPECT_EQ(ends, std::vector<TTransactionEndType>{teRollback});
    EXPECT_FALSE(connection->InTransaction());
    // A leftover change would be sent again with the next transaction.
    EXPECT_EQ(connection->TransactionStream().Size(), 0);
  }
}

TEST_F(TransactionBatch, MisuseAndRollback) {
  EXPECT_EQ(test_support::ErrorOf<Exception>([&] { connection->CommitTransaction(nullptr); }),
            "Commit called when not in transaction");
  connection->StartTransaction();
  // The refused second start leaves the first transaction open, so the change and the rollback
  // below still belong to it.
  EXPECT_EQ(test_support::ErrorOf<Exception>([&] { connection->StartTransaction(); }),
            "Start Transaction called but transaction was already opened");
  AppendChange(3);
  connection->Rollback();
  EXPECT_EQ(ends, std::vector<TTransactionEndType>{teRollback});
  EXPECT_TRUE(server->received.empty());  // a rollback sends nothing
  EXPECT_EQ(connection->TransactionStream().Size(), 0);
  connection->Rollback();  // without a transaction: nothing at all
  EXPECT_EQ(ends.size(), 1u);
  EXPECT_TRUE(server->received.empty());
}

TEST_F(TransactionBatch, FreesDuringATransactionGoAfterItInOneBatch) {
  connection->StartTransaction();
  {
    // The object is destroyed at the end of this block, while the transaction is open; its free
    // must wait until the commit.
    TBaseCSObject remote(connection->ConnectionCommunicator());
    remote.Create("TCSTableLink");
  }
  ASSERT_EQ(server->received.size(), 1u);  // the creation went at once
  EXPECT_EQ(server->received[0].kind, ctCreationCommand);
  connection->CommitTransaction(nullptr);
  // The commit's batch, then the frees' own batch holding the free.
  const auto& got = server->received;
  ASSERT_GE(got.size(), 4u);
  // Indexes count back from the end, since the commit, the second batch and the free have to be
  // the last three messages.
  const size_t n = got.size();
  EXPECT_EQ(got[n - 3].command, cmCommitTransaction);
  EXPECT_EQ(got[n - 2].kind, ctBatch);
  EXPECT_EQ(got[n - 1].kind, ctDestructor);
  EXPECT_TRUE(got[n - 1].inBatch);
  // One destructor in the whole log: the free was not also placed in the transaction's batch.
  EXPECT_EQ(std::count_if(got.begin(), got.end(),
                          [](const auto& m) { return m.kind == ctDestructor; }),
            1);
}

// With transactions off, a commit without an open transaction is silently accepted, whereas with
// them on it raises an error.
TEST_F(TransactionBatch, TransactionsTurnedOffDoNothing) {
  TConnectionSettings off = ConnectionSettings();
  off.UseTransactions = false;
  SetConnectionSettings(off);
  connection->StartTransaction();
  EXPECT_FALSE(connection->InTransaction());
  connection->CommitTransaction(nullptr);
  connection->Rollback();
  EXPECT_TRUE(server->received.empty());
  EXPECT_TRUE(ends.empty());
}
