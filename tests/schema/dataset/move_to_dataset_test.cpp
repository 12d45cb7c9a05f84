/*
 * Checks a dataset that shows at most one row of a table after a move by ID, and the pool that
 * lends such datasets out. GetMoveToDataSet gives a smart pointer, and letting go of it returns
 * the dataset to the pool with its row still loaded. The tests follow three things through moves
 * and returns: the row's reference count, the edit state, and a dictionary of visible IDs tied to
 * a row ID and change count. A dataset being edited must be posted or cancelled before it can
 * move.
 */
#include "schema/dataset/move_to_dataset.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dataset/dataset_test_support.h"
#include "dataset/table_dataset_support.h"
#include "schema/security_violation.h"
#include "support/error_of.h"

namespace kov::schema {
namespace {

using test_support::ErrorOf;

class MoveToDatasetTest : public ::testing::Test, protected test::ResourceTable {};

TEST_F(MoveToDatasetTest, FirstRowIsTheNullRowUntilTheFirstMove) {
  TMoveToDataSetPtr ds = table.GetMoveToDataSet();
  ASSERT_TRUE(ds->Active());
  ASSERT_EQ(ds->RecordCount(), 1);
  // The initial state is one placeholder row and not an empty set, so RecordCount is 1 and field
  // reads give null; the ID and change count are both -1.
  EXPECT_NE(dynamic_cast<TNullRecord*>(ds->RecordAt(0)), nullptr);
  EXPECT_TRUE(ds->FieldByName("RES_NAME").AsVariant().IsNull());
  EXPECT_EQ(ds->DictionaryID(), -1);
  EXPECT_EQ(ds->DictionaryChangeCount(), -1);
  EXPECT_FALSE(ds->DictionaryInvalid());
}

TEST_F(MoveToDatasetTest, MovesToTheRowOfAnIdOrToNone) {
  struct Case {
    int32_t id;
    bool found;
    std::string name;
  };
  // Hits and misses alternate, so each move also shows that nothing of the previous result stays
  // behind.
  const std::vector<Case> cases = {
      {7, true, "res7"}, {0, false, ""},  {9, true, "res9"},
      {-5, false, ""},   {42, false, ""},  // not on the server: refreshed, comes back deleted
      {8, true, "res8"},
  };
  TMoveToDataSetPtr ds = table.GetMoveToDataSet();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ds->MoveTo(c.id);
    EXPECT_EQ(ds->Eof(), !c.found);
    EXPECT_EQ(ds->RecordCount(), c.found ? 1 : 0);
    if (c.found) {
      EXPECT_EQ(ds->FieldByName("RES_NAME").AsString(), c.name);
      EXPECT_EQ(ds->RecNo(), 0);
    }
    EXPECT_TRUE(ds->DictionaryInvalid());
    EXPECT_EQ(ds->DictionaryID(), c.id);
    EXPECT_EQ(ds->DictionaryChangeCount(), c.found ? 3 : -1);
    // Clearing makes the dictionary valid again, so the next round's invalid state must come from
    // its own move.
    ds->ClearDictionary();
  }
}

// The dataset holds one reference to the row it shows and none to rows it
// showed before; moving to the same row again takes none more.
TEST_F(MoveToDatasetTest, HoldsOneReferenceToTheRowItShows) {
  TRecordRef<TTableRecord> r7 = Cached(7), r8 = Cached(8), r9 = Cached(9);
  const int32_t base = r7->ReferenceCount();  // the cache's and this test's
  ASSERT_EQ(base, 2);
  TMoveToDataSetPtr ds = table.GetMoveToDataSet();
  ds->MoveTo(7);
  EXPECT_EQ(r7->ReferenceCount(), base + 1);
  ds->MoveTo(7);
  EXPECT_EQ(r7->ReferenceCount(), base + 1);
  ASSERT_EQ(ds->RecordAt(0), r7.Get());
  // Two more rows placed behind the first: a move keeps one row only.
  ds->AddDataRecordToDS(r8);
  ds->AddDataRecordToDS(r9);
  // r8 started with the same two holders as r7, so base serves for both.
  EXPECT_EQ(r8->ReferenceCount(), base + 1);
  ds->MoveTo(8);
  EXPECT_EQ(ds->RecordCount(), 1);
  EXPECT_EQ(r7->ReferenceCount(), base);
  EXPECT_EQ(r8->ReferenceCount(), base + 1);
  EXPECT_EQ(r9->ReferenceCount(), base);
  // ID 0 has no row, and moving there gives up the reference to the row shown before.
  ds->MoveTo(0);
  EXPECT_EQ(r8->ReferenceCount(), base);
}

// Giving a dataset back and taking it again hands out the same dataset,
// still on its row, and changes no reference count.
TEST_F(MoveToDatasetTest, PoolRoundTripKeepsReferenceCounts) {
  TRecordRef<TTableRecord> r7 = Cached(7), r8 = Cached(8);
  TMoveToDataset* first = nullptr;
  {
    TMoveToDataSetPtr a = table.GetMoveToDataSet();
    TMoveToDataSetPtr b = table.GetMoveToDataSet();
    ASSERT_NE(a.get(), b.get());
    a->MoveTo(7);
    b->MoveTo(8);
    // The address is kept just for comparison, since the dataset goes back to the pool in the next
    // line.
    first = a.get();
    a.reset();
    b.reset();  // given back last
  }
  const int32_t held7 = r7->ReferenceCount(), held8 = r8->ReferenceCount();
  EXPECT_EQ(held7, 3);  // cache, test, pooled dataset
  EXPECT_EQ(held8, 3);
  {
    TMoveToDataSetPtr again = table.GetMoveToDataSet();
    EXPECT_NE(again.get(), first);  // the most recently given back
    EXPECT_EQ(again->FieldByName("RES_NAME").AsString(), "res8");
    // again is still held here, so the pool has to hand out the other dataset, the one returned
    // first.
    TMoveToDataSetPtr next = table.GetMoveToDataSet();
    EXPECT_EQ(next.get(), first);
    EXPECT_EQ(next->FieldByName("RES_NAME").AsString(), "res7");
  }
  EXPECT_EQ(r7->ReferenceCount(), held7);
  EXPECT_EQ(r8->ReferenceCount(), held8);
}

// Threads taking and giving back datasets at the same time never share one.
TEST_F(MoveToDatasetTest, PoolHandsEachDatasetToOneHolderAtATime) {
  // The lock guards both inUse and shared, which the four threads write.
  std::mutex lock;
  std::set<TMoveToDataset*> inUse;
  bool shared = false;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        TMoveToDataSetPtr ds = table.GetMoveToDataSet();
        {
          std::lock_guard<std::mutex> guard(lock);
          // insert reports false when the address is already in the set, which means that another
          // thread holds the same dataset.
          if (!inUse.insert(ds.get()).second) shared = true;
        }
        // Yielding while the dataset is held but the lock is not gives the other threads a chance
        // to take one meanwhile.
        std::this_thread::yield();
        std::lock_guard<std::mutex> guard(lock);
        // The address must leave the set before ds goes out of scope. Given back first, the
        // dataset could be taken by another thread while still listed, and the test would report
        // sharing that never happened.
        inUse.erase(ds.get());
      }
    });
  }
  // After the joins no thread writes shared any more, so it can be read without the lock.
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(shared);
}

TEST_F(MoveToDatasetTest, ReleasingNoneIsIgnored) {
  TMoveToDataset::Release(nullptr);
  table.ReleaseMoveToDataSet(nullptr);
  TMoveToDataSetPtr ds = table.GetMoveToDataSet();
  EXPECT_TRUE(ds->Active());
}

TEST_F(MoveToDatasetTest, DeletedRowGivesAnEmptyDatasetAndKeepsItsCount) {
  TRecordRef<TTableRecord> r9 = Cached(9);
  // The row is gone from the server and marked deleted in the cache, so the move finds nothing to
  // show and must not keep a reference to it.
  table.ServerRows.erase(9);
  r9->SetDeleted(true);
  const int32_t before = r9->ReferenceCount();
  TMoveToDataSetPtr ds = table.GetMoveToDataSet();
  ds->MoveTo(9);
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(ds->RecordCount(), 0);
  EXPECT_EQ(r9->ReferenceCount(), before);
}

TEST_F(MoveToDatasetTest, StaleRowsAreRefreshedInOneBatchEachIdOnce) {
  // Row 7 is loaded first so that it counts as fresh, and the log is then cleared so that the load
  // does not show in it.
  Cached(7);
  table.Batches.clear();
  TMoveToDataSetPtr ds = table.GetMoveToDataSet();
  ds->RefreshRecords({8, 7, 9, 8, 42});
  ASSERT_EQ(table.Batches.size(), 1u);
  // From {8, 7, 9, 8, 42} the fresh 7 and the second 8 drop out; the rest keep their order, and 42
  // is asked for although the server has no such row.
  EXPECT_EQ(table.Batches[0], (std::vector<int32_t>{8, 9, 42}));
  EXPECT_EQ(Name(*Cached(9)), "res9");
  ds->RefreshRecords({7, 9});
  EXPECT_EQ(table.Batches.size(), 1u);  // nothing stale: no call
}

TEST_F(MoveToDatasetTest, MovingWhileEditingIsRefused) {
  TMoveToDataSetPtr ds = table.GetMoveToDataSet();
  ds->IgnoreSecurity = true;
  ds->MoveTo(7);
  ds->Edit();
  ds->FieldByName("RES_NAME").SetAsString("changed");
  // Both calls fail before touching anything: the edit state and the pending text are still there
  // afterwards.
  EXPECT_EQ(ErrorOf([&] { ds->MoveTo(8); }), "Assertion failure");
  EXPECT_EQ(ErrorOf([&] { ds->RefreshRecords({8}); }), "Assertion failure");
  EXPECT_EQ(ds->State(), dsEdit);
  EXPECT_EQ(ds->FieldByName("RES_NAME").AsString(), "changed");
  ds->Cancel();
  ds->MoveTo(8);
  EXPECT_EQ(ds->FieldByName("RES_NAME").AsString(), "res8");
}

// A caller that throws gives its dataset back in whatever state it left it:
// the pool cancels it, so later moves and look-ups of the table still work.
TEST_F(MoveToDatasetTest, DatasetGivenBackWhileEditingIsCancelled) {
  struct Case {
    const char* what;
    void (*leave)(TMoveToDataset&);
  } cases[] = {
      {"editing",
       [](TMoveToDataset& ds) {
         ds.Edit();
         ds.FieldByName("RES_NAME").SetAsString("changed");
       }},
      {"inserting",
       [](TMoveToDataset& ds) {
         ds.Insert();
         ds.FieldByName("RES_NAME").SetAsString("added");
       }},
      {"a batch posted but not sent",
       [](TMoveToDataset& ds) {
         // In batch mode Post leaves the change waiting in the dataset, so this case returns it
         // with unsent work though no row is being edited.
         ds.BatchEdit();
         ds.Edit();
         ds.FieldByName("RES_NAME").SetAsString("batched");
         ds.Post();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ErrorOf([&] {
                TMoveToDataSetPtr ds = table.GetMoveToDataSet();
                ds->IgnoreSecurity = true;
                ds->MoveTo(7);
                c.leave(*ds);
                // The throw destroys ds during unwinding, and that returns the dataset to the pool
                // without a Post or Cancel.
                throw Exception("caller failed");
              }),
              "caller failed");
    EXPECT_EQ(table.Lookup(core::Variant(8), "RES_NAME").AsString(), "res8");
    EXPECT_FALSE(table.Lookup(core::Variant(42), "RES_NAME").AsBoolean());
    TMoveToDataSetPtr ds = table.GetMoveToDataSet();
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_FALSE(ds->BatchEditMode);
    ds->MoveTo(7);
    EXPECT_EQ(ds->FieldByName("RES_NAME").AsString(), "res7");
    // The cancelled changes must not reach the server, not even the batch that was already posted
    // locally.
    EXPECT_TRUE(table.Sent.empty());
  }
}

// Before its first move the dataset shows the null row, which no change can
// be applied to: the post is refused and nothing is sent.
TEST_F(MoveToDatasetTest, PostingAChangeOfTheNullRowIsRefused) {
  TMoveToDataSetPtr ds = table.GetMoveToDataSet();
  ds->IgnoreSecurity = true;
  ds->Edit();
  ds->FieldByName("RES_NAME").SetAsString("none");
  EXPECT_EQ(ErrorOf([&] { ds->Post(); }), "Row 0 is not a row of table RES");
  EXPECT_TRUE(table.Sent.empty());
  // The refused change is also taken out of the batch, so a later post can't send it.
  EXPECT_TRUE(ds->BatchChanges().empty());
  // The refusal leaves the edit open, and MoveTo would fail its assertion without this Cancel.
  ds->Cancel();
  ds->MoveTo(7);
  EXPECT_EQ(ds->FieldByName("RES_NAME").AsString(), "res7");
}

TEST_F(MoveToDatasetTest, DictionaryIsInvalidatedByAnotherRowOrChangeCount) {
  struct Step {
    int32_t id, changeCount;
    bool invalid;
  };
  // Each step starts from a cleared (valid) dictionary for row 5 at count 2.
  const std::vector<Step> steps = {
      {5, -1, false}, {5, 2, false}, {5, 3, true}, {6, -1, true}, {6, 2, true},
  };
  TMoveToDataSetPtr ds = table.GetMoveToDataSet();
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.id) + "/" + std::to_string(s.changeCount));
    // Sets row 5 and count 2 whatever the step before left behind; clearing then makes the
    // dictionary valid but keeps both numbers for the comparison.
    ds->InvalidateDictionary(5, 2);
    ds->ClearDictionary();
    // For the same row, -1 stands for no known count and invalidates nothing, while 3 differs from
    // 2 and does. Another row invalidates whatever its count, even an equal one.
    ds->InvalidateDictionary(s.id, s.changeCount);
    EXPECT_EQ(ds->DictionaryInvalid(), s.invalid);
  }
}

TEST_F(MoveToDatasetTest, DictionaryKeysIgnoreCaseAndClearingEmptiesIt) {
  TMoveToDataSetPtr ds = table.GetMoveToDataSet();
  // VisibleIDs returns a reference and makes the entry when it is missing; FindVisibleIDs answers
  // null instead.
  ds->VisibleIDs("Bkg") = {3, 4};
  ASSERT_NE(ds->FindVisibleIDs("BKG"), nullptr);
  EXPECT_EQ(*ds->FindVisibleIDs("bkg"), (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(ds->FindVisibleIDs("RES"), nullptr);
  ds->InvalidateDictionary(1, 1);
  ds->ClearDictionary();
  EXPECT_FALSE(ds->DictionaryInvalid());
  EXPECT_EQ(ds->FindVisibleIDs("BKG"), nullptr);
}

TEST_F(MoveToDatasetTest, MoveToQueryOwnsItsDataset) {
  std::unique_ptr<TMoveToQuery> query = table.GetMoveToQuery();
  EXPECT_TRUE(query->MoveTo(8));
  auto& ds = dynamic_cast<TQ3DataSet&>(query->GetDS());
  EXPECT_EQ(&ds, &query->GetDS());
  EXPECT_EQ(ds.FieldByName("RES_NAME").AsString(), "res8");
  // MoveTo answers true even for an ID without a row, so a caller has to check Eof to learn
  // whether one was found.
  EXPECT_TRUE(query->MoveTo(42));
  EXPECT_TRUE(query->GetDS().Eof());
  EXPECT_TRUE(query->GetHistoryArray("RES_NAME").empty());
}

}  // namespace
}  // namespace kov::schema
