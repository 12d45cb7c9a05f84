/*
 * Exercises the row handling of TQ3DataSet through FakeDataSet, whose columns and rows the tests
 * supply themselves. The DatasetCore tests fill it with MakeRows, open it and check movement,
 * fetching, bookmarks and reference counts; the DatasetFields tests check what the fields read
 * from stored values and how they are found. Columns and rows go in before Open, which starts the
 * row list and makes the fields. The fixture keeps references to the source rows, so a test can
 * delete, hide or count one while the dataset shows it.
 */
#include "schema/dataset/q3_dataset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dataset/dataset_test_support.h"
#include "schema/fields/field_info.h"
#include "support/error_of.h"

namespace kov::schema {
namespace {

using test::FakeDataSet;
using test_support::ErrorOf;

// ID and NAME columns, rows 0..n-1 with ID = 10 + index.
class DatasetCore : public ::testing::Test {
 protected:
  // ID starts at 10 so that a column value cannot be mistaken for a record number, and the kept
  // references let the tests reach a row by its index. Call it before Open.
  void MakeRows(int n) {
    ds.AddColumn("ID", core::ftInteger, 4);
    ds.AddColumn("NAME", core::ftString, 20);
    for (int i = 0; i < n; ++i) {
      auto row = ds.AddRow();
      ds.PutInt(*row, "ID", 10 + i);
      ds.PutText(*row, "NAME", "row" + std::to_string(i));
      rows.push_back(row);
    }
  }
  // Rows() starts again at the first row shown, wherever the dataset stood, and the walk ends at
  // Eof with the last row current.
  std::vector<int32_t> WalkForward() {
    std::vector<int32_t> seen;
    for (TQ3DataSet& d : ds.Rows()) seen.push_back(d.RecNo());
    return seen;
  }

  FakeDataSet ds;
  std::vector<TRecordRef<test::TestRecord>> rows;
};

TEST_F(DatasetCore, EmptySourceOpensAtEof) {
  MakeRows(0);
  ds.Open();
  EXPECT_TRUE(ds.Active());
  EXPECT_TRUE(ds.Eof());
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_EQ(ds.RecordCount(), 0);
  // Record numbers start at 0, so -1 marks that there is no current row; fields then read as null
  // and the bookmark is empty instead of raising.
  EXPECT_EQ(ds.RecNo(), -1);
  EXPECT_TRUE(ds.FieldByName("ID").IsNull());
  EXPECT_TRUE(ds.GetBookmark().empty());
}

TEST_F(DatasetCore, RefusedOpenStaysClosed) {
  MakeRows(1);
  ds.OpenAnswer = false;
  EXPECT_EQ(ErrorOf([&] { ds.Open(); }), "Error: Can not Open Dataset");
  EXPECT_FALSE(ds.Active());
}

TEST_F(DatasetCore, ReadsRowsWithZeroBasedRecordNumbers) {
  MakeRows(3);
  ds.Open();
  TField& id = ds.FieldByName("id");
  TField& name = ds.FieldByName("NAME");
  std::vector<std::pair<int32_t, std::string>> seen;
  for (TQ3DataSet& d : ds.Rows()) seen.emplace_back(d.RecNo(), name.AsString());
  EXPECT_EQ(seen,
            (std::vector<std::pair<int32_t, std::string>>{{0, "row0"}, {1, "row1"}, {2, "row2"}}));
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.RecNo(), 2);  // Eof keeps the last row current
  ds.First();
  EXPECT_EQ(id.AsInteger(), 10);
  EXPECT_EQ(id.AsVariant().AsInteger(), 10);
  EXPECT_EQ(name.AsVariant().AsString(), "row0");
  EXPECT_EQ(ds.FieldValue(1).AsString(), "row0");
  EXPECT_EQ(ErrorOf([&] { ds.FieldByName("NOPE"); }), "Field 'NOPE' not found");
}

TEST_F(DatasetCore, DeletedAndHiddenRowsAreSkippedBothWays) {
  MakeRows(6);
  rows[2]->SetDeleted(true);
  rows[4]->viewable = false;
  ds.Open();
  EXPECT_EQ(WalkForward(), (std::vector<int32_t>{0, 1, 3, 5}));
  std::vector<int32_t> back;
  for (ds.Last(); !ds.Bof(); ds.Prior()) back.push_back(ds.RecNo());
  EXPECT_EQ(back, (std::vector<int32_t>{5, 3, 1, 0}));
  ds.SetRecNo(4);  // hidden: the next visible row is shown
  EXPECT_EQ(ds.RecNo(), 5);
  ds.SetRecNo(1);
  ds.SetRecNo(-1);
  EXPECT_EQ(ds.RecNo(), 1);
}

TEST_F(DatasetCore, FetchesInBatchesAndOnDemand) {
  MakeRows(7);
  ds.BatchSize = 3;
  ds.Open();
  // The count covers the rows fetched so far: 3 after the first batch, 5 once index 4 is asked
  // for, out of 7 in the source.
  EXPECT_EQ(ds.RecordCount(), 3);
  ds.SetRecNo(4);  // exactly as many as needed
  EXPECT_EQ(ds.RecordCount(), 5);
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 14);
  EXPECT_EQ(ds.GetTrueRecordCount(), 7);
  EXPECT_FALSE(ds.GetRecordsUpTo(7));
  const int32_t calls = ds.FetchCalls;
  ds.Last();
  EXPECT_EQ(ds.FetchCalls, calls);  // everything is retrieved
  EXPECT_EQ(ds.RecNo(), 6);
}

TEST_F(DatasetCore, BookmarksHoldTheRowIndex) {
  MakeRows(4);
  ds.Open();
  ds.SetRecNo(2);
  const core::TBookmark mark = ds.GetBookmark();
  ASSERT_EQ(mark.size(), 4u);
  ds.First();
  const core::TBookmark first = ds.GetBookmark();
  ds.GotoBookmark(mark);
  EXPECT_EQ(ds.RecNo(), 2);
  // The answer is the difference of the two indexes, 2 - 0 and 0 - 2, not merely a sign.
  EXPECT_EQ(ds.CompareBookmarks(mark, first), 2);
  EXPECT_EQ(ds.CompareBookmarks(first, mark), -2);

  // With four rows the valid indexes are 0 to 3, so 4 is the first one past the end. A refused
  // bookmark leaves the current row alone, as the check after the loop shows.
  for (int32_t bad : {4, -1, 99}) {
    core::TBookmark b(4);
    std::memcpy(b.data(), &bad, 4);
    EXPECT_EQ(ErrorOf([&] { ds.GotoBookmark(b); }),
              "Bookmark " + std::to_string(bad) + " not found");
  }
  EXPECT_EQ(ds.RecNo(), 2);
}

TEST_F(DatasetCore, RowsHoldOneReferenceUntilClosed) {
  MakeRows(2);
  const int32_t before = rows[0]->ReferenceCount();
  ds.Open();
  EXPECT_EQ(rows[0]->ReferenceCount(), before + 1);
  ds.Close();
  EXPECT_EQ(rows[0]->ReferenceCount(), before);
  ds.Open();  // reopening starts from an empty row list
  EXPECT_EQ(ds.RecNo(), 0);
  EXPECT_EQ(ds.RecordCount(), 2);
}

TEST_F(DatasetCore, RemovedEntryIsHandedToTheCallerAndSkipped) {
  MakeRows(3);
  ds.Open();
  ds.SetRecNo(1);
  // Counted while the dataset holds the row. The count is unchanged after the removal because the
  // dataset's reference has passed to the caller. The emptied place keeps its number, so the next
  // row is still 2, not 1.
  const int32_t before = rows[1]->ReferenceCount();
  TRecordRef<TDataRecord> taken = ds.RemoveEntryAtCurrentPosition();
  EXPECT_EQ(taken.Get(), rows[1].Get());
  EXPECT_EQ(rows[1]->ReferenceCount(), before);
  EXPECT_EQ(ds.RecNo(), 2);
  EXPECT_EQ(WalkForward(), (std::vector<int32_t>{0, 2}));
}

TEST_F(DatasetCore, ForwardOnlyModeHidesRowsOlderThanTwoDefaultBatches) {
  test::DatasetSettingsGuard settings;
  // Two default batches are 4 rows. The fifth row fetched exceeds that and the oldest 2 go,
  // leaving 3; the seventh does it again, and after all 10 the last 4 remain.
  settings.Set([](TRecordLayerSettings& s) { s.DefaultBatchSize = 2; });
  MakeRows(10);
  ds.UniDirectional = true;
  ds.BatchSize = 1;
  // Taken before Open, so a higher count later means that the dataset holds the row.
  const int32_t unheld = rows[0]->ReferenceCount();
  ds.Open();
  // Reading forward sees every row although older ones are hidden meanwhile.
  EXPECT_EQ(WalkForward(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // Fetched one at a time: at 5 rows 0-1 go, at 7 rows 2-3, at 9 rows 4-5.
  // The dataset lets go of them; the rows themselves, which other holders
  // (a shared record cache) still read, are not marked deleted.
  std::vector<bool> held;
  for (auto& row : rows) {
    EXPECT_FALSE(row->GetDeleted());
    held.push_back(row->ReferenceCount() > unheld);
  }
  EXPECT_EQ(held,
            (std::vector<bool>{false, false, false, false, false, false, true, true, true, true}));
  EXPECT_EQ(WalkForward(), (std::vector<int32_t>{6, 7, 8, 9}));
}

TEST_F(DatasetCore, WithoutForwardOnlyModeNothingIsHidden) {
  test::DatasetSettingsGuard settings;
  settings.Set([](TRecordLayerSettings& s) { s.DefaultBatchSize = 2; });
  MakeRows(10);
  ds.BatchSize = 1;
  ds.Open();
  ds.Last();
  // The trim is also asked for outright, with far more than 4 rows held, and still removes
  // nothing, since UniDirectional was left off.
  ds.TrimDataset();
  EXPECT_EQ(WalkForward().size(), 10u);
}

TEST(DatasetFields, TypedAccessorsReadEveryStoredKind) {
  FakeDataSet ds;
  ds.AddColumn("I", core::ftInteger, 4);
  ds.AddColumn("S", core::ftSmallint, 2);
  ds.AddColumn("B", core::ftBoolean, 2);
  ds.AddColumn("F", core::ftFloat, 8);
  ds.AddColumn("L", core::ftLargeint, 8);
  ds.AddColumn("D", core::ftDate, 4);
  ds.AddColumn("DT", core::ftDateTime, 8);
  ds.AddColumn("W", core::ftWideString, 10);
  ds.AddColumn("N", core::ftInteger, 4);
  auto row = ds.AddRow();
  ds.PutInt(*row, "I", -7);
  const int16_t s = 300;
  ds.Put(*row, "S", &s);
  const uint16_t b = 1;
  ds.Put(*row, "B", &b);
  const double f = 2.5;
  ds.Put(*row, "F", &f);
  const int64_t l = 1LL << 40;
  ds.Put(*row, "L", &l);
  // 2024-02-29: day 45351 of the date-time scale; the block counts from 0001-01-01.
  const int32_t day = 45351 + 693594;
  ds.Put(*row, "D", &day);
  // Date-times are stored as milliseconds in a double; the .5 is noon, which shows that the time
  // of day survives the conversion both ways.
  const double msecs = DateTimeToTimeStampMSecs(45351.5);
  ds.Put(*row, "DT", &msecs);
  const std::u16string wide = u"Zo\u00EB";
  // The padding brings the buffer to 15 units, or 30 bytes, more than the 22 the column takes for
  // 10 characters and a terminator.
  std::u16string w = wide + std::u16string(12, u'\0');
  ds.Put(*row, "W", w.data());
  ds.Open();

  EXPECT_EQ(ds.FieldByName("I").AsInteger(), -7);
  EXPECT_EQ(ds.FieldByName("I").AsString(), "-7");
  EXPECT_EQ(ds.FieldByName("S").AsInteger(), 300);
  EXPECT_TRUE(ds.FieldByName("B").AsBoolean());
  EXPECT_DOUBLE_EQ(ds.FieldByName("F").AsFloat(), 2.5);
  EXPECT_EQ(ds.FieldByName("L").AsLargeInt(), 1LL << 40);
  EXPECT_DOUBLE_EQ(ds.FieldByName("D").AsDateTime(), 45351);
  EXPECT_DOUBLE_EQ(ds.FieldByName("DT").AsDateTime(), 45351.5);
  EXPECT_EQ(ds.FieldByName("W").AsString(), "Zo\xC3\xAB");
  EXPECT_TRUE(ds.FieldByName("N").IsNull());
  EXPECT_EQ(ds.FieldByName("N").AsInteger(), 0);
  EXPECT_TRUE(ds.FieldByName("N").AsVariant().IsNull());
  EXPECT_EQ(ds.FieldByName("W").DataSize(), 22);
  EXPECT_EQ(ds.FieldCount(), 9);
}

TEST(DatasetFields, EmptyTextColumnsGet255Characters) {
  FakeDataSet ds;
  TFieldInfo& info = ds.AddColumn("T", core::ftString, 0);
  ds.Open();
  EXPECT_EQ(info.RawSize(), 255);
  EXPECT_EQ(ds.FieldByName("T").Size(), 255);
}

// Names are found in any letter case; of two fields of one name the first
// is found; a dataset opened again finds the fields it has then.
TEST(DatasetFields, FieldsAreFoundByNameAsTheyStandWhenOpened) {
  FakeDataSet ds;
  ds.AddColumn("RES_ID", core::ftInteger, 4);
  ds.AddColumn("Res_Name", core::ftString, 10);
  ds.AddColumn("RES_NAME", core::ftString, 20);
  ds.Open();
  EXPECT_EQ(&ds.FieldByName("res_id"), &ds.Fields(0));
  EXPECT_EQ(&ds.FieldByName("RES_NAME"), &ds.Fields(1));
  EXPECT_EQ(ds.FindField("RES_RATE"), nullptr);
  ds.Close();
  ds.AddColumn("RES_RATE", core::ftFloat, 8);
  // RES_ID exists as a column, but a closed dataset has no fields to find; the next Open makes
  // them anew, with RES_RATE as the fourth.
  EXPECT_EQ(ErrorOf([&] { ds.FieldByName("RES_ID"); }), "Field 'RES_ID' not found");
  ds.Open();
  EXPECT_EQ(&ds.FieldByName("res_rate"), &ds.Fields(3));
  EXPECT_EQ(ds.FieldByName("RES_ID").FieldNo(), 1);
}

TEST(DatasetFields, LookupFieldShowsTheValueOfAnotherDataset) {
  FakeDataSet names;
  names.AddColumn("RES_ID", core::ftInteger, 4);
  names.AddColumn("RES_NAME", core::ftString, 30);
  for (int i = 1; i <= 3; ++i) {
    auto row = names.AddRow();
    names.PutInt(*row, "RES_ID", i);
    names.PutText(*row, "RES_NAME", "name" + std::to_string(i));
  }
  names.Open();

  FakeDataSet bookings;
  bookings.AddColumn("BKG_RES_ID", core::ftInteger, 4);
  auto lookup = std::make_unique<TLookupFieldInfo>();
  lookup->SetFieldName("RES_LOOKUP");
  lookup->SetFieldType(core::ftString);
  // A plain pointer that owns nothing, so names has to outlive bookings; being declared first, it
  // is destroyed last. It is also opened before bookings reads through it.
  lookup->LookupDataset = &names;
  lookup->DrivingField = "BKG_RES_ID";
  lookup->LookupDrivingField = "RES_ID";
  lookup->LookupField = "RES_NAME";
  bookings.OwnFieldInfo(std::move(lookup));
  for (int id : {3, 1, 9}) bookings.PutInt(*bookings.AddRow(), "BKG_RES_ID", id);
  bookings.Open();

  TField& shown = bookings.FieldByName("RES_LOOKUP");
  EXPECT_EQ(shown.FieldKind(), fkLookup);
  // The lookup column was given no size; the 30 is that of RES_NAME in the other dataset.
  EXPECT_EQ(shown.Size(), 30);
  std::vector<std::string> seen;
  for (TQ3DataSet& d : bookings.Rows()) {
    (void)d;
    seen.push_back(shown.AsString());
  }
  // No match answers the Variant False, shown as its text.
  EXPECT_EQ(seen, (std::vector<std::string>{"name3", "name1", "False"}));
}

}  // namespace
}  // namespace kov::schema
