// Value rules, security collections, a column's eligibility checks and the
// values its rules offer.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "schema/fields/field_data_eligibility.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"
#include "schema_test_support.h"

namespace kov::schema {
namespace {

using core::TSecurity;

using test::FakeRecordTable;

// A structure with a user table USR (column USR_TEAM), the table BKG whose
// column is checked, and a linked table LNK.
class ValueRulesTest : public ::testing::Test {
 protected:
  // Creates the tables before indexing the structure, and the user's team value before any rule
  // asks for it. The shared structure is switched on because formula rules are then worked out for
  // the calling user; tests of the other mode switch it off themselves.
  void SetUp() override {
    guard.SharedStructure(true);
    usr = AddTable("USR", {"USR_TEAM"});
    bkg = AddTable("BKG", {"BKG_TEAM", "BKG_LNK_ID"});
    lnk = AddTable("LNK", {"LNK_ID"});
    structure.IndexNames();
    team = bkg->GetFieldInfo("BKG_TEAM");
    team->SetFieldType(core::ftString);
    team->SetSize(10);
    team->SetFieldDescription("Team");
    // Values are keyed by user and column: for user 7 the formula %USR_TEAM gives "AB". The loop
    // below makes 7 the calling user of all three tables.
    usr->values[{7, "USR_TEAM"}] = core::Variant(std::string("AB"));
    for (FakeRecordTable* t : {usr, bkg, lnk}) t->userID = 7;
  }

  // Builds a table with its columns, indexes their names and hands ownership to the structure. The
  // returned pointer stays usable as long as the structure keeps the table; the cast holds because
  // the object was created as a FakeRecordTable just above.
  FakeRecordTable* AddTable(const std::string& name, std::initializer_list<const char*> columns) {
    auto table = std::make_unique<FakeRecordTable>();
    table->SetTableName(name);
    table->SetOwningStructure(&structure);
    for (const char* column : columns) {
      auto field = std::make_unique<TTableFieldInfo>();
      field->SetFieldName(column);
      table->AddField(std::move(field));
    }
    table->FieldsList().IndexNames();
    return static_cast<FakeRecordTable*>(&structure.AddObject(name, std::move(table)));
  }

  // The 8-bit text in a field buffer of the column's size.
  std::vector<uint8_t> Text(const std::string& text) const {
    // Twelve zeroed bytes exceed the column's size of 10, so a short text is followed by zeros.
    // The text may take at most 11 bytes if a terminator is to remain.
    std::vector<uint8_t> buffer(12, 0);
    std::memcpy(buffer.data(), text.data(), text.size());
    return buffer;
  }

  // Declared before the structure, so it is destroyed after it.
  test::SettingsGuard guard;
  TTableStructure structure;
  FakeRecordTable* usr = nullptr;
  FakeRecordTable* bkg = nullptr;
  FakeRecordTable* lnk = nullptr;
  TTableFieldInfo* team = nullptr;
};

TEST_F(ValueRulesTest, FirstRuleTurnsAnUnsetDefaultIntoNoRights) {
  // 511, all nine bits set, is the default of a collection in which nothing has been set. The
  // first rule replaces it with no rights, so that from then on a value needs a matching rule.
  EXPECT_EQ(team->FieldSecurityCollection().DefaultSecurity().Bits(), 511);
  team->AddSecurityValue(TSecurity{core::scUpdate}, "AB", "%USR_TEAM");
  EXPECT_TRUE(team->FieldSecurityCollection().DefaultSecurity().Empty());
  // The same formula again adds no second rule: insert joins update in the existing one, and the
  // count stays 1.
  team->AddSecurityValue(TSecurity{core::scInsert}, "AB", "%USR_TEAM");
  ASSERT_EQ(team->FieldSecurityCollection().GetSecurityValuesCount(), 1);
  EXPECT_EQ(team->FieldSecurityCollection().GetSecurityFieldValue(0)->Security(),
            (TSecurity{core::scInsert, core::scUpdate}));
  // An index outside the collection, past its end or negative, gives nullptr instead of an
  // exception.
  EXPECT_EQ(team->FieldSecurityCollection().GetSecurityFieldValue(1), nullptr);
  EXPECT_EQ(team->FieldSecurityCollection().GetSecurityFieldValue(-1), nullptr);
}

TEST_F(ValueRulesTest, FormulaStringRuleNeedsTheWholeValue) {
  team->AddSecurityValue(TSecurity{core::scUpdate}, "AB", "%USR_TEAM");
  std::string error;
  const TSecurity update{core::scUpdate};
  EXPECT_TRUE(team->FieldDataEligable(Text("AB").data(), update, error)) << error;
  // A value that only begins with the user's team grants nothing.
  EXPECT_FALSE(team->FieldDataEligable(Text("ABC").data(), update, error));
  // The message names the column by its description, not by its field name.
  EXPECT_EQ(error, "Field \"Team\" could not be set because of security restrictions");
  // The reverse case is refused as well: a value that is merely the beginning of the user's team.
  EXPECT_FALSE(team->FieldDataEligable(Text("A").data(), update, error));
}

TEST_F(ValueRulesTest, FormulasAreWorkedOutForTheCallingUser) {
  // This rule belongs to no column, so the type and the four-byte size it compares with are set by
  // hand.
  auto rule = std::make_unique<TFieldValueSecurity>();
  rule->SetFormula("%usrid");
  rule->SetFieldType(core::ftInteger);
  rule->SetDataSize(4);
  const int32_t seven = 7;
  const int32_t eight = 8;
  EXPECT_TRUE(rule->MatchData(&seven, bkg));
  EXPECT_FALSE(rule->MatchData(&eight, bkg));
  // The rule object stays the same while the table's user changes from 7 to 8. The answer must
  // follow, so the result for one user may not be kept for the next.
  bkg->userID = 8;
  EXPECT_TRUE(rule->MatchData(&eight, bkg));
  EXPECT_EQ(rule->GetString(bkg), "8");
  // A plain table information keeps no records: the formula is Null.
  TTableInfo plain;
  EXPECT_FALSE(rule->MatchData(&eight, &plain));
  EXPECT_EQ(rule->GetString(&plain), "");
  // Without the shared structure the rule is matched by its data, of which
  // it has none.
  guard.SharedStructure(false);
  EXPECT_FALSE(rule->MatchData(&eight, bkg));
}

TEST_F(ValueRulesTest, DataRulesCompareTheirBytes) {
  TFieldValueSecurity number;
  number.SetFieldType(core::ftInteger);
  number.SetDataSize(4);
  const int32_t value = 42;
  const int32_t other = 43;
  number.SetData(&value, 4);
  // A rule that holds data needs no table, so null is passed for it. A null value, by contrast,
  // matches nothing.
  EXPECT_TRUE(number.MatchData(&value, nullptr));
  EXPECT_FALSE(number.MatchData(&other, nullptr));
  EXPECT_FALSE(number.MatchData(nullptr, nullptr));
  EXPECT_EQ(number.GetString(nullptr), "42");

  TFieldValueSecurity text;
  text.SetFieldType(core::ftString);
  text.SetDataSize(10);
  const auto ab = Text("AB");
  // Ten bytes are kept: the two letters and the zeros after them. The comparison is exact, so "ab"
  // fails on case and "ABC" fails on its third byte.
  text.SetData(ab.data(), 10);
  EXPECT_TRUE(text.MatchData(Text("AB").data(), nullptr));
  EXPECT_FALSE(text.MatchData(Text("ab").data(), nullptr));
  EXPECT_FALSE(text.MatchData(Text("ABC").data(), nullptr));
}

TEST_F(ValueRulesTest, MandatoryColumnsAndTableRights) {
  team->SetMandatory(true);
  std::string error;
  // A null pointer and an empty text both count as blank and give the same message, even though
  // only reading is asked for.
  EXPECT_FALSE(team->FieldDataEligable(nullptr, TSecurity{core::scRead}, error));
  EXPECT_EQ(error, "Field \"Team\" is mandatory and cannot be blank");
  EXPECT_FALSE(team->FieldDataEligable(Text("").data(), TSecurity{core::scRead}, error));
  EXPECT_EQ(error, "Field \"Team\" is mandatory and cannot be blank");

  TTableFieldInfo* id = bkg->GetFieldInfo("BKG_LNK_ID");
  id->SetFieldType(core::ftInteger);
  id->SetMandatory(true);
  id->SetFieldDescription("Link");
  // For an integer column the blank value is zero, which has a message of its own.
  const int32_t zero = 0;
  EXPECT_FALSE(id->FieldDataEligable(&zero, TSecurity{core::scRead}, error));
  EXPECT_EQ(error, "Field \"Link\" is mandatory and cannot be zero");

  // A right the table lacks refuses without a message, unless only
  // scNotSet is asked for.
  bkg->SetTableSecurity(TSecurity());
  const int32_t one = 1;
  EXPECT_FALSE(id->FieldDataEligable(&one, TSecurity{core::scUpdate}, error));
  // The message from the previous check was still in the variable, so this also shows that the
  // check clears it.
  EXPECT_EQ(error, "");
  EXPECT_TRUE(id->FieldDataEligable(&one, TSecurity{core::scNotSet}, error));
}

TEST_F(ValueRulesTest, EverySecuredLinkMustAllow) {
  TTableFieldInfo* id = bkg->GetFieldInfo("BKG_LNK_ID");
  id->SetFieldType(core::ftInteger);
  id->AddLink("LNK", "LNK_ID", "first", ltManyToOne, dtDelete);
  id->AddLink("LNK", "LNK_ID", "second", ltManyToOne, dtDelete);
  // The structure has no table of this name. The value 5 is still allowed below, so a link whose
  // table cannot be found does not refuse.
  id->AddLink("NOWHERE", "X", "third", ltManyToOne, dtDelete);
  // Links take part in the check when their table is among the security dependencies, so both
  // links to LNK are asked.
  bkg->AddSecurityDependency("LNK");
  bkg->AddSecurityDependency("NOWHERE");
  EXPECT_TRUE(id->HasLinkSecurity());
  const TSecurity update{core::scUpdate};
  // Rights of the linked records by ID: 5 may be updated, 6 may be read only, and 9 has no entry.
  // Both 6 and 9 are refused for update, without a message.
  lnk->foreign[5] = update;
  lnk->foreign[6] = TSecurity{core::scRead};
  const int32_t five = 5;
  const int32_t six = 6;
  const int32_t missing = 9;
  std::string error;
  EXPECT_TRUE(id->FieldDataEligable(&five, update, error));
  EXPECT_FALSE(id->FieldDataEligable(&six, update, error));
  EXPECT_FALSE(id->FieldDataEligable(&missing, update, error));
  EXPECT_EQ(error, "");
}

// A post checks a column without reading its value only where the check
// looks at none: then the check answers the same, message and all, for any
// value or none. One fresh structure per kind of column.
class ValueRulesIgnoredDataTest : public ValueRulesTest,
                                  public ::testing::WithParamInterface<size_t> {
 public:
  // One kind of column: a function that prepares it on the running fixture, the rights asked for,
  // and whether the check is expected to ignore the value.
  struct Case {
    const char* name;
    std::function<TFieldInfo*(ValueRulesIgnoredDataTest&)> column;
    TSecurity asked;
    bool ignoresData;
  };
  // The list is built on first use, so it is ready when the instantiation below asks for its size
  // before the tests start.
  static const std::vector<Case>& Cases() {
    const TSecurity insert{core::scInsert};
    const TSecurity update{core::scUpdate};
    // An update rule beside default rights that read and insert.
    const auto ruleBesideDefaults = [=](ValueRulesIgnoredDataTest& t) -> TFieldInfo* {
      t.team->AddSecurityValue(update, "AB", "%USR_TEAM");
      // Set after the rule, since the first rule changes a default that is still unset.
      t.team->FieldSecurityCollection().SetDefaultSecurity(TSecurity{core::scRead, core::scInsert});
      return t.team;
    };
    // The value can be ignored where it cannot change the answer. With defaults of read and
    // insert, asking for insert is settled before the rule matters; asking for update is not, so
    // the value has to be read and matched.
    static const std::vector<Case> cases{
        {"no rules", [](auto& t) { return t.team; }, insert, true},
        {"a rule the default rights do not cover",
         [=](auto& t) {
           t.team->AddSecurityValue(update, "AB", "%USR_TEAM");
           return t.team;
         },
         update, false},
        {"a rule beside default rights that grant what is asked", ruleBesideDefaults, insert, true},
        {"the same rule, the default rights short of what is asked", ruleBesideDefaults, update,
         false},
        {"mandatory",
         [](auto& t) {
           t.team->SetMandatory(true);
           return t.team;
         },
         insert, false},
        {"link rights",
         [](auto& t) {
           TTableFieldInfo* id = t.bkg->GetFieldInfo("BKG_LNK_ID");
           id->SetFieldType(core::ftInteger);
           id->AddLink("LNK", "LNK_ID", "link", ltManyToOne, dtDelete);
           t.bkg->AddSecurityDependency("LNK");
           return id;
         },
         insert, false},
        {"a query column of no stored column", [](auto& t) { return &t.query; }, insert, true},
        {"a query column showing a ruled column",
         [=](auto& t) {
           t.team->AddSecurityValue(update, "AB", "%USR_TEAM");
           t.query.SetTableFieldInfo(t.team);
           return &t.query;
         },
         update, false},
        {"a calculated column", [](auto& t) { return &t.calculated; }, insert, false},
    };
    return cases;
  }

 protected:
  // Members of the fixture, so the addresses the cases return stay valid for the whole test.
  TQueryFieldInfo query;
  TQueryFunctionFieldInfo calculated;
};

TEST_P(ValueRulesIgnoredDataTest, AColumnCheckedWithoutItsValueAnswersAsWithAnyValue) {
  const Case& c = Cases()[GetParam()];
  SCOPED_TRACE(c.name);
  TFieldInfo* column = c.column(*this);
  ASSERT_EQ(EligibilityIgnoresData(*column, c.asked), c.ignoresData);
  // Where the value matters there is no single answer to compare, so only the prediction above is
  // tested.
  if (!c.ignoresData) return;
  std::string first;
  // The answer and message for no value at all are the reference. A matching team, a different one
  // and an empty text must each reproduce both.
  const bool answer = column->FieldDataEligable(nullptr, c.asked, first);
  for (const std::string value : {"AB", "XY", ""}) {
    std::string error;
    EXPECT_EQ(column->FieldDataEligable(Text(value).data(), c.asked, error), answer) << value;
    EXPECT_EQ(error, first) << value;
  }
}

// The parameter is an index with the end excluded, so a case added to the list becomes a test
// without a change here.
INSTANTIATE_TEST_SUITE_P(Kinds, ValueRulesIgnoredDataTest,
                         ::testing::Range<size_t>(0, ValueRulesIgnoredDataTest::Cases().size()));

TEST_F(ValueRulesTest, HistoryEligibilityUsesTheTwoSetsAlone) {
  std::string error;
  core::THistoryArray empty;
  // With no rules the default rights are still complete, so an empty history passes. The first
  // rule then empties them and the same call is refused.
  EXPECT_TRUE(team->FieldHistoryEligable(empty, TSecurity{core::scUpdate}, error));
  team->AddSecurityValue(TSecurity{core::scUpdate}, "AB", "%USR_TEAM");
  EXPECT_FALSE(team->FieldHistoryEligable(empty, TSecurity{core::scUpdate}, error));
  team->SetMandatory(true);
  EXPECT_FALSE(team->FieldHistoryEligable(empty, TSecurity{core::scUpdate}, error));
  // Both the rights and the mandatory setting would refuse now; the mandatory message is the one
  // reported.
  EXPECT_EQ(error, "History field \"Team\" is mandatory and cannot be empty");
}

TEST_F(ValueRulesTest, SecurityDefaultsOfFormulaRulesAreThoseOfTheCaller) {
  team->AddSecurityValue(TSecurity{core::scUpdate}, "AB", "%USR_TEAM");
  usr->values[{8, "USR_TEAM"}] = core::Variant(std::string("CD"));
  auto first = team->GetSecurityDefaults();
  ASSERT_EQ(first->Count(), 1);
  EXPECT_EQ((*first)[0], "AB");
  // The same column is asked again for user 8, whose team is "CD". The list made for user 7 may
  // not be handed out a second time.
  bkg->userID = 8;
  auto second = team->GetSecurityDefaults();
  ASSERT_EQ(second->Count(), 1);
  EXPECT_EQ((*second)[0], "CD");
  // Starts as true to show that the call clears it: the caller must not free the list it gets. The
  // column name is given in lower case and is still found.
  bool needsFreeing = true;
  EXPECT_EQ((*bkg->GetFieldEditableValues("bkg_team", needsFreeing))[0], "CD");
  EXPECT_FALSE(needsFreeing);
}

TEST_F(ValueRulesTest, SecurityDefaultsWithoutFormulasAreBuiltOnce) {
  guard.SharedStructure(false);
  team->AddSecurityValue(TSecurity{core::scUpdate}, "AB", "AB");
  auto first = team->GetSecurityDefaults();
  // While first holds the list its address cannot be reused, so equal addresses mean that one list
  // was built and shared.
  EXPECT_EQ(first.get(), team->GetSecurityDefaults().get());
  // The rule holds the value it was given, and offers it.
  ASSERT_EQ(first->Count(), 1);
  EXPECT_EQ((*first)[0], "AB");
}

// Without a shared structure a rule is matched by the value the loader gave
// it (a formula already worked out for the loading user), in the column's
// type; a value the column cannot hold matches nothing.
TEST_F(ValueRulesTest, RulesOfAStructureOfItsOwnMatchTheValueTheyWereGiven) {
  guard.SharedStructure(false);
  std::string error;
  const TSecurity update{core::scUpdate};
  team->AddSecurityValue(update, "AB", "%USR_TEAM");
  EXPECT_TRUE(team->FieldDataEligable(Text("AB").data(), update, error));
  EXPECT_FALSE(team->FieldDataEligable(Text("CD").data(), update, error));
  TTableFieldInfo* id = bkg->GetFieldInfo("BKG_LNK_ID");
  // Type and size come before the rules, so the text "5" can be held as a four-byte integer.
  id->SetFieldType(core::ftInteger);
  id->SetSize(4);
  id->AddSecurityValue(update, "5", "%RESID");
  // "NotFound" is no integer, so this rule matches nothing; it does not stop the rule before it
  // from granting 5.
  id->AddSecurityValue(update, "NotFound", "%RES_NOSUCH");
  const int32_t five = 5, six = 6;
  EXPECT_TRUE(id->FieldDataEligable(&five, update, error));
  EXPECT_FALSE(id->FieldDataEligable(&six, update, error));
}

TEST_F(ValueRulesTest, ForeignRulesPerTable) {
  // The table is spelled "lnk", "LNK" and "Lnk" in turn, and all three reach one collection. The
  // default is set after the rule, so it ends as delete alone.
  team->AddForeignSecurityValue(TSecurity{core::scRead}, "AB", "lnk", "%USR_TEAM");
  team->AddDefaultForeignSecurity(TSecurity{core::scDelete}, "LNK");
  ASSERT_EQ(team->ForeignSecurityList().Count(), 1);
  TFieldSecurityCollection* collection = team->ForeignSecurity("Lnk");
  ASSERT_NE(collection, nullptr);
  EXPECT_EQ(collection->GetSecurityValuesCount(), 1);
  EXPECT_EQ(collection->DefaultSecurity(), TSecurity{core::scDelete});
}

}  // namespace
}  // namespace kov::schema
