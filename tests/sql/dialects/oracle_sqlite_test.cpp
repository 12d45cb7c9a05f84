// The Oracle dialect with ANSI joins and LIMIT, the shape a server that runs
// on SQLite renders with: its statements run on a SQLite fixture.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "generator/generator_fixture.h"
#include "generator/sqlite_db.h"
#include "settings_guard.h"
#include "sql/dialects/oracle_sql.h"

namespace kov::sql::testing {
namespace {

// Nested ANSI outer joins instead of "(+)", and LIMIT instead of Rownum.
class AnsiLimitOracleSQL : public Tq3OracleSQL {
 public:
  using Tq3OracleSQL::Tq3OracleSQL;
  // The row limit stands at the end of the statement here, so the head carries none; returning the
  // aggregate part keeps aggregates in front of the other columns.
  std::string TopXRowsSelect() override { return AggregateSelectHead(); }
  void AddFromSQL(std::string& ResultSQL) override { TQ3DBSQL::AddFromSQL(ResultSQL); }
  void AddWhereJoinSQL(std::string& ResultSQL, bool& WhereDone) override {
    TQ3DBSQL::AddWhereJoinSQL(ResultSQL, WhereDone);
  }
  // Replaces the "where Rownum <=" wrapper of the Oracle dialect. A maximum of 0 means no limit,
  // so nothing is added; "LIMIT 0" would return no rows.
  void FinaliseSQL(std::string& ResultSQL) override {
    if (GetMaxRows() > 0) ResultSQL += " LIMIT " + std::to_string(GetMaxRows());
  }
};

// Oracle's nvl and Mod for SQLite.
void Nvl(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // The chosen argument is passed on with its own type, so a real stays a real and a sum over the
  // hours reads "9.0", not "9".
  sqlite3_result_value(ctx, sqlite3_value_type(argv[0]) == SQLITE_NULL ? argv[1] : argv[0]);
}
void Mod(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const sqlite3_int64 b = sqlite3_value_int64(argv[1]);
  // A zero divisor gives NULL, as SQLite's own % does; in C++ the remainder by zero would be
  // undefined.
  if (b == 0) return sqlite3_result_null(ctx);
  sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0]) % b);
}

class OracleOnSqlite : public ::testing::Test {
 protected:
  // The tables are described twice, to the session for rendering and to SQLite for running, so a
  // column added to one must be added to the other.
  OracleOnSqlite() : settings_(Settings()) {
    db.Table("BKG").Field("BKG_ID").Field("BKG_RES_ID").Field("BKG_START").Field("BKG_HOURS");
    db.Table("RES").Field("RES_ID").Field("RES_DESCR");
    sqlite3_create_function(lite.Handle(), "nvl", 2, SQLITE_UTF8, nullptr, &Nvl, nullptr, nullptr);
    sqlite3_create_function(lite.Handle(), "Mod", 2, SQLITE_UTF8, nullptr, &Mod, nullptr, nullptr);
    // The rows hold the edge cases of the tests: booking 2 has no resource, booking 3 has no
    // hours, and booking 6 starts before the start date of 45350.
    lite.Exec(
        "create table BKG(BKG_ID integer, BKG_RES_ID integer, BKG_START real, BKG_HOURS real);"
        "create table RES(RES_ID integer, RES_DESCR text);"
        "insert into RES values (1,'Zoe'),(2,'Adam');"
        "insert into BKG values (1,1,45360,2),(2,NULL,45361,3),(3,2,45362,NULL),"
        "(4,1,45363,1),(5,2,45364,5),(6,2,45300,4);");
  }

  static TDataLayerSettings Settings() {
    TDataLayerSettings s;
    s.EliminateCases = false;
    return s;
  }

  // The statement's bind values: its parameters and its date array.
  std::map<std::string, double> Binds() {
    // Names are stored without the leading colon. Call this after SQL(), because the date array is
    // filled during rendering; entry 0 belongs to the placeholder :fnpDate0.
    std::map<std::string, double> binds;
    for (int32_t i = 0; i < gen.Params().Count(); ++i)
      binds[gen.Params()[i].Name()] = gen.Params()[i].Value().AsDouble();
    for (size_t i = 0; i < gen.FnParamDates().size(); ++i)
      binds["fnpDate" + std::to_string(i)] = gen.FnParamDates()[i];
    return binds;
  }

  ScopedDataLayerSettings settings_;
  MemSession db;
  AnsiLimitOracleSQL gen{&db};
  SqliteDb lite;
};

// Booking 4 is not in the list and 6 starts too early, which leaves 1, 2, 3 and 5. Sorted by name
// with NULL first and then by descending ID they are 2, 5, 3, 1, and the limit of 3 cuts off Zoe's
// booking 1.
TEST_F(OracleOnSqlite, OuterJoinIdListDateNullsFirstAndLimit) {
  gen.AddSQLTable("BKG", "B");
  gen.AddSQLTable("RES", "R");
  gen.AddSQLJoin("B", "BKG_RES_ID", "R", "RES_ID", sjLeftOuter);
  gen.AddSQLField("B", "BKG_ID");
  gen.AddSQLField("R", "RES_DESCR", "Name");
  // Booking 3 passes only because of nvl: its NULL hours become 0, and Mod(0, 2) is 0. With a NULL
  // left in, the comparison would not be true and the row would be lost.
  gen.SetCondition(
      "B.BKG_ID in _IDARRAY(1, 2, 3, 5, 6) and B.BKG_START >= #START and "
      "Mod(nvl(B.BKG_HOURS, 0), 2) >= 0");
  gen.SetStartDate(45350);
  gen.AddSQLSortField("R", "RES_DESCR");
  gen.AddSQLSortField("B", "BKG_ID", q3oDesc);
  gen.SetSortType(ssSort);
  gen.SetMaxRows(3);
  const std::string sql = gen.SQL();
  EXPECT_EQ(lite.Query(sql, Binds()), (Rows{{"2", "NULL"}, {"5", "Adam"}, {"3", "Adam"}})) << sql;
}

TEST_F(OracleOnSqlite, AggregatesBeforeTheGroupedItems) {
  gen.AddSQLTable("BKG", "B");
  // The condition holds for both resources, so it changes the statement but not the counts.
  gen.AddSQLTable("RES", "R", false, "R.RES_ID > 0");
  // The inner join drops booking 2. Adam keeps bookings 3, 5 and 6 with 0 + 5 + 4 = 9 hours, Zoe 1
  // and 4 with 2 + 1 = 3.
  gen.AddSQLJoin("B", "BKG_RES_ID", "R", "RES_ID", sjInner);
  gen.AddSQLField("R", "RES_DESCR", "Name");
  gen.AddSQLAggregateFunction("Count(*)", "N");
  gen.AddSQLAggregateFunction("Sum(nvl(B.BKG_HOURS, 0))", "Hours");
  gen.AddSQLSortField("R", "RES_DESCR");
  gen.SetSortType(ssGroup);
  const std::string sql = gen.SQL();
  EXPECT_EQ(lite.Query(sql, Binds()), (Rows{{"3", "9.0", "Adam"}, {"2", "3.0", "Zoe"}})) << sql;
}

}  // namespace
}  // namespace kov::sql::testing
