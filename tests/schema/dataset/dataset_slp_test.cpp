// The dataset's security checks with the real security logic language
// behind the evaluator interface, wired as the program wires it.

#include <gtest/gtest.h>

#include "dataset/dataset_test_support.h"
#include "schema/security_violation.h"
#include "security/script_evaluator.h"
#include "support/error_of.h"

namespace kov::schema {
namespace {

using test_support::ErrorOf;

// Runs one row (1, ann) against the registered logic evaluator. The factory is shared state, so
// the destructor clears it to keep this evaluator out of other tests.
class DatasetWithSecurityLogic : public ::testing::Test {
 protected:
  DatasetWithSecurityLogic() {
    security::RegisterSecurityLogic();
    ds.AddColumn("ID", core::ftInteger, 4);
    ds.AddColumn("NAME", core::ftString, 20);
    auto row = ds.AddRow();
    ds.PutInt(*row, "ID", 1);
    ds.PutText(*row, "NAME", "ann");
    ds.Open();
  }
  ~DatasetWithSecurityLogic() override { SetDatasetLogicEvaluatorFactory(nullptr); }
  test::FakeDataSet ds;
};

TEST_F(DatasetWithSecurityLogic, LogicReadsTheRowWithItsPendingChanges) {
  ds.Security = stLogic;
  ds.UpdateLogic = "ID = 42";
  ds.Edit();
  // The stored ID is 1, so "ID = 42" holds just because the logic sees the pending value.
  ds.FieldByName("ID").SetAsInteger(42);
  ds.Post();
  EXPECT_EQ(ds.PostedBatches.size(), 1u);

  // The row now stores 42; the pending 7 breaks the rule, and the refused post ends the edit.
  ds.Edit();
  ds.FieldByName("ID").SetAsInteger(7);
  EXPECT_EQ(ErrorOf<ETableSecurityViolation>([&] { ds.Post(); }),
            "Attempted to post a record without appropriate security for that record");
  EXPECT_EQ(ds.State(), dsBrowse);
}

TEST_F(DatasetWithSecurityLogic, FailingErrorLineNamesItself) {
  // This line passes, so the message below counts from zero: (1) is the second line.
  ds.UpdateErrors.Add("NAME = 'ann'");
  ds.UpdateErrors.Add("ID > 5");
  ds.Edit();
  ds.FieldByName("ID").SetAsInteger(3);
  EXPECT_EQ(ErrorOf<ETableSecurityViolation>([&] { ds.Post(); }), "Constraint Error: (1) ID > 5");
  // A failed error line leaves the dataset editing, so the value is corrected without another
  // Edit.
  ds.FieldByName("ID").SetAsInteger(6);
  ds.Post();
  EXPECT_EQ(ds.State(), dsBrowse);
}

}  // namespace
}  // namespace kov::schema
