#include "appclient/data/distributed_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "appclient/data/data_connection.h"
#include "appclient/data/table_link.h"
#include "appclient/data/undo_dataset.h"
#include "database/changes/table_generations.h"
#include "protocol/protocol_errors.h"
#include "records/record_test_support.h"
#include "remote/fake_connection.h"
#include "remote/scripted_server.h"
#include "schema/tables/table_info.h"
#include "schema_test_support.h"
#include "sql/database.h"
#include "sql/db_con_factory.h"
#include "sql/query.h"
#include "sql/sql_object.h"
#include "support/error_of.h"

using namespace kov::appclient;
using namespace kov::protocol;
using kov::appclient::test::Bytes;
using kov::appclient::test::FakeConnection;
using kov::appclient::test::ScriptedServer;
using kov::appclient::test::ServerCall;
using kov::appclient::test::ServerReply;
using kov::schema::TRecordRef;
using kov::schema::TTableRecord;
namespace schema = kov::schema;

namespace {

// RES with an ID, a name and a change count; the current communicator is a
// scripted server.
class DistributedTableTest : public ::testing::Test {
 protected:
  DistributedTableTest() {
    info.SetTableName("RES");
    info.SetIDFieldName("RES_ID");
    info.SetHasID(true);
    info.SetHasChangeCount(true);
    schema::test::AddStoredColumn(info, "RES_ID", kov::core::ftInteger, 4);
    schema::test::AddStoredColumn(info, "RES_NAME", kov::core::ftString, 20);
    schema::test::AddStoredColumn(info, "RES_CHANGE_COUNT", kov::core::ftInteger, 4);
    SetCurrentCommunicator(server);
    table = std::make_unique<TDistributedTable>(info);
    table->CreateLinkToServer();
    table->Open();
  }
  ~DistributedTableTest() override {
    table.reset();
    SetCurrentCommunicator(nullptr);
  }

  // A block written by hand from the layout: offset table of 4-byte
  // entries (length, three column starts, end), then RES_ID alone.
  static std::vector<uint8_t> Block(int32_t id) {
    return Bytes().I32(24).I32(20).I32(24).I32(24).I32(24).I32(id).b;
  }
  static int32_t IdOf(TTableRecord& row) {
    int32_t id = -1;
    return row.GetFieldData(0, &id, schema::hd_Now, 0) ? id : -1;
  }
  // Rows of the IDs (missing ones queued) and the queue.
  std::vector<TRecordRef<TTableRecord>> Get(const std::vector<int32_t>& ids,
                                            schema::TRefreshList& refresh, int32_t cc = -1) {
    std::vector<TRecordRef<TTableRecord>> rows;
    for (int32_t id : ids) rows.push_back(table->GetTableRecord(id, cc, refresh));
    return rows;
  }
  // Loads rows with the given change count into the cache.
  void Cache(const std::vector<int32_t>& ids, int32_t cc) {
    server->On("TCSTableLink", 0, [ids, cc](const ServerCall&) {
      Bytes reply;
      for (int32_t id : ids) reply.Raw(Block(id)).I32(cc);
      return ServerReply{reply.b};
    });
    schema::TRefreshList refresh;
    Get(ids, refresh);
    table->RefreshRecords(refresh);
  }

  schema::test::SettingsGuard settings;
  std::shared_ptr<ScriptedServer> server = std::make_shared<ScriptedServer>();
  schema::TTableInfo info;
  std::unique_ptr<TDistributedTable> table;
};

}  // namespace

TEST_F(DistributedTableTest, RefreshSendsIDsAscendingAndReadsBlocksAndChangeCounts) {
  server->On("TCSTableLink", 0, [](const ServerCall&) {
    // 1 found (count 5), 2 gone (zero length, no count), 3 found (count 9).
    return ServerReply{Bytes().Raw(Block(1)).I32(5).I32(0).Raw(Block(3)).I32(9).b};
  });
  schema::TRefreshList refresh;
  auto rows = Get({3, 1, 2}, refresh);
  table->RefreshRecords(refresh);

  ASSERT_EQ(server->creations.size(), 1u);
  EXPECT_EQ(server->creations[0].first, "TCSTableLink");
  EXPECT_EQ(server->creations[0].second, Bytes().Str("RES").b);
  const auto calls = server->CallsOf("TCSTableLink", 0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].body, Bytes().I32(1).I32(2).I32(3).b);
  EXPECT_TRUE(refresh.empty());

  EXPECT_EQ(IdOf(*rows[1]), 1);
  EXPECT_EQ(rows[1]->GetChangeCount(), 5);
  EXPECT_TRUE(rows[2]->GetDeleted());
  EXPECT_TRUE(rows[2]->Data.empty());
  EXPECT_EQ(IdOf(*rows[0]), 3);
  EXPECT_EQ(rows[0]->GetChangeCount(), 9);
  for (auto& row : rows) EXPECT_FALSE(row->GetNeedsRefreshing());

  // Cached now: the same counts need no call; a moved count does.
  Get({1, 3}, refresh, 5);
  EXPECT_EQ(refresh.size(), 1u);
}

// A long list goes in calls of at most kRefreshBatchIDs IDs, ascending
// across the calls; the server answers each call's IDs. When a later call
// fails twice, the rows of the calls before stay filled and leave the
// list, and only the rest are left to refresh.
TEST_F(DistributedTableTest, ALongRefreshGoesInBoundedCalls) {
  constexpr size_t kBatch = TCSTableLink::kRefreshBatchIDs;
  const int32_t count = static_cast<int32_t>(2 * kBatch + 3);
  int failFrom = 0;  // the call from which the server refuses; 0: none
  std::vector<size_t> sizes;
  server->On("TCSTableLink", 0, [&](const ServerCall& call) {
    sizes.push_back(call.body.size() / 4);
    if (failFrom > 0 && static_cast<int>(sizes.size()) >= failFrom)
      return ServerReply{{}, "EDatabaseError", "busy"};
    Bytes reply;
    for (size_t at = 0; at + 4 <= call.body.size(); at += 4) {
      int32_t id = 0;
      std::memcpy(&id, call.body.data() + at, 4);
      reply.Raw(Block(id)).I32(id % 7);
    }
    return ServerReply{reply.b};
  });
  std::vector<int32_t> ids;
  for (int32_t id = count; id >= 1; --id) ids.push_back(id);

  schema::TRefreshList refresh;
  auto rows = Get(ids, refresh);
  table->RefreshRecords(refresh);
  EXPECT_EQ(sizes, (std::vector<size_t>{kBatch, kBatch, 3}));
  const auto calls = server->CallsOf("TCSTableLink", 0);
  ASSERT_EQ(calls.size(), 3u);
  int32_t first = 0;
  std::memcpy(&first, calls[1].body.data(), 4);
  EXPECT_EQ(first, static_cast<int32_t>(kBatch) + 1);
  EXPECT_TRUE(refresh.empty());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(IdOf(*rows[i]), ids[i]);
    EXPECT_EQ(rows[i]->GetChangeCount(), ids[i] % 7);
  }

  table->DumpCache();
  sizes.clear();
  failFrom = 2;  // the second call and its retry fail
  schema::TRefreshList partial;
  rows = Get(ids, partial);
  EXPECT_THROW(table->RefreshRecords(partial), EServerException);
  // The retry starts from the rows not yet filled.
  EXPECT_EQ(sizes, (std::vector<size_t>{kBatch, kBatch, kBatch}));
  EXPECT_EQ(partial.size(), kBatch + 3);
  EXPECT_EQ(partial.begin()->first, static_cast<int32_t>(kBatch) + 1);
  EXPECT_FALSE(rows.back()->GetNeedsRefreshing());  // ID 1, filled by the first call
  EXPECT_TRUE(rows.front()->GetNeedsRefreshing());
}

TEST_F(DistributedTableTest, AFailedRefreshIsTriedOnceMore) {
  for (int failures : {1, 2}) {
    int calls = 0;
    server->On("TCSTableLink", 0, [&](const ServerCall&) {
      if (++calls <= failures) return ServerReply{{}, "EDatabaseError", "busy"};
      return ServerReply{Bytes().Raw(Block(4)).I32(1).b};
    });
    table->DumpCache();
    schema::TRefreshList refresh;
    auto rows = Get({4}, refresh);
    if (failures == 1) {
      table->RefreshRecords(refresh);
      EXPECT_EQ(IdOf(*rows[0]), 4);
    } else {
      EXPECT_THROW(table->RefreshRecords(refresh), EServerException);
      EXPECT_TRUE(rows[0]->GetNeedsRefreshing());
    }
    EXPECT_EQ(calls, 2) << failures;
  }
}

// A reply that stops before a row's block is an error, not a report that
// the rest of the rows were deleted.
TEST_F(DistributedTableTest, AReplyCutShortRaisesAndMarksNothingDeleted) {
  server->On("TCSTableLink", 0,
             [](const ServerCall&) { return ServerReply{Bytes().Raw(Block(1)).I32(5).b}; });
  schema::TRefreshList refresh;
  auto rows = Get({1, 2}, refresh);
  EXPECT_THROW(table->RefreshRecords(refresh), EMessageFormatError);
  EXPECT_FALSE(rows[1]->GetDeleted());
  EXPECT_TRUE(rows[1]->GetNeedsRefreshing());
}

// A reply damaged after its first row: the first row is filled, and the
// damage raises a clear error, or reads as a gone row where the reply's
// last bytes are too few for a block's length, as the stream read had it.
TEST_F(DistributedTableTest, ADamagedReplyFillsTheRowsBeforeTheDamageAndNoMore) {
  std::vector<uint8_t> longer = Block(2);
  longer[0] = 28;  // four bytes more than the reply holds
  std::vector<uint8_t> unsound = Block(2);
  unsound[8] = 30;  // a column starting past the block's end
  struct Case {
    const char* what;
    std::vector<uint8_t> after;  // the bytes after the first row
    std::string error;           // empty: none; the second row is then gone
  };
  const Case cases[] = {
      {"a block longer than the reply", longer, "Record data block is cut short"},
      {"an unsound block", Bytes().Raw(unsound).I32(1).b, "Record data block offsets are corrupt"},
      {"an impossible length", Bytes().I32(7).b, "Record data block length 7 is impossible"},
      {"a change count cut short", Bytes().Raw(Block(2)).Raw({1, 0}).b, "Stream read error"},
      {"a piece shorter than a length", {1, 0}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server->On("TCSTableLink", 0, [&c](const ServerCall&) {
      return ServerReply{Bytes().Raw(Block(1)).I32(5).Raw(c.after).b};
    });
    table->DumpCache();
    schema::TRefreshList refresh;
    auto rows = Get({1, 2}, refresh);
    const std::string error = kov::test_support::ErrorOf([&] { table->RefreshRecords(refresh); });
    EXPECT_EQ(IdOf(*rows[0]), 1);
    EXPECT_EQ(rows[0]->GetChangeCount(), 5);
    EXPECT_FALSE(rows[0]->GetNeedsRefreshing());
    if (c.error.empty()) {
      EXPECT_EQ(error, kov::test_support::kNoError);
      EXPECT_TRUE(rows[1]->GetDeleted());
      EXPECT_FALSE(rows[1]->GetNeedsRefreshing());
    } else {
      EXPECT_EQ(error, c.error);
      EXPECT_FALSE(rows[1]->GetDeleted());
      EXPECT_TRUE(rows[1]->GetNeedsRefreshing());
    }
  }
}

// A refresh that fills a row clears the deletion another dataset marked on
// it meanwhile and its wait for the refresh, and keeps the cache's mark of
// it; a row whose change count the reply lacks keeps its block and loses
// the deletion, but still waits.
TEST_F(DistributedTableTest, AFilledRowLosesItsDeletionAndWaitAndKeepsItsCacheMark) {
  struct Case {
    const char* what;
    std::vector<uint8_t> reply;
    bool filled;
  };
  const Case cases[] = {
      {"whole", Bytes().Raw(Block(1)).I32(5).b, true},
      {"its change count cut short", Bytes().Raw(Block(1)).Raw({5, 0}).b, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server->On("TCSTableLink", 0, [&c](const ServerCall&) { return ServerReply{c.reply}; });
    table->DumpCache();
    schema::TRefreshList refresh;
    auto rows = Get({1}, refresh);
    rows[0]->SetDeleted(true);
    const std::string error = kov::test_support::ErrorOf([&] { table->RefreshRecords(refresh); });
    EXPECT_EQ(error == kov::test_support::kNoError, c.filled) << error;
    EXPECT_EQ(IdOf(*rows[0]), 1);
    EXPECT_FALSE(rows[0]->GetDeleted());
    EXPECT_EQ(rows[0]->GetNeedsRefreshing(), !c.filled);
    EXPECT_TRUE(rows[0]->InCache());
  }
}

TEST_F(DistributedTableTest, FieldsListSizeAndAuditBrackets) {
  server->On("TCSTableLink", 1, [](const ServerCall&) { return ServerReply{Bytes().I32(123).b}; });
  server->On("TCSTableLink", 5, [](const ServerCall&) { return ServerReply{}; });
  server->On("TCSTableLink", 6, [](const ServerCall&) { return ServerReply{}; });
  table->SetUpFieldsList();
  EXPECT_EQ(table->RecordDataSize(), 123);
  table->StartAuditBatch("Move bookings");
  table->EndAuditBatch(true);
  table->EndAuditBatch();
  EXPECT_TRUE(server->CallsOf("TCSTableLink", 1)[0].body.empty());
  EXPECT_EQ(server->CallsOf("TCSTableLink", 5)[0].body, Bytes().Str("Move bookings").b);
  const auto ends = server->CallsOf("TCSTableLink", 6);
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[0].body, Bytes().U8(1).b);
  EXPECT_EQ(ends[1].body, Bytes().U8(0).b);
  EXPECT_EQ(server->creations.size(), 1u);  // the permanent link serves every call
}

TEST_F(DistributedTableTest, ChangesOutsideATransactionGoHighestIDFirstAndNewIDsComeBack) {
  Cache({5, 9}, 3);
  auto five = table->Cache()->Get(5);
  auto copy = five->Duplicate().As<TTableRecord>();
  schema::TTableChangesList changes;
  changes.push_back(std::make_unique<schema::TTableChange>(copy, schema::TC_Update));
  auto fresh = table->CreateTableRecord(0, true);
  fresh->SetChangeCount(schema::InsertChangeCount);
  changes.push_back(std::make_unique<schema::TTableChange>(fresh, schema::TC_Append));
  changes.push_back(
      std::make_unique<schema::TTableChange>(table->Cache()->Get(9), schema::TC_Delete));

  server->On("TCSTableLink", 2,
             [](const ServerCall&) { return ServerReply{Bytes().U8(1).I32(77).b}; });
  EXPECT_TRUE(table->SendTableChanges(changes));
  const auto sent = server->CallsOf("TCSTableLink", 2);
  ASSERT_EQ(sent.size(), 1u);
  Bytes expected;
  expected.I32(9).I32(3).U8(2);                // delete: no block
  expected.I32(5).I32(3).U8(0).Raw(Block(5));  // update
  // The append: its count -5 goes as 1, its empty block is the offset table alone.
  expected.I32(0).I32(1).U8(1).I32(20).I32(20).I32(20).I32(20).I32(20);
  EXPECT_EQ(sent[0].body, expected.b);
  EXPECT_EQ(fresh->ID, 77);
  EXPECT_FALSE(table->Cache()->Get(5));  // the edited row is fetched again next time
  EXPECT_TRUE(table->Cache()->Get(9));

  // A refusal answers false and hands out no IDs.
  server->On("TCSTableLink", 2, [](const ServerCall&) { return ServerReply{Bytes().U8(0).b}; });
  auto other = table->CreateTableRecord(0, true);
  changes.clear();
  changes.push_back(std::make_unique<schema::TTableChange>(other, schema::TC_Append));
  EXPECT_FALSE(table->SendTableChanges(changes));
  EXPECT_EQ(other->ID, 0);
  // Nothing to send sends nothing.
  changes.clear();
  EXPECT_TRUE(table->SendTableChanges(changes));
  EXPECT_EQ(server->CallsOf("TCSTableLink", 2).size(), 2u);
}

// The server took the changes but its reply holds fewer new IDs than rows
// were appended: the fault is raised, yet the table counts as changed and
// the edited row's cached copy is let go (the server committed it), while
// no appended row takes an ID.
TEST_F(DistributedTableTest, TakenChangesWithTooFewNewIDsStillLeaveTheCacheStale) {
  Cache({5}, 3);
  auto copy = table->Cache()->Get(5)->Duplicate().As<TTableRecord>();
  schema::TTableChangesList changes;
  changes.push_back(std::make_unique<schema::TTableChange>(copy, schema::TC_Update));
  auto first = table->CreateTableRecord(0, true);
  first->SetChangeCount(schema::InsertChangeCount);
  changes.push_back(std::make_unique<schema::TTableChange>(first, schema::TC_Append));
  auto second = table->CreateTableRecord(0, true);
  second->SetChangeCount(schema::InsertChangeCount);
  changes.push_back(std::make_unique<schema::TTableChange>(second, schema::TC_Append));

  server->On("TCSTableLink", 2,
             [](const ServerCall&) { return ServerReply{Bytes().U8(1).I32(77).b}; });
  const uint64_t before = kov::database::TableGeneration("RES");
  EXPECT_ANY_THROW(table->SendTableChanges(changes));
  EXPECT_NE(kov::database::TableGeneration("RES"), before);
  EXPECT_FALSE(table->Cache()->Get(5));
  EXPECT_EQ(first->ID, 0);
  EXPECT_EQ(second->ID, 0);
}

TEST_F(DistributedTableTest, AppendsInATransactionTakeReservedIDsElseServerIDsAndJoinTheBatch) {
  FakeConnection connection(server);
  TCurrentDataConnectionScope current(&connection);
  server->On("TCSReserveIDs", 0, [](const ServerCall&) {
    return ServerReply{Bytes().I32(1).Str("RES").I32(2).I32(301).I32(302).b};
  });
  server->On("TCSTableLink", 7,
             [](const ServerCall&) { return ServerReply{Bytes().I32(401).I32(402).I32(403).b}; });
  connection.reserves.ReserveIDsForBatchInsert({{"RES", 2}});
  connection.inTransaction = true;

  struct Case {
    int appends;
    std::vector<int32_t> ids;
    size_t insertIDCalls;
  };
  // Two appends fit the reserve; three do not, and then all three ask.
  for (const Case& c : {Case{2, {301, 302}, 0}, Case{3, {401, 402, 403}, 1}}) {
    schema::TTableChangesList changes;
    std::vector<TRecordRef<TTableRecord>> rows;
    for (int i = 0; i < c.appends; ++i) {
      rows.push_back(table->CreateTableRecord(-i, true));
      changes.push_back(std::make_unique<schema::TTableChange>(rows.back(), schema::TC_Append));
    }
    EXPECT_TRUE(table->SendTableChanges(changes));
    for (int i = 0; i < c.appends; ++i)
      EXPECT_EQ(rows[static_cast<size_t>(i)]->ID, c.ids[static_cast<size_t>(i)]);
    EXPECT_EQ(server->CallsOf("TCSTableLink", 7).size(), c.insertIDCalls);
    // The transaction sees its own new rows.
    schema::TRefreshList refresh;
    EXPECT_EQ(table->GetTableRecord(c.ids[0], -1, refresh), rows[0]);
    EXPECT_TRUE(refresh.empty());
  }
  EXPECT_EQ(server->CallsOf("TCSTableLink", 7)[0].body, Bytes().I32(3).b);
  EXPECT_TRUE(server->CallsOf("TCSTableLink", 2).empty());  // nothing sent at once
  ASSERT_EQ(connection.batch.size(), 2u);
  EXPECT_EQ(connection.batch[0].CommandType, ctObjectCommand);
  EXPECT_EQ(connection.batch[0].CommandID, 2);
  // Highest ID first: 302, then 301.
  EXPECT_EQ(std::vector<uint8_t>(connection.batchBodies[0].begin(),
                                 connection.batchBodies[0].begin() + 4),
            Bytes().I32(302).b);
  EXPECT_EQ(connection.handlers.size(), 1u);  // one entry per table and transaction
  connection.End(true);
  EXPECT_EQ(table->TransactionEntryCount(), 0u);
}

// In a transaction a batch fetch answers the transaction's own rows first
// and fetches the rest from the cache together; a failure keeps its place.
TEST_F(DistributedTableTest, BatchFetchAnswersTheTransactionsRowsFirst) {
  Cache({5, 6}, 3);
  FakeConnection connection(server);
  TCurrentDataConnectionScope current(&connection);
  connection.inTransaction = true;
  auto copy = table->Cache()->Get(5)->Duplicate().As<TTableRecord>();  // joins the transaction
  schema::TRefreshList refresh;
  std::vector<TRecordRef<TTableRecord>> rows;
  std::vector<schema::TRecordFetchFailure> failures;
  table->GetTableRecords(std::vector<int32_t>{6, 5, 7, 5}, std::vector<int32_t>{3, 9, -1, -1},
                         refresh, rows, failures);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], table->Cache()->Get(6));
  EXPECT_EQ(rows[1], copy);  // its count is not compared: the transaction's row stands
  EXPECT_EQ(rows[2]->ID, 7);
  EXPECT_EQ(rows[3], copy);
  EXPECT_TRUE(failures.empty());
  ASSERT_EQ(refresh.size(), 1u);
  EXPECT_EQ(refresh.begin()->first, 7);

  // A table without a cache fails the rows the transaction does not hold,
  // each at its own place.
  TDistributedTable closed(info);
  auto own = closed.CreateTableRecord(5, true)->Duplicate().As<TTableRecord>();
  refresh.clear();
  closed.GetTableRecords(std::vector<int32_t>{9, 5, 0, 8}, {}, refresh, rows, failures);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_FALSE(rows[0]);
  EXPECT_EQ(rows[1], own);
  EXPECT_EQ(rows[2], closed.GetNullTableRecord());
  EXPECT_FALSE(rows[3]);
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].Index, 0u);
  EXPECT_EQ(failures[1].Index, 3u);
  EXPECT_EQ(failures[1].Message, "Table RES is not open");
  connection.End(false);
}

TEST_F(DistributedTableTest, TransactionEndCorrectsTheCacheForEditedCopies) {
  for (bool committed : {true, false}) {
    Cache({5}, 3);
    FakeConnection connection(server);
    TCurrentDataConnectionScope current(&connection);
    connection.inTransaction = true;
    auto original = table->Cache()->Get(5);
    auto copy = original->Duplicate().As<TTableRecord>();  // joins the transaction
    EXPECT_EQ(table->TransactionEntryCount(), 1u);
    copy->SetChangeCount(4);  // as a commit of the change list leaves it
    schema::TRefreshList refresh;
    EXPECT_EQ(table->GetTableRecord(5, -1, refresh), copy);
    connection.End(committed);
    EXPECT_EQ(copy->GetChangeCount(), committed ? 4 : 3) << committed;
    EXPECT_FALSE(table->Cache()->Get(5)) << committed;  // fetched again on next use
    EXPECT_EQ(table->TransactionEntryCount(), 0u);
    EXPECT_EQ(copy->ReferenceCount(), 1);  // only the test's now
  }
}

TEST_F(DistributedTableTest, ATableFreedBeforeTheTransactionEndsIsLeftAlone) {
  Cache({5}, 3);
  FakeConnection connection(server);
  TCurrentDataConnectionScope current(&connection);
  connection.inTransaction = true;
  auto copy = table->Cache()->Get(5)->Duplicate().As<TTableRecord>();
  table.reset();
  connection.End(false);  // must not touch the freed table
  EXPECT_EQ(copy->ReferenceCount(), 1);
}

TEST_F(DistributedTableTest, UndoStreamGivesRowsToRestoreAndIDsToDelete) {
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    std::vector<int32_t> rows;
    std::vector<int32_t> counts;
    std::vector<int32_t> deletes;
  };
  const std::vector<Case> cases = {
      {"deletions only", Bytes().I32(7).U8(2).I32(8).U8(2).b, {}, {}, {7, 8}},
      {"mixed",
       Bytes().I32(3).U8(0).Raw(Block(3)).I32(4).U8(1).I32(12).Raw(Block(4)).I32(9).U8(2).U8(0).b,
       {3, 4},
       {0, 12},
       {9}},
  };
  server->On("TCSTableLink", 4, [](const ServerCall&) { return ServerReply{}; });
  for (const Case& c : cases) {
    server->On("TCSTableLink", 3, [&c](const ServerCall&) { return ServerReply{c.stream}; });
    auto ds = table->GetUndoDataSet();
    auto& undo = dynamic_cast<TDistUndoDataset&>(*ds);
    undo.Open();
    std::vector<int32_t> ids, counts;
    for (int32_t i = 0; i < undo.RecordCount(); ++i) {
      auto* row = dynamic_cast<TTableRecord*>(undo.RecordAt(i));
      ids.push_back(IdOf(*row));
      counts.push_back(row->StoredChangeCount());
    }
    EXPECT_EQ(ids, c.rows) << c.name;
    EXPECT_EQ(counts, c.counts) << c.name;
    std::vector<int32_t> deletes;
    for (int32_t i = 0; i < undo.GetDeleteIDCount(); ++i) deletes.push_back(undo.GetDeleteID(i));
    EXPECT_EQ(deletes, c.deletes) << c.name;
    EXPECT_EQ(undo.GetDeleteID(-1), -1);
    EXPECT_FALSE(undo.GetCanModify());
    EXPECT_FALSE(table->Cache()->Get(3));  // undo rows stay out of the cache
  }
  EXPECT_TRUE(server->CallsOf("TCSTableLink", 4).empty());
  table->CompleteUndo();
  EXPECT_EQ(server->CallsOf("TCSTableLink", 4).size(), 1u);
}

TEST_F(DistributedTableTest, ASharedSchemaMakesALinkPerOperation) {
  settings.SharedStructure(true);
  server->On("TCSTableLink", 1, [](const ServerCall&) { return ServerReply{Bytes().I32(8).b}; });
  const size_t created = server->creations.size();
  const int32_t freed = server->frees;
  table->SetUpFieldsList();
  table->SetUpFieldsList();
  EXPECT_EQ(server->creations.size(), created + 2);
  EXPECT_EQ(server->frees, freed + 2);
}

namespace {

// A session that only answers logic by name.
class LogicSession : public kov::sql::TQ3Database {
 public:
  std::unique_ptr<kov::sql::Tq3Query> GetQuery() override { return nullptr; }
  std::unique_ptr<kov::sql::Tq3SQL> GetSQLObject() override { return nullptr; }
  bool AddQueryToCache(std::unique_ptr<kov::sql::Tq3Query>&) override { return false; }
  bool GetLogic(const std::string& Name, std::string& Logic) override {
    auto found = logic.find(Name);
    if (found == logic.end()) return false;
    Logic = found->second;
    return true;
  }
  std::map<std::string, std::string> logic;
};

}  // namespace

TEST_F(DistributedTableTest, SecurityLogicComesFromTheCurrentSessionElseTheTable) {
  info.SetReadSecurityLogic("own read");
  info.SetDeleteSecurityLogic("own delete");
  auto all = [&] {
    return std::vector<std::string>{table->GetReadSecurityLogic(), table->GetUpdateSecurityLogic(),
                                    table->GetUpdatableSecurityLogic(),
                                    table->GetDeleteSecurityLogic(),
                                    table->GetAppendSecurityLogic()};
  };
  // Without a session: the table's own texts (the record layer keeps no
  // read logic of its own).
  EXPECT_EQ(all(), (std::vector<std::string>{"", "", "", "own delete", ""}));
  LogicSession session;
  session.logic = {
      {"RES.Read", "r"}, {"RES.Update", "u"}, {"RES.Updateable", "ua"}, {"RES.Append", "a"}};
  kov::sql::TDbConFactory::setInstance(&session);
  const auto fromSession = all();
  kov::sql::TDbConFactory::setInstance(nullptr);
  // The session's set answers, a missing key with nothing.
  EXPECT_EQ(fromSession, (std::vector<std::string>{"r", "u", "ua", "", "a"}));
}
