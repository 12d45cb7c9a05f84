// The SQL Server and DB2 dialects: row limits, aggregate wrappers, helper
// functions, literals, date styles, temporary tables and search terms.

#include <gtest/gtest.h>

#include <set>

#include "generator/generator_fixture.h"
#include "generator/sqlite_db.h"
#include "settings_guard.h"
#include "sql/dialects/db2_sql.h"
#include "sql/dialects/sqlserver_sql.h"

namespace kov::sql::testing {
namespace {

constexpr TDateTime kMarch7 = 45358;  // 7 March 2024
// The time is a fraction of a day: 14:05:09 is 50709 seconds out of 86400.
constexpr TDateTime kDayTime = kMarch7 + (14 * 3600 + 5 * 60 + 9) / 86400.0;

TDataLayerSettings WithoutCaseFolding() {
  TDataLayerSettings s;
  s.EliminateCases = false;
  return s;
}

// A session that lists some helper functions as supported.
class FnSession : public MemSession {
 public:
  // The name asked for is turned to upper case before the lookup, so the entries of the set must
  // be in upper case themselves.
  bool Supported(const std::string& name) override { return functions.count(UpperText(name)); }
  std::set<std::string> functions;
};

class SqlServerDialect : public ::testing::Test {
 protected:
  SqlServerDialect() : settings_(WithoutCaseFolding()) {
    db.Table("BKG").Field("BKG_ID").Field("BKG_RES_ID").Field("BKG_HOURS");
  }
  ScopedDataLayerSettings settings_;
  // Starts with an empty set, so no helper function is supported until a test adds one.
  FnSession db;
  TQ3SQLServerSQL gen{&db};
};

TEST_F(SqlServerDialect, TopRowLimit) {
  gen.AddSQLTable("BKG", "B");
  gen.AddSQLField("B", "BKG_ID");
  // The limit goes into the head of the statement, so no outer statement is needed as in the
  // Oracle dialect.
  gen.SetMaxRows(10);
  EXPECT_EQ(gen.SQL(), "Select  Top 10 B.BKG_ID  from BKG B ");
}

TEST_F(SqlServerDialect, AggregateWrapperOverExpressionsIsAliased) {
  gen.AddSQLTable("BKG", "B");
  gen.AddSQLField("B", "BKG_RES_ID", "Res");
  // A field without a table is taken as an expression and put in brackets.
  gen.AddSQLField("", "B.BKG_HOURS * 2", "Twice");
  // The sum refers to the alias Twice, which SQL Server does not accept within the same select
  // list. The fields are therefore computed in an inner statement and summed in an outer one. The
  // sort moves outside too, as SQL Server rejects an Order by in a derived table that has no Top.
  gen.AddSQLAggregateFunction("Sum(Twice)", "Total");
  gen.AddSQLSortField("", "Res");
  gen.SetSortType(ssSort);
  EXPECT_EQ(gen.SQL(),
            "Select Sum(Twice) as Total, \"Res\", \"Twice\" FROM ( SELECT B.BKG_RES_ID as \"Res\", "
            "(B.BKG_HOURS * 2) as \"Twice\"  from BKG B  ) ctrltbl  Order by  \"Res\"");
}

TEST_F(SqlServerDialect, GreatestAndLeastUseTheDatabasesHelpers) {
  struct Case {
    std::set<std::string> functions;
    core::TFieldType type;
    std::string greatest, least;
  };
  // A helper's result is used as it is for dates, while the variant helper's result is cast back
  // for an integer. Without helpers a Case compares the two; if either side is NULL the comparison
  // is not true and the second value is returned.
  for (const Case& c : std::vector<Case>{
           {{"GREATESTDATETIME", "LEASTDATETIME"},
            core::ftDateTime,
            "dbo.GreatestDateTime(A,B)",
            "dbo.LeastDateTime(A,B)"},
           {{"GREATESTVARIANT", "LEASTVARIANT"},
            core::ftDateTime,
            "dbo.GreatestVariant(A,B)",
            "dbo.LeastVariant(A,B)"},
           {{"GREATESTVARIANT", "LEASTVARIANT"},
            core::ftInteger,
            "Cast(dbo.GreatestVariant(A,B) as Integer)",
            "Cast(dbo.LeastVariant(A,B) as Integer)"},
           {{},
            core::ftFloat,
            "(Case when (A) > (B) then (A) else (B) end)",
            "(Case when (A) < (B) then (A) else (B) end)"},
       }) {
    // The generator stays the same over all rounds, so it has to ask the session again on each
    // call.
    db.functions = c.functions;
    EXPECT_EQ(gen.GreatestVal("A", "B", c.type), c.greatest);
    EXPECT_EQ(gen.LeastVal("A", "B", c.type), c.least);
  }
}

TEST_F(SqlServerDialect, FunctionAndLiteralTexts) {
  struct Case {
    std::string got, expected;
  };
  // Truncation subtracts half a day because SQL Server rounds when it casts a date to an integer:
  // 10.7 - .5 = 10.2 gives 10, where a plain cast would give 11. Decode takes a subject, pairs and
  // an optional default, so four arguments produce an else part and three do not. A date written
  // as yyyymmdd is read the same under any language setting of the server.
  for (const Case& c : std::vector<Case>{
           {gen.modSQL("a", "b"), "(a) % (b)"},
           {gen.NullVal("a", "0", core::ftInteger), "isNull(a,0)"},
           {gen.DBDate(), "getDate()"},
           {gen.Decode({"x", "1", "'a'", "'b'"}), "Case x when 1 then 'a' else 'b' end"},
           {gen.Decode({"x", "1", "'a'"}), "Case x when 1 then 'a'  end"},
           {gen.CastType("v", core::ftInteger), "Cast(v as Integer)"},
           {gen.CastType("v", core::ftFloat), "Cast(v as float)"},
           {gen.CastType("v", core::ftString), "v"},
           {gen.SQLString("it's"), "'it''s'"},
           {gen.SQLDate(kDayTime), "'20240307'"},
           {gen.SQLDateTime(kDayTime), "'20240307 14:05:09'"},
           {gen.SQLTruncDate("d"), "CAST(CAST(d - .5 as INT) as DATETIME)"},
           {gen.SQLDateToChar("X", "MM/DD/YYYY"), "CONVERT(VARCHAR,X,101)"},
           {gen.SQLDateToChar("X", "dd.mm.yyyy"), "CONVERT(VARCHAR,X,101)"},
           {gen.SQLDateToChar("X", "dd/mm/yy"), "CONVERT(VARCHAR,X,3)"},
           {gen.SQLDateToChar("X", "yyyy/mm/dd"), "CONVERT(VARCHAR,X,111)"},
           {gen.SQLBooleanFieldValue(true), "1"},
           {gen.SQLBooleanFieldValue(false), "0"},
           {gen.GetEvalTableSQL("T"), "#T_CFET"},
           {gen.StoredFnPrefix(), "DBO."},
       })
    EXPECT_EQ(c.got, c.expected);
  EXPECT_EQ(gen.maxRecordsToRetrieve(), 1000);
  EXPECT_FALSE(gen.IgnorePRMBuildingCalcFields());
}

TEST_F(SqlServerDialect, NationalLiteralsAndConfiguredDates) {
  TDataLayerSettings s = WithoutCaseFolding();
  // With this off, string literals get the N prefix, and each piece of a split literal needs its
  // own.
  s.SQLSTRINGUNICODECONVERT = false;
  s.SQLSERVERSTRDATEFORMAT = "yyyy-mm-dd";
  // The generator was built before this call, so the texts below also show that it reads the
  // settings when a literal is made.
  SetDataLayerSettings(s);
  EXPECT_EQ(gen.SQLString("it's"), "N'it''s'");
  // Double quotes, colons and backquotes are cut out and added back by character code (34, 58 and
  // 96), so none of them appears in the statement text.
  EXPECT_EQ(gen.SQLString("a\"b"), "N'a' + char(34) + N'b'");
  EXPECT_EQ(gen.SQLString("a:b`c"), "N'a' + char(58) + N'b' + char(96) + N'c'");
  EXPECT_EQ(gen.SQLDate(kMarch7), "'2024-03-07'");
  // An ISO date-time with its "T" unquoted: the "T" is text.
  s.SQLSERVERSTRDATETIMEFORMAT = "yyyy-mm-ddThh:nn:ss";
  SetDataLayerSettings(s);
  EXPECT_EQ(gen.SQLDateTime(kDayTime), "'2024-03-07T14:05:09'");
}

TEST_F(SqlServerDialect, EvaluationTablesAndZeroRecords) {
  db.Table("XYZ_CFET").Field("XYZ_CFET_ID");
  // The name ends in _CFET, so the table is rendered with "#", which marks a temporary table in
  // SQL Server. The tables keep the order in which they were added.
  gen.AddSQLTable("XYZ_CFET", "X");
  gen.AddSQLTable("BKG", "B", false, "B.BKG_HOURS > 1");
  TSQLTable t = gen.GetTable(1);
  // The condition on the hours could exclude the record with ID 0, so that record is let in by an
  // OR. The condition is bracketed to keep its own operators together.
  t.IncludeZeroRecord = true;
  gen.SetTable(1, t);
  EXPECT_EQ(gen.SQL(),
            "Select  *   from #XYZ_CFET X , ( Select * from BKG B where ( B.BKG_HOURS > 1 ) OR "
            "( BKG_ID = 0 ) ) B ");
}

TEST_F(SqlServerDialect, SearchTerms) {
  // Each result is wrapped in IsAbout, including advanced text and the fixed term for empty input.
  // Accented letters are kept.
  for (auto [input, expected] : std::vector<std::pair<std::string, std::string>>{
           {"java and sql", "'IsAbout(java,{and},sql)'"},
           {"caf\xC3\xA9 au lait", "'IsAbout(caf\xC3\xA9,au,lait)'"},
           {"ADV:formsof(inflectional, run)", "'IsAbout(formsof(inflectional, run))'"},
           {"", "'IsAbout(ZZZABIGOLDSTRINGTHATIDOUBTWILLEXISTANYWHERE)'"},
       })
    EXPECT_EQ(gen.DegoogleSQL(input), expected) << input;
}

class Db2Dialect : public ::testing::Test {
 protected:
  Db2Dialect() : settings_(WithoutCaseFolding()) {
    db.Table("BKG").Field("BKG_ID").Field("BKG_RES_ID").Field("BKG_HOURS");
  }
  ScopedDataLayerSettings settings_;
  MemSession db;
  TQ3DB2SQL gen{&db};
};

TEST_F(Db2Dialect, FunctionAndLiteralTexts) {
  struct Case {
    std::string got, expected;
  };
  // In the date format, "mm" depends on its place: next to the day it stays the month, after "hh"
  // it becomes MI for minutes, and "hh" becomes HH24. Date literals spell out the full timestamp,
  // with zeros for midnight.
  for (const Case& c : std::vector<Case>{
           {gen.GetConectionTestQuery(), "Select 1 from CDE"},
           {gen.modSQL("a", "b"), "Mod(a,b)"},
           {gen.DBDate(), "Now()"},
           {gen.SQLDate(kMarch7), "'2024-03-07-00.00.00.000000'"},
           {gen.SQLDateTime(kDayTime), "'2024-03-07-14.05.09.000000'"},
           {gen.NullVal("a", "0", core::ftInteger), "COALESCE(a,0)"},
           {gen.SQLDateToChar("X", "dd/mm/yyyy hh:mm"), "VARCHAR_FORMAT(X,'DD/MM/YYYY HH24:MI')"},
           {gen.SQLDateToChar("X", "yy-mm-dd"), "VARCHAR_FORMAT(X,'YY-MM-DD')"},
           {gen.IDArray({"1", "2"}), "(1,2)"},
       })
    EXPECT_EQ(c.got, c.expected);
  EXPECT_EQ(gen.maxRecordsToRetrieve(), 50);
}

// DB2 has no row limit but keeps the aggregate items; the statement runs.
TEST_F(Db2Dialect, AggregatesWithoutRowLimitRunOnSqlite) {
  gen.AddSQLTable("BKG", "B");
  gen.AddSQLField("B", "BKG_RES_ID");
  gen.AddSQLAggregateFunction("Count(*)", "N");
  // Resource 2 has only NULL hours, so its sum is NULL and the wrapper returns the integer 0, read
  // back as "0". Resource 1 sums 2 and NULL to "2.0".
  gen.AddSQLAggregateFunction(gen.NullVal("Sum(B.BKG_HOURS)", "0", core::ftFloat), "H");
  gen.AddSQLSortField("B", "BKG_RES_ID");
  gen.SetSortType(ssGroup);
  // Leaves no trace in the text, and both groups come back although the maximum is 1.
  gen.SetMaxRows(1);
  const std::string sql = gen.SQL();
  EXPECT_EQ(sql,
            "Select Count(*) as N, COALESCE(Sum(B.BKG_HOURS),0) as H, B.BKG_RES_ID  from BKG B  "
            "Group by  B.BKG_RES_ID Order by  B.BKG_RES_ID");
  SqliteDb lite;
  lite.Exec(
      "create table BKG(BKG_ID integer, BKG_RES_ID integer, BKG_HOURS real);"
      "insert into BKG values (1,1,2),(2,1,NULL),(3,2,NULL);");
  EXPECT_EQ(lite.Query(sql), (Rows{{"2", "2.0", "1"}, {"1", "0", "2"}}));
}

}  // namespace
}  // namespace kov::sql::testing
