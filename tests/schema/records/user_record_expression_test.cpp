// "=" defaults of stored columns evaluated on the current user's cached row.

#include "schema/records/user_record_expression.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "records/record_test_support.h"
#include "schema/dataset/move_to_dataset.h"
#include "schema/tables/table_structure.h"
#include "security/script_evaluator.h"

namespace kov::schema {
namespace {

// Users 5 and 7 on the server; bookings with a column whose default the
// case sets. The connection serves the user the case names.
class UserRecordDefaults : public ::testing::Test {
 protected:
  // The evaluator is registered before any default is read. The users table gets its columns
  // before its fake server table is built and opened, and the server rows are written last,
  // through those same columns.
  void SetUp() override {
    security::RegisterSecurityLogic();
    RegisterFieldDefaultsEvaluator();
    auto owned = std::make_unique<test::TRowsKeptTable>();
    owned->SetTableName("USR");
    owned->SetIDFieldName("USR_ID");
    owned->SetHasID(true);
    test::AddStoredColumn(*owned, "USR_ID", core::ftInteger, 4);
    test::AddStoredColumn(*owned, "USR_NAME", core::ftString, 20);
    // Ownership moves into the structure here; the fixture keeps only a plain pointer, valid as
    // long as the structure lives.
    users = &static_cast<test::TRowsKeptTable&>(structure.AddObject("USR", std::move(owned)));
    users->SetOwningStructure(&structure);
    users->rows = std::make_unique<test::TFakeServerTable>(*users);
    users->rows->Open();
    for (const auto& [id, name] : std::vector<std::pair<int32_t, std::string>>{{5, "jsmith"},
                                                                               {7, "akhan"}}) {
      TRecordBlock block = NewRecordBlock(2);
      WriteFieldData(block, BlockFieldOf(*users->Field(0)), &id, -1);
      WriteFieldData(block, BlockFieldOf(*users->Field(1)), name.c_str(), -1);
      users->rows->ServerRows[id] = {block, 1};
    }
    auto bookings = std::make_unique<TTableInfo>();
    bookings->SetTableName("BKG");
    bookings->SetOwningStructure(&structure);
    TTableInfo& bkg = structure.AddObject("BKG", std::move(bookings));
    test::AddStoredColumn(bkg, "BKG_OWNER", core::ftString, 20);
    owner = bkg.GetFieldInfo("BKG_OWNER");
  }
  // The evaluator is set through a free function and so outlives the fixture; clearing it keeps it
  // from reaching later tests.
  void TearDown() override { SetFieldDefaultsEvaluator(nullptr); }

  TTableStructure structure;
  test::TRowsKeptTable* users = nullptr;
  TTableFieldInfo* owner = nullptr;
};

TEST_F(UserRecordDefaults, EvaluatesEqualsTextsOnTheCurrentUsersRow) {
  struct Case {
    int32_t user;
    std::string text;
    std::string expected;
  };
  // Text without a leading "=" comes back unchanged, while an expression that can't be evaluated
  // gives an empty string, not its own text. For user 5, "=USR_ID + 1" computes 5 + 1 and returns
  // it as the text "6".
  const std::vector<Case> cases = {
      {5, "=USR_NAME", "jsmith"},
      {7, "=USR_NAME", "akhan"},
      {5, "=USR_ID + 1", "6"},
      {5, "plain", "plain"},
      {5, "", ""},
      {9, "=USR_NAME", ""},         // the user has no row
      {5, "=USR_NOPE", ""},         // a failing expression
      {0, "=USR_NAME", ""},         // no user
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.user) + " " + c.text);
    // All cases share one fixture, so rows cached for earlier users are still around: moving from
    // user 5 to 7 and back must switch the row that is read.
    users->rows->SetConnectionIDs(c.user, 1, 1);
    owner->SetDefaultValue(c.text);
    EXPECT_EQ(owner->GetDefaultValue(), c.expected);
  }
}

TEST_F(UserRecordDefaults, ReadsTheCachedRowAlsoWhileAnotherDatasetIsOut) {
  users->rows->SetConnectionIDs(5, 1, 1);
  owner->SetDefaultValue("=USR_NAME");
  EXPECT_EQ(owner->GetDefaultValue(), "jsmith");
  // Holding this dataset keeps it out during the second evaluation, which must still find the
  // user's row.
  TMoveToDataSetPtr pooled = users->rows->GetMoveToDataSet();
  EXPECT_EQ(owner->GetDefaultValue(), "jsmith");
  // Two evaluations leave one batch, so the second was answered without asking the server again.
  EXPECT_EQ(users->rows->Batches.size(), 1u);  // fetched once, then cached
}

TEST_F(UserRecordDefaults, NoDefaultFromATableWhoseRowsNobodyKeeps) {
  TTableInfo plain;
  std::string text = "=USR_NAME";
  // Starts with a value of its own; only the false return is checked, not what becomes of this
  // value.
  core::Variant result(std::string("left"));
  TMoveToUserRecordExpression expression;
  // Calls the expression directly instead of through a field's default, where a refusal would be
  // harder to tell from an empty result.
  EXPECT_FALSE(expression.EvaluateForCurrentUser(plain, text, result));
}

}  // namespace
}  // namespace kov::schema
