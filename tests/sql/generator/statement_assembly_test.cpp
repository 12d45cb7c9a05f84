// Statement assembly: the select list, the from part with outer joins, the
// WHERE clause, grouping and ordering, and history joins.

#include <gtest/gtest.h>

#include "generator/generator_fixture.h"
#include "generator/sqlite_db.h"
#include "settings_guard.h"
#include "sql/generator/generator.h"

namespace kov::sql::testing {
namespace {

// With case elimination off, the tests compare the text as it was assembled. The default settings
// also put a blank before and after the statement, as the case folding test below shows.
TDataLayerSettings CaseKeptSettings() {
  TDataLayerSettings s;
  s.EliminateCases = false;
  return s;
}

// Gives each test a session that knows the BKG and RES tables and an empty generator on top of it.
// Tests add tables, joins and fields to gen, then compare what SQL() renders.
class StatementAssembly : public ::testing::Test {
 protected:
  StatementAssembly() : settings_(CaseKeptSettings()) {
    db.Table("BKG").Field("BKG_ID").Field("BKG_RES_ID").Field("BKG_START");
    db.Table("RES").Field("RES_ID").Field("RES_DESCR");
  }

  // The worked example: bookings with their resource's name.
  void FillWorkedExample() {
    // Later calls refer to the tables by the aliases B and R given here. The inner join ends up in
    // the WHERE clause and not in the from part, where the tables are simply listed with commas.
    gen.AddSQLTable("BKG", "B");
    gen.AddSQLTable("RES", "R");
    gen.AddSQLJoin("B", "BKG_RES_ID", "R", "RES_ID", sjInner);
    gen.AddSQLField("B", "BKG_START", "BKG_START");
    gen.AddSQLField("R", "RES_DESCR", "Name");
    gen.SetCondition("B.BKG_ID > 10");
    gen.AddSQLSortField("R", "RES_DESCR");
    gen.SetSortType(ssSort);
  }

  // The order of these members matters: the settings are in place before the session and generator
  // are built, and gen holds a pointer to db, so db must be built before it and destroyed after
  // it.
  ScopedDataLayerSettings settings_;
  MemSession db;
  TQ3DBSQL gen{&db};
};

TEST_F(StatementAssembly, WorkedExampleByteForByte) {
  FillWorkedExample();
  // BKG_START has an alias equal to its column and is written without "as", while "Name" differs
  // and is added in quotes. The caller's condition gets its own brackets, so an OR inside it could
  // not break the join condition beside it.
  EXPECT_EQ(gen.SQL(),
            "Select B.BKG_START, R.RES_DESCR as \"Name\"  from BKG B , RES R  where "
            "B.BKG_RES_ID = R.RES_ID and (B.BKG_ID > 10) Order by  R.RES_DESCR");
  // Rendering again starts from scratch.
  EXPECT_EQ(gen.SQL(),
            "Select B.BKG_START, R.RES_DESCR as \"Name\"  from BKG B , RES R  where "
            "B.BKG_RES_ID = R.RES_ID and (B.BKG_ID > 10) Order by  R.RES_DESCR");
}

TEST_F(StatementAssembly, WorkedExampleWithCaseFoldingCarriesTheBlanks) {
  // Replaces the fixture's settings for this test. The statement holds no CASE, yet it still gains
  // one leading and one trailing blank.
  ScopedDataLayerSettings defaults{TDataLayerSettings()};
  FillWorkedExample();
  EXPECT_EQ(gen.SQL(),
            " Select B.BKG_START, R.RES_DESCR as \"Name\"  from BKG B , RES R  where "
            "B.BKG_RES_ID = R.RES_ID and (B.BKG_ID > 10) Order by  R.RES_DESCR ");
}

TEST_F(StatementAssembly, WorkedExampleRunsOnSqlite) {
  FillWorkedExample();
  SqliteDb lite;
  // Booking 5 fails BKG_ID > 10 and drops out. Booking 11 belongs to Zoe, 12 and 13 to Adam, so
  // sorting by name puts the rows c and d before b.
  lite.Exec(
      "create table BKG(BKG_ID integer, BKG_RES_ID integer, BKG_START text);"
      "create table RES(RES_ID integer, RES_DESCR text);"
      "insert into RES values (1,'Zoe'),(2,'Adam');"
      "insert into BKG values (5,1,'a'),(11,1,'b'),(12,2,'c'),(13,2,'d');");
  EXPECT_EQ(lite.Query(gen.SQL()), (Rows{{"c", "Adam"}, {"d", "Adam"}, {"b", "Zoe"}}));
}

TEST_F(StatementAssembly, NoFieldsSelectsStar) {
  gen.AddSQLTable("BKG", "B");
  EXPECT_EQ(gen.SQL(), "Select  *   from BKG B ");
}

// The alias is compared with the column name by exact case, so "bkg_id" is written out for BKG_ID.
// The column DUMBED_FIELD is rendered as the constant 0, without a table alias.
TEST_F(StatementAssembly, AliasThatDiffersOnlyInCaseIsWritten) {
  gen.AddSQLTable("BKG", "B");
  gen.AddSQLField("B", "BKG_ID", "bkg_id");
  gen.AddSQLField("B", "BKG_START", "BKG_START");
  gen.AddSQLField("B", "DUMBED_FIELD", "Dumbed");
  EXPECT_EQ(gen.SQL(), "Select B.BKG_ID as \"bkg_id\", B.BKG_START, 0 as \"Dumbed\"  from BKG B ");
}

// The same pair of columns is joined twice to show where each kind goes: the inner join becomes a
// WHERE condition, the outer join is nested in brackets in the from part. RES then appears only
// inside those brackets, not again in the comma list.
TEST_F(StatementAssembly, OuterJoinsNestInTheFromPart) {
  gen.AddSQLTable("BKG", "B");
  gen.AddSQLTable("RES", "R");
  gen.AddSQLJoin("B", "BKG_RES_ID", "R", "RES_ID", sjInner);
  gen.AddSQLJoin("B", "BKG_RES_ID", "R", "RES_ID", sjLeftOuter);
  gen.AddSQLField("R", "RES_DESCR", "RES_DESCR");
  EXPECT_EQ(gen.SQL(),
            "Select R.RES_DESCR  from (BKG B Left Outer Join RES R on B.BKG_RES_ID = R.RES_ID )"
            "  where B.BKG_RES_ID = R.RES_ID");
}

// A right outer join from B to R is written as a left outer join with the tables swapped, so R
// keeps all its rows; the ON condition keeps its original order. The true passed for BKG requires
// a record and adds B.BKG_ID > 0, which removes the rows where the outer join found no booking.
TEST_F(StatementAssembly, RightOuterJoinAndRequiredRecord) {
  gen.AddSQLTable("RES", "R");
  gen.AddSQLTable("BKG", "B", true);
  gen.AddSQLJoin("B", "BKG_RES_ID", "R", "RES_ID", sjRightOuter);
  EXPECT_EQ(gen.SQL(),
            "Select  *   from (RES R Left Outer Join BKG B on B.BKG_RES_ID = R.RES_ID )  where "
            "B.BKG_ID > 0");
}

TEST_F(StatementAssembly, TableConditionsAndTableSql) {
  TDataLayerSettings s = CaseKeptSettings();
  // With this off, the zero record of a restricted table is fetched by a Union with a second
  // select, as the R part of the expected text shows.
  s.ZeroRecordsSecurityUseOr = false;
  ScopedDataLayerSettings union_(s);
  db.Table("VRT").virtualSQL = "Select 1 as VRT_ID";
  TSQLTable zero;
  gen.AddSQLTable("BKG", "B", false, "B.BKG_ID > 1");
  gen.AddSQLTable("RES", "R", false, "R.RES_ID < 9");
  // Tables are indexed from 0 in the order they were added, so 1 is RES. The change is made on a
  // copy and takes effect through SetTable.
  zero = gen.GetTable(1);
  zero.IncludeZeroRecord = true;
  gen.SetTable(1, zero);
  gen.AddSQLTable("VRT", "V");
  // A table can bring its own SQL, which replaces its name: X appears nowhere in the result.
  // #PARAM1 is filled from the last argument, giving JOB_ID = 4. VRT gets the same treatment
  // through the session's virtualSQL, with the brackets added.
  gen.AddSQLTable("X", "T", false, "", false, "(Select * from JOB where JOB_ID = #PARAM1)", "4");
  EXPECT_EQ(gen.SQL(),
            "Select  *   from ( Select * from BKG B where B.BKG_ID > 1) B , ( Select * from RES R "
            "where R.RES_ID < 9 Union Select * from RES R where RES_ID = 0) R , (Select 1 as "
            "VRT_ID) V , (Select * from JOB where JOB_ID = 4) T ");
}

// The value is checked when the statement is rendered: AddSQLTable accepts it, and SQL() throws
// because it holds more than a plain value.
TEST_F(StatementAssembly, TableParametersFromTheCallerMustBePlainValues) {
  gen.AddSQLTable("X", "T", false, "", false, "(Select * from JOB where JOB_NAME = #PARAM1)",
                  "x' or 1=1 --");
  EXPECT_THROW(gen.SQL(), Exception);
}

// A dialect that heads its select list with the aggregate items.
class HeadedAggregates : public TQ3DBSQL {
 public:
  using TQ3DBSQL::TQ3DBSQL;
  // The text returned by this hook is placed directly after "Select", ahead of the ordinary
  // fields.
  std::string TopXRowsSelect() override { return AggregateSelectHead(); }
};

TEST_F(StatementAssembly, SortRepeatsGroupingAndDefaultOrder) {
  // BaseAlias stands for whatever alias the statement gives the table. Here it becomes R, and the
  // default order is appended after the explicit sort fields.
  db.Table("RES").orderBy = "BaseAlias.RES_DESCR";
  gen.AddSQLTable("BKG", "B");
  gen.AddSQLTable("RES", "R");
  gen.AddSQLField("B", "BKG_RES_ID", "Res");
  // "Res" is a field alias and is resolved to its column B.BKG_RES_ID. The next entry names the
  // same column with a lower-case table alias, so it counts as a duplicate: it is dropped together
  // with its descending order, and the first entry wins. "Total" has no table and is written as a
  // quoted alias.
  gen.AddSQLSortField("B", "Res");
  gen.AddSQLSortField("b", "BKG_RES_ID", q3oDesc);
  gen.AddSQLSortField("", "Total");
  EXPECT_EQ(gen.SQL(),
            "Select B.BKG_RES_ID as \"Res\"  from BKG B , RES R  Order by  B.BKG_RES_ID ,  "
            "\"Total\",R.RES_DESCR");

  // A dialect's aggregate items head the select list, so the order can
  // name their alias; the neutral generator writes none.
  gen.SetSortType(ssGroup);
  gen.AddSQLAggregateFunction("Count(*)", "Total");
  EXPECT_EQ(gen.SQL(),
            "Select B.BKG_RES_ID as \"Res\"  from BKG B , RES R  Group by  B.BKG_RES_ID Order by  "
            "B.BKG_RES_ID ,  \"Total\"");
  HeadedAggregates headed(&db);
  // Carries the tables, fields, sorting and aggregates over from gen, so both generators render
  // the same definition and differ only in the select head.
  headed.AssignStreamForm(gen);
  EXPECT_EQ(headed.SQL(),
            "Select Count(*) as Total, B.BKG_RES_ID as \"Res\"  from BKG B , RES R  Group by  "
            "B.BKG_RES_ID Order by  B.BKG_RES_ID ,  \"Total\"");
}

// Without aggregate items the neutral generator opens no inner select for
// them, and so closes none.
TEST_F(StatementAssembly, NeutralGeneratorWritesNoAggregateItems) {
  gen.AddSQLTable("BKG", "B");
  gen.AddSQLField("B", "BKG_RES_ID", "Res");
  // A field without a table is an expression and is written in brackets.
  gen.AddSQLField("", "B.BKG_HOURS * 2", "Twice");
  gen.AddSQLAggregateFunction("Sum(Twice)", "Total");
  EXPECT_EQ(gen.SQL(), "Select B.BKG_RES_ID as \"Res\", (B.BKG_HOURS * 2) as \"Twice\"  from BKG B ");
  HeadedAggregates headed(&db);
  headed.AssignStreamForm(gen);
  // Sum(Twice) refers to an alias, which exists only once the inner select has computed it. The
  // outer list therefore reads the quoted aliases, and the bracket opened before the inner select
  // is closed at the very end.
  EXPECT_EQ(headed.SQL(),
            "Select Sum(Twice) as Total, \"Res\", \"Twice\" FROM ( SELECT B.BKG_RES_ID as \"Res\", "
            "(B.BKG_HOURS * 2) as \"Twice\"  from BKG B  ) ");
}

TEST_F(StatementAssembly, OtherActionsRenderNothing) {
  gen.AddSQLTable("BKG", "B");
  // A table is present, so the empty text comes from the action alone.
  gen.SetAction(saDelete);
  EXPECT_EQ(gen.SQL(), "");
}

TEST_F(StatementAssembly, ExpressionFieldsFollowTablesAndKeepTheirPositions) {
  gen.AddSQLTable("BKG", "B");
  gen.AddSQLField("", "1 + 2", "Three");
  gen.AddSQLField("B", "BKG_ID", "BKG_ID");
  EXPECT_EQ(gen.SQL(), "Select B.BKG_ID, (1 + 2) as \"Three\"  from BKG B ");
  // The expression was added first but is written second, after the table's field. FieldOrder
  // reports this swap in positions that count from 1.
  EXPECT_EQ(gen.FieldOrder(), (std::vector<int32_t>{2, 1}));
}

// The dialects put the aggregates at the head of the select list; over
// expression or calculated fields they are computed on an inner select.
TEST_F(StatementAssembly, AggregateFunctionList) {
  EXPECT_EQ(gen.GetAggregateFunctionsSQL(), "");
  gen.AddSQLTable("BKG", "B");
  gen.AddSQLField("B", "BKG_RES_ID", "Res");
  gen.AddSQLAggregateFunction("Count(*)", "N");
  gen.AddSQLAggregateFunction("Sum(Hours)", "Hours");
  EXPECT_EQ(gen.GetAggregateFunctionsSQL(), "Count(*) as N, Sum(Hours) as Hours");
  std::string tail;
  // Only plain table columns are selected so far, so no inner select was opened and there is no
  // bracket to close.
  gen.FinaliseAggregateFunctionsSQL(tail);
  EXPECT_EQ(tail, "");
  // Either of these two fields calls for an inner select. "Hours" is left out of the outer list
  // because the aggregate already uses that alias, while "Res" and "Cost" are passed through.
  gen.AddSQLField("", "BKG_HOURS * 2", "Hours");
  gen.AddSQLField("B", "Q3Calcfn_Cost", "Cost");
  EXPECT_EQ(gen.GetAggregateFunctionsSQL(),
            "Count(*) as N, Sum(Hours) as Hours, \"Res\", \"Cost\" FROM ( SELECT ");
  gen.FinaliseAggregateFunctionsSQL(tail);
  EXPECT_EQ(tail, " ) ");
}

// Adds BRH, a table that links bookings to resources for a period of time. The base fixture is
// constructed first, so BKG, RES and the generator already exist here.
class HistoryJoins : public StatementAssembly {
 protected:
  HistoryJoins() {
    // BRH_END must stay the last field, because a test below removes it with pop_back.
    db.Table("BRH").Field("BRH_BKG").Field("BRH_RES").Field("BRH_START").Field("BRH_END");
    gen.AddSQLTable("BKG", "B");
    gen.AddSQLTable("BRH", "H");
    gen.AddSQLTable("RES", "R");
    gen.AddSQLField("B", "BKG_ID", "BKG_ID");
    gen.AddSQLField("R", "RES_DESCR", "RES_DESCR");
    // Names the two ends first and the linking table last, each as alias and table. This one call
    // produces both outer joins and the date conditions; the end date supplies the values for
    // their parameters.
    gen.AddSQLHistoryJoin("B", "BKG", "R", "RES", "H", "BRH");
    gen.SetEndDate(45000);
  }
};

// RES is joined to BRH inside the brackets and the result to BKG, so a booking without a link
// still gives a row. The "is Null" branches keep such rows through the WHERE clause and also treat
// an open start or end as unlimited. The start is compared with < and the end with >=.
constexpr const char* kHistoryStatement =
    "Select B.BKG_ID, R.RES_DESCR  from (BKG B Left Outer Join (BRH H Left Outer Join RES R on "
    "H.BRH_RES = R.RES_ID ) on B.BKG_ID = H.BRH_BKG )  where  (H.BRH_START < :fnpDate0 or "
    "H.BRH_START is Null) and  (H.BRH_END >= :fnpDate1 or H.BRH_END is Null)";

TEST_F(HistoryJoins, TwoOuterJoinsAndTheDateConditions) {
  EXPECT_EQ(gen.SQL(), kHistoryStatement);
  // Each condition has its own parameter, numbered by its position in this list, even though both
  // hold the same date.
  EXPECT_EQ(gen.FnParamDates(), (std::vector<TDateTime>{45000, 45000}));
  // The joins stay in the object; rendering again writes the same text.
  EXPECT_EQ(gen.SQL(), kHistoryStatement);
}

TEST_F(HistoryJoins, MissingPeriodColumnsDropTheirConditions) {
  // The generator looks for the period columns in the session's field list. Without BRH_END, its
  // condition and the parameter :fnpDate1 both disappear, while the start condition stays.
  db.Table("BRH").fields.pop_back();
  EXPECT_EQ(gen.SQL(),
            "Select B.BKG_ID, R.RES_DESCR  from (BKG B Left Outer Join (BRH H Left Outer Join RES "
            "R on H.BRH_RES = R.RES_ID ) on B.BKG_ID = H.BRH_BKG )  where  (H.BRH_START < "
            ":fnpDate0 or H.BRH_START is Null)");
}

TEST_F(HistoryJoins, PicksTheLinkInForceAtTheEndDateOnSqlite) {
  SqliteDb lite;
  // For booking 1 the first link ended at 44999, before 45000, and is filtered out; the second
  // started at 44999 and has no end, so "new" is found. Booking 2 has a link without dates, which
  // always applies, giving "old".
  lite.Exec(
      "create table BKG(BKG_ID integer);"
      "create table RES(RES_ID integer, RES_DESCR text);"
      "create table BRH(BRH_BKG integer, BRH_RES integer, BRH_START real, BRH_END real);"
      "insert into BKG values (1),(2);"
      "insert into RES values (10,'old'),(11,'new');"
      "insert into BRH values (1,10,44000,44999),(1,11,44999,null),(2,10,null,null);");
  const std::string sql = gen.SQL();
  // The generated statement has no order of its own, so one is appended to make the rows
  // comparable.
  EXPECT_EQ(lite.Query(sql + " order by 1", {{"fnpDate0", 45000}, {"fnpDate1", 45000}}),
            (Rows{{"1", "new"}, {"2", "old"}}));
}

}  // namespace
}  // namespace kov::sql::testing
