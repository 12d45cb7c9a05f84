// The Oracle dialect: row limit, flat FROM list with "(+)" joins, sort and
// group, identifier lists, dates, calculated fields in the FROM clause and
// function texts.

#include <gtest/gtest.h>

#include "generator/generator_fixture.h"
#include "settings_guard.h"
#include "sql/dialects/oracle_sql.h"
#include "support/error_of.h"

namespace kov::sql::testing {
namespace {

using test_support::ErrorOf;

// Tests that need another setting start from this value and pass the changed copy to Use(), so
// that EliminateCases stays off for them too.
TDataLayerSettings OracleSettings() {
  TDataLayerSettings s;
  s.EliminateCases = false;
  return s;
}

class OracleDialect : public ::testing::Test {
 protected:
  OracleDialect() : settings_(OracleSettings()) {
    db.Table("BKG").Field("BKG_ID").Field("BKG_RES_ID").Field("BKG_START").Field("BKG_HOURS");
    db.Table("RES").Field("RES_ID").Field("RES_DESCR");
  }

  // Settings changed for one test on top of the fixture's.
  void Use(const TDataLayerSettings& s) { SetDataLayerSettings(s); }

  // All n entries are the same ID, which also shows that duplicates are not merged: each one takes
  // a slot of its own.
  std::vector<std::string> Ids(size_t n, const std::string& id = "1") {
    return std::vector<std::string>(n, id);
  }

  // Declared first, so it is constructed before the session and the generator and destroyed after
  // them. The generator takes the address of db, so db has to come before gen.
  ScopedDataLayerSettings settings_;
  MemSession db;
  Tq3OracleSQL gen{&db};
};

TEST_F(OracleDialect, RowLimitWrapsTheSortedStatement) {
  gen.AddSQLTable("BKG", "B");
  gen.AddSQLField("B", "BKG_ID");
  gen.AddSQLSortField("B", "BKG_START");
  gen.SetSortType(ssSort);
  EXPECT_EQ(gen.SQL(), "Select B.BKG_ID  from BKG B  Order by  B.BKG_START NULLS FIRST");
  // Oracle numbers rows before it sorts them. A Rownum test inside the sorted statement would pick
  // five arbitrary rows and then sort those, so the limit has to go around it.
  gen.SetMaxRows(5);
  EXPECT_EQ(gen.SQL(),
            "Select * From( Select B.BKG_ID  from BKG B  Order by  B.BKG_START NULLS FIRST) "
            "where Rownum <= 5");
}

TEST_F(OracleDialect, TablesInReverseOrderAndOuterJoinsInTheWhereClause) {
  db.Table("A").Field("X");
  db.Table("B").Field("Y");
  db.Table("C").Field("Z");
  struct Case {
    TSQLJoinType join;
    const char* where;
  };
  // The "(+)" stands on the side whose row may be missing: a left join keeps every row of A and
  // marks B.Y, a right join marks A.X, and an inner join marks neither.
  for (const Case& c :
       {Case{sjLeftOuter, " where A.X = B.Y (+)"}, Case{sjRightOuter, " where A.X (+) = B.Y"},
        Case{sjInner, " where A.X = B.Y"}}) {
    // A new generator for each case, since joins add up in one generator.
    Tq3OracleSQL sql(&db);
    sql.AddSQLTable("A", "a");
    sql.AddSQLTable("B", "b");
    sql.AddSQLTable("C", "c");
    sql.AddSQLField("a", "X");
    // The join names the tables in upper case although they were added in lower case. They are
    // still found, and the where clause keeps the spelling given here. C has no join and simply
    // stays in the FROM list.
    sql.AddSQLJoin("A", "X", "B", "Y", c.join);
    EXPECT_EQ(sql.SQL(), std::string("Select a.X  from C c , B b , A a ") + c.where);
  }
}

TEST_F(OracleDialect, RequiredRecordFollowsTheJoins) {
  // The third argument marks the record as required, which adds "B.BKG_ID > 0" after the join
  // conditions. RES is added without it and gets no such test.
  gen.AddSQLTable("BKG", "B", true);
  gen.AddSQLTable("RES", "R");
  gen.AddSQLJoin("B", "BKG_RES_ID", "R", "RES_ID", sjLeftOuter);
  EXPECT_EQ(gen.SQL(),
            "Select  *   from RES R , BKG B  where B.BKG_RES_ID = R.RES_ID (+) and B.BKG_ID > 0");
}

TEST_F(OracleDialect, ConditionedTablesBecomeSubSelects) {
  TDataLayerSettings s = OracleSettings();
  s.OracleAddTableConditionsToMainCondition = true;
  Use(s);
  gen.AddSQLTable("BKG", "B", false, "B.BKG_HOURS > 1");
  gen.AddSQLTable("RES", "R");
  gen.AddSQLField("B", "BKG_ID");
  // Without an outer join the condition moves to the main condition.
  EXPECT_EQ(gen.SQL(), "Select B.BKG_ID  from RES R , BKG B  where (B.BKG_HOURS > 1)");
  // The outer join brings the sub-select back. A condition on the optional side of such a join
  // would, in the main where clause, also remove the rows that found no partner. The sub-select
  // lists just the columns the statement uses: BKG_ID from the field list and BKG_RES_ID from the
  // join.
  gen.AddSQLJoin("B", "BKG_RES_ID", "R", "RES_ID", sjLeftOuter);
  EXPECT_EQ(gen.SQL(),
            "Select B.BKG_ID  from RES R , ( Select BKG_ID,BKG_RES_ID from BKG B where "
            "B.BKG_HOURS > 1) B  where B.BKG_RES_ID = R.RES_ID (+)");
}

TEST_F(OracleDialect, DerivedTableSelectsStarAndNamedTableItsPlaceholder) {
  // Both orders are tried, so that the column list of one sub-select cannot end up in the other
  // unnoticed.
  for (bool namedFirst : {true, false}) {
    Tq3OracleSQL sql(&db);
    auto named = [&] { sql.AddSQLTable("BKG", "B", false, "B.BKG_HOURS > 1"); };
    // The last argument is the SQL text that takes the place of a table name. No columns are
    // described for it in the session, so its sub-select reads "*".
    auto derived = [&] { sql.AddSQLTable("Q", "Q", false, "Q.N > 0", false, "(select 1 as N)"); };
    if (namedFirst) {
      named();
      derived();
    } else {
      derived();
      named();
    }
    sql.AddSQLField("B", "BKG_ID");
    const std::string b = "( Select BKG_ID from BKG B where B.BKG_HOURS > 1) B";
    const std::string q = "( Select * from (select 1 as N) Q where Q.N > 0) Q";
    // The FROM list is reversed, so the table added first is expected last.
    EXPECT_EQ(sql.SQL(),
              "Select B.BKG_ID  from " + (namedFirst ? q + " , " + b : b + " , " + q) + " ");
  }
}

TEST_F(OracleDialect, ZeroRecordForms) {
  TDataLayerSettings s = OracleSettings();
  // With this off, the sub-select reads "*" instead of a list of the columns used.
  s.OptimiseSelectStar = false;
  for (bool useOr : {true, false}) {
    s.ZeroRecordsSecurityUseOr = useOr;
    Use(s);
    Tq3OracleSQL sql(&db);
    sql.AddSQLTable("BKG", "B", false, "B.X = 1");
    // GetTable's result is changed in a local copy, so SetTable has to write it back.
    TSQLTable t = sql.GetTable(0);
    t.IncludeZeroRecord = true;
    sql.SetTable(0, t);
    // Both forms add the record with ID 0 to those that meet the condition. A row that meets both
    // tests still comes back once, because Union removes equal rows.
    EXPECT_EQ(sql.SQL(), useOr ? "Select  *   from ( Select * from BKG B where ( B.X = 1 ) OR "
                                 "( BKG_ID = 0) ) B "
                               : "Select  *   from ( Select * from BKG B where B.X = 1 Union "
                                 "Select * from BKG B where BKG_ID = 0) B ");
  }
}

TEST_F(OracleDialect, GroupedSortGroupsByEveryOrderedEntry) {
  gen.AddSQLTable("T", "T");
  gen.AddSQLField("T", "Z");
  gen.AddSQLAggregateFunction("Count(*)", "N");
  gen.AddSQLSortField("T", "X", q3oAsc);
  gen.AddSQLSortField("T", "Y", q3oDesc);
  // An entry without a table is quoted as an alias. Directions appear only in the Order by part,
  // and only the ascending entry gets NULLS FIRST: Oracle already puts NULL first in a descending
  // sort.
  gen.AddSQLSortField("", "N", q3oDesc);
  gen.SetSortType(ssGroup);
  EXPECT_EQ(gen.SQL(),
            "Select Count(*) as N, T.Z  from T T  Group by  T.X ,  T.Y ,  \"N\" Order by  T.X "
            "NULLS FIRST ,  T.Y Desc ,  \"N\" Desc");
}

// The slot texts and values of the padded form.
void ExpectPadded(Tq3OracleSQL& sql, const std::string& text, size_t slots, size_t ids) {
  // For two slots this builds "( :IDELEMENT0 , :IDELEMENT1 )", with a space on both sides of each
  // name.
  std::string expected = "(";
  for (size_t k = 0; k < slots; ++k)
    expected += std::string(k ? "," : "") + " :IDELEMENT" + std::to_string(k) + " ";
  EXPECT_EQ(text, expected + ")");
  // Real IDs are expected to be 1, the default of Ids(), and the filler in the remaining slots is
  // -1. Callers must therefore pass lists made with that default.
  for (size_t k = 0; k < slots; ++k)
    EXPECT_EQ(sql.Params().ParamByName("IDELEMENT" + std::to_string(k)).Value().AsInteger(),
              k < ids ? 1 : -1);
}

TEST_F(OracleDialect, PaddedIdListsDoubleTheirSlots) {
  // In each case the slot count is the smallest power of two, from 2 up, that is larger than the
  // number of IDs: 3 gives 4, but 4 gives 8. Lists of different lengths thus share a text, as 0
  // and 1 do here, and an empty list still gives valid SQL.
  for (auto [ids, slots] :
       std::vector<std::pair<size_t, size_t>>{{0, 2}, {1, 2}, {3, 4}, {4, 8}, {1024, 2048}}) {
    Tq3OracleSQL sql(&db);
    ExpectPadded(sql, sql.IDArray(Ids(ids)), slots, ids);
  }
  Tq3OracleSQL sql(&db);
  // 1024 IDs are still padded, one more is written out as literals and creates no parameter. The
  // length is two brackets, 1025 digits and 1024 commas, 2051 in all.
  const std::string literal = sql.IDArray(Ids(1025, "7"));
  EXPECT_EQ(literal.size(), 2 + 1025 * 2 - 1);
  EXPECT_EQ(literal.substr(0, 6), "(7,7,7");
  EXPECT_EQ(sql.Params().Count(), 0);
}

TEST_F(OracleDialect, LimitedListWithTwoIdsInFourSlots) {
  Tq3OracleSQL sql(&db);
  // The first argument sets the number of slots; the two left over are filled with -1.
  EXPECT_EQ(sql.LTDIDArray(4, {"11", "12"}),
            "( :IDELEMENT0 , :IDELEMENT1 , :IDELEMENT2 , :IDELEMENT3 )");
  EXPECT_EQ(sql.Params().ParamByName("IDELEMENT1").Value().AsInteger(), 12);
  EXPECT_EQ(sql.Params().ParamByName("IDELEMENT2").Value().AsInteger(), -1);
  // An entry that is not an integer raises an error instead of reaching the statement.
  EXPECT_NE(ErrorOf([&] { sql.LTDIDArray(2, {"x1"}); }), test_support::kNoError);
}

// A parameter already held under a slot's name, in any case, takes that
// slot's ID rather than being joined by a second one of the name.
TEST_F(OracleDialect, LimitedListReusesAParameterHeldUnderASlotsName) {
  Tq3OracleSQL sql(&db);
  // The parameter starts out as a string. It keeps its position and its spelling but becomes an
  // integer holding 12, and only the three other slots add parameters, hence the count of 4.
  sql.Params().CreateParam(core::ftString, "idelement1", core::ptInput).SetAsString("held");
  EXPECT_EQ(sql.LTDIDArray(4, {"11", "12"}),
            "( :IDELEMENT0 , :IDELEMENT1 , :IDELEMENT2 , :IDELEMENT3 )");
  ASSERT_EQ(sql.Params().Count(), 4);
  EXPECT_EQ(sql.Params()[0].Name(), "idelement1");
  EXPECT_EQ(sql.Params()[0].DataType(), core::ftInteger);
  EXPECT_EQ(sql.Params()[0].Value().AsInteger(), 12);
  EXPECT_EQ(sql.Params().ParamByName("IDELEMENT0").Value().AsInteger(), 11);
}

// The number in the cardinality hint does not follow the length of the list: the tests expect this
// same text for 2, 3 and 200 IDs.
constexpr const char* kIdList0 =
    "(select /*+ cardinality( T 2 ) */ * from TABLE(cast(IDLIST( :IDLIST0 ) as "
    "IDLISTTABLETYPE)) T where Rownum > 0)";

TEST_F(OracleDialect, TableFunctionUpToTheLongestText) {
  TDataLayerSettings s = OracleSettings();
  // The padded form is on by default and has to be turned off for IDArray to reach the table
  // function.
  s.UseOraclePaddedIDLIST = false;
  s.UseOracleIDListFN = true;
  Use(s);
  Tq3OracleSQL sql(&db);
  // The length of the joined text decides. 300 IDs of seven digits make 300 * 8 - 1 = 2399
  // characters and are written as literals; 200 make 1599 and fit into one bound string. The long
  // list uses up no parameter name, so the short one still gets IDLIST0.
  const std::string longList = sql.IDArray(Ids(300, "1234567"));
  EXPECT_EQ(longList.substr(0, 17), "(1234567,1234567,");
  const std::string shortList = sql.IDArray(Ids(200, "1234567"));
  EXPECT_EQ(shortList, kIdList0);
  EXPECT_EQ(sql.Params().ParamByName("IDLIST0").Value().AsString().size(), 1599u);
  // Without the bind-variable form the limited list uses the table function.
  s.OracleLTDPaddedIDListBV = false;
  Use(s);
  // A new generator starts numbering at 0 again, so the same expected text can be used.
  Tq3OracleSQL other(&db);
  EXPECT_EQ(other.LTDIDArray(4, {"1", "2"}), kIdList0);
}

TEST_F(OracleDialect, IdArrayStringAlwaysUsesTheTableFunction) {
  Tq3OracleSQL sql(&db);
  // The settings still have the padded form on, yet it is not used here. The outer quotes are
  // removed before the text is bound.
  EXPECT_EQ(sql.IDArrayString("'1,2,3'"), kIdList0);
  EXPECT_EQ(sql.Params().ParamByName("IDLIST0").Value().AsString(), "1,2,3");
}

// Reads two dates of one day while the statement is rendered.
class DatesWhileRendering : public Tq3OracleSQL {
 public:
  using Tq3OracleSQL::Tq3OracleSQL;
  // SQL() calls this hook while it renders, which is the only time SQLDate answers with a
  // placeholder; the text lands behind the FROM list.
  void AddWhereFunctionsSQL(std::string& ResultSQL, bool&) override {
    ResultSQL += SQLDate(kDay + 14.5 / 24) + " " + SQLDate(kDay + 9.0 / 24);
  }
  static constexpr TDateTime kDay = 45358;  // 7 March 2024
};

TEST_F(OracleDialect, DatesShareOneParameterPerDayWhileRendering) {
  DatesWhileRendering sql(&db);
  sql.AddSQLTable("BKG", "B");
  // 14:30 and 9:00 of one day lose their time and share entry 0. After rendering, the same call
  // gives a to_date literal and adds no date.
  EXPECT_EQ(sql.SQL(), "Select  *   from BKG B :fnpDate0 :fnpDate0");
  EXPECT_EQ(sql.FnParamDates(), std::vector<TDateTime>{DatesWhileRendering::kDay});
  EXPECT_EQ(sql.SQLDate(DatesWhileRendering::kDay + 14.5 / 24),
            "to_date('2024,03,07', 'YYYY,MM,DD')");
}

TEST_F(OracleDialect, FunctionTexts) {
  const TDateTime day = 45358;  // 7 March 2024
  struct Case {
    std::string got, expected;
  };
  // All texts are made while the list is built, before the first comparison, so UTFSTRING has
  // already created UPRM0 when its value is read below. The blank test goes through nvl because
  // Oracle treats an empty string as NULL. The word "and" is put in braces because it is an
  // operator in Oracle's text queries.
  for (const Case& c : std::vector<Case>{
           {gen.GetConectionTestQuery(), "Select 1 from Dual"},
           {gen.modSQL("a", "b"), "Mod(a,b)"},
           {gen.iffSQL("c", "t", "f"), " Case when c then t else f end "},
           {gen.ConcatSQL("a", "b"), "a || b"},
           {gen.NullVal("a", "0", core::ftInteger), "nvl(a,0)"},
           {gen.DBDate(), "Sysdate"},
           {gen.SQLDate(day), "to_date('2024,03,07', 'YYYY,MM,DD')"},
           {gen.SQLDateTime(day + (14 * 3600 + 5 * 60 + 9) / 86400.0),
            "to_date('2024,03,07 14:05:09', 'YYYY,MM,DD HH24:MI:SS')"},
           {gen.SQLTruncDate("d"), "Trunc(d)"},
           {gen.SQLDateToChar("x", "DD/MM/YYYY"), "to_char(x,'DD/MM/YYYY')"},
           {gen.SQLIsBlankString("v"), "nvl(v, ' ') = ' '"},
           {gen.SQLBoolConditionToValue("a > b"), "Case when (a > b) then 'Y' else 'N' end"},
           {gen.DegoogleSQL("java and sql"), "'java,{and},sql'"},
           {gen.UTFSTRING("'caf\xC3\xA9'"), "Convert( :UPRM0 , 'utf8', 'utf8')"},
       })
    EXPECT_EQ(c.got, c.expected);
  EXPECT_EQ(gen.maxRecordsToRetrieve(), 100);
  // The bound value keeps the quotes that were passed in.
  EXPECT_EQ(gen.Params().ParamByName("UPRM0").Value().AsString(), "'caf\xC3\xA9'");
}

class OracleFromClauseCalcFields : public OracleDialect {
 protected:
  OracleFromClauseCalcFields() {
    TDataLayerSettings s = OracleSettings();
    // Makes calculated fields render as grouped sub-selects in the FROM clause, joined to the
    // table that owns them.
    s.UsePre8ifunctionFields = true;
    Use(s);
    SqlCalcField& hours = db.Table("RES").Calc("Hours", "Sum(BKG_HOURS)");
    // Link is the column of the From table that points at the RES record; the sub-select groups by
    // it and is joined on it.
    hours.Link = "BKG_RES_ID";
    hours.From = "BKG";
    hours.Condition = "BKG_START >= #START and BKG_START < #END";
    // NullValue is applied outside the sub-select, as nvl, because the outer join yields NULL for
    // a resource without bookings. MinValue is applied inside, as Greatest, and a MaxValue becomes
    // Least.
    hours.NullValue = "0";
    hours.MinValue = "0";
    SqlCalcField& n = db.Table("RES").Calc("N", "Count(*)");
    n.Link = "BKG_RES_ID";
    n.From = "BKG";
    db.Table("RES").Calc("Both", "Hours+N*2");
    db.Table("RES").Calc("Total", "Hours+N").MaxValue = "99";
    gen.AddSQLTable("RES", "R");
    gen.AddSQLField("R", "RES_DESCR");
  }
};

TEST_F(OracleFromClauseCalcFields, GroupedDerivedTableWithTheFieldsOwnPeriod) {
  gen.SetStartDate(45000);
  gen.SetEndDate(45100);
  // The last two arguments are the field's own period and win over the generator's 45000 to 45100.
  // A start of 0 is bound like any other date, so the date array holds 0 and 45358.
  gen.AddSQLField("R", "Q3Calcfn_Hours", "H", 0, 45358);
  EXPECT_EQ(gen.SQL(),
            "Select R.RES_DESCR, nvl(\"H\",0) as \"H\"  from RES R,(Select BKG_RES_ID as FFLK1, "
            "Greatest(0,Sum(BKG_HOURS)) as \"H\" from BKG where BKG_START >= :fnpDate0 and "
            "BKG_START < :fnpDate1 Group By BKG_RES_ID)  where  FFLK1 (+)= R.RES_ID");
  EXPECT_EQ(gen.FnParamDates(), (std::vector<TDateTime>{0, 45358}));
}

TEST_F(OracleFromClauseCalcFields, CompositeFieldJoinsItsConstituents) {
  // Hours and N each become a grouped sub-select, linked by SFFLK0=SFFLK1(+). Since N can be
  // missing for a resource, both values go through nvl before they are added, and Least then caps
  // the sum at 99.
  gen.AddSQLField("R", "Q3Calcfn_Total", "B");
  EXPECT_EQ(gen.SQL(),
            "Select R.RES_DESCR, \"B\" as \"B\"  from RES R, (Select (Least(nvl(\"Hours\",0)+"
            "nvl(\"N\",0),99)) as \"B\", SFFLK0 as FFLK1 from (Select BKG_RES_ID as SFFLK0, "
            "Greatest(0,Sum(BKG_HOURS)) as \"Hours\" from BKG where BKG_START >= :fnpDate0 and "
            "BKG_START < :fnpDate1 Group By BKG_RES_ID) , (Select BKG_RES_ID as SFFLK1, Count(*) "
            "as \"N\" from BKG Group By BKG_RES_ID) where SFFLK0=SFFLK1(+))  where  FFLK1 (+)= "
            "R.RES_ID");
}

TEST_F(OracleFromClauseCalcFields, UnknownConstituentStopsTheRendering) {
  gen.AddSQLField("R", "Q3Calcfn_Both", "B");
  // Each operand of the formula "Hours+N*2" is looked up as a field, the 2 included, so rendering
  // ends with an error instead of a statement.
  EXPECT_EQ(ErrorOf([&] { gen.SQL(); }), "Unknown field 2");
}

}  // namespace
}  // namespace kov::sql::testing
