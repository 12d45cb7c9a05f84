/*
 * Sends transactions to the server as single batches and checks both the sub-replies and what
 * ended up in the database. Each test logs on as alice, obtains a writer object, and builds
 * batches from a start, some writes and usually a commit. RunBatch turns the answer into pairs of
 * reply kind and error message, in member order, while Sql reads the stored rows from outside the
 * server. Together the cases cover a commit, a failing member, a missing commit, a repeated start
 * and an unreadable event list.
 */
#include <gtest/gtest.h>

#include "database/changes/data_event.h"
#include "logon_fixture.h"
#include "support/run_command.h"

namespace kov::appserver::test {
namespace {

// Whole transactions sent as one batch, checked in the database file by
// the sqlite3 program.
class Batch : public LogonFixture {
 protected:
  // A fatal assertion here keeps the test body from running, so no test sends commands to a writer
  // address of 0.
  void SetUp() override {
    ASSERT_TRUE(LogOn("alice", "alice-pw"));
    Run(*Create("TTestWriter"));
    ASSERT_EQ(reply.CommandType(), protocol::ctReturnedResult) << Failure().second;
    writer = reply.ObjectAddress();
  }

  std::unique_ptr<TCommandStream> WriteBooking(int32_t id) {
    auto m = Message(protocol::ctObjectCommand, writer, 0);
    core::writeIntToStream(id, *m);
    return m;
  }
  std::unique_ptr<TCommandStream> FailingMember() {
    return Message(protocol::ctObjectCommand, writer, 1);
  }
  // The flag tells the server whether an event list follows; with null events the message ends
  // after false.
  std::unique_ptr<TCommandStream> Commit(database::TKODataEventList* events) {
    auto m = Call(kCommitTransaction);
    core::writeBoolToStream(events != nullptr, *m);
    if (events) events->WriteToStream(*m);
    return m;
  }
  // Of the values signed here only 46000.5 should reach the table; 999, 998 and mallory must be
  // replaced by the session's own 1, 11 and alice.
  static std::unique_ptr<database::TKODataEvent> Event(const std::string& what) {
    auto event = std::make_unique<database::TKODataEvent>(what, "STATUS", "body of " + what);
    // The client claims to be someone else; the server signs with the session.
    event->signDataEvent(46000.5, 999, 998, "mallory");
    return event;
  }

  // Sends the members as one batch; the sub-replies' kinds and, for kind 4,
  // their messages.
  std::vector<std::pair<int32_t, std::string>> RunBatch(
      std::vector<std::unique_ptr<TCommandStream>> members) {
    auto batch = Message(protocol::ctBatch, 0, 0);
    for (auto& m : members) batch->AddSubCommandStream(*m);
    Run(*batch);
    EXPECT_EQ(reply.CommandType(), protocol::ctBatch);
    std::vector<std::pair<int32_t, std::string>> out;
    TCommandStream sub(256, protocol::WireSettings{});
    while (reply.GetSubCommandStream(sub)) {
      // The string mode is set on every pass, before any string is read from the reused stream.
      sub.SetUnicode(true);
      std::string message;
      if (sub.CommandType() == protocol::ctException) {
        sub.MoveToParameterStreamStart();
        // An exception reply holds two strings before its end is of interest: the first is skipped
        // and the second is the message.
        sub.ReadString();
        message = sub.ReadString();
      }
      out.emplace_back(sub.CommandType(), message);
    }
    return out;
  }

  // The query sits inside double quotes for the shell, so SQL literals must use single quotes.
  // Error output is merged in, so a failed query shows up as a mismatch in the comparison.
  std::string Sql(const std::string& query) {
    return test_support::RunCommand("sqlite3 '" + file + "' \"" + query + "\" 2>&1");
  }

  int32_t writer = 0;
};

std::vector<std::unique_ptr<TCommandStream>> Members(std::unique_ptr<TCommandStream> a,
                                                     std::unique_ptr<TCommandStream> b,
                                                     std::unique_ptr<TCommandStream> c = {},
                                                     std::unique_ptr<TCommandStream> d = {},
                                                     std::unique_ptr<TCommandStream> e = {}) {
  std::vector<std::unique_ptr<TCommandStream>> out;
  // The unique_ptrs are moved out through pointers because an initializer list cannot give up
  // move-only elements. Omitted arguments are null and skipped, and the order of a to e fixes the
  // batch order even though argument evaluation order is unspecified.
  for (auto* m : {&a, &b, &c, &d, &e})
    if (*m) out.push_back(std::move(*m));
  return out;
}

constexpr int32_t kOk = protocol::ctReturnedResult;
constexpr int32_t kFail = protocol::ctException;

TEST_F(Batch, ACommittedBatchStoresItsChangesAndItsEventsSignedByTheSession) {
  database::TKODataEventList events;
  events.addDataEvent(Event("BKG 101"));
  events.addDataEvent(Event("BKG 102"));
  const auto replies = RunBatch(
      Members(Call(kStartTransaction), WriteBooking(101), WriteBooking(102), Commit(&events)));
  EXPECT_EQ(replies, (std::vector<std::pair<int32_t, std::string>>{
                         {kOk, ""}, {kOk, ""}, {kOk, ""}, {kOk, ""}}));
  EXPECT_EQ(Sql("SELECT BKG_ID FROM BKG ORDER BY BKG_ID"), "101\n102\n");
  EXPECT_EQ(Sql("SELECT EVT_WHAT, EVT_TYPE, EVT_BODY, EVT_WHEN, EVT_WHO_USR_ID, EVT_WHO_RES_ID, "
                "EVT_QUEUED, EVT_WHO_LOGON FROM EVT ORDER BY EVT_ID"),
            "BKG 101|STATUS|body of BKG 101|46000.5|1|11|0|alice\n"
            "BKG 102|STATUS|body of BKG 102|46000.5|1|11|0|alice\n");
  EXPECT_FALSE(context.inTransaction);
}

TEST_F(Batch, AFailingMemberRollsTheWholeBatchBack) {
  database::TKODataEventList events;
  events.addDataEvent(Event("BKG 201"));
  // Booking 202 still answers kOk after the failure, yet the commit repeats the earlier member's
  // message and neither 201 nor 202 remains.
  const auto replies = RunBatch(Members(Call(kStartTransaction), WriteBooking(201), FailingMember(),
                                        WriteBooking(202), Commit(&events)));
  EXPECT_EQ(replies, (std::vector<std::pair<int32_t, std::string>>{
                         {kOk, ""},
                         {kOk, ""},
                         {kFail, "booking clashes with booking 12"},
                         {kOk, ""},
                         {kFail, "booking clashes with booking 12"}}));
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM BKG"), "0\n");
  // The EVT table itself must be absent, not merely empty.
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM sqlite_master WHERE name = 'EVT'"), "0\n");
  // The session is usable again: the next batch commits.
  const auto next = RunBatch(Members(Call(kStartTransaction), WriteBooking(203), Commit(nullptr)));
  EXPECT_EQ(next.back(), std::make_pair(kOk, std::string()));
  EXPECT_EQ(Sql("SELECT BKG_ID FROM BKG"), "203\n");
}

TEST_F(Batch, ATransactionThatDoesNotEndInItsBatchIsRolledBack) {
  const auto replies = RunBatch(Members(Call(kStartTransaction), WriteBooking(301)));
  EXPECT_EQ(replies.size(), 2u);
  EXPECT_FALSE(context.inTransaction);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM BKG"), "0\n");
  // A commit sent on its own afterwards must be refused, which shows that the transaction did not
  // outlive its batch.
  Run(*Commit(nullptr));
  EXPECT_EQ(Failure().second, "Commit called when not in transaction");

  // The second start, at index 2, fails and dooms the open transaction, so the commit at index 3
  // fails too and 302 is not stored.
  const auto twice = RunBatch(Members(Call(kStartTransaction), WriteBooking(302),
                                      Call(kStartTransaction), Commit(nullptr)));
  EXPECT_EQ(twice[2],
            std::make_pair(kFail, std::string("Start Transaction called but transaction was "
                                              "already opened")));
  EXPECT_EQ(twice[3].first, kFail);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM BKG"), "0\n");
}

TEST_F(Batch, ADamagedEventListFailsTheCommitAndRollsBack) {
  auto commit = Call(kCommitTransaction);
  core::writeBoolToStream(true, *commit);
  core::writeIntToStream(3, *commit);  // three events announced, none follows
  const auto replies =
      RunBatch(Members(Call(kStartTransaction), WriteBooking(401), std::move(commit)));
  // Index 2 is the commit; the write of 401 before it must be undone as well.
  EXPECT_EQ(replies[2].first, kFail);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM BKG"), "0\n");
}

}  // namespace
}  // namespace kov::appserver::test
