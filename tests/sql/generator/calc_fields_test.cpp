// Calculated fields and attribute fields rendered as expressions,
// sub-queries and stored-function calls.

#include <gtest/gtest.h>

#include "generator/generator_fixture.h"
#include "generator/sqlite_db.h"
#include "settings_guard.h"
#include "sql/generator/attribute_names.h"

namespace kov::sql::testing {
namespace {

// Turns CASE folding off, so the expected texts can be compared with the expressions as they are
// first rendered.
TDataLayerSettings Plain() {
  TDataLayerSettings s;
  s.EliminateCases = false;
  return s;
}

// Holds one table whose calculated fields each exercise a different way of rendering. The
// generator keeps a pointer to the session, so db has to be declared before gen.
class CalcFields : public ::testing::Test {
 protected:
  CalcFields() : settings_(Plain()) {
    MemTable& res = db.Table("RES");
    res.Field("RES_ID").Field("RES_RATE").Field("RES_DEP_ID").Field("RES_NAME");
    res.Calc("Cost", "RES_RATE * 2").FieldType = core::ftFloat;
    // Names another calculated field, so rendering it has to expand Cost inside it.
    res.Calc("Margin", "Cost - RES_RATE");
    // The column name also stands in a literal and in a comment, where it must stay as it is. The
    // comment's lone apostrophe must not open a literal, or the RES_ID behind it would miss its R.
    // prefix.
    res.Calc("Quoted", "RES_RATE || 'RES_RATE' /* RES_RATE's */ + RES_ID");
    res.Calc("Scaled", "RES_RATE * #PARAM1");
    // From, Link and Condition turn the expression into a sub-select tied to the outer row, and
    // MinValue puts a lower bound on its result.
    SqlCalcField& skills = res.Calc("SkillCount", "Count(*)");
    skills.From = "RSK";
    skills.Link = "RSK_RES_ID";
    skills.Condition = "RSK_LVL > 2";
    skills.MinValue = "1";
    // Has no Link, so its sub-select has no where part. DrivingFields and DateSensitive supply the
    // arguments when it is rendered as a stored function.
    SqlCalcField& stored = res.Calc("Booked", "Sum(BKG_HOURS)");
    stored.From = "BKG";
    stored.DrivingFields = {"RES_DEP_ID"};
    stored.DateSensitive = true;
    // Loop refers to itself directly, PingA and PingB through each other, to cover both lengths of
    // cycle.
    res.Calc("Loop", "Loop + 1");
    res.Calc("PingA", "PingB * 2");
    res.Calc("PingB", "PingA + 1");
    res.Calc("FITNESS", "42");
    gen.AddSQLTable("RES", "R");
  }
  // Renders one field for the alias R. The totals flag and the field pointer are needed for the
  // call but ignored afterwards, so these tests compare the text alone.
  std::string Fn(const std::string& name, bool wrap = true) {
    bool totals = false;
    const SqlCalcField* fn = nullptr;
    return gen.GetSubQueryForFnField(db.GetTableInfo("RES"), "R", name, totals, fn, true, "", wrap);
  }
  ScopedDataLayerSettings settings_;
  MemSession db;
  TQ3DBSQL gen{&db};
};

TEST_F(CalcFields, InlineExpressionsNestWithTheirComments) {
  EXPECT_EQ(Fn("Cost", false), " /*  Cost  */ (R.RES_RATE * 2)");
  EXPECT_EQ(Fn("Margin"), " /*  Margin  */ ( /*  Cost  */ (R.RES_RATE * 2) - R.RES_RATE)");
  EXPECT_EQ(Fn("Quoted"), " /*  Quoted  */ (R.RES_RATE || 'RES_RATE' /* RES_RATE's */ + R.RES_ID)");
  EXPECT_EQ(Fn("RES_NAME"), "R.RES_NAME");
  // A name the table does not know comes back unchanged instead of raising an error.
  EXPECT_EQ(Fn("Unknown"), "Unknown");
  // The bracketed argument replaces #PARAM1, and the comment shows the name without it.
  EXPECT_EQ(Fn("Scaled(3)"), " /*  Scaled  */ (R.RES_RATE * 3)");
  // A calculated field named FITNESS is used instead of the fitness macros.
  EXPECT_EQ(Fn("FITNESS(_Vital(RES_RATE, >, 5))"), " /*  FITNESS  */ (42)");
}

TEST_F(CalcFields, SubQueriesAndStoredFunctions) {
  // Link is compared with the outer row's RES_ID and Condition is added with "and". Greatest
  // applies the MinValue, so a count of 0 gives 1.
  EXPECT_EQ(Fn("SkillCount"),
            " /*  SkillCount  */ Greatest((Select  Count(*) From RSK where R.RES_ID = RSK_RES_ID "
            "and RSK_LVL > 2), 1)");
  db.useDBCalcFields = true;
  std::vector<std::string> seen;
  // The hook gets the field and its table when a stored function call is written. The list
  // compared below has a single entry, so one rendering must report the field once.
  gen.fBeforeExpandOutDBCalcField = [&](const SqlCalcField& f, const SqlSchemaTable& t) {
    seen.push_back(t.TableName() + "." + f.FieldName);
  };
  // With no function name of its own, the field gets one built from the table and field names. The
  // driving fields come first in the arguments, then the two date placeholders.
  EXPECT_EQ(Fn("Booked"), " /*  Booked  */ KOC2_RES_BOOKED( R.RES_DEP_ID, #START, #END)");
  EXPECT_EQ(seen, std::vector<std::string>{"RES.Booked"});
  // Calculations without a FROM part stay inline unless the session asks.
  EXPECT_EQ(Fn("Cost"), " /*  Cost  */ (R.RES_RATE * 2)");
  // The generator's own flag outweighs the session's request and brings the sub-select back.
  gen.fNoStoredFunctions = true;
  EXPECT_EQ(Fn("Booked"), " /*  Booked  */ (Select  Sum(BKG_HOURS) From BKG )");
}

// A stored function's own name is written into the statement as it is, so
// only a plain identifier (perhaps owner-qualified) is called; any other
// name leaves the field to its sub-select.
TEST_F(CalcFields, OwnStoredFunctionNamesMustBePlain) {
  db.useDBCalcFields = true;
  const std::string subSelect = " /*  Booked  */ (Select  Sum(BKG_HOURS) From BKG )";
  // The empty name stands for "none given" and falls back to the built name, while a name that is
  // given but not plain loses the function call altogether.
  const std::pair<const char*, std::string> cases[] = {
      {"", " /*  Booked  */ KOC2_RES_BOOKED( R.RES_DEP_ID, #START, #END)"},
      {"OWN_FN", " /*  Booked  */ OWN_FN( R.RES_DEP_ID, #START, #END)"},
      {"APP.OWN_FN", " /*  Booked  */ APP.OWN_FN( R.RES_DEP_ID, #START, #END)"},
      {"X(1) + OWN_FN", subSelect},
      {"OWN_FN;DROP TABLE RES", subSelect},
      {"OWN FN", subSelect},
      {"A.B.C", subSelect},
      {"1FN", subSelect},
  };
  for (const auto& [name, expected] : cases) {
    // The lookup returns a const pointer, but the field belongs to this test's own mutable table.
    // Changing it in place lets the same generator render every case, each round replacing the
    // name of the one before.
    const_cast<SqlCalcField*>(db.Table("RES").GetFunctionFieldInfo("Booked"))->DBFnName = name;
    EXPECT_EQ(Fn("Booked"), expected) << name;
  }
}

TEST_F(CalcFields, CyclesAreRefused) {
  try {
    Fn("Loop");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "The calculated field Loop of the table RES refers to itself");
  }
  // The cycle closes one step later here: PingA needs PingB, which needs PingA again.
  EXPECT_THROW(Fn("PingA"), Exception);
  // The chain is unwound: a later rendering is not affected.
  EXPECT_EQ(Fn("Margin"), " /*  Margin  */ ( /*  Cost  */ (R.RES_RATE * 2) - R.RES_RATE)");
}

TEST_F(CalcFields, SelectedFieldsAndReferencesInTheCondition) {
  gen.AddSQLField("R", "RES_NAME", "RES_NAME");
  gen.AddSQLField("R", "Q3Calcfn_Cost", "Cost");
  // The last argument carries the field's parameter, so #PARAM1 becomes 4 without brackets in the
  // name.
  gen.AddSQLField("R", "Q3Calcfn_Scaled", "Scaled", 0, 0, "4");
  // Under the alias SPECSEL1 the column is rendered as the constant 0.0 instead of the counting
  // sub-query.
  gen.AddSQLField("R", "Q3Calcfn_SkillCount", "SPECSEL1");
  // The reference is matched without regard to case, and the condition receives the full
  // expression, not the column's alias.
  gen.SetCondition("#FNFLD(cost) > 5");
  EXPECT_EQ(gen.SQL(),
            "Select R.RES_NAME,  /*  Cost  */ (R.RES_RATE * 2) as \"Cost\",  /*  Scaled  */ "
            "(R.RES_RATE * 4) as \"Scaled\", 0.0 as \"SPECSEL1\"  from RES R  where ( /*  Cost  "
            "*/ (R.RES_RATE * 2) > 5)");
  EXPECT_EQ(gen.FieldOrder(), (std::vector<int32_t>{1, 2, 3, 4}));

  // An unclosed reference must be reported when the statement is rendered, not passed on to the
  // database as text.
  gen.SetCondition("#FNFLD(Cost > 5");
  try {
    gen.SQL();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "#FNFLD( without corresponding )");
  }
}

// The text is accepted when the field is added and refused when the statement is rendered, which
// is why the first call stands outside the expectation.
TEST_F(CalcFields, FieldParametersFromTheCallerMustBePlainValues) {
  gen.AddSQLField("R", "Q3Calcfn_Scaled", "Scaled", 0, 0, "1 or 1=1");
  EXPECT_THROW(gen.SQL(), Exception);
}

// The placeholder depends on the declared type: Cost is ftFloat and gives 1.1, Margin was given no
// type and gives 0.
TEST_F(CalcFields, DummyCalculatedFields) {
  gen.SetUseDummyCalcFields(true);
  EXPECT_EQ(Fn("Cost"), "1.1");
  EXPECT_EQ(Fn("Margin"), "0");
}

// Names match without regard to case or surrounding blanks, and the marker is rewritten in
// capitals even where the name stays. The quoted reference is left alone.
TEST_F(CalcFields, ReferencesCanBeRenamed) {
  EXPECT_EQ(
      ReplaceFnFieldAliasInString("#FNFLD( cost ) + #fnfld(Other) '#FNFLD(cost)'", "COST", "Price"),
      "#FNFLD(Price) + #FNFLD(Other) '#FNFLD(cost)'");
  gen.AddSQLField("", "#FNFLD(Cost) * 2", "Twice");
  gen.SetCondition("#FNFLD(Cost) > 1");
  // One call has to rename the reference in both the condition and the selected expressions, or
  // the two would name different fields.
  gen.ReplaceConditionFieldsAlias("cost", "Price");
  EXPECT_EQ(gen.Condition(), "#FNFLD(Price) > 1");
  EXPECT_EQ(gen.GetField(0).Field, "#FNFLD(Price) * 2");
}

TEST_F(CalcFields, SubQueriesRunOnSqlite) {
  gen.AddSQLField("R", "RES_NAME", "RES_NAME");
  gen.AddSQLField("R", "Q3Calcfn_Margin", "Margin");
  gen.AddSQLField("R", "Q3Calcfn_SkillCount", "Skills");
  gen.AddSQLSortField("R", "RES_NAME");
  SqliteDb lite;
  lite.Exec(
      "create table RES(RES_ID integer, RES_RATE integer, RES_DEP_ID integer, RES_NAME text);"
      "create table RSK(RSK_RES_ID integer, RSK_LVL integer);"
      "insert into RES values (1, 10, 0, 'a'), (2, 3, 0, 'b');"
      "insert into RSK values (1, 3), (1, 4), (1, 1), (2, 1);");
  // Margin is rate * 2 - rate, so 10 and 3. Resource 1 has two levels above 2; resource 2 has
  // none, and its count of 0 is raised to 1.
  EXPECT_EQ(lite.Query(gen.SQL()), (Rows{{"a", "10", "2.0"}, {"b", "3", "1.0"}}));
}

// A flag field compared in the condition selects the same rows whether the
// finished statement's CASE is folded or not, also under NOT, where a
// resource whose rate is null is "not senior".
TEST_F(CalcFields, FoldedFlagsSelectTheSameRowsOnSqlite) {
  // The integer type makes _BOOLFN wrap the comparison in a CASE giving 'Y' or 'N'; a boolean
  // field would be written bare and leave nothing to fold.
  db.Table("RES").Calc("Senior", "RES_RATE > 5").FieldType = core::ftInteger;
  SqliteDb lite;
  lite.Exec(
      "create table RES(RES_ID integer, RES_RATE integer, RES_DEP_ID integer, RES_NAME text);"
      "insert into RES values (1, 10, 0, 'a'), (2, 3, 0, 'b'), (3, NULL, 0, 'c'),"
      "(4, NULL, 0, 'd');");
  // For a null rate the CASE gives 'N', so the NOT is true. Folding to a bare NOT (RES_RATE > 5)
  // would give null and lose rows 3 and 4.
  const std::pair<const char*, Rows> cases[] = {
      {"(_BOOLFN(Senior, R))='Y'", {{"1"}}},
      {"NOT ((_BOOLFN(Senior, R))='Y')", {{"2"}, {"3"}, {"4"}}},
      {"R.RES_ID > 0 AND NOT ((_BOOLFN(Senior, R))='Y')", {{"2"}, {"3"}, {"4"}}},
  };
  for (const auto& [condition, rows] : cases) {
    for (const bool fold : {false, true}) {
      TDataLayerSettings s;
      s.EliminateCases = fold;
      // Has to be in place before the statement is rendered, since it replaces the fixture's
      // settings, which keep folding off.
      ScopedDataLayerSettings settings(s);
      TQ3DBSQL sql(&db);
      sql.AddSQLTable("RES", "R");
      sql.AddSQLField("R", "RES_ID", "RES_ID");
      sql.AddSQLSortField("R", "RES_ID");
      sql.SetCondition(condition);
      const std::string text = sql.SQL();
      EXPECT_EQ(lite.Query(text), rows) << condition << " " << fold << "\n" << text;
    }
  }
}

// The attribute catalogue as the session would hold it.
class Catalogue : public SqlAttributeCatalogue {
 public:
  RAttr GetAttr(int32_t id) const override {
    if (id != 5) throw Exception("No Matching Attribute");
    return RAttr{5, 2, "Java"};
  }
  // Goes through the numeric lookup, so a name and its number give the same record.
  RAttr GetAttr(const std::string& name) const override {
    if (!SameText(name, "Java")) throw Exception("No Matching Attribute");
    return GetAttr(5);
  }
  RAttrClass GetAttrClass(int32_t) const override {
    // Level has the level group 4 and field type 1. Years has group 0, meaning no levels, and type
    // 2. These numbers reappear in the expected sub-queries.
    return RAttrClass{2, "Skill", {{3, "Level", 4, 1}, {6, "Years", 0, 2}}};
  }
  // The type decides which value table is read: AVN for Level, AVI for Years.
  RAttrFieldType GetAttrFieldType(int32_t id) const override {
    return id == 1 ? RAttrFieldType{1, "AVN", "Number", core::ftFloat}
                   : RAttrFieldType{2, "AVI", "Integer", core::ftInteger};
  }
};

class AttributeFields : public CalcFields {
 protected:
  AttributeFields() {
    db.catalogue = &catalogue;
    // Lets a field name say SKILLS where the sub-query needs the set number 8.
    db.Table("RES").attributeSets["SKILLS"] = 8;
  }
  Catalogue catalogue;
};

TEST_F(AttributeFields, SubQueryTexts) {
  // The name reads as set 8, attribute 5, field Level, which the catalogue resolves to field 3.
  EXPECT_EQ(Fn("ATTR_8_5_Level"),
            "(Select AVN_VALUE from AVN where AVN_ACF_ID = 3 and AVN_ATR_ID = 5  and AVN_TBL_ID "
            "= R.RES_ID and AVN_ATB_ID = 8)");
  // A level covers the values from ALV_VALUE up to, but not including, ALV_NEXT_VALUE; a null next
  // value leaves the top level open.
  const std::string lvl =
      "(Select ALV_LVL from AVN, ALV where AVN_ACF_ID = 3 and AVN_ATR_ID = 5  and AVN_TBL_ID = "
      "R.RES_ID and AVN_ATB_ID = 8  and ALV_ALG_ID = 4 and ALV_VALUE <= AVN_VALUE and "
      "(ALV_NEXT_VALUE > AVN_VALUE or ALV_NEXT_VALUE is Null))";
  EXPECT_EQ(Fn("ATTR_SKILLS_Java_Level_LVL"), lvl);
  EXPECT_EQ(Fn("ATTR_SKILLS_java_3_lvl"), lvl);
  EXPECT_EQ(Fn("ATTR_8_5_Level_txt"),
            "(Select ALV_DESCR from AVN, ALV where AVN_ACF_ID = 3 and AVN_ATR_ID = 5  and "
            "AVN_TBL_ID = R.RES_ID and AVN_ATB_ID = 8  and ALV_ALG_ID = 4 and ALV_VALUE <= "
            "AVN_VALUE and (ALV_NEXT_VALUE > AVN_VALUE or ALV_NEXT_VALUE is Null))");
  // An unknown suffix gives an empty text, whereas an unknown field or attribute throws.
  EXPECT_EQ(Fn("ATTR_8_5_Level_XYZ"), "");
  // A field without levels always gives its value.
  EXPECT_EQ(Fn("ATTR_99_5_Years_LVL"),
            "(Select AVI_VALUE from AVI where AVI_ACF_ID = 6 and AVI_ATR_ID = 5  and AVI_TBL_ID "
            "= R.RES_ID and AVI_ATB_ID = 99)");
  try {
    Fn("ATTR_8_5_Nope");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Couldn't find field for attribute");
  }
  EXPECT_THROW(Fn("ATTR_8_Python_Level"), Exception);
}

TEST_F(AttributeFields, CatalogueReadsCompoundNames) {
  // The old values show that the call overwrites its outputs, including the suffix, which comes
  // back in capitals or as VAL when none is given.
  std::string set = "old", subType = "old";
  RAttr attr;
  RAttrField field;
  EXPECT_TRUE(GetsetAttrField(catalogue, "ATTR_SKILLS_Java_level_txt", set, attr, field, subType));
  EXPECT_EQ(set, "SKILLS");
  EXPECT_EQ(attr.ID, 5);
  EXPECT_EQ(field.ID, 3);
  EXPECT_EQ(subType, "TXT");
  // Without a field part the class name names the field: none here.
  EXPECT_THROW(GetsetAttrField(catalogue, "8_5", set, attr, field, subType), Exception);
  EXPECT_TRUE(GetsetAttrField(catalogue, "8_5_6", set, attr, field, subType));
  EXPECT_EQ(field.Name, "Years");
  EXPECT_EQ(subType, "VAL");
}

TEST_F(AttributeFields, SelectedAttributeRunsOnSqlite) {
  gen.AddSQLField("R", "RES_NAME", "RES_NAME");
  gen.AddSQLField("R", "Q3Calcfn_Attr_8_5_Years", "Years");
  SqliteDb lite;
  lite.Exec(
      "create table RES(RES_ID integer, RES_NAME text);"
      "create table AVI(AVI_ACF_ID integer, AVI_ATR_ID integer, AVI_TBL_ID integer, "
      "AVI_ATB_ID integer, AVI_VALUE integer);"
      "insert into RES values (1, 'a'), (2, 'b');"
      "insert into AVI values (6, 5, 1, 8, 4), (6, 5, 2, 9, 7), (6, 4, 2, 8, 1);");
  // Both rows for resource 2 miss, one by its set 9 and the other by its attribute 4, so b gets
  // NULL. No sort field was added, so the order is appended by hand.
  EXPECT_EQ(lite.Query(gen.SQL() + " order by 1"), (Rows{{"a", "4"}, {"b", "NULL"}}));
}

}  // namespace
}  // namespace kov::sql::testing
