// A dataset's posts of new rows keep the answers of the field checks that
// read no value from one post to the next: a change of the table's or a
// column's rights, of a column's mandatory flag or value rules, or a value
// a rule refuses must be seen by the very next post of the same open
// dataset, and by a dataset opened again, each refusal with the text a
// dataset that never posted gives.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataset/table_dataset_support.h"
#include "schema/dataset/table_dataset.h"
#include "schema/fields/table_field_info.h"
#include "schema/security_violation.h"
#include "support/error_of.h"

namespace kov::schema {
namespace {

using core::TSecurity;
using test_support::ErrorOf;
using test_support::kNoError;

constexpr const char* kNoInsert =
    "Attempted to insert a record without appropriate security for that record";
constexpr const char* kRestricted =
    "Field \"Resource name\" could not be set because of security restrictions";

class InsertFieldChecksTest : public ::testing::Test, protected test::ResourceTable {
 protected:
  InsertFieldChecksTest() : name(*info.GetFieldInfo("RES_NAME")) {
    name.SetFieldDescription("Resource name");
  }
  std::unique_ptr<TTableDataSet> OpenDataset() {
    std::unique_ptr<TTableDataSet> ds = table.GetRecords({});
    ds->Open();
    return ds;
  }
  // Inserts a row of that name (none for nullptr), runs between, and posts
  // the row; the refusal, or kNoError. The rights are put back as they
  // were (a value rule stays, granting nothing the default rights do not).
  std::string InsertNamed(TQ3DataSet& ds, const char* value,
                          const std::function<void()>& between = {}) {
    const std::string error = ErrorOf<ETableSecurityViolation>([&] {
      ds.Insert();
      if (value != nullptr) ds.FieldByName("RES_NAME").SetAsString(value);
      if (between) between();
      ds.Post();
    });
    info.SetTableSecurity(TSecurity::All());
    name.SetMandatory(false);
    name.FieldSecurityCollection().SetDefaultSecurity(TSecurity::All());
    return error;
  }
  // What a dataset that never posted answers.
  std::string FreshAnswer(const char* value, const std::function<void()>& between = {}) {
    std::unique_ptr<TTableDataSet> fresh = OpenDataset();
    return InsertNamed(*fresh, value, between);
  }

  TTableFieldInfo& name;
};

struct RightsChange {
  const char* what;
  std::function<void(TTableInfo&, TTableFieldInfo&)> change;
  const char* value;  // the name the posts after the change give
  std::string refusal;
};

// Each change comes between a new row's writes and its post, after posts
// of the same open dataset passed: the post answers as a fresh dataset
// does, at every such post; with the rights put back, posts pass again.
TEST_F(InsertFieldChecksTest, APostAfterARightsOrValueChangeAnswersAsAFreshDataset) {
  const std::vector<RightsChange> cases = {
      {"the table loses the insert right",
       [](TTableInfo& t, TTableFieldInfo&) { t.SetTableSecurity(TSecurity{core::scRead}); }, "b",
       kNoInsert},
      {"the column's default rights lose insert",
       [](TTableInfo&, TTableFieldInfo& f) {
         f.FieldSecurityCollection().SetDefaultSecurity(TSecurity{core::scRead});
       },
       "b", kRestricted},
      {"the column is made mandatory and the value left blank",
       [](TTableInfo&, TTableFieldInfo& f) { f.SetMandatory(true); }, nullptr,
       "Field \"Resource name\" is mandatory and cannot be blank"},
      {"a value rule the value fails",
       [](TTableInfo&, TTableFieldInfo& f) {
         f.FieldSecurityCollection().SetDefaultSecurity(TSecurity{core::scRead});
         f.AddSecurityValue(TSecurity{core::scInsert}, std::string("ok"), "");
       },
       "bad", kRestricted},
      {"a value rule the value meets",
       [](TTableInfo&, TTableFieldInfo& f) {
         f.FieldSecurityCollection().SetDefaultSecurity(TSecurity{core::scRead});
         f.AddSecurityValue(TSecurity{core::scInsert}, std::string("ok"), "");
       },
       "ok", kNoError},
  };
  for (const RightsChange& c : cases) {
    SCOPED_TRACE(c.what);
    const std::function<void()> change = [&] { c.change(info, name); };
    std::unique_ptr<TTableDataSet> ds = OpenDataset();
    ASSERT_EQ(InsertNamed(*ds, "a"), kNoError);
    ASSERT_EQ(InsertNamed(*ds, "a"), kNoError);
    EXPECT_EQ(FreshAnswer(c.value, change), c.refusal);
    for (int post = 0; post < 2; ++post) EXPECT_EQ(InsertNamed(*ds, c.value, change), c.refusal);
    EXPECT_EQ(InsertNamed(*ds, "a"), kNoError);
  }
}

// A column refused without looking at its value is refused at every post
// with its message, the value whatever it is; a dataset opened again
// answers under the rights as they are.
TEST_F(InsertFieldChecksTest, ARefusalIsRepeatedAndAReopenedDatasetTakesTheNewRights) {
  const std::function<void()> restrict = [&] {
    name.FieldSecurityCollection().SetDefaultSecurity(TSecurity{core::scRead});
  };
  std::unique_ptr<TTableDataSet> ds = OpenDataset();
  for (const char* value : {"a", "b", static_cast<const char*>(nullptr)})
    EXPECT_EQ(InsertNamed(*ds, value, restrict), kRestricted);
  ds->Close();
  ds->Open();
  EXPECT_EQ(InsertNamed(*ds, "a"), kNoError);
  ds->Close();
  ds->Open();
  EXPECT_EQ(InsertNamed(*ds, "a", restrict), FreshAnswer("a", restrict));
  EXPECT_EQ(InsertNamed(*ds, "a", restrict), kRestricted);
  EXPECT_EQ(InsertNamed(*ds, "a"), kNoError);
}

}  // namespace
}  // namespace kov::schema
