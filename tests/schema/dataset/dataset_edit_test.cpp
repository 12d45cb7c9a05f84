/*
 * Checks how a dataset carries an edit from a field write to the stored row, and how it refuses
 * one. A write adds a pending change and fires OnDataChange; Post passes the pending changes to
 * the row, or to the batch if BatchEdit was called first; BatchPost applies the batch, while
 * Cancel and BatchCancel undo. The fixture's tests compare two views of three rows: through the
 * dataset, which shows unapplied changes, and straight from the row, which shows stored values.
 * The closing table runs each refusal on a fresh dataset and checks its message, the state and the
 * pending changes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/logic/reason_stack.h"
#include "core/stream/stream_version.h"
#include "dataset/dataset_test_support.h"
#include "platform/utf16.h"
#include "schema/security_violation.h"
#include "support/error_of.h"
#include "support/run_command.h"

namespace kov::schema {
namespace {

using test::FakeDataSet;
using test::TestRecord;
using test_support::ErrorOf;

// Resources: ID, NAME, a history column TEAMS and a wide text; three rows.
class DatasetEdit : public ::testing::Test {
 protected:
  // The order of the columns matters: the tests address them by zero-based position as well as by
  // name, so NAME is 1 (see NameOf) and TEAMS is 2. A new column belongs after these.
  DatasetEdit() {
    ds.AddColumn("ID", core::ftInteger, 4);
    ds.AddColumn("NAME", core::ftString, 20);
    test::TestFieldInfo& history = ds.AddColumn("TEAMS", core::ftInteger, 4);
    history.SetMultiValueType(mv_History);
    history.multiValueTable = "TEAM";
    ds.AddColumn("WIDE", core::ftWideString, 10);
    for (int i = 0; i < 3; ++i) {
      auto row = ds.AddRow();
      ds.PutInt(*row, "ID", i + 1);
      // The last row gets no NAME, so tests that need a null value use row 2; rows 0 and 1 hold
      // "a" and "b".
      if (i < 2) ds.PutText(*row, "NAME", std::string(1, static_cast<char>('a' + i)));
      rows.push_back(row);
    }
    // Row 0 starts with one history entry, ID 7 from date 100. The history test relies on it when
    // it adds a second entry at 150.
    WriteHistoryArray(rows[0]->Data, test::BlockFieldAt(ds.FieldsList(), 2),
                      core::THistoryArray{{100, 7}});
  }
  // Tests that change columns or row security up front do so before calling this. The handler is
  // attached after opening, so events lists the writes a test makes, in order, with "*" for an
  // event that names no field.
  void Open() {
    ds.Open();
    ds.OnDataChange = [this](TField* f) { events.push_back(f ? f->FieldName() : "*"); };
  }
  // Reads the row itself, past the pending and batched changes the dataset would show, which is
  // how the tests tell a stored value from an unapplied one. A false result from the read means
  // null. The buffer of 64 has ample room for NAME's 20 characters and the end byte.
  std::string NameOf(int row) {
    char text[64] = {};
    return rows[static_cast<size_t>(row)]->GetFieldData(1, text, hd_Now, 0) ? text : "<null>";
  }

  // Declared before the dataset so that it is constructed first and destroyed last.
  test::EvaluatorGuard evaluator;
  FakeDataSet ds;
  std::vector<TRecordRef<TestRecord>> rows;
  std::vector<std::string> events;
};

TEST_F(DatasetEdit, EditShowsChangesBeforePostAndAppliesThemOnPost) {
  Open();
  ds.SetRecNo(1);
  ds.Edit();
  EXPECT_EQ(ds.State(), dsEdit);
  ds.FieldByName("NAME").SetAsString("bob");
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "bob");
  EXPECT_EQ(NameOf(1), "b");  // the row itself is untouched until posted
  // The event comes with the write, before any post.
  EXPECT_EQ(events, std::vector<std::string>{"NAME"});
  ds.Post();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(NameOf(1), "bob");
  EXPECT_EQ(ds.RecNo(), 1);
  EXPECT_TRUE(ds.BatchChanges().empty());
  ASSERT_EQ(ds.PostedBatches.size(), 1u);
  // Each pair is a row number and a zero-based column number: row 1, column 1 (NAME). A deletion
  // has -1 for the column, as in the delete test below.
  EXPECT_EQ(ds.PostedBatches[0], (std::vector<std::pair<int32_t, int32_t>>{{1, 1}}));
}

TEST_F(DatasetEdit, InsertAppendsANewRowOnPost) {
  Open();
  ds.Insert();
  // The unposted row already has a position, one past the existing rows 0 to 2.
  EXPECT_EQ(ds.RecNo(), 3);
  ds.FieldByName("ID").SetAsInteger(44);
  ds.FieldByName("NAME").SetAsString("new");
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "new");
  ds.Post();
  EXPECT_EQ(ds.RecordCount(), 4);
  EXPECT_EQ(ds.RecNo(), 3);
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 44);
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "new");
}

TEST_F(DatasetEdit, CancelDropsThePendingChanges) {
  Open();
  ds.Edit();
  ds.FieldByName("NAME").SetAsString("zzz");
  ds.Cancel();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_TRUE(ds.PendingChanges().empty());
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "a");
  ds.Insert();
  ds.Cancel();
  // Cancelling the insert returns from position 3 to the row that was current before it, and no
  // row is added.
  EXPECT_EQ(ds.RecNo(), 0);
  EXPECT_EQ(ds.RecordCount(), 3);
}

TEST_F(DatasetEdit, InsertFillsMandatoryTextDefaultsAndProtectionColumns) {
  // The test writes no field itself: both values it reads back come from Insert.
  ds.Column("NAME").mandatory = true;
  ds.Column("NAME").defaultValue = "unnamed";
  ds.AddColumn("RES_DUMBED", core::ftInteger, 4);
  Open();
  ds.Insert();
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "unnamed");
  // The null check is needed beside the value check, because a null integer field also reads as 0.
  EXPECT_FALSE(ds.FieldByName("RES_DUMBED").IsNull());
  EXPECT_EQ(ds.FieldByName("RES_DUMBED").AsInteger(), 0);
}

// Both protection columns are 0 in every new row, the text one of 4 KB
// written as its two bytes, also after the dataset's columns changed.
TEST(DatasetInsert, EveryNewRowHasBothProtectionColumnsZero) {
  FakeDataSet ds;
  ds.AddColumn("RES_ID", core::ftInteger, 4);
  ds.AddColumn("RES_DUMBED", core::ftInteger, 4);
  std::vector<std::string> events;
  // Round 0 has the integer protection column alone; round 1 adds the text one, so a list of
  // columns kept from the first opening would miss it.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    if (round == 1) {
      // Reopened with one more column: its insert writes it too.
      ds.Close();
      ds.AddColumn("RES_PROTECTEDFIELDS", core::ftString, 4096);
    }
    ds.Open();
    ds.OnDataChange = [&events](TField* f) { events.push_back(f ? f->FieldName() : "*"); };
    for (int32_t id = 1; id <= 3; ++id) {
      // Forgets the previous row's events, including its RES_ID write, so that the comparison
      // below sees what this Insert wrote.
      events.clear();
      ds.Insert();
      std::vector<std::string> zeroed = {"RES_DUMBED"};
      if (round == 1) zeroed.push_back("RES_PROTECTEDFIELDS");
      // Insert's own writes fire change events like a caller's, in column order.
      EXPECT_EQ(events, zeroed);
      ASSERT_EQ(ds.PendingChanges().size(), zeroed.size());
      EXPECT_EQ(ds.PendingChanges()[0]->DataSize, 4);
      if (round == 1) {
        // The character "0" and its end byte, not the 4096 the column could hold.
        EXPECT_EQ(ds.PendingChanges()[1]->DataSize, 2);
        EXPECT_EQ(ds.FieldByName("RES_PROTECTEDFIELDS").AsString(), "0");
      }
      // Written after the checks above, since it adds a further pending change and event.
      ds.FieldByName("RES_ID").SetAsInteger(id);
      ds.Post();
      EXPECT_EQ(ds.FieldByName("RES_ID").AsInteger(), id);
      EXPECT_FALSE(ds.FieldByName("RES_DUMBED").IsNull());
      EXPECT_EQ(ds.FieldByName("RES_DUMBED").AsInteger(), 0);
      if (round == 1) EXPECT_EQ(ds.FieldByName("RES_PROTECTEDFIELDS").AsString(), "0");
    }
  }
}

TEST_F(DatasetEdit, UnchangedValuesRecordNothingWhenChangesAreTested) {
  test::DatasetSettingsGuard settings;
  Open();
  ds.Edit();
  ds.FieldByName("NAME").SetAsString("a");
  // Row 0 already holds "a", yet the write is recorded.
  EXPECT_EQ(ds.PendingChanges().size(), 1u);  // every write counts by default
  ds.Cancel();
  events.clear();

  // From here a write is compared with the current value first. Row 0 holds ID 1, NAME "a" and a
  // null WIDE, so the next three writes, the clearing included, change nothing and fire no event.
  settings.Set([](TRecordLayerSettings& s) { s.TestChanged = true; });
  ds.Edit();
  ds.FieldByName("NAME").SetAsString("a");
  ds.FieldByName("ID").SetAsInteger(1);
  ds.FieldByName("WIDE").Clear();
  EXPECT_TRUE(ds.PendingChanges().empty());
  EXPECT_TRUE(events.empty());
  ds.FieldByName("ID").SetAsInteger(2);
  ds.FieldByName("WIDE").SetAsString("x");
  EXPECT_EQ(ds.PendingChanges().size(), 2u);
  EXPECT_EQ(events, (std::vector<std::string>{"ID", "WIDE"}));
}

TEST_F(DatasetEdit, WideTextChangesKeepTheTerminatorAndEmptyTextHasNoData) {
  Open();
  ds.Edit();
  // The UTF-8 input is two characters, h and e acute. With the terminator that makes three 16-bit
  // units, hence the 6 bytes expected below.
  ds.FieldByName("WIDE").SetAsString("h\xC3\xA9");
  ds.FieldByName("WIDE").SetAsString("");
  // Two writes of one column in the same edit stay as two changes, and the later one is what a
  // read finds. The third write below is therefore at index 2.
  ASSERT_EQ(ds.PendingChanges().size(), 2u);
  EXPECT_EQ(ds.PendingChanges()[0]->DataSize, 6);
  EXPECT_FALSE(ds.PendingChanges()[1]->HasData());
  EXPECT_EQ(ds.PendingChanges()[1]->DataSize, 0);
  EXPECT_TRUE(ds.FieldByName("WIDE").IsNull());
  ds.Column("WIDE").maxChars = 3;  // a longer text is cut at the character count
  ds.FieldByName("WIDE").SetAsString("abcdef");
  // Three characters and the terminator, at two bytes each: 4 * 2 = 8.
  EXPECT_EQ(ds.PendingChanges()[2]->DataSize, 8);
  EXPECT_EQ(ds.FieldByName("WIDE").AsString(), "abc");
}

// An 8-bit text change keeps the bytes up to and including the first zero,
// whether the text has an odd or even length.
TEST_F(DatasetEdit, NarrowTextChangesEndAtTheFirstZeroByte) {
  Open();
  // The last text is exactly 20 characters, the column's full size, so its end byte is the 21st
  // byte stored.
  for (const std::string text : {"A", "AB", "ABC", "ABCD", "ABCDEFGHI", "twenty characters!!!"}) {
    SCOPED_TRACE(text);
    ds.Edit();
    ds.FieldByName("NAME").SetAsString(text);
    ASSERT_EQ(ds.PendingChanges().size(), 1u);
    EXPECT_EQ(ds.PendingChanges()[0]->DataSize, static_cast<int32_t>(text.size()) + 1);
    // Posting in each pass empties the pending list, which the size check of 1 at the start of the
    // next pass needs.
    ds.Post();
    EXPECT_EQ(NameOf(0), text);
    EXPECT_EQ(rows[0]->GetFieldDataSize(1), static_cast<int32_t>(text.size()) + 1);
  }
  ds.Edit();
  ds.FieldByName("NAME").SetAsString("this text is longer than twenty");
  EXPECT_EQ(ds.PendingChanges()[0]->DataSize, 21);  // cut to the column's size
  ds.Post();
  // The trailing space is the twentieth character kept.
  EXPECT_EQ(NameOf(0), "this text is longer ");
}

TEST_F(DatasetEdit, HistoryWritesReplaceTheArray) {
  Open();
  ds.HistoryDateMode = hd_Date;
  // In this mode the date decides where a write goes and which entry a read finds. Writing 9 at
  // 150 keeps the entry from 100, giving {100, 7} and {150, 9}.
  ds.HistoryDate = 150;
  ds.Edit();
  ds.FieldByName("TEAMS").SetAsInteger(9);
  const core::THistoryArray now = ds.GetHistoryArray(ds.FieldByName("TEAMS"));
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[1].Index, 150);
  EXPECT_EQ(now[1].LinkedID, 9);
  EXPECT_EQ(ds.FieldByName("TEAMS").AsInteger(), 9);
  ds.HistoryDate = 120;
  // At 120 the latest entry not after that date is the one from 100, so the read gives 7 although
  // 9 was written last.
  EXPECT_EQ(ds.FieldByName("TEAMS").AsInteger(), 7);
  ds.Post();
  EXPECT_EQ(rows[0]->GetHistoryArray(2).size(), 2u);
  // Clearing gives no ID, which the array check refuses as blank.
  ds.Edit();
  EXPECT_EQ(ErrorOf([&] { ds.FieldByName("TEAMS").Clear(); }),
            "Blank or invalid value in history field \"TEAMS\"");
  // The array is checked before a change is recorded, so the refused write leaves nothing pending.
  EXPECT_TRUE(ds.PendingChanges().empty());
}

TEST_F(DatasetEdit, BatchAppliesPostsInCreationOrderAndPendingValuesWin) {
  Open();
  ds.BatchEdit();
  ds.Edit();
  ds.FieldByName("NAME").SetAsString("first");
  ds.Post();
  ds.Edit();
  // The row still holds "a"; the dataset looks in the pending changes first, then in the batch,
  // then in the row.
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "first");  // batched
  ds.FieldByName("NAME").SetAsString("second");
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "second");  // pending wins
  ds.Post();
  // Inside a batch Post moves the changes to the batch and nothing reaches the underlying post
  // yet.
  EXPECT_TRUE(ds.PostedBatches.empty());
  EXPECT_EQ(NameOf(0), "a");
  EXPECT_TRUE(ds.BatchPost());
  // Both posts change the same column of row 0, so applying them in another order would leave
  // "first".
  EXPECT_EQ(NameOf(0), "second");
  EXPECT_FALSE(ds.BatchEditMode);
}

TEST_F(DatasetEdit, BatchedChangesOfEveryRowAreFoundByRow) {
  Open();
  ds.BatchEdit();
  // Row 2 is edited first and last with the other rows between, so its lookup must find the newer
  // of two batched changes that are not next to each other.
  const std::vector<std::pair<int32_t, std::string>> edits = {
      {2, "two"}, {0, "zero"}, {1, "one"}, {2, "two again"}};
  for (const auto& [row, text] : edits) {
    ds.SetRecNo(row);
    ds.Edit();
    ds.FieldByName("NAME").SetAsString(text);
    ds.Post();
  }
  TField& name = ds.FieldByName("NAME");
  const std::vector<std::string> expected = {"zero", "one", "two again"};
  for (int32_t row = 0; row < 3; ++row) {
    const std::string& text = expected[static_cast<size_t>(row)];
    // The row is passed in, so the current row plays no part. The size counts the end byte: 5 for
    // "zero", 4 for "one", 10 for "two again".
    EXPECT_EQ(ds.GetFieldStorageSize(name, row), static_cast<int32_t>(text.size()) + 1);
    std::vector<char> buffer(static_cast<size_t>(ds.GetFieldStorageSize(name, row)));
    ASSERT_TRUE(ds.GetFieldDataForRecNum(name, row, buffer.data()));
    EXPECT_EQ(std::string(buffer.data()), text);
  }
  // Row 2 was built without a name, and the batch has not touched it yet.
  EXPECT_EQ(NameOf(2), "<null>");
  EXPECT_TRUE(ds.BatchPost());
  EXPECT_EQ(NameOf(2), "two again");
}

TEST_F(DatasetEdit, BatchCancelRestoresDeletedRowsAndHidesInsertedOnes) {
  Open();
  ds.BatchEdit();
  ds.SetRecNo(1);
  ds.Delete();
  // Even in a batch the deletion marks the row at once, so BatchCancel has to take the mark off
  // again.
  EXPECT_TRUE(rows[1]->GetDeleted());
  ds.Insert();
  ds.FieldByName("ID").SetAsInteger(99);
  ds.Post();
  // The count includes the deleted row: three original rows and the new one.
  ASSERT_EQ(ds.RecordCount(), 4);
  TDataRecord* inserted = ds.RecordAt(3);
  ds.BatchCancel();
  EXPECT_FALSE(rows[1]->GetDeleted());
  // The inserted row is not removed from the dataset but marked deleted, which is why the walk
  // over Rows below passes over position 3.
  EXPECT_TRUE(inserted->GetDeleted());
  EXPECT_TRUE(ds.BatchChanges().empty());
  std::vector<int32_t> seen;
  for (TQ3DataSet& d : ds.Rows()) seen.push_back(d.RecNo());
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(DatasetEdit, DeleteOutsideABatchPostsAtOnceAndAFailedPostRestoresTheRow) {
  Open();
  ds.Delete();
  EXPECT_TRUE(rows[0]->GetDeleted());
  // The current position moves on from the deleted row 0 to the next one.
  EXPECT_EQ(ds.RecNo(), 1);
  ASSERT_EQ(ds.PostedBatches.size(), 1u);
  EXPECT_EQ(ds.PostedBatches[0], (std::vector<std::pair<int32_t, int32_t>>{{0, -1}}));

  // Makes the underlying post fail. The row was already marked deleted by then, so the failure
  // must unmark it and empty the batch, or the deletion would linger.
  ds.BatchPostAction = []() -> bool {
    throw Exception("could not make changes to underlying data");
  };
  EXPECT_EQ(ErrorOf([&] { ds.Delete(); }), "could not make changes to underlying data");
  EXPECT_FALSE(rows[1]->GetDeleted());
  EXPECT_TRUE(ds.BatchChanges().empty());
}

TEST_F(DatasetEdit, AddingAWholeRecordAddsNothing) {
  Open();
  // Values are given for two columns, yet no row or change appears and the state stays at browse.
  ds.AppendRecord({core::Variant(5), core::Variant("x")});
  EXPECT_EQ(ds.RecordCount(), 3);
  EXPECT_TRUE(ds.PendingChanges().empty());
  EXPECT_EQ(ds.State(), dsBrowse);
}

// A field without a value is checked with no data, never with the bytes the
// previous field left in the work buffer.
TEST_F(DatasetEdit, SecurityCheckOfAFieldWithoutValuePassesNoData) {
  std::vector<bool> withData;
  ds.Column("NAME").dataCheck = [&](const void* data, core::TSecurity set, std::string&) {
    // The check is called with other security sets too; counting just the calls with scNotSet
    // alone gives one entry for each of the two posts.
    if (set == core::TSecurity{core::scNotSet}) withData.push_back(data != nullptr);
    return true;
  };
  Open();
  ds.SetRecNo(2);  // ID 3, NAME null
  ds.Edit();
  // ID comes before NAME in the columns, so its bytes are what a reused buffer would hold when the
  // null NAME is checked. NAME itself is never written here.
  ds.FieldByName("ID").SetAsInteger(30);
  ds.Post();
  ds.SetRecNo(0);
  ds.Edit();
  ds.FieldByName("ID").SetAsInteger(10);
  ds.Post();
  EXPECT_EQ(withData, (std::vector<bool>{false, true}));
}

TEST_F(DatasetEdit, ThreadReasonsCanBypassSecurity) {
  EXPECT_FALSE(ds.GetIgnoreSecurity());
  {
    // The pushed reason lasts as long as this object, which ends with the block, before the
    // dataset's own flag is tried.
    auto reason = core::PushToReasonStack("ImportResources", true);
    EXPECT_TRUE(ds.GetIgnoreSecurity());
  }
  ds.IgnoreSecurity = true;
  EXPECT_TRUE(ds.GetIgnoreSecurity());
  // Read rights alone make Edit fail, as the "edit refused" case below shows; here it must
  // succeed.
  rows[0]->security = core::TSecurity{core::scRead};
  Open();
  ds.Edit();  // no rights check with security ignored
  EXPECT_EQ(ds.State(), dsEdit);
}

// Works out the date text apart from the code being tested: day 100 counted from 1899-12-30 is
// 1900-04-09. It needs python3 at the given path, and prints no newline because the result goes in
// the middle of a message.
std::string IsoDateOfDay100() {
  return test_support::RunCommand(
      "/usr/bin/python3 -c \"import datetime;"
      "print((datetime.date(1899,12,30)+datetime.timedelta(100)).isoformat(),end='')\"");
}

// ---- every refusal of editing and posting, with its exact text

enum class Pending { Kept, Gone };

// One refusal: prepare runs on an open dataset and must not throw, then fail must throw with
// exactly this message.
struct RefusalCase {
  const char* name;
  std::function<void(FakeDataSet&, std::vector<TRecordRef<TestRecord>>&)> prepare;
  std::function<void(FakeDataSet&)> fail;
  std::string message;
  TDataSetState stateAfter;
  // Kept means as many pending changes as prepare left, which may be none; Gone means none at all.
  Pending pending;
  // False where the exception is not required to be an ETableSecurityViolation.
  bool securityViolation = true;
};

// Makes a column check that refuses whatever data and security set it gets. It keeps the pointer,
// not a copy of the text, so pass a string literal.
auto Refuse(const char* message) {
  return [message](const void*, core::TSecurity, std::string& error) {
    error = message;
    return false;
  };
}

// 42 differs from the rows' IDs 1 to 3, so logic that tests ID shows whether it sees the pending
// value or the stored one.
void EditId(FakeDataSet& d) {
  d.Edit();
  d.FieldByName("ID").SetAsInteger(42);
}
void InsertId(FakeDataSet& d) {
  d.Insert();
  d.FieldByName("ID").SetAsInteger(42);
}

TEST_F(DatasetEdit, EveryRefusalHasItsExactText) {
  // Answers every warning with a refusal, so a warning stops the operation as an error would.
  auto handler = std::make_shared<test::FakeWarningHandler>(false);
  auto post = [](FakeDataSet& d) { d.Post(); };
  auto edit = [](FakeDataSet& d, auto&) { d.Edit(); };
  const std::string noPost =
      "Attempted to post a record without appropriate security for that record";
  const std::vector<RefusalCase> cases = {
      {"edit refused", [](auto&, auto& r) { r[0]->security = {core::scRead}; },
       [](FakeDataSet& d) { d.Edit(); },
       "Attempted to edit a record for which permission was not granted", dsBrowse, Pending::Gone},
      {"edit refused by the row",
       [](auto&, auto& r) {
         r[0]->security = {core::scRead};
         // The row's own text takes the place of the general message seen in the case above.
         r[0]->securityMessage = "Resource is locked";
       },
       [](FakeDataSet& d) { d.Edit(); }, "Resource is locked", dsBrowse, Pending::Gone},
      {"insert refused", [](FakeDataSet& d, auto&) { d.CanModify = false; },
       [](FakeDataSet& d) { d.Insert(); },
       "Attempted to insert into table where inserts not allowed", dsBrowse, Pending::Gone},
      {"delete refused by logic",
       [](FakeDataSet& d, auto&) { d.DeleteErrors.Add("FAIL:Resource has bookings"); },
       [](FakeDataSet& d) { d.Delete(); }, "Resource has bookings", dsBrowse, Pending::Gone},
      {"delete refused by logic without text",
       [](FakeDataSet& d, auto&) { d.DeleteErrors.Add("FALSE"); },
       [](FakeDataSet& d) { d.Delete(); },
       "Attempted to delete a record for which permission was not granted", dsBrowse,
       Pending::Gone},
      {"delete refused by the row",
       [](auto&, auto& r) {
         r[0]->security = {core::scRead};
         r[0]->securityMessage = "Only managers delete";
       },
       [](FakeDataSet& d) { d.Delete(); }, "Only managers delete", dsBrowse, Pending::Gone},
      {"delete warning refused",
       [handler](FakeDataSet& d, auto&) {
         d.DatasetWarningHandler = handler;
         d.DeleteWarnings.Add("FAIL:Resource has history");
       },
       [](FakeDataSet& d) { d.Delete(); }, "Resource has history", dsBrowse, Pending::Gone},
      {"field value refused",
       [](FakeDataSet& d, auto&) {
         d.Column("NAME").dataCheck = Refuse("Name is reserved");
         // The edit itself is still allowed with the check in place; the refusal comes at the
         // write, and the dataset stays in edit.
         d.Edit();
       },
       [](FakeDataSet& d) { d.FieldByName("NAME").SetAsString("x"); }, "Name is reserved", dsEdit,
       Pending::Kept},
      {"field value refused without text",
       [](FakeDataSet& d, auto&) {
         d.Column("NAME").dataCheck = Refuse("");
         d.Edit();
       },
       [](FakeDataSet& d) { d.FieldByName("NAME").SetAsString("x"); },
       "Attempt to set field value to Invalid value", dsEdit, Pending::Kept},
      {"history refused",
       [](FakeDataSet& d, auto&) {
         d.Column("TEAMS").historyCheck = [](auto&, auto, std::string&) { return false; };
         d.Edit();
       },
       [](FakeDataSet& d) {
         d.SetHistoryArray(d.FieldByName("TEAMS"), {{100, 5}});
       },
       "Attempt to set History field to Invalid value", dsEdit, Pending::Kept},
      {"history blank ID", edit,
       [](FakeDataSet& d) {
         // A linked ID of 0 counts as blank.
         d.SetHistoryArray(d.FieldByName("TEAMS"), {{100, 5}, {200, 0}});
       },
       "Blank or invalid value in history field \"TEAMS\"", dsEdit, Pending::Kept, false},
      {"history shared date", edit,
       [](FakeDataSet& d) {
         d.SetHistoryArray(d.FieldByName("TEAMS"), {{100, 5}, {100, 6}});
       },
       "Two or more values in history field \"TEAMS\" share the same date (" + IsoDateOfDay100() +
           ")",
       dsEdit, Pending::Kept, false},
      {"history shared day at other times", edit,
       [](FakeDataSet& d) {
         // The two times differ but fall on day 100, and entries are compared by day, so this is
         // refused as a shared date.
         d.SetHistoryArray(d.FieldByName("TEAMS"), {{100.25, 5}, {100.75, 6}});
       },
       "Two or more values in history field \"TEAMS\" share the same date (" + IsoDateOfDay100() +
           ")",
       dsEdit, Pending::Kept, false},
      {"error logic",
       [](FakeDataSet& d, auto&) {
         // TRUE passes, so the checking must go on to the second line to find the refusal. The
         // text after "FAIL:" becomes the message.
         d.UpdateErrors.Add("TRUE");
         d.UpdateErrors.Add("FAIL:Team must be set");
         EditId(d);
       },
       post, "Team must be set", dsEdit, Pending::Kept},
      {"error logic without text",
       [](FakeDataSet& d, auto&) {
         // The first line holds because the logic sees the pending ID 42, not the stored 1. NAME
         // is "n", so the second fails, and the message gives its zero-based position, 1, and its
         // text.
         d.UpdateErrors.Add("ID=42");
         d.UpdateErrors.Add("NAME=b");
         EditId(d);
       },
       post, "Constraint Error: (1) NAME=b", dsEdit, Pending::Kept},
      {"append error logic",
       [](FakeDataSet& d, auto&) {
         d.AppendErrors.Add("FAIL:No new resources today");
         InsertId(d);
       },
       post, "No new resources today", dsInsert, Pending::Kept},
      {"warning refused",
       [handler](FakeDataSet& d, auto&) {
         d.DatasetWarningHandler = handler;
         d.UpdateWarnings.Add("FALSE");
         EditId(d);
       },
       post, "Constraint Error: (0) FALSE", dsEdit, Pending::Kept},
      {"mandatory blank",
       [](FakeDataSet& d, auto&) {
         d.Security = stLogic;
         d.Column("NAME").mandatory = true;
         // Row 2 has no NAME. The edit touches just ID, so a mandatory column is checked even when
         // it was not written. Unlike the error logic above, this refusal ends the edit and drops
         // its changes.
         d.SetRecNo(2);
         EditId(d);
       },
       post, "NAME text is mandatory and cannot be blank", dsBrowse, Pending::Gone},
      {"mandatory zero",
       [](FakeDataSet& d, auto&) {
         d.Security = stLogic;
         d.Column("ID").mandatory = true;
         d.Edit();
         d.FieldByName("ID").SetAsInteger(0);
       },
       post, "ID text is mandatory and cannot be Zero", dsBrowse, Pending::Gone},
      {"update logic",
       [](FakeDataSet& d, auto&) {
         d.Security = stLogic;
         d.UpdateLogic = "FAIL:Not your resource";
         EditId(d);
       },
       post, "Not your resource", dsBrowse, Pending::Gone},
      {"update logic without text",
       [](FakeDataSet& d, auto&) {
         d.Security = stLogic;
         // False for both the stored ID 1 and the pending 42. Without a "FAIL:" text the general
         // message is used.
         d.UpdateLogic = "ID=7";
         EditId(d);
       },
       post, noPost, dsBrowse, Pending::Gone},
      {"append logic",
       [](FakeDataSet& d, auto&) {
         d.Security = stLogic;
         d.AppendLogic = "FALSE";
         InsertId(d);
       },
       post, noPost, dsBrowse, Pending::Gone},
      {"security field mandatory",
       [](FakeDataSet& d, auto&) {
         d.Column("NAME").dataCheck = Refuse("Name is Mandatory for you");
         EditId(d);
       },
       post, "Name is Mandatory for you", dsBrowse, Pending::Gone},
      {"no eligible security field",
       [](FakeDataSet& d, auto&) {
         // This text does not reach the caller, who gets the general message, whereas the
         // "Mandatory" text of the case above is passed on.
         d.Column("NAME").dataCheck = Refuse("not yours");
         d.Column("WIDE").dataCheck = Refuse("");
         EditId(d);
       },
       post, noPost, dsBrowse, Pending::Gone},
      {"no eligible security field on open-or insert",
       [](FakeDataSet& d, auto&) {
         // This mode's message has "Insert" with a capital where the strict cases below have
         // "insert"; the comparison is exact, so the two must stay different.
         d.Security = stOpenOr;
         d.Column("NAME").dataCheck = Refuse("not yours");
         InsertId(d);
       },
       post, "Attempted to Insert a record without appropriate security for that record", dsBrowse,
       Pending::Gone},
      {"strict insert field refused",
       [](FakeDataSet& d, auto&) {
         d.Column("NAME").dataCheck = Refuse("A name is needed");
         InsertId(d);
       },
       post, "A name is needed", dsBrowse, Pending::Gone},
      {"strict insert field refused without text",
       [](FakeDataSet& d, auto&) {
         d.Column("NAME").dataCheck = Refuse("");
         InsertId(d);
       },
       post, "Attempted to insert a record without appropriate security for that record", dsBrowse,
       Pending::Gone},
      {"strict insert history refused",
       [](FakeDataSet& d, auto&) {
         // Unlike the refused values just above, a refused history leaves the dataset in insert
         // with its changes still pending.
         d.Column("TEAMS").historyCheck = [](auto&, auto, std::string&) { return false; };
         InsertId(d);
       },
       post, "Attempted to insert a record without appropriate security for that record", dsInsert,
       Pending::Kept},
      {"batch post raises",
       [](FakeDataSet& d, auto&) {
         // The failure comes after the changes left the pending list: the state is still edit, but
         // nothing is pending and the batch is empty.
         d.BatchPostAction = []() -> bool {
           throw Exception("could not make changes to underlying data");
         };
         EditId(d);
       },
       post, "could not make changes to underlying data", dsEdit, Pending::Gone, false},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh dataset for each case, so that checks, logic and security set by one cannot reach
    // the next. The columns match the fixture's, but both named rows hold "n" and TEAMS starts
    // empty.
    FakeDataSet d;
    d.AddColumn("ID", core::ftInteger, 4);
    d.AddColumn("NAME", core::ftString, 20);
    test::TestFieldInfo& history = d.AddColumn("TEAMS", core::ftInteger, 4);
    history.SetMultiValueType(mv_History);
    history.multiValueTable = "TEAM";
    d.AddColumn("WIDE", core::ftWideString, 10);
    std::vector<TRecordRef<TestRecord>> r;
    for (int i = 0; i < 3; ++i) {
      r.push_back(d.AddRow());
      d.PutInt(*r.back(), "ID", i + 1);
      if (i < 2) d.PutText(*r.back(), "NAME", "n");
    }
    d.Open();
    c.prepare(d, r);
    // Counted after prepare, which may have written a field already, so that Kept is measured from
    // the moment before the refusal.
    const size_t pendingBefore = d.PendingChanges().size();
    const std::string message = c.securityViolation
                                    ? ErrorOf<ETableSecurityViolation>([&] { c.fail(d); })
                                    : ErrorOf([&] { c.fail(d); });
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(d.State(), c.stateAfter);
    EXPECT_EQ(d.PendingChanges().size(), c.pending == Pending::Kept ? pendingBefore : 0u);
    EXPECT_TRUE(d.BatchChanges().empty());
    // Ends an edit or insert the refusal left open; the cases already back in browse show that
    // Cancel is accepted there too.
    d.Cancel();
  }
}

}  // namespace
}  // namespace kov::schema
