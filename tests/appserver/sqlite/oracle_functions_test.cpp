// The Oracle functions every server-database connection carries, checked
// against SQLite's own built-in equivalents, the one-row DUAL, and the empty
// text as null.

#include "appserver/sqlite/oracle_functions.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sstream>
#include <string>
#include <vector>

#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_error.h"
#include "support/error_of.h"
#include "support/run_command.h"
#include "support/sqlite_local_now.h"

namespace kov::appserver {
namespace {

// A value as "type:text", so that 2 and 2.0 and '2' differ.
std::string Shown(const SqliteStatement& s, int column) {
  // The type is read before the text because SQLite leaves a column's type undefined once its
  // value has been converted. Null is answered on its own, as it has no text to dereference.
  switch (s.ColumnType(column)) {
    case SQLITE_NULL:
      return "null";
    case SQLITE_INTEGER:
      return "integer:" + *s.ColumnText(column);
    case SQLITE_FLOAT:
      return "real:" + *s.ColumnText(column);
    case SQLITE_TEXT:
      return "text:" + *s.ColumnText(column);
    default:
      return "blob";
  }
}

// Each test gets its own in-memory database, so a table created by one is not there for the next.
// The functions and DUAL come with the connection; nothing here registers them.
class OracleFunctions : public ::testing::Test {
 protected:
  // The single row of "select <expressions>", each value shown.
  std::vector<std::string> Row(const std::string& expressions) {
    // The text goes straight after "select", so a caller may add a FROM clause too, as the DUAL
    // test does.
    SqliteStatement s = db.Prepare("select " + expressions);
    // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot stand in a
    // function that returns one.
    EXPECT_TRUE(s.Step());
    std::vector<std::string> row;
    for (int c = 0; c < s.ColumnCount(); ++c) row.push_back(Shown(s, c));
    // A second row would mean the expressions were evaluated over more than one row; the DUAL test
    // relies on this check.
    EXPECT_FALSE(s.Step());
    return row;
  }

  // Declared with the fixture so that tests can also create tables and prepare statements of their
  // own on the connection that Row uses.
  SqliteConnection db{":memory:"};
};

// A pair of expressions that must give the same value and the same storage class. The members are
// strings rather than literals because the SYSDATE row is put together at run time.
struct AgainstSqlite {
  std::string ours;
  std::string sqlite;  // SQLite's own form of the same value
};

TEST_F(OracleFunctions, AgreeWithSqlitesOwnForms) {
  // Storage class counts in every row: trunc(7) must stay the integer 7, while trunc(2.75) must be
  // the real 2.0, hence the casts back to real. Dates with a time are compared as rounded seconds,
  // since a fraction such as 14:05:09 of a day has no exact binary form. In doubles 0.29 * 100 is
  // just below 29, so scaling and cutting alone would turn trunc(0.29, 2) into 0.28. The time
  // 45358.99999999 is under a millisecond short of midnight and is written as the next day.
  // SYSDATE is allowed two seconds of difference.
  const AgainstSqlite cases[] = {
      // NVL: coalesce, with Oracle's '' as null.
      {"nvl(NULL, 5)", "coalesce(NULL, 5)"},
      {"nvl(3, 5)", "coalesce(3, 5)"},
      {"nvl(2.5, 1)", "coalesce(2.5, 1)"},
      {"nvl('a', 'x')", "coalesce('a', 'x')"},
      {"nvl('', 'x')", "coalesce(NULL, 'x')"},
      {"nvl(NULL, '')", "NULL"},
      // DECODE: CASE, but null matches null and numbers match numbers.
      {"decode(2, 1, 'one', 2, 'two', 'other')",
       "case 2 when 1 then 'one' when 2 then 'two' else 'other' end"},
      {"decode(3, 1, 'one', 2, 'two')", "case 3 when 1 then 'one' when 2 then 'two' end"},
      {"decode(3, 1, 'one', 2, 'two', 0)", "case 3 when 1 then 'one' when 2 then 'two' else 0 end"},
      {"decode(NULL, 1, 'one', NULL, 'null', 'other')",
       "case when NULL is NULL then 'null' else 'other' end"},
      {"decode('', NULL, 'blank')", "'blank'"},
      {"decode(NULL, 1, 'one')", "NULL"},
      {"decode(1.0, 1, 'num')", "case when 1.0 = 1 then 'num' end"},
      {"decode(1, '1', 'num', 'none')", "'num'"},
      {"decode('A', 'a', 'lower', 'none')", "case 'A' when 'a' then 'lower' else 'none' end"},
      {"decode('b', 'a', 1, 'b', 2, 'c', 3)",
       "case 'b' when 'a' then 1 when 'b' then 2 when 'c' then 3 end"},
      // The expression read once serves every later search value.
      {"decode('3', 1, 'one', 2.0, 'two', 3, 'three')", "'three'"},
      {"decode(1, 1, 'one', 'abc', 'bad')", "'one'"},
      // TRUNC: towards zero; a date keeps its day and stays a real.
      {"trunc(2.75)", "cast(cast(2.75 as integer) as real)"},
      {"trunc(-2.75)", "cast(cast(-2.75 as integer) as real)"},
      {"trunc(45361.999)", "cast(cast(45361.999 as integer) as real)"},
      {"trunc(7)", "7"},
      {"trunc('2.5')", "2.0"},
      {"trunc(NULL)", "NULL"},
      {"trunc(1234.5678, 2)", "1234.56"},
      {"trunc(0.29, 2)", "0.29"},
      {"trunc(-0.29, 2)", "-0.29"},
      {"trunc(1234.5678, -2)", "1200.0"},
      {"trunc(-1234, -2)", "-1200"},
      {"trunc(1234, 1)", "1234"},
      {"trunc(5.5, NULL)", "NULL"},
      // _TruncDBDate2: the date part of a day number.
      {"_TruncDBDate2(46370.75)", "46370.0"},
      {"_truncdbdate2(46370)", "46370"},
      {"_TruncDBDate2('46370.5')", "46370.0"},
      {"_TruncDBDate2(-1.25)", "-1.0"},
      {"_TruncDBDate2(NULL)", "NULL"},
      // GREATEST and LEAST: SQLite's many-argument max and min, null when
      // any argument is null.
      {"greatest(1, 5, 3)", "max(1, 5, 3)"},
      {"greatest(1, NULL, 3)", "max(1, NULL, 3)"},
      {"greatest(45360.5, 45361)", "max(45360.5, 45361)"},
      {"least(2.5, 1, 3)", "min(2.5, 1, 3)"},
      {"least(4)", "4"},
      {"least('b', 'a', 'c')", "min('b', 'a', 'c')"},
      {"greatest('b', 'a', 'c')", "max('b', 'a', 'c')"},
      {"greatest(1, '')", "NULL"},
      {"greatest(2, '10')", "10.0"},
      // KV_CONCAT: || with null read as ''; no '' result.
      {"kv_concat('a', NULL, 'b')", "'a' || coalesce(NULL, '') || 'b'"},
      {"kv_concat('x', 5)", "'x' || 5"},
      {"kv_concat(NULL, NULL)", "NULL"},
      {"kv_concat('', '')", "NULL"},
      // TO_DATE: day numbers since 1899-12-30 (Julian day 2415018.5).
      {"to_date('2024,03,07', 'YYYY,MM,DD')", "julianday('2024-03-07') - 2415018.5"},
      {"to_date('1899,12,30', 'YYYY,MM,DD')", "0.0"},
      {"to_date('1900,01,01 12:00:00', 'YYYY,MM,DD HH24:MI:SS')", "2.5"},
      {"round(to_date('2024,03,07 14:05:09', 'YYYY,MM,DD HH24:MI:SS') * 86400)",
       "round((julianday('2024-03-07 14:05:09') - 2415018.5) * 86400)"},
      {"round(to_date('2024,3,7 4:5:9', 'yyyy,mm,dd hh24:mi:ss') * 86400)",
       "round((julianday('2024-03-07 04:05:09') - 2415018.5) * 86400)"},
      {"round(to_date('07-Mar-2024 14:05', 'DD-MON-YYYY HH24:MI') * 86400)",
       "round((julianday('2024-03-07 14:05') - 2415018.5) * 86400)"},
      {"round(to_date('29-FEB-2000 23:59', 'dd-mon-yyyy hh24:mi') * 86400)",
       "round((julianday('2000-02-29 23:59') - 2415018.5) * 86400)"},
      {"to_date('', 'YYYY,MM,DD')", "NULL"},
      {"to_date(NULL, 'YYYY,MM,DD')", "NULL"},
      // TO_CHAR: strftime over the Julian day.
      {"to_char(45358.5873726852, 'YYYY,MM,DD HH24:MI:SS')",
       "strftime('%Y,%m,%d %H:%M:%S', 45358.5873726852 + 2415018.5)"},
      {"to_char(45358.5873726852, 'YYYY,MM,DD')",
       "strftime('%Y,%m,%d', 45358.5873726852 + 2415018.5)"},
      {"to_char(45358.5873726852, 'mm/dd/yyyy')",
       "strftime('%m/%d/%Y', 45358.5873726852 + 2415018.5)"},
      {"to_char(45358.5, 'MM/DD/YY')", "strftime('%m/%d', 45358.5 + 2415018.5) || '/24'"},
      {"to_char(45358.5, 'DD/MM/YYYY')", "strftime('%d/%m/%Y', 45358.5 + 2415018.5)"},
      {"to_char(45358.5, 'DD/MM/YY')", "strftime('%d/%m', 45358.5 + 2415018.5) || '/24'"},
      {"to_char(45358.5, 'YYYY/MM/DD')", "strftime('%Y/%m/%d', 45358.5 + 2415018.5)"},
      {"to_char(45358.5, 'YY/MM/DD')", "'24/' || strftime('%m/%d', 45358.5 + 2415018.5)"},
      {"to_char(45358.5873726852, 'DD-MON-YYYY HH24:MI')", "'07-MAR-2024 14:05'"},
      {"to_char(45358.5873726852, 'DD-Mon-YYYY HH24:MI')", "'07-Mar-2024 14:05'"},
      {"to_char(45358.5873726852, 'dd-mon-yyyy hh24:mi')", "'07-mar-2024 14:05'"},
      {"to_char(45358.99999999, 'YYYY,MM,DD HH24:MI:SS')", "'2024,03,08 00:00:00'"},
      {"to_char(2, 'YYYY,MM,DD')", "'1900,01,01'"},
      {"to_char(NULL, 'YYYY,MM,DD')", "NULL"},
      {"to_char(to_date('31-Dec-9999 23:59', 'DD-MON-YYYY HH24:MI'), 'DD-MON-YYYY HH24:MI')",
       "'31-DEC-9999 23:59'"},
      // SYSDATE: the local date-time as a day number, on the product's
      // calendar.
      {"abs(sysdate() - (julianday(" + test_support::SqliteLocalNowArguments() +
           ") - 2415018.5)) < 2.0 / 86400",
       "1"},
      {"typeof(sysdate())", "'real'"},
      // CONTAINS: the share of the query's words found as words.
      {"contains('Java and SQL developer', 'java,{and},sql')", "100"},
      {"contains('a java developer', 'java,sql')", "50"},
      {"contains('javascript', 'java')", "0"},
      {"contains('Café au lait', 'café')", "100"},
      {"contains(NULL, 'java')", "0"},
      {"contains('java', NULL)", "NULL"},
      {"contains('java', 'java', 1)", "100"},
  };
  // Both forms are columns of one select, so they are evaluated by the same statement on the same
  // connection. Each expression must yield exactly one column, or row[1] would not be SQLite's
  // form.
  for (const AgainstSqlite& c : cases) {
    const std::vector<std::string> row = Row(c.ours + ", " + c.sqlite);
    EXPECT_EQ(row[0], row[1]) << c.ours << " against " << c.sqlite;
  }
}

// SQLite looks function names up without regard to case, so one registration has to serve every
// spelling. The arguments differ from call to call, so that each result can be told from its
// neighbour.
TEST_F(OracleFunctions, NamesIgnoreCase) {
  EXPECT_EQ(Row("NVL(NULL, 1), Nvl(NULL, 2), Decode(1, 1, 'a'), GREATEST(1, 2)"),
            (std::vector<std::string>{"integer:1", "integer:2", "text:a", "integer:2"}));
}

// A failing expression and the message of the function itself, without the statement text that
// follows it in the error.
struct BadCall {
  const char* expression;
  const char* message;
};

TEST_F(OracleFunctions, BadArgumentsFailTheStatementWithAClearMessage) {
  // Three kinds of date failure are told apart: a format that is not supported, a text that does
  // not fit its format ('2024,03'), and one that fits but names no day or time ('2024,02,30', hour
  // 24, year 0). Formats can differ by direction: to_date refuses 'DD/MM/YYYY', which to_char
  // writes in the test above. DECODE fails on 'abc' only when it has to compare it as a number:
  // here 2 misses the search value 1 and goes on to 'abc', whereas decode(1, 1, 'one', 'abc',
  // 'bad') has already matched and returns 'one'.
  const BadCall cases[] = {
      {"to_date('2024-03-07', 'YYYY-MM-DD')",
       "to_date: the date format 'YYYY-MM-DD' is not supported"},
      {"to_date('07/03/2024', 'DD/MM/YYYY')",
       "to_date: the date format 'DD/MM/YYYY' is not supported"},
      {"to_date('2024,13,07', 'YYYY,MM,DD')", "to_date: '2024,13,07' is not a valid date"},
      {"to_date('2024,02,30', 'YYYY,MM,DD')", "to_date: '2024,02,30' is not a valid date"},
      {"to_date('0000,01,01', 'YYYY,MM,DD')", "to_date: '0000,01,01' is not a valid date"},
      {"to_date('2024,03,07 24:00:00', 'YYYY,MM,DD HH24:MI:SS')",
       "to_date: '2024,03,07 24:00:00' is not a valid date"},
      {"to_date('2024,03', 'YYYY,MM,DD')",
       "to_date: '2024,03' does not match the date format 'YYYY,MM,DD'"},
      {"to_date('2024,03,07x', 'YYYY,MM,DD')",
       "to_date: '2024,03,07x' does not match the date format 'YYYY,MM,DD'"},
      {"to_date('2024-03-07', 'YYYY,MM,DD')",
       "to_date: '2024-03-07' does not match the date format 'YYYY,MM,DD'"},
      {"to_date('07-Foo-2024 10:00', 'DD-MON-YYYY HH24:MI')",
       "to_date: '07-Foo-2024 10:00' does not match the date format 'DD-MON-YYYY HH24:MI'"},
      {"to_date('2024,03,07', NULL)", "to_date: the date format is missing"},
      {"to_char(1, 'YYYY-MM-DD')", "to_char: the date format 'YYYY-MM-DD' is not supported"},
      {"to_char(1, 'Month DD')", "to_char: the date format 'Month DD' is not supported"},
      {"to_char('abc', 'YYYY,MM,DD')", "to_char: the value is not a date"},
      {"to_char(1e10, 'YYYY,MM,DD')", "to_char: 10000000000 is not a date"},
      {"to_char(1, '')", "to_char: the date format is missing"},
      {"trunc('abc')", "trunc: the value is not a number"},
      {"_TruncDBDate2('abc')", "_TruncDBDate2: the value is not a date"},
      {"trunc(1.5, 0.5)", "trunc: the number of places is not a whole number"},
      {"greatest(1, 'abc')", "greatest: 'abc' is not a number"},
      {"least(1, 'abc')", "least: 'abc' is not a number"},
      {"decode(1, 2)", "decode: needs an expression, a search value and a result"},
      {"contains('a b', 'a & (b')", "contains: the query 'a & (b' is not a valid text query"},
      {"contains('a b', 'a,')", "contains: the query 'a,' is not a valid text query"},
      {"decode('abc', 1, 'one', 'other')", "decode: invalid number 'abc'"},
      {"decode(2, 1, 'one', 'abc', 'bad')", "decode: invalid number 'abc'"},
      {"mod('x', 2)", "mod: invalid number"},
      {"contains('a')", "contains: needs a text and a query"},
  };
  for (const BadCall& c : cases) {
    const std::string sql = std::string("select ") + c.expression;
    // Prepare and Step both run inside the check, so it does not matter which of them raises the
    // error. The message must end with " in: " and the whole statement, which lets a reader of the
    // error find the call that failed.
    EXPECT_EQ(test_support::ErrorOf([&] {
                SqliteStatement s = db.Prepare(sql);
                s.Step();
              }),
              std::string(c.message) + " in: " + sql);
  }
}

// Python's datetime counts the days since 1899-12-30 on its own.
TEST_F(OracleFunctions, ToDateDayNumbersMatchPythonsCalendar) {
  // The moments include the epoch itself, a leap day, the last second of a day, the first second
  // after midnight and the end of year 9999.
  const std::vector<std::string> moments = {
      "1899,12,30 00:00:00", "1900,01,01 12:00:00", "1900,03,01 06:00:00", "1970,01,01 00:00:00",
      "2000,02,29 23:59:59", "2024,03,07 14:05:09", "2100,12,31 00:00:01", "9999,12,31 23:59:59"};
  // Builds the items of a Python list, each in single quotes because the script as a whole stands
  // in double quotes on the command line.
  std::string list;
  for (const std::string& m : moments) list += (list.empty() ? "'" : ",'") + m + "'";
  // repr prints enough digits to read back the same double, so no precision is lost on the way
  // through the text.
  const std::string out = test_support::RunCommand(
      "/usr/bin/python3 -c \"from datetime import datetime as D\n"
      "for m in [" +
      list +
      "]:\n"
      "  print(repr((D.strptime(m, '%Y,%m,%d %H:%M:%S') - D(1899, 12, 30)).total_seconds() / "
      "86400))\"");
  std::istringstream lines(out);
  // The script prints one number for each moment in list order, so reading one number per turn
  // keeps the two sides in step.
  for (const std::string& m : moments) {
    double expected = 0;
    // If Python failed there is no number to read; the test stops here and shows what was printed
    // instead of comparing against 0.
    ASSERT_TRUE(lines >> expected) << "python printed: " << out;
    SqliteStatement s = db.Prepare("select to_date('" + m + "', 'YYYY,MM,DD HH24:MI:SS')");
    ASSERT_TRUE(s.Step());
    // The tolerance is about 0.09 milliseconds, far less than the one second that separates two
    // moments. It cannot be much tighter: near day 2958466, the end of year 9999, neighbouring
    // doubles already lie about 4.7e-10 apart.
    EXPECT_NEAR(s.ColumnDouble(0), expected, 1e-9) << m;
  }
}

// Before 1899-12-30 the whole part counts days backwards and the fraction
// still runs forwards, as every day number of the system does.
TEST_F(OracleFunctions, DatesBeforeTheEpochKeepTheTimeAsAPositiveFraction) {
  // 1899-12-29 is day -1 and 06:00 is a quarter of a day, written -1.25 and not -0.75. Cutting
  // towards zero therefore still gives the right day, -1.0, where rounding down would give -2.
  EXPECT_EQ(Row("to_date('1899,12,29 06:00:00', 'YYYY,MM,DD HH24:MI:SS'), "
                "to_char(-1.25, 'YYYY,MM,DD HH24:MI:SS'), trunc(-1.25)"),
            (std::vector<std::string>{"real:-1.25", "text:1899,12,29 06:00:00", "real:-1.0"}));
}

TEST_F(OracleFunctions, DualHasOneRow) {
  // An aggregate returns one row whatever the table holds, so here it is the count that proves
  // DUAL has a single row.
  EXPECT_EQ(Row("count(*), max(DUMMY) from DUAL"),
            (std::vector<std::string>{"integer:1", "text:X"}));
  // Without an aggregate the select returns a row for each row of DUAL, so Row's own check for a
  // second row applies. The different spelling shows that the name ignores case.
  EXPECT_EQ(Row("1 from Dual"), (std::vector<std::string>{"integer:1"}));
}

TEST_F(OracleFunctions, EmptyTextIsStoredAsNull) {
  db.Exec("create table T(T_ID INTEGER, T_NAME VARCHAR(10))");
  // Prepared once and run for each row, with the parameters found by name, colon included.
  SqliteStatement insert = db.Prepare("insert into T values (:ID, :NAME)");
  // The single blank is there to show that only a text of no characters becomes null; a blank must
  // be stored as it is.
  const std::vector<std::pair<int, std::string>> rows = {{1, ""}, {2, " "}, {3, "x"}};
  for (const auto& [id, name] : rows) {
    // SQLite refuses to bind to a statement that has been stepped and not reset, so this must come
    // before the binds. On the first turn there is nothing to undo.
    insert.Reset();
    insert.BindInteger(insert.ParameterIndex(":ID"), id);
    insert.BindText(insert.ParameterIndex(":NAME"), name);
    // An insert returns no row, so false is the successful outcome; a failure would throw.
    EXPECT_FALSE(insert.Step());
  }
  // typeof shows what was stored, while the NVL comparison shows what a query makes of it: 1 for
  // the null and for the blank alike, 0 for 'x'. Only the two together tell rows 1 and 2 apart.
  SqliteStatement s =
      db.Prepare("select T_ID, typeof(T_NAME), nvl(T_NAME, ' ') = ' ' from T order by T_ID");
  std::vector<std::string> seen;
  while (s.Step()) seen.push_back(Shown(s, 0) + " " + Shown(s, 1) + " " + Shown(s, 2));
  EXPECT_EQ(seen, (std::vector<std::string>{"integer:1 text:null integer:1",
                                            "integer:2 text:text integer:1",
                                            "integer:3 text:text integer:0"}));
}

// Results Oracle's SQL reference gives for these calls (TRUNC(15.79, 1) is
// 15.7, MOD(11, 4) is 3, MOD(m, 0) is m), and what its decimal numbers make
// of the digits written.
TEST_F(OracleFunctions, MatchOraclesDocumentedResults) {
  // The expected text includes the storage class, so mod(7, 0) must stay an integer and mod(7.5,
  // 0) a real. MOD takes the sign of its first argument: -11 gives -3, while 11 with -4 gives 3.
  // The smallest 64-bit integer with -1 is a case of its own, because that division overflows in
  // C++; the answer has to be 0. TRUNC must not round up on the way: 0.9999999999999999 to no
  // places is 0.0, not 1.0. DECODE matches 2 with '2' whichever side is the text.
  struct Case {
    const char* expression;
    const char* shown;
  } cases[] = {
      {"trunc(15.79, 1)", "real:15.7"},
      {"trunc(15.79, -1)", "real:10.0"},
      {"trunc(0.9999999999999999, 0)", "real:0.0"},
      {"trunc(1234567890123.459, 2)", "real:1234567890123.45"},
      {"trunc(-0.9999999999999999, 15)", "real:-0.999999999999999"},
      {"mod(11, 4)", "integer:3"},
      {"mod(-11, 4)", "integer:-3"},
      {"mod(11, -4)", "integer:3"},
      {"mod(7, 0)", "integer:7"},
      {"mod(7.5, 0)", "real:7.5"},
      {"mod(11.5, 4)", "real:3.5"},
      {"mod(-9223372036854775807 - 1, -1)", "integer:0"},
      {"mod(NULL, 4)", "null"},
      {"decode('abc', 'abc', 'same', 'other')", "text:same"},
      {"decode(2, '2', 'text', 'other')", "text:text"},
      {"decode('2', 2, 'number', 'other')", "text:number"},
      {"decode(NULL, NULL, 'null', 1, 'one')", "text:null"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Row(c.expression), std::vector<std::string>{c.shown}) << c.expression;
}

// Oracle Text's operators as its reference describes them, on one text.
TEST_F(OracleFunctions, ContainsEvaluatesOracleTextOperators) {
  // The distances below are counted in this sentence: between "quick" and "jumps" stand "brown"
  // and "fox", so a limit of 2 is met and a limit of 1 is not. NEAR accepts either order unless
  // its last argument is TRUE. Its terms may be phrases: four words lie between "quick brown" and
  // "lazy dog". The comma gives a share instead of yes or no, so two of four words found make 50.
  const std::string text = "The quick brown fox jumps over the lazy dog";
  struct Case {
    const char* query;
    int score;
  } cases[] = {
      {"quick brown", 100},           // a phrase: words in this order, side by side
      {"brown quick", 0},
      {"quick fox", 0},
      {"quick & dog", 100},
      {"quick & cat", 0},
      {"quick AND cat", 0},
      {"cat | fox", 100},
      {"cat OR bird", 0},
      {"quick ~ cat", 100},
      {"quick NOT fox", 0},
      {"near((quick, jumps), 2)", 100},  // two words between them
      {"near((quick, jumps), 1)", 0},
      {"near((jumps, quick), 5)", 100},
      {"near((jumps, quick), 5, TRUE)", 0},
      {"near((quick brown, lazy dog), 10)", 100},
      {"quick ; dog", 100},
      {"(cat | fox) & (lazy dog)", 100},
      {"{and} | fox", 100},
      {"quick, cat, dog, bird", 50},
  };
  // Calls the scoring function directly, without SQL; the single query after the loop covers the
  // way through the statement.
  for (const Case& c : cases) EXPECT_EQ(ContainsScore(text, c.query), c.score) << c.query;
  // The search text "ADV:near((quick, fox), 3)" reaches the function as the
  // query after its prefix.
  EXPECT_EQ(Row("contains('" + text + "', 'near((quick, fox), 3)')"),
            std::vector<std::string>{"integer:100"});
}

// A query's cost is bounded whatever its text: deep parentheses would run
// the worker out of stack, and a NEAR of words repeated in the text would
// try every choice of their places.
TEST_F(OracleFunctions, ContainsBoundsWhatAQueryMayCost) {
  // Turns the outcome into text for searching. Only the functions' own error type is caught, so
  // any other exception still fails the test, and the "no failure" text contains neither of the
  // expected phrases.
  const auto failure = [](const std::string& text, const std::string& query) {
    try {
      ContainsScore(text, query);
    } catch (const EOracleFunctionError& e) {
      return std::string(e.what());
    }
    return std::string("no failure");
  };
  // Exactly 64 levels must still work, which fixes the limit at its last accepted value; the next
  // check goes far beyond it.
  EXPECT_EQ(ContainsScore("a", std::string(64, '(') + "a" + std::string(64, ')')), 100);
  EXPECT_NE(failure("a", std::string(200000, '(') + "a" + std::string(200000, ')'))
                .find("nests parentheses more than 64 deep"),
            std::string::npos);
  // With 200 places for each of four equal words there would be 200 to the fourth power, or 1.6
  // billion, combinations to try.
  std::string words;
  for (int i = 0; i < 200; ++i) words += "a ";
  EXPECT_NE(failure(words + "b", "near((a, a, a, a, b), 0)").find("too many places"),
            std::string::npos);
  // The same long text with only two terms is still answered, so it is the number of combinations
  // that is refused and not the length of the text. The last "a" stands right before "b", which
  // meets a distance of 0.
  EXPECT_EQ(ContainsScore(words + "b", "near((a, b), 0)"), 100);
}

TEST_F(OracleFunctions, ContainsScoreCountsWholeWords) {
  // The score is the whole-number share of the listed words that occur: one of three gives 33. A
  // hyphen separates words, so "java-script" holds both "java" and "script". Braces make AND, OR
  // and NOT ordinary words to look for instead of operators. An empty text scores 0 and is not an
  // error.
  struct Case {
    const char* text;
    const char* query;
    int score;
  } cases[] = {
      {"Senior Java developer", "java", 100},
      {"Senior Java developer", "JAVA,cobol,sql", 33},
      {"Senior Java developer", "cobol", 0},
      {"java-script", "java,script", 100},
      {"", "java", 0},
      {"and or not", "{AND},{OR},{NOT}", 100},
      {"x", "ZZZABIGOLDSTRINGTHATIDOUBTWILLEXISTANYWHERE", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ContainsScore(c.text, c.query), c.score) << c.query;
}

// The document search counts the occurrences of every term, inside words
// too and in any letter case, and finds nothing unless each term occurs.
TEST_F(OracleFunctions, BlobSearchCountsEveryTermsOccurrences) {
  // "java" occurs three times here, the third inside "javascript", and "sql" once, so "java AND
  // sql" counts 3 + 1 = 4.
  const std::string cv = "Java developer. JAVA and SQL; javascript, it's \"quoted\" 100%";
  // Words with no operator between them form one phrase: "java developer" counts 1, not the 3 + 1
  // of its separate words. Asterisks around a term change nothing, a doubled quote inside a quoted
  // phrase stands for one quote, and the percent sign is matched as itself. NEAR gives the same
  // count as AND in these cases. A blank query finds nothing and raises no error.
  struct Case {
    const char* query;
    int count;
  } cases[] = {
      {"java", 3},
      {"*java*", 3},
      {"java AND sql", 4},
      {"java near SQL", 4},
      {"java AND cobol", 0},
      {"\"SQL; java\"", 1},
      {"java developer", 1},
      {"\"it's \"\"quoted\"\"\"", 1},
      {"100%", 1},
      {"  ", 0},
      {"' OR 1=1 --", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(BlobSearchCount(cv, c.query), c.count) << c.query;
  // Letters outside ASCII match in either case too.
  const std::string names = "Frau MÜLLER, Herr Müller; ÉCOLE école Ωmega";
  // Only letter case is evened out, not accents: "muller" must not find "Müller".
  const Case unicode[] = {
      {"müller", 2}, {"MÜLLER", 2}, {"école", 2}, {"ωMEGA", 1}, {"muller", 0},
  };
  for (const Case& c : unicode) EXPECT_EQ(BlobSearchCount(names, c.query), c.count) << c.query;
  // These are refused rather than counted as 0: an operator lacking a term on one side, two
  // operators in a row, a quote never closed, text straight after a closing quote, an empty
  // phrase, and an asterisk with no term.
  for (const char* bad : {"AND java", "java AND", "java AND AND sql", "\"open", "\"a\" b", "\"\"", "*"})
    EXPECT_THROW(BlobSearchCount(cv, bad), EOracleFunctionError) << bad;
  // Through SQL: a null query finds nothing, a document is read as its bytes.
  EXPECT_EQ(Row("KV_BLOBSEARCH(CAST('a java b' AS BLOB), 'JAVA'), KV_BLOBSEARCH('java', NULL)"),
            (std::vector<std::string>{"integer:1", "integer:0"}));
}

TEST(SqliteConnection, ErrorsNameTheStatementAndKeepSqlitesCode) {
  SqliteConnection db(":memory:");
  // Caught by hand and not through ErrorOf, because the error's code is checked as well as its
  // message.
  try {
    db.Prepare("select * from NOSUCH");
    FAIL() << "no error";
  } catch (const ESqliteError& e) {
    EXPECT_EQ(e.Message(), "no such table: NOSUCH in: select * from NOSUCH");
    // SQLite's extended result codes keep the primary code in their lowest byte, so the mask makes
    // the check hold whether or not extended codes are switched on.
    EXPECT_EQ(e.Code() & 0xff, SQLITE_ERROR);
  }
  // Text after the first statement is an error, so that a second statement is not dropped
  // silently; the next check shows that a closing semicolon and blanks are still accepted.
  EXPECT_EQ(test_support::ErrorOf([&] { db.Prepare("select 1; select 2"); }),
            "More than one statement in: select 1; select 2");
  EXPECT_EQ(test_support::ErrorOf([&] { db.Prepare("select 1;  "); }), test_support::kNoError);
  // SQLite creates a missing file but not a missing folder, so opening fails, and the constructor
  // itself must report it.
  EXPECT_EQ(test_support::ErrorOf([&] { SqliteConnection bad("/nonexistent-folder/x.db"); }),
            "Cannot open the database /nonexistent-folder/x.db: unable to open database file");
}

TEST(SqliteConnection, ReadOnlyStatementsAreKnown) {
  SqliteConnection db(":memory:");
  // The table has to exist first, since Prepare resolves the names in a statement.
  db.Exec("create table T(A INTEGER)");
  // Neither statement is stepped: whether it writes is known as soon as it is prepared, so a
  // caller can ask before anything runs.
  EXPECT_TRUE(db.Prepare("select * from T").ReadOnly());
  EXPECT_FALSE(db.Prepare("delete from T").ReadOnly());
}

}  // namespace
}  // namespace kov::appserver
