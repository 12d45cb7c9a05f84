// A calculated column of a query (a value the server works out, which no
// table row holds) is read-only on every way of writing a field, while a
// travelling column that shows a stored column (a table read past the record
// cache) may be edited; a query row asked to take either into a table row
// says why it cannot.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/db/params.h"
#include "dataset/dataset_test_support.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema/records/query_record.h"
#include "support/error_of.h"

namespace kov::schema {
namespace {

using test::FakeDataSet;
using test_support::ErrorOf;

class CalculatedColumnWriteTest : public ::testing::Test {
 protected:
  CalculatedColumnWriteTest() {
    // FN and CALC_PROTECTEDFIELDS calculated, KEPT showing a stored column.
    const char* names[] = {"FN", "KEPT", "CALC_PROTECTEDFIELDS"};
    std::vector<TBlockField> places;
    for (int32_t n = 0; n < 3; ++n) {
      auto column = std::make_unique<TQueryFunctionFieldInfo>();
      column->SetFieldName(names[n]);
      column->SetFieldType(core::ftInteger);
      column->SetSize(4);
      column->SetFieldNumber(n);
      if (n == 1) column->SetStoredColumn(&stored_);
      places.push_back(BlockFieldOf(*column));
      ds_.OwnFieldInfo(std::move(column));
    }
    auto row = MakeRecord<TQueryRecord>(&ds_.FieldsList());
    row->Data = NewRecordBlock(3);
    for (int32_t n = 0; n < 3; ++n) {
      const int32_t value = 10 + n;
      WriteFieldData(row->Data, places[static_cast<size_t>(n)], &value, -1);
    }
    row_ = row.Get();
    ds_.Source.push_back(std::move(row));
    // A second row, 20 to 22.
    auto second = MakeRecord<TQueryRecord>(&ds_.FieldsList());
    second->Data = NewRecordBlock(3);
    for (int32_t n = 0; n < 3; ++n) {
      const int32_t value = 20 + n;
      WriteFieldData(second->Data, places[static_cast<size_t>(n)], &value, -1);
    }
    ds_.Source.push_back(std::move(second));
    ds_.Open();
  }

  test::DatasetSettingsGuard settings_;
  TTableFieldInfo stored_;
  FakeDataSet ds_;
  TQueryRecord* row_ = nullptr;
};

// Each way of writing a field, in an edit and in an insert.
TEST_F(CalculatedColumnWriteTest, EveryWriteOfACalculatedColumnIsRefusedAndLeavesNothingPending) {
  const std::vector<std::pair<const char*, std::function<void(FakeDataSet&, TField&)>>> writes{
      {"integer", [](FakeDataSet&, TField& f) { f.SetAsInteger(5); }},
      {"text", [](FakeDataSet&, TField& f) { f.SetAsString("5"); }},
      {"variant", [](FakeDataSet&, TField& f) { f.SetAsVariant(core::Variant(5.0)); }},
      {"clear", [](FakeDataSet&, TField& f) { f.Clear(); }},
      {"blob stream", [](FakeDataSet& ds, TField& f) { ds.CreateBlobStream(f, bmWrite); }},
      {"history array",
       [](FakeDataSet& ds, TField& f) {
         ds.SetHistoryArray(f, {{45000.0, 3}});
       }},
  };
  for (bool inserting : {false, true}) {
    SCOPED_TRACE(inserting ? "insert" : "edit");
    if (inserting) {
      ds_.Insert();  // sets no calculated column, whatever its name
    } else {
      ds_.Edit();
    }
    for (const auto& [what, write] : writes) {
      SCOPED_TRACE(what);
      EXPECT_EQ(ErrorOf<core::EDatabaseError>(
                    [&, &write = write] { write(ds_, ds_.FieldByName("FN")); }),
                "Field 'FN' cannot be modified");
    }
    EXPECT_EQ(ds_.FieldByName("FN").AsInteger(), inserting ? 0 : 10);
    ds_.FieldByName("KEPT").SetAsInteger(77);
    EXPECT_EQ(ds_.FieldByName("KEPT").AsInteger(), 77);
    ds_.Cancel();
    EXPECT_EQ(ds_.FieldByName("FN").AsInteger(), 10);
    EXPECT_EQ(ds_.FieldByName("KEPT").AsInteger(), 11);
  }
}

// With [Security] TestChanged a write that changes nothing is no write, of
// a calculated column as of any other; one that changes it is refused.
TEST_F(CalculatedColumnWriteTest, AnUnchangedValueIsNoWriteWhenOnlyChangesCount) {
  settings_.Set([](TRecordLayerSettings& s) { s.TestChanged = true; });
  ds_.Edit();
  EXPECT_EQ(ErrorOf([&] { ds_.FieldByName("FN").SetAsInteger(10); }), test_support::kNoError);
  EXPECT_EQ(ErrorOf<core::EDatabaseError>([&] { ds_.FieldByName("FN").SetAsInteger(11); }),
            "Field 'FN' cannot be modified");
  ds_.Post();
  EXPECT_TRUE(ds_.PostedBatches.empty() || ds_.PostedBatches.back().empty());
  EXPECT_EQ(ds_.FieldByName("FN").AsInteger(), 10);
}

// With [Security] TestChanged a write is compared with the row's current
// value, never with a value the field read from another row.
TEST_F(CalculatedColumnWriteTest, AWriteIsComparedWithTheCurrentRowsValue) {
  settings_.Set([](TRecordLayerSettings& s) { s.TestChanged = true; });
  EXPECT_EQ(ds_.FieldByName("KEPT").AsVariant().AsInteger(), 11);
  ds_.Next();
  EXPECT_EQ(ds_.FieldByName("KEPT").AsInteger(), 21);
  ds_.Edit();
  ds_.FieldByName("KEPT").SetAsInteger(11);
  EXPECT_EQ(ds_.FieldByName("KEPT").AsInteger(), 11);
  ds_.Cancel();
}

// The query row takes no value into a table row for a column it holds in its
// own block, and says why: a calculated column is read-only, a stored one
// read past the cache has no table row to go to.
TEST_F(CalculatedColumnWriteTest, AQueryRowRefusesToTakeATravellingColumnIntoATableRow) {
  const int32_t value = 5;
  EXPECT_EQ(ErrorOf<core::EDatabaseError>([&] { row_->SetFieldData(0, &value, -1); }),
            "Field 'FN' cannot be modified");
  EXPECT_EQ(ErrorOf([&] { row_->SetFieldData(1, &value, -1); }),
            "Field 'KEPT' cannot be posted: the query reads its table past the record cache");
  std::string error;
  EXPECT_FALSE(row_->FieldDataEligable(0, &value, {core::scUpdate}, error));
  EXPECT_EQ(error, "Field 'FN' cannot be modified");
  EXPECT_FALSE(row_->FieldHistoryEligable(1, {}, {core::scUpdate}, error));
  EXPECT_EQ(error,
            "Field 'KEPT' cannot be posted: the query reads its table past the record cache");
  // The block is as it was.
  std::vector<uint8_t> read(8);
  ASSERT_TRUE(row_->GetFieldData(0, read.data(), hd_First, 0));
  EXPECT_EQ(*reinterpret_cast<const int32_t*>(read.data()), 10);
}

}  // namespace
}  // namespace kov::schema
