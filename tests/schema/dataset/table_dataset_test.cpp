#include "schema/dataset/table_dataset.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dataset/dataset_test_support.h"
#include "dataset/table_dataset_support.h"
#include "schema/dataset/move_to_dataset.h"
#include "schema/security_violation.h"
#include "support/error_of.h"

namespace kov::schema {
namespace {

using test_support::ErrorOf;
using Sent = std::vector<std::pair<TChangeType, int32_t>>;

class TableDataSetTest : public ::testing::Test, protected test::ResourceTable {
 protected:
  // The names of the rows the dataset shows, in order.
  static std::vector<std::string> Shown(TQ3DataSet& ds) {
    std::vector<std::string> names;
    TField& name = ds.FieldByName("RES_NAME");
    for (TQ3DataSet& row : ds.Rows())
      names.push_back(row.FieldValue(0).IsNull() ? "" : name.AsString());
    return names;
  }
};

TEST_F(TableDataSetTest, GetRecordsShowsTheRowsOfTheIdsInOrder) {
  Cached(9);
  table.Batches.clear();
  std::unique_ptr<TTableDataSet> ds = table.GetRecords({8, 9, 42, 7});
  // Missing rows are refreshed in one call; 42 is not on the server.
  ASSERT_EQ(table.Batches.size(), 1u);
  EXPECT_EQ(table.Batches[0], (std::vector<int32_t>{7, 8, 42}));
  ds->Open();
  EXPECT_EQ(Shown(*ds), (std::vector<std::string>{"res8", "res9", "res7"}));
  EXPECT_EQ(ds->RecordCount(), 4);
  ds->GetAllRecords();
  EXPECT_EQ(ds->RecordCount(), 4);  // nothing is ever fetched
  // Each row is held by the cache and by the dataset.
  EXPECT_EQ(ds->RecordAt(0)->ReferenceCount(), 2);
  ds.reset();
  EXPECT_EQ(Cached(8)->ReferenceCount(), 2);  // the cache's and this one
}

TEST_F(TableDataSetTest, CacheDatasetShowsEveryCachedRowLeastRecentlyUsedFirst) {
  Cached(9);
  Cached(7);
  Cached(8);
  Cached(9);  // now the most recently used
  std::unique_ptr<TTableDataSet> ds = table.GetCacheDataset();
  ds->Open();
  EXPECT_EQ(Shown(*ds), (std::vector<std::string>{"res7", "res8", "res9"}));
}

// One batch that edits a row, deletes another and appends a new one.
class TableBatchPostTest : public TableDataSetTest {
 protected:
  void SetUp() override {
    ds = table.GetRecords({7, 8});
    ds->IgnoreSecurity = true;  // the rows' own rights are not under test
    ds->Open();
    ds->BatchEdit();
    ds->First();
    ds->Edit();
    ds->FieldByName("RES_NAME").SetAsString("renamed");
    ds->Post();
    ds->Next();
    ds->Delete();
    ds->Insert();
    ds->FieldByName("RES_NAME").SetAsString("new");
    ds->Post();
    table.Sent.clear();
  }
  std::unique_ptr<TTableDataSet> ds;
};

TEST_F(TableBatchPostTest, CommitsTheSentChangesToTheCachedRows) {
  ASSERT_TRUE(ds->BatchPost());
  ASSERT_EQ(table.Sent.size(), 1u);
  EXPECT_EQ(table.Sent[0], (Sent{{TC_Update, 7}, {TC_Delete, 8}, {TC_Append, 100}}));
  TRecordRef<TTableRecord> r7 = Cached(7);
  EXPECT_EQ(Name(*r7), "renamed");
  EXPECT_EQ(r7->GetChangeCount(), 4);
  // (Fetching row 8 again would refresh it: a deleted row is stale.)
  EXPECT_TRUE(ds->RecordAt(1)->GetDeleted());
  auto* added = dynamic_cast<TTableRecord*>(ds->RecordAt(2));
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->ID, 100);
  EXPECT_EQ(ID(*added), 100);
  EXPECT_EQ(Name(*added), "new");
  EXPECT_EQ(added->StoredChangeCount(), InsertChangeCount);
  EXPECT_EQ(Shown(*ds), (std::vector<std::string>{"renamed", "new"}));
  EXPECT_TRUE(ds->BatchChanges().empty());
}

TEST_F(TableBatchPostTest, RefusedChangesAreUndone) {
  table.Accept = false;
  EXPECT_EQ(ErrorOf([&] { ds->BatchPost(); }), "could not make changes to underlying data");
  ASSERT_EQ(table.Sent.size(), 1u);
  TRecordRef<TTableRecord> r7 = Cached(7);
  EXPECT_EQ(Name(*r7), "res7");
  EXPECT_EQ(r7->GetChangeCount(), 3);
  EXPECT_FALSE(ds->RecordAt(1)->GetDeleted());
  // The row the batch would have appended is not shown.
  EXPECT_EQ(Shown(*ds), (std::vector<std::string>{"res7", "res8"}));
  EXPECT_TRUE(ds->BatchChanges().empty());
  EXPECT_FALSE(ds->BatchEditMode);
}

// A row edited and then deleted in one batch travels as one deletion; when
// the server refuses it, the shared cached row must not keep the edit.
TEST_F(TableDataSetTest, RefusedEditThenDeleteLeavesTheCachedRowAsStored) {
  std::unique_ptr<TTableDataSet> ds = table.GetRecords({7});
  ds->IgnoreSecurity = true;
  ds->Open();
  ds->BatchEdit();
  ds->Edit();
  ds->FieldByName("RES_NAME").SetAsString("unsent");
  ds->Post();
  ds->Delete();
  table.Accept = false;
  EXPECT_EQ(ErrorOf([&] { ds->BatchPost(); }), "could not make changes to underlying data");
  ASSERT_EQ(table.Sent.size(), 1u);
  EXPECT_EQ(table.Sent[0], (Sent{{TC_Delete, 7}}));
  TRecordRef<TTableRecord> r7 = Cached(7);
  EXPECT_FALSE(r7->GetDeleted());
  EXPECT_EQ(Name(*r7), "res7");
  EXPECT_EQ(Shown(*ds), (std::vector<std::string>{"res7"}));
}

TEST_F(TableDataSetTest, InsertThenDeleteOfTheSameRowSendsADeletedAppend) {
  std::unique_ptr<TTableDataSet> ds = table.GetRecords({7});
  ds->IgnoreSecurity = true;
  ds->Open();
  ds->BatchEdit();
  ds->Insert();
  ds->FieldByName("RES_NAME").SetAsString("gone");
  ds->Post();
  ds->Delete();
  ASSERT_TRUE(ds->BatchPost());
  ASSERT_EQ(table.Sent.size(), 1u);
  EXPECT_EQ(table.Sent[0], (Sent{{TC_Delete, 0}}));
  EXPECT_EQ(Shown(*ds), (std::vector<std::string>{"res7"}));
}

// Datasets whose row rights are granted, so that only the table's security
// type decides which checks a post runs.
class GrantingTableDataSet : public TTableDataSet {
 public:
  using TTableDataSet::TTableDataSet;
  bool RecordUpdateable(std::string&) override { return true; }
};
class GrantingMoveToDataset : public TMoveToDataset {
 public:
  using TMoveToDataset::TMoveToDataset;
  bool RecordUpdateable(std::string&) override { return true; }
};

TEST_F(TableDataSetTest, PostsRunTheUpdateLogicOfATableSecuredByLogic) {
  test::EvaluatorGuard evaluator;
  info.SetUpdateSecurityLogic("FALSE");
  struct Case {
    TSecurityType type;
    bool moveTo;
    std::string error;
  };
  const std::string refused =
      "Attempted to post a record without appropriate security for that record";
  const std::vector<Case> cases = {
      {stAnd, false, test_support::kNoError},
      {stLogic, false, refused},
      {stOr, true, test_support::kNoError},
      {stLogic, true, refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + (c.moveTo ? " move-to" : " table"));
    info.SetSecurityType(c.type);
    std::unique_ptr<TQ3DataSet> ds;
    if (c.moveTo) {
      auto moveTo = std::make_unique<GrantingMoveToDataset>(table);
      moveTo->MoveTo(9);
      ds = std::move(moveTo);
    } else {
      auto rows = std::make_unique<GrantingTableDataSet>(table);
      rows->AddDataRecordToDS(Cached(9));
      rows->Open();
      ds = std::move(rows);
    }
    EXPECT_EQ(ds->SecurityType(), c.type);
    ds->Edit();
    ds->FieldByName("RES_NAME").SetAsString("edited");
    EXPECT_EQ(ErrorOf<ETableSecurityViolation>([&] { ds->Post(); }), c.error);
    // The edit works on a copy of the cached row, which the post commits.
    EXPECT_EQ(ds->FieldByName("RES_NAME").AsString(), c.error == refused ? "res9" : "edited");
  }
}

TEST_F(TableDataSetTest, TakesLogicWarningsAndErrorsFromItsTable) {
  info.SetUpdateSecurityLogic("U");
  info.SetAppendSecurityLogic("A");
  info.SetDeleteSecurityLogic("D");
  info.SetReadSecurityLogic("R");
  info.UpdateSecurityErrorsSL().Add("E");
  info.UpdatableSecurityErrorsSL().Add("UE");
  TTableDataSet rows(table);
  TMoveToDataSetPtr moveTo = table.GetMoveToDataSet();
  for (TTableBoundDataSet* ds :
       {static_cast<TTableBoundDataSet*>(&rows), static_cast<TTableBoundDataSet*>(moveTo.get())}) {
    EXPECT_EQ(ds->UpdateSecurityLogic(), "U");
    EXPECT_EQ(ds->AppendSecurityLogic(), "A");
    EXPECT_EQ(ds->DeleteSecurityLogic(), "D");
    EXPECT_EQ(ds->ReadSecurityLogic(), "");  // a table of its own keeps no read logic
    ASSERT_NE(ds->UpdateSecurityErrors(), nullptr);
    EXPECT_EQ((*ds->UpdateSecurityErrors())[0], "E");
    EXPECT_EQ(ds->AppendSecurityErrors(), nullptr);
    EXPECT_TRUE(ds->GetCanModify());
  }
  EXPECT_EQ(rows.UpdatableSecurityErrors(), nullptr);
  ASSERT_NE(moveTo->UpdatableSecurityErrors(), nullptr);
  EXPECT_EQ((*moveTo->UpdatableSecurityErrors())[0], "UE");
}

}  // namespace
}  // namespace kov::schema
