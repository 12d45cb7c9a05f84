// The Access dialect: plain statements, temporary-table scripts for
// calculated fields, date literals and Access functions.

#include <gtest/gtest.h>

#include "generator/generator_fixture.h"
#include "settings_guard.h"
#include "sql/dialects/access_sql.h"
#include "support/error_of.h"

namespace kov::sql::testing {
namespace {

using test_support::ErrorOf;

// A TDateTime counts days, with the time of day as the fraction: kDay is midnight, kDay + 0.5 noon
// and kDay + 1 the next day.
constexpr TDateTime kDay = 45358;  // 7 March 2024

// Keeps the defaults except EliminateCases, which is true unless configured; the texts expected
// below are written for it being off.
TDataLayerSettings NoCaseFolding() {
  TDataLayerSettings s;
  s.EliminateCases = false;
  return s;
}

// A fixed temporary-table number.
class FixedAccessSQL : public Tq3AccessSQL {
 public:
  using Tq3AccessSQL::Tq3AccessSQL;

 protected:
  // The number ends the temporary table's name, here TempTab7, so a whole script can be compared
  // with a fixed text.
  int32_t DrawTempTableNumber() override { return 7; }
};

// Gives each test a schema in which Twice is computed from Cost, and Cost is a sum over the BKG
// rows linked to a RES row. Cost's condition contains #END, so the end date set on the generator
// shows up in its subquery.
class AccessDialect : public ::testing::Test {
 protected:
  AccessDialect() : settings_(NoCaseFolding()) {
    db.Table("BKG").Field("BKG_ID").Field("BKG_RES_ID").Field("BKG_HOURS");
    db.Table("RES").Field("RES_ID").Field("RES_DESCR");
    SqlCalcField& cost = db.Table("RES").Calc("Cost", "Sum(BKG_HOURS)");
    cost.From = "BKG";
    cost.Link = "BKG_RES_ID";
    cost.Condition = "BKG_HOURS < #END";
    db.Table("RES").Calc("Twice", "Cost*2");
  }
  // Members are built in this order and destroyed in reverse: the settings are in force before the
  // generator exists, and db must precede gen, which takes its address.
  ScopedDataLayerSettings settings_;
  MemSession db;
  FixedAccessSQL gen{&db};
};

TEST_F(AccessDialect, PlainStatementOmitsExpressionEntries) {
  gen.AddSQLTable("BKG", "B");
  gen.AddSQLTable("RES", "R");
  gen.AddSQLJoin("B", "BKG_RES_ID", "R", "RES_ID");
  gen.AddSQLField("B", "BKG_ID");
  gen.AddSQLField("R", "RES_DESCR", "Name");
  // An entry without a table is an expression; the plain statement is expected to leave it out.
  gen.AddSQLField("", "1 + 2", "Three");
  gen.SetCondition("B.BKG_HOURS < #START");
  // Set after the condition that uses #START, so the marker cannot be replaced as soon as the
  // condition is given.
  gen.SetStartDate(kDay);
  gen.AddSQLSortField("R", "RES_DESCR");
  EXPECT_EQ(gen.SQL(),
            "Select B.BKG_ID, R.RES_DESCR as [Name] from BKG B , RES R where B.BKG_RES_ID = "
            "R.RES_ID and (B.BKG_HOURS < DateSerial(2024, 03, 07)) Order by  R.RES_DESCR");
}

// Both updates must run in this order. The table starts with 0.0 in CSTFLDALS0 and Double; the
// first update stores Cost, the second doubles it. Swapped, Double would stay 0. The condition
// waits for the final select, because Double has no real value before then, and it uses the
// temporary table's column names.
TEST_F(AccessDialect, CalculatedFieldsBecomeATemporaryTableScript) {
  gen.AddSQLTable("RES", "R");
  gen.AddSQLField("R", "RES_DESCR", "Name");
  gen.AddSQLField("R", "Q3Calcfn_Twice", "Double");
  gen.SetCondition("R.RES_DESCR <> 'x' and #FNFLD(Double) > 1");
  gen.SetEndDate(kDay);
  gen.AddSQLSortField("R", "RES_DESCR", q3oDesc);
  // The subquery links each temporary row to its BKG rows through R_RES_ID, which is why the
  // script selects that column although the caller never asked for it.
  const std::string cost =
      " /*  Cost  */ (Select  Sum(BKG_HOURS) From BKG where [R_RES_ID] = BKG_RES_ID and "
      "BKG_HOURS < DateSerial(2024, 03, 07))";
  const std::string expected =
      ">>BEFOREOPEN;Select R.RES_DESCR as [Name],[R].[RES_ID] as [R_RES_ID], 0.0 as [Double], 0.0 "
      "as CSTFLDALS0  INTO TempTab7 from RES R;Update TempTab7 set CSTFLDALS0 = (" +
      cost +
      ") ;Update TempTab7 set [Double] = ( /*  Twice  */ (CSTFLDALS0*2)) ;>>OPEN;Select * from "
      "TempTab7  where ([Name] <> 'x' and [Double] > 1) Order by  R.RES_DESCR Desc;>>AFTERCLOSE;"
      "Drop Table TempTab7;";
  EXPECT_EQ(gen.SQL(), expected);
  // Rendering again gives the same script: the registrations are kept.
  EXPECT_EQ(gen.SQL(), expected);
  // Still one entry after two renderings, so the second did not register the link column again.
  ASSERT_EQ(gen.BaseFields().size(), 1u);
  EXPECT_EQ(gen.BaseFields()[0].Table + "." + gen.BaseFields()[0].Field, "R.RES_ID");
}

TEST_F(AccessDialect, DateMarkersBecomeLiteralsOutsideQuotes) {
  // Markers match in either case, while the one inside quotes stays as text.
  std::string text = "a >= #start and b <= #END and c = '#END'";
  gen.AddDateParametersToString(text, kDay, kDay + 1, "1");
  EXPECT_EQ(text, "a >= DateSerial(2024, 03, 07) and b <= DateSerial(2024, 03, 08) and c = '#END'");
  // The dates went into the text as literals, so no date parameters are counted.
  EXPECT_EQ(gen.GetFnParamDatesCount(), 0);
}

TEST_F(AccessDialect, BaseFieldsAreRegisteredOnce) {
  EXPECT_EQ(gen.GetBaseField("Res_ID", "r"), "[r_Res_ID]");
  EXPECT_EQ(gen.GetBaseField("Res_ID", "r"), "[r_Res_ID]");
  // Differs from the earlier calls only in case, so it adds no entry, yet the returned name keeps
  // the caller's spelling.
  EXPECT_EQ(gen.GetBaseField("RES_ID", "R"), "[R_RES_ID]");
  ASSERT_EQ(gen.BaseFields().size(), 1u);
  EXPECT_EQ(gen.BaseFields()[0].Table + "." + gen.BaseFields()[0].Field, "R.RES_ID");
}

TEST_F(AccessDialect, FunctionTexts) {
  struct Case {
    std::string got, expected;
  };
  // Decode takes the tested expression, then value and result pairs, then an optional default.
  // Four arguments are one pair with a default and give iif; five are two pairs without a default;
  // six add the default as a final True branch of Switch. SQLDate drops the half day.
  for (const Case& c : std::vector<Case>{
           {gen.NullVal("x", "0", core::ftInteger), "iif((x) is null, 0, x)"},
           {gen.UppercaseSQL("x"), "x"},
           {gen.Decode({"x", "1", "'a'", "'b'"}), "iif(x = 1, 'a', 'b')"},
           {gen.Decode({"x", "1", "'a'", "2", "'b'", "'z'"}),
            "Switch ( x = 1, 'a' ,x = 2, 'b' , True, 'z')"},
           {gen.Decode({"x", "1", "'a'", "2", "'b'"}), "Switch ( x = 1, 'a' ,x = 2, 'b' )"},
           {gen.LeastVal("a", "b", core::ftFloat), "iif(a<b,a,b)"},
           {gen.GreatestVal("a", "b", core::ftFloat), "iif(a>b,a,b)"},
           {gen.SQLDate(kDay + 0.5), "DateSerial(2024, 03, 07)"},
           {gen.ExpandOutFnFields("#FNFLD( 'My Cost' ) + #fnfld(x)"), "[My Cost] + [x]"},
           {gen.PreAlias() + gen.PostAlias(), "[]"},
       })
    EXPECT_EQ(c.got, c.expected);
  // An unclosed marker must raise an error instead of passing into the statement.
  EXPECT_EQ(ErrorOf([&] { gen.ExpandOutFnFields("#FNFLD(x"); }), "#FNFLD( without corresponding )");
}

TEST_F(AccessDialect, EveryScriptHasItsOwnTable) {
  // Uses the real class, since FixedAccessSQL would give both scripts the number 7.
  Tq3AccessSQL sql(&db);
  sql.AddSQLTable("RES", "R");
  sql.AddSQLField("R", "Q3Calcfn_Cost", "C");
  const std::string first = sql.SQL(), second = sql.SQL();
  // Compares only the closing Drop Table part, so a difference must come from the table name. If
  // that text were missing, substr would throw and fail the test.
  const auto table = [](const std::string& script) {
    const size_t at = script.find("Drop Table ");
    return script.substr(at, script.size() - at);
  };
  EXPECT_NE(table(first), table(second));
}

}  // namespace
}  // namespace kov::sql::testing
