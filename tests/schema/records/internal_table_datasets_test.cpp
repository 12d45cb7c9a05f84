/*
 * Asks a table for one column of the row with a given id, and whether a right is lacking on a row.
 * A look-up that finds nothing answers with a value, while an unknown column is an error. The
 * tests also watch what a look-up leaves behind: the batches, the row cache and the dataset it
 * borrows from the table's pool.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataset/table_dataset_support.h"
#include "schema/dataset/move_to_dataset.h"
#include "schema/records/internal_table.h"
#include "support/error_of.h"

namespace kov::schema {
namespace {

using test_support::ErrorOf;

class InternalTableLookupTest : public ::testing::Test, protected test::ResourceTable {};

TEST_F(InternalTableLookupTest, LooksUpOneColumnOfTheRowOfAnId) {
  struct Case {
    const char* label;
    core::Variant key;
    std::string resultFields;
    core::Variant expected;
  };
  // Every miss answers the Boolean false and not null, be it an id without a row, a null key or a
  // request for two columns. The text "7" finds row 7, and column names match in either case.
  const std::vector<Case> cases = {
      {"found", core::Variant(8), "RES_NAME", core::Variant(std::string("res8"))},
      {"found by text", core::Variant(std::string("7")), "res_name",
       core::Variant(std::string("res7"))},
      {"the ID column", core::Variant(9), "RES_ID", core::Variant(9)},
      {"not on the server", core::Variant(42), "RES_NAME", core::Variant(false)},
      {"no row", core::Variant(0), "RES_NAME", core::Variant(false)},
      {"null key", core::Variant::Null(), "RES_NAME", core::Variant(false)},
      {"two columns", core::Variant(8), "RES_ID;RES_NAME", core::Variant(false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const core::Variant answer = table.Lookup(c.key, c.resultFields);
    EXPECT_TRUE(core::VarEqual(answer, c.expected)) << core::VarToStr(answer);
  }
}

TEST_F(InternalTableLookupTest, SeveralColumnsOrANullKeyLookNothingUp) {
  table.Lookup(core::Variant(8), "RES_ID;RES_NAME");
  table.Lookup(core::Variant::Null(), "RES_NAME");
  // The answer false would look the same after a fetch. The empty batch list and row cache show
  // that both calls gave up before asking for rows.
  EXPECT_TRUE(table.Batches.empty());
  EXPECT_EQ(table.Cache()->Count(), 0);
}

// The look-up gives its dataset back: the next one taken is the same, and
// it holds the last row looked up.
TEST_F(InternalTableLookupTest, GivesItsDatasetBackToThePool) {
  // Kept only to compare addresses; the pointer does not own the dataset.
  TMoveToDataset* pooled = nullptr;
  {
    // The inner scope ends this handle before the look-up, so the dataset is back in the pool for
    // Lookup to take.
    TMoveToDataSetPtr ds = table.GetMoveToDataSet();
    pooled = ds.get();
  }
  table.Lookup(core::Variant(7), "RES_NAME");
  TMoveToDataSetPtr again = table.GetMoveToDataSet();
  EXPECT_EQ(again.get(), pooled);
  // Row 7 is still in it, which shows that the look-up used this very dataset and not another one.
  EXPECT_EQ(again->FieldByName("RES_NAME").AsString(), "res7");
}

TEST_F(InternalTableLookupTest, AnUnknownResultColumnIsAnError) {
  // A misspelt column must not be mistaken for a missing row, which would quietly answer false.
  EXPECT_EQ(ErrorOf([&] { table.Lookup(core::Variant(7), "RES_NOPE"); }),
            "Field 'RES_NOPE' not found");
}

TEST_F(InternalTableLookupTest, KeepsNoUndoDataset) {
  EXPECT_EQ(ErrorOf<EUndoException>([&] { table.GetUndoDataSet(); }), "undo dataset not available");
}

TEST_F(InternalTableLookupTest, SecurityWarningForReadingOrForAMissingRow) {
  struct Case {
    core::TSecurityMember member;
    int32_t id;
    bool lacks;
    std::string message;
  };
  // Reading gives no warning even when the row does not exist. Updating or deleting needs a row,
  // so ids 42 and 0 are reported as not found.
  const std::vector<Case> cases = {
      {core::scRead, 7, false, ""},
      {core::scRead, 42, false, ""},
      {core::scRead, 0, false, ""},
      {core::scUpdate, 42, true, "Record Not found"},
      {core::scDelete, 0, true, "Record Not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.member) + "/" + std::to_string(c.id));
    // Text from an earlier call must be cleared when there is no warning.
    std::string message = "left over";
    EXPECT_EQ(table.SecurityWarning(c.member, c.id, nullptr, message), c.lacks);
    EXPECT_EQ(message, c.message);
  }
}

// A found row, and a new row for inserting, answer with their own rights.
TEST_F(InternalTableLookupTest, SecurityWarningAsksTheRowItself) {
  std::string rowMessage, message;
  TRecordRef<TTableRecord> row = Cached(8);
  // The expected answer comes from the row, so the test holds whatever rights that row has. The
  // two calls have opposite senses: this one says the right is held, SecurityWarning that it is
  // lacking.
  const bool rowHolds =
      row->HasSecurityMemberWithFieldOverride(core::scUpdate, nullptr, rowMessage);
  EXPECT_EQ(table.SecurityWarning(core::scUpdate, 8, nullptr, message), !rowHolds);
  EXPECT_EQ(message, rowMessage);
  // Inserting is judged by a new, empty row. Id 8 is passed below although that row exists, and
  // the answer must still match the blank one.
  TRecordRef<TTableRecord> blank = table.CreateTableRecord(0, false);
  const bool blankHolds =
      blank->HasSecurityMemberWithFieldOverride(core::scInsert, nullptr, rowMessage);
  EXPECT_EQ(table.SecurityWarning(core::scInsert, 8, nullptr, message), !blankHolds);
  EXPECT_EQ(message, rowMessage);
}

}  // namespace
}  // namespace kov::schema
