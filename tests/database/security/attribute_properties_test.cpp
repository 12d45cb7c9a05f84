#include "database/security/attribute_properties.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/string_list.h"
#include "core/variant/variant_collection.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/expressions/sql_assert.h"

namespace kov::database {
namespace {

core::Variant Set(std::vector<std::string> members) {
  core::Variant set = core::VarCollectionCreate();
  for (const std::string& m : members) core::AddToSet(core::Variant(m), set);
  return set;
}

core::TStringList Path(std::vector<std::string> names) {
  core::TStringList list;
  for (const std::string& n : names) list.Add(n);
  return list;
}

RAttr Leaf() {
  RAttr attr;
  attr.ID = 7;
  attr.SecurityProperties = {{"Region", {"North", "South"}}, {"REGION", {"East"}}, {"Grade", {}}};
  return attr;
}

// A dataset whose linked-field values and custom functions the test sees.
class WorkingDataSet : public schema::TQ3DataSet {
 public:
  core::Variant GetLinkedFieldValueAsVar(core::TStringList& FieldNameSL) override {
    return core::Variant("path:" + FieldNameSL.CommaText());
  }
  core::Variant RunCustomfnFn(const std::string& name,
                              const std::vector<core::Variant>& prms) override {
    return core::Variant(name + "/" + std::to_string(prms.size()));
  }

 protected:
  bool OpenData() override { return true; }
  void CloseData() override {}
  int32_t GetNextXRecords(int32_t) override { return 0; }
  bool DoBatchPost() override { return true; }
};

TEST(AttrPropertyWrapper, NamedValuesComeFirstAndMatchAnyCase) {
  TAttrPropertyWrapper wrapper(Leaf(), "Skills", nullptr);
  wrapper.SetKeyVal("Value", core::Variant(3));
  wrapper.SetKeyVal("value", core::Variant(4));
  core::Variant found(99);
  EXPECT_TRUE(wrapper.GetKeyVal("SETNAME", found));
  EXPECT_EQ(core::VarToStr(found), "Skills");
  EXPECT_TRUE(wrapper.GetKeyVal("VALUE", found));
  EXPECT_EQ(found.AsInteger(), 3) << "the first entry wins";
  EXPECT_FALSE(wrapper.GetKeyVal("Other", found));
  EXPECT_TRUE(found.IsEmpty());
  EXPECT_EQ(wrapper.GetFieldData(Path({"value"})).AsInteger(), 3);

  TAttrPropertyWrapper plain(Leaf(), nullptr);
  EXPECT_FALSE(plain.GetKeyVal("setname", found));
}

TEST(AttrPropertyWrapper, SecurityPropertiesAnswerAsCollections) {
  TAttrPropertyWrapper wrapper(Leaf(), nullptr);
  EXPECT_TRUE(
      core::SetsEqual(wrapper.GetFieldData(Path({"region"})), Set({"North", "South", "East"})));
  const core::Variant grade = wrapper.GetFieldData(Path({"Grade"}));
  EXPECT_TRUE(core::isCollectionVariant(grade));
  EXPECT_TRUE(core::IsEmptySet(grade)) << "unmatched without a dataset: an empty collection";
  EXPECT_TRUE(wrapper.GetFieldData(Path({"A", "B"})).IsNull());
}

TEST(AttrPropertyWrapper, UnansweredNamesGoToTheDataset) {
  WorkingDataSet ds;
  TAttrPropertyWrapper wrapper(Leaf(), &ds);
  EXPECT_EQ(core::VarToStr(wrapper.GetFieldData(Path({"BKG", "RES_DESCR"}))), "path:BKG,RES_DESCR");
  EXPECT_TRUE(wrapper.GetFieldData(Path({"NO_FIELD"})).IsNull()) << "the dataset has no such field";
  EXPECT_TRUE(
      core::SetsEqual(wrapper.GetFieldData(Path({"Region"})), Set({"North", "South", "East"})));
  EXPECT_EQ(core::VarToStr(wrapper.RunCustomFnFn("_Other", {core::Variant(1)})), "_Other/1");
}

TEST(AttrPropertyWrapper, CustomFunctions) {
  RAttr parent = Leaf();
  parent.ChildNodes = {8, 9};
  TAttrPropertyWrapper leaf(Leaf(), nullptr);
  TAttrPropertyWrapper node(parent, nullptr);
  struct Case {
    const char* function;
    core::Variant first, second;
    bool expected;
  };
  const Case cases[] = {
      {"_SKILLMATCHES", Set({"A"}), Set({"A", "B"}), true},
      {"_skillmatch", Set({"A", "C"}), Set({"A", "B"}), false},
      {"_SKILLMATCHES", Set({"Z"}), Set({}), true},
      {"_SKILLNOTMATCHES", Set({"A"}), Set({"A", "B"}), false},
      {"_SkillNotMatch", Set({"A", "C"}), Set({"A", "B"}), true},
      {"_SKILLNOTMATCHES", Set({"Z"}), Set({}), true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(leaf.RunCustomFnFn(c.function, {c.first, c.second}).AsBoolean(), c.expected)
        << c.function;
  EXPECT_FALSE(leaf.RunCustomFnFn("_ISPARENTNODE", {}).AsBoolean());
  EXPECT_TRUE(node.RunCustomFnFn("_isparentnode", {}).AsBoolean());
  EXPECT_TRUE(leaf.RunCustomFnFn("_Other", {}).IsEmpty()) << "no dataset: unassigned";
  for (const char* function : {"_SKILLMATCHES", "_SKILLNOTMATCH"})
    EXPECT_THROW(leaf.RunCustomFnFn(function, {Set({"A"})}), sql::EAssertionFailed) << function;
}

TEST(AttrPropertyWrapper, CallbacksReachTheWrapper) {
  TAttrPropertyWrapper wrapper(Leaf(), "All", nullptr);
  const core::TGetFieldValueFunction field = wrapper.FieldValueFunction();
  const core::TCustomFnHandler custom = wrapper.CustomFunctionHandler();
  EXPECT_EQ(core::VarToStr(field(Path({"setname"}))), "All");
  EXPECT_FALSE(custom("_ISPARENTNODE", {}).AsBoolean());
}

}  // namespace
}  // namespace kov::database
