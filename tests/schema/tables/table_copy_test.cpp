// Copies of table definitions: a copy writes the stream form of its source
// at every structure version, keeps what the form does not carry, and
// shares nothing a change could reach through: a change to any part of the
// copy leaves the source as it was.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/stream/stream_version.h"
#include "schema/fields/field_value_security.h"
#include "schema/fields/function_field.h"
#include "schema/tables/inherited_sets.h"
#include "schema/tables/table_info.h"
#include "schema_test_support.h"

namespace kov::schema {
namespace {

using test::WriteAt;

// Builds a rule on an integer column whose data is the four bytes of the value 7. The formula and
// rights are left to the caller, so rules kept in different places can be told apart in the
// written form.
std::unique_ptr<TFieldValueSecurity> CopyTestRule(const std::string& formula,
                                                  core::TSecurity security) {
  auto rule = std::make_unique<TFieldValueSecurity>();
  rule->SetFormula(formula);
  rule->SetSecurity(security);
  rule->SetFieldType(core::ftInteger);
  rule->SetDataSize(4);
  const int32_t value = 7;
  rule->SetData(&value, 4);
  return rule;
}

// A table with something in every part a definition may hold.
std::unique_ptr<TTableInfo> EveryPartTable() {
  auto table = std::make_unique<TTableInfo>();
  table->SetTableName("T");
  table->SetTableDescription("Table");
  table->SetTableCode("TC");
  table->SetIDFieldName("T_ID");
  table->SetHasID(true);
  table->SetHasChangeCount(true);
  table->SetHasAudit(true);
  table->SetStartDateFieldName("T_START");
  table->SetEndDateFieldName("T_END");
  table->SetDateFieldName("T_DATE");
  table->SetScenarioField("T_SCEN");
  table->SetSecurityType(stOpenOr);
  table->SetVirtualTable(true);
  table->SetVirtualTableBaseSQL("SELECT * FROM tbl(X)");
  table->AddFilter(3);
  table->AddFilter(9);
  table->SetReadSecurityLogic("R");
  table->SetDeleteSecurityLogic("D");
  table->SetAppendSecurityLogic("A");
  table->SetUpdatableSecurityLogic("U");
  table->SetOnReasonSecurityLogic("O");
  // The "more" setters append, and these triggers start out empty, so the copy is expected to give
  // back exactly "bi" and "ad".
  table->setMoreBeforeInsertTrigger("bi");
  table->setMoreAfterDeleteTrigger("ad");
  table->SetHasAttributes(true);
  table->AddAttributeSet("S1", 1);
  table->AddAttributeSet("S2", 2);
  table->AddDropDownField("T_NAME", "Name", 20);
  table->SetDefaultParamsStr("P=1");
  table->SetOrderBy("T_NAME");
  table->AddSQLFilter("F", "T_ID > 0");
  table->ReadSecurityWarningsSL().Add("rw");
  table->UpdatableSecurityErrorsSL().Add("ue");
  table->SetActionLogic("act", "L");
  auto inherited = std::make_unique<TInheritedFFSet>();
  inherited->Table = "SRC";
  inherited->Alias = "S";
  table->AddInheritedFFs(std::move(inherited));
  auto skills = std::make_unique<TInheritedSkillSet>();
  skills->Table = "SK";
  table->AddInheritedSS(std::move(skills));

  // The order matters: the tests reach these columns by index, 0 for T_ID, 1 for T_NAME and 2 for
  // T_OWNER.
  for (const char* name : {"T_ID", "T_NAME", "T_OWNER"}) {
    auto field = std::make_unique<TTableFieldInfo>();
    field->SetFieldName(name);
    field->SetFieldType(core::ftInteger);
    field->SetSize(4);
    field->SetFieldDescription(std::string(name) + " description");
    {
      // A second language's text, set as a thread of that language sets it.
      const int32_t language = CurrentLanguageID();
      SetCurrentLanguageID(7);
      field->SetFieldDescription(std::string(name) + " in language 7");
      // Put back before the next column is made, or that column's first description would also go
      // to language 7 and be replaced by the second, leaving one text where the test expects two.
      SetCurrentLanguageID(language);
    }
    field->SetCategory("cat");
    field->DefaultValues().AddObject(
        "v", core::AsListObject(std::make_shared<TDefaultAcceptableFormula>("f")));
    // The link is named after its column, so a look-up of T_NAME_LINK can lead to column 1 alone.
    field->AddLink("RES", "RES_ID", std::string(name) + "_LINK", ltManyToOne, dtEmpty);
    // A column keeps rules in three places: this list, its own collection and the collection for
    // another table. Each gets a different formula and right, so a copy that mixed them up would
    // write a different form.
    field->SecurityFieldValues().push_back(
        CopyTestRule("stream rule", core::TSecurity{core::scRead}));
    auto own = CopyTestRule("own rule", core::TSecurity{core::scUpdate});
    field->FieldSecurityCollection().AddSecurityFieldValue(own);
    // Comes first so that OTHER has its entry when ForeignSecurity looks it up below and the
    // result is dereferenced.
    field->AddDefaultForeignSecurity(core::TSecurity{core::scRead}, "OTHER");
    auto foreign = CopyTestRule("foreign rule", core::TSecurity{core::scDelete});
    field->ForeignSecurity("OTHER")->AddSecurityFieldValue(foreign);
    field->SetMultiValueTable("MV");
    field->SetHistoryDefaultDescr("hd");
    field->SetCharSetID(1252);
    table->AddField(std::move(field));
  }
  // Fills the parts that all calculated columns share. It takes and returns the base class
  // pointer, so a debug or combination column can pass through and still keep its own class.
  auto calculated = [](std::unique_ptr<TTableFunctionFieldInfo> field, const char* name) {
    field->SetFieldName(name);
    field->SetFieldType(core::ftInteger);
    field->SetCalc("1+1");
    field->SetFrom("FROM X");
    auto parameter = std::make_shared<TFunctionParameter>();
    parameter->SetCode("c");
    parameter->SetName("P");
    field->AddFnParameter(parameter);
    field->DrivingFields().Add("T_NAME");
    field->GenericProperties().Add("K=V");
    field->SetFlags("X");
    return field;
  };
  table->AddFunctionField(calculated(std::make_unique<TTableFunctionFieldInfo>(), "C1"));
  auto debug = std::make_unique<TDebugTableFunctionFieldInfo>();
  // The debug members are set before the call below, which takes the object over and hands it back
  // as a base class pointer.
  debug->LineNumber = 12;
  debug->CFFile = "calc.txt";
  table->AddFunctionField(calculated(std::move(debug), "C2"));
  table->AddCombinationField(
      calculated(std::make_unique<TTableCombinationFunctionFieldInfo>(), "K1"));
  // The indexes are built last, once all columns and links are in place, so that they cover every
  // one of them.
  table->IndexLinks();
  table->FieldsList().IndexNames();
  return table;
}

TEST(TableCopy, WritesTheSourcesFormAtEveryStructureVersion) {
  const std::unique_ptr<TTableInfo> source = EveryPartTable();
  const std::unique_ptr<TTableInfo> copy = source->Clone();
  // Both ends of the range are included. A part that is written from a certain version on is thus
  // compared both without and with it.
  for (int32_t version = core::DefaultStructureVersion; version <= core::InternalStructureVersion;
       ++version) {
    SCOPED_TRACE(version);
    EXPECT_EQ(WriteAt(*copy, version), WriteAt(*source, version));
  }
}

TEST(TableCopy, KeepsWhatTheFormDoesNotCarry) {
  const std::unique_ptr<TTableInfo> source = EveryPartTable();
  // EveryPartTable does not build this index. It has to exist before Clone, because the test
  // checks that the copy has one as well.
  source->FieldsList().IndexDescriptions();
  const std::unique_ptr<TTableInfo> copy = source->Clone();
  EXPECT_EQ(copy->GetTableCode(), "TC");
  EXPECT_EQ(copy->ScenarioField(), "T_SCEN");
  EXPECT_EQ(copy->OnReasonSecurityLogic(), "O");
  EXPECT_EQ(copy->BeforeInsertTrigger(), "bi");
  EXPECT_EQ(copy->DeleteTrigger(), "ad");
  ASSERT_EQ(copy->inheritedFFSetList().size(), 1u);
  EXPECT_EQ(copy->inheritedFFSetList()[0]->Alias, "S");
  ASSERT_EQ(copy->InheritedSkillSetList().size(), 1u);
  EXPECT_EQ(copy->InheritedSkillSetList()[0]->Table, "SK");
  EXPECT_EQ(copy->OwningStructure(), nullptr);

  // Every column is the copy's own, of its source's class, and found by
  // name and by link as in the source.
  for (int32_t i = 0; i < copy->FieldCount(); ++i) {
    // The column must be a new object and must name the copy as its table; a pointer left to the
    // source's table would outlive that table if the source went first.
    EXPECT_NE(copy->Field(i), source->Field(i));
    EXPECT_EQ(copy->Field(i)->Table(), copy.get());
  }
  // Names are found whatever their case: "t_owner" leads to T_OWNER, column 2.
  EXPECT_EQ(copy->GetFieldInfo("t_owner"), copy->Field(2));
  // The indexes the copy took lead to its own columns, the source's to its.
  ASSERT_TRUE(copy->FieldsList().HasDescriptionIndex());
  // An index copied as it stands would still point at the source's columns, and this look-up would
  // return source->Field(1) instead.
  EXPECT_EQ(copy->FieldsList().GetFieldInfo("t_name DESCRIPTION", true), copy->Field(1));
  EXPECT_EQ(source->FieldsList().GetFieldInfo("t_name DESCRIPTION", true), source->Field(1));
  EXPECT_EQ(copy->FieldsList().IndexOf(copy->Field(2)), 2);
  TTableFieldInfo* driving = nullptr;
  // Comparing addresses shows that the link found is the very one held by the copy's column 1. The
  // call also sets driving to the column that holds the link.
  EXPECT_EQ(copy->GetLinkAndDrivingField("T_NAME_LINK", driving), &copy->Field(1)->Link(0));
  EXPECT_EQ(driving, copy->Field(1));
  EXPECT_EQ(copy->Field(0)->MultiValueLinkTable(), source->Field(0)->MultiValueLinkTable());
  EXPECT_EQ(copy->Field(0)->GetMultiValueTable(), "MV");
  EXPECT_EQ(copy->Field(0)->Category(), "cat");
  // Flattens the texts to pairs of ID and string, so that one comparison covers languages, texts
  // and their order.
  const auto texts = [](TTableFieldInfo& field) {
    std::vector<std::pair<int32_t, std::string>> texts;
    for (const TIDString& text : field.Description().Elements())
      texts.emplace_back(text.ID, text.IDString);
    return texts;
  };
  // Makes sure that the comparison below is between two texts each, not between lists that lack
  // the second language.
  EXPECT_EQ(texts(*source->Field(0)).size(), 2u);
  EXPECT_EQ(texts(*copy->Field(0)), texts(*source->Field(0)));
  ASSERT_EQ(copy->FunctionFieldsList().Count(), 2);
  // C2 was added second, so it has index 1. The cast succeeds only if the copy kept the debug
  // class; copied as a plain calculated column it would have lost the line number and file.
  auto* debug = dynamic_cast<TDebugTableFunctionFieldInfo*>(copy->FunctionField(1));
  ASSERT_NE(debug, nullptr);
  EXPECT_EQ(debug->LineNumber, 12);
  EXPECT_EQ(debug->CFFile, "calc.txt");
  EXPECT_EQ(debug->Table(), copy.get());
  ASSERT_EQ(copy->CombinationFieldsList().Count(), 1);
  EXPECT_EQ(copy->CombinationFieldsList()[0]->ClassName(), "TTableCombinationFunctionFieldInfo");
}

TEST(TableCopy, AChangeToAnyPartOfTheCopyLeavesTheSourceAsItWas) {
  struct Change {
    const char* part;
    std::function<void(TTableInfo&)> change;
  };
  // Each entry changes one part through the copy, and only parts that the written form carries are
  // listed, since the form is how a change is seen. The indexes and names used here are those
  // EveryPartTable sets up.
  const Change changes[] = {
      {"description", [](TTableInfo& t) { t.SetTableDescription("changed"); }},
      {"filter groups", [](TTableInfo& t) { t.AddFilter(11); }},
      {"action logic", [](TTableInfo& t) { t.SetActionLogic("act", "changed"); }},
      {"warnings", [](TTableInfo& t) { t.ReadSecurityWarningsSL().Add("more"); }},
      {"column description",
       [](TTableInfo& t) { t.Field(1)->Description().SetString(7, "changed"); }},
      {"column rights", [](TTableInfo& t) { t.Field(1)->SetFieldUserSecurity({}); }},
      {"column link", [](TTableInfo& t) { t.Field(1)->Link(0).SetHasSecurity(true); }},
      {"stream rule",
       [](TTableInfo& t) { t.Field(1)->SecurityFieldValues()[0]->SetFormula("changed"); }},
      {"own rule",
       [](TTableInfo& t) {
         // The formula is changed through the rule object itself: a copy that duplicated the
         // collection but shared its rules would pass the change on to the source.
         t.Field(1)->FieldSecurityCollection().GetSecurityFieldValue(0)->SetFormula("changed");
       }},
      {"rule on another table",
       [](TTableInfo& t) {
         // One step deeper: the collection for OTHER and the rules inside it must both be the
         // copy's own.
         t.Field(1)->ForeignSecurity("OTHER")->GetSecurityFieldValue(0)->SetFormula("changed");
       }},
      {"another table's default rights",
       [](TTableInfo& t) { t.Field(1)->ForeignSecurity("OTHER")->SetDefaultSecurity({}); }},
      {"allowed defaults", [](TTableInfo& t) { t.Field(1)->AddDefault("w", ""); }},
      {"calculated column", [](TTableInfo& t) { t.FunctionField(0)->SetCalc("changed"); }},
      {"calculated column's parameter",
       [](TTableInfo& t) { t.FunctionField(0)->FunctionParameter(0)->SetName("changed"); }},
      {"calculated column removed", [](TTableInfo& t) { t.RemoveFunctionField("C1"); }},
      {"combination column",
       [](TTableInfo& t) {
         // The list hands out a more general type. The cast holds because the one element is a
         // TTableCombinationFunctionFieldInfo, which derives from TTableFunctionFieldInfo.
         static_cast<TTableFunctionFieldInfo*>(t.CombinationFieldsList()[0])->SetCalc("changed");
       }},
  };
  const std::unique_ptr<TTableInfo> source = EveryPartTable();
  // Written once, before any copy is made, so every later comparison is with the untouched source
  // and an earlier leak cannot become the new standard.
  const std::vector<uint8_t> before = WriteAt(*source, core::InternalStructureVersion);
  for (const Change& c : changes) {
    SCOPED_TRACE(c.part);
    // A fresh copy for each entry keeps the changes from adding up, so a failure belongs to the
    // part named in the trace.
    const std::unique_ptr<TTableInfo> copy = source->Clone();
    c.change(*copy);
    // Without this check, a change that did nothing would pass the next one as well and prove
    // nothing about sharing.
    EXPECT_NE(WriteAt(*copy, core::InternalStructureVersion), before) << "the change shows nowhere";
    EXPECT_EQ(WriteAt(*source, core::InternalStructureVersion), before);
  }
}

// A subclass may hold more than a definition: it is refused rather than
// copied as a plain definition.
TEST(TableCopy, SubclassesAreRefused) {
  // The class adds no members, so the refusal must come from the object's type and not from
  // anything it holds.
  class Keeping : public TTableInfo {};
  EXPECT_THROW(Keeping().Clone(), kov::Exception);
  class OwnColumn : public TTableFieldInfo {};
  auto table = std::make_unique<TTableInfo>();
  // Here the table is a plain TTableInfo and only the column's class is unknown. One such column
  // is enough to refuse the whole table, whereas the debug and combination classes above are
  // copied.
  table->AddField(std::make_unique<OwnColumn>());
  EXPECT_THROW(table->Clone(), kov::Exception);
}

}  // namespace
}  // namespace kov::schema
