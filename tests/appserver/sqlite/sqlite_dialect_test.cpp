// Statements the server dialect renders from SQL objects run on a SQLite
// server database and answer the expected rows.

#include "appserver/sqlite/sqlite_dialect.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "appserver/sqlite/sqlite_connection.h"
#include "generator/generator_fixture.h"
#include "settings_guard.h"

namespace kov::appserver {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using sql::testing::MemSession;
using sql::testing::ScopedDataLayerSettings;

// Each test builds a query through the generator against table descriptions in db, and Run
// executes the rendered text on lite, an in-memory SQLite database holding the real rows. The two
// sides share nothing but table and column names, so a column added to one must be added to the
// other. Expected rows are therefore what SQLite answers, not a comparison of SQL text; the few
// text checks go through lastSQL.
class SqliteDialect : public ::testing::Test {
 protected:
  SqliteDialect() {
    db.Table("BKG")
        .Field("BKG_ID")
        .Field("BKG_RES_ID")
        .Field("BKG_START")
        .Field("BKG_HOURS")
        .Field("BKG_STATUS");
    db.Table("RES").Field("RES_ID").Field("RES_DESCR");
    // The rows carry the edge cases: booking 2 has no resource, 3 no hours, 4 no status, 1 a time
    // of day, and 6 starts well before the rest. Zoe has the lower RES_ID but sorts after Adam, so
    // ordering by name and by ID give different results.
    lite.Exec(
        "create table RES(RES_ID INTEGER, RES_DESCR VARCHAR(40));"
        "create table BKG(BKG_ID INTEGER, BKG_RES_ID INTEGER, BKG_START TIMESTAMP,"
        " BKG_HOURS DOUBLE, BKG_STATUS VARCHAR(1));"
        "insert into RES values (1,'Zoe'),(2,'Adam');"
        "insert into BKG values (1,1,45358.25,2,'P'),(2,NULL,45359,3,'R'),(3,2,45360,NULL,'P'),"
        "(4,1,45361,1,NULL),(5,2,45362,5,'P'),(6,2,45300,4,'R');");
  }

  static sql::TDataLayerSettings Settings() {
    sql::TDataLayerSettings s;
    s.EliminateCases = false;
    return s;
  }

  // Runs the generator's statement with its parameters and date array
  // bound; every value as text, "NULL" for null.
  Rows Run(sql::TQ3DBSQL& gen) {
    const std::string text = gen.SQL();
    SqliteStatement s = lite.Prepare(text);
    for (int32_t i = 0; i < gen.Params().Count(); ++i) {
      const core::TParam& p = gen.Params()[i];
      const int index = s.ParameterIndex(":" + p.Name());
      // Index 0 means the statement has no parameter of that name; the generator may hold
      // parameters that its text doesn't use.
      if (index == 0) continue;
      // Values outside the text and integer types, such as dates, bind as doubles. That suits
      // BKG_START, which stores day numbers: 45358.25 is six in the morning of day 45358.
      const core::TVarType type = p.Value().BaseType();
      if (p.IsNull())
        s.BindNull(index);
      else if (type == core::varUString || type == core::varString || type == core::varOleStr)
        s.BindText(index, p.Value().AsString());
      else if (type == core::varInteger || type == core::varInt64)
        s.BindInteger(index, p.Value().AsInt64());
      else
        s.BindDouble(index, p.Value().AsDouble());
    }
    // The date array has no names of its own; element i belongs to the placeholder :fnpDate
    // followed by i, and is skipped if the text lacks it.
    for (size_t i = 0; i < gen.FnParamDates().size(); ++i)
      if (const int index = s.ParameterIndex(":fnpDate" + std::to_string(i)))
        s.BindDouble(index, gen.FnParamDates()[i]);
    Rows rows;
    while (s.Step()) {
      std::vector<std::string> row;
      for (int c = 0; c < s.ColumnCount(); ++c) row.push_back(s.ColumnText(c).value_or("NULL"));
      rows.push_back(row);
    }
    lastSQL = text;
    return rows;
  }

  // Declared first so that the settings are in force before the other members are built and until
  // they are destroyed.
  ScopedDataLayerSettings settings_{Settings()};
  MemSession db;
  SqliteConnection lite{":memory:"};
  std::string lastSQL;
};

TEST_F(SqliteDialect, OuterJoinIdListDateNullsFirstAndLimit) {
  SqliteServerSQL gen(&db);
  gen.AddSQLTable("BKG", "B");
  gen.AddSQLTable("RES", "R");
  gen.AddSQLJoin("B", "BKG_RES_ID", "R", "RES_ID", sql::sjLeftOuter);
  gen.AddSQLField("B", "BKG_ID");
  gen.AddSQLField("R", "RES_DESCR", "Name");
  // Booking 4 is missing from the list and 6 starts at 45300, before the start date, leaving 1, 2,
  // 3 and 5. With null names first and IDs descending the order is 2, 5, 3, 1, and the limit of
  // three cuts off Zoe's booking 1.
  gen.SetCondition("B.BKG_ID in _IDARRAY(1, 2, 3, 5, 6) and B.BKG_START >= #START");
  gen.SetStartDate(45350);
  gen.AddSQLSortField("R", "RES_DESCR");
  gen.AddSQLSortField("B", "BKG_ID", sql::q3oDesc);
  gen.SetSortType(sql::ssSort);
  gen.SetMaxRows(3);
  EXPECT_EQ(Run(gen), (Rows{{"2", "NULL"}, {"5", "Adam"}, {"3", "Adam"}})) << lastSQL;
  EXPECT_TRUE(lastSQL.ends_with(" LIMIT 3")) << lastSQL;
}

TEST_F(SqliteDialect, RightJoinAndConditionedTable) {
  SqliteServerSQL gen(&db);
  // Only bookings 1, 3 and 5 have status 'P'. Both resources own at least one of them, so the
  // right join adds no row with a null booking.
  gen.AddSQLTable("BKG", "B", false, "B.BKG_STATUS = 'P'");
  gen.AddSQLTable("RES", "R");
  gen.AddSQLJoin("B", "BKG_RES_ID", "R", "RES_ID", sql::sjRightOuter);
  gen.AddSQLField("R", "RES_DESCR");
  gen.AddSQLField("B", "BKG_ID");
  gen.AddSQLSortField("R", "RES_DESCR");
  gen.AddSQLSortField("B", "BKG_ID");
  gen.SetSortType(sql::ssSort);
  EXPECT_EQ(Run(gen), (Rows{{"Adam", "3"}, {"Adam", "5"}, {"Zoe", "1"}})) << lastSQL;
}

TEST_F(SqliteDialect, AggregatesBeforeTheGroupedItemsAndLimit) {
  SqliteServerSQL gen(&db);
  gen.AddSQLTable("BKG", "B");
  gen.AddSQLTable("RES", "R", false, "R.RES_ID > 0");
  gen.AddSQLJoin("B", "BKG_RES_ID", "R", "RES_ID", sql::sjInner);
  // The name is added before the aggregates, yet the expected rows have it last: the dialect puts
  // aggregate columns first.
  gen.AddSQLField("R", "RES_DESCR", "Name");
  gen.AddSQLAggregateFunction("Count(*)", "N");
  // Adam's bookings 3, 5 and 6 give 0 + 5 + 4, the null hours counting as 0. The sum reads "9.0"
  // because a DOUBLE column stores reals. Booking 2 has no resource and drops out of the inner
  // join.
  gen.AddSQLAggregateFunction("Sum(nvl(B.BKG_HOURS, 0))", "Hours");
  gen.AddSQLSortField("R", "RES_DESCR");
  gen.SetSortType(sql::ssGroup);
  EXPECT_EQ(Run(gen), (Rows{{"3", "9.0", "Adam"}, {"2", "3.0", "Zoe"}})) << lastSQL;
  // The same generator is rendered again, so the limit must take effect after an earlier run.
  gen.SetMaxRows(1);
  EXPECT_EQ(Run(gen), (Rows{{"3", "9.0", "Adam"}})) << lastSQL;
}

// Each form of an ID list: bound padded elements, one bound JSON array read
// by json_each, or the literal list.
TEST_F(SqliteDialect, IdListsInEveryForm) {
  struct Form {
    bool padded;
    bool listFunction;
    const char* fragment;
  } forms[] = {
      {true, false, ":IDELEMENT"},
      {false, true, "json_each( :IDLIST"},
      {false, false, "in  (1,3,5)"},
  };
  for (const Form& f : forms) {
    sql::TDataLayerSettings s = Settings();
    s.UseOraclePaddedIDLIST = f.padded;
    s.OracleLTDPaddedIDListBV = f.padded;
    s.UseOracleIDListFN = f.listFunction;
    // Must precede the generator and the run, so that this form's settings replace the fixture's
    // while the statement is built.
    ScopedDataLayerSettings scoped(s);
    SqliteServerSQL gen(&db);
    gen.AddSQLTable("BKG", "B");
    gen.AddSQLField("B", "BKG_ID");
    // The second list comes as text with spaces around its comma, and must still match 6 and 2.
    // Every form answers the same rows, so the fragment check is what shows which form was
    // rendered.
    gen.SetCondition("B.BKG_ID in _IDARRAY(1, 3, 5) or B.BKG_ID in _IDARRAYSTRING('6 , 2')");
    gen.AddSQLSortField("B", "BKG_ID");
    gen.SetSortType(sql::ssSort);
    EXPECT_EQ(Run(gen), (Rows{{"1"}, {"2"}, {"3"}, {"5"}, {"6"}})) << lastSQL;
    EXPECT_NE(lastSQL.find(f.fragment), std::string::npos) << lastSQL;
  }
}

// The Oracle functions the dialect writes run as the server database's own:
// the null-safe concatenation keeps booking 2 (no resource), whose "||"
// would be null.
TEST_F(SqliteDialect, OracleFunctionsInConditions) {
  SqliteServerSQL gen(&db);
  gen.AddSQLTable("BKG", "B");
  gen.AddSQLTable("RES", "R");
  gen.AddSQLJoin("B", "BKG_RES_ID", "R", "RES_ID", sql::sjLeftOuter);
  gen.AddSQLField("B", "BKG_ID");
  // Bookings 1 and 6 start before 2024/03/08, and 5 fails the hours test because 5 is not below 5.
  // Booking 3 passes with its null hours read as 0, and 4 with its null status decoded to the
  // default 0.
  gen.SetCondition(
      "_DATETOCHAR(B.BKG_START, YYYY/MM/DD) >= '2024/03/08' and B.BKG_START < _DBDATE() and "
      "_CONCAT(B.BKG_STATUS, R.RES_DESCR) <> 'RAdam' and _NULLVAL(B.BKG_HOURS, 0) < 5 and "
      "B.BKG_START >= _YMD(2024, 3, 8) and _DECODE(B.BKG_STATUS, 'P', 1, 'R', 2, 0) >= 0 and "
      "_TRUNCDATETIME(B.BKG_START) = B.BKG_START and _UPPER(nvl(R.RES_DESCR, _UTF8STRING(x))) <> "
      "'ZZ'");
  gen.AddSQLSortField("B", "BKG_ID");
  gen.SetSortType(sql::ssSort);
  EXPECT_EQ(Run(gen), (Rows{{"2"}, {"3"}, {"4"}})) << lastSQL;
  EXPECT_NE(lastSQL.find("KV_CONCAT("), std::string::npos) << lastSQL;
  EXPECT_NE(lastSQL.find("SYSDATE()"), std::string::npos) << lastSQL;
}

TEST_F(SqliteDialect, ConnectionTestQueryAndDateLiteralsRun) {
  SqliteServerSQL gen(&db);
  SqliteStatement test = lite.Prepare(gen.GetConectionTestQuery());
  EXPECT_TRUE(test.Step());
  // The fixture creates no DUAL table, so the connection has to provide it. The same input shows
  // the difference between the literals: SQLDate drops the .75 and SQLDateTime keeps it.
  SqliteStatement dates = lite.Prepare("select " + gen.SQLDate(45358.75) + ", " +
                                       gen.SQLDateTime(45358.75) + " from DUAL");
  ASSERT_TRUE(dates.Step());
  EXPECT_EQ(dates.ColumnDouble(0), 45358.0);
  EXPECT_EQ(dates.ColumnDouble(1), 45358.75);
}

}  // namespace
}  // namespace kov::appserver
