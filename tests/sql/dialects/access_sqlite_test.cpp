// An Access script for calculated fields run by the query object, statement
// by statement, on SQLite: the temporary table must carry the base fields
// the correlated updates link on, already at the first rendering.

#include <gtest/gtest.h>

#include "generator/generator_fixture.h"
#include "generator/sqlite_db.h"
#include "settings_guard.h"
#include "sql/dialects/access_sql.h"

namespace kov::sql::testing {
namespace {

// Runs the query object's statements on SQLite. SQLite has no SELECT INTO,
// so that one statement is run as the CREATE TABLE AS it stands for.
class SqliteQuery : public CannedQuery {
 public:
  SqliteQuery(MemSession* db, SqliteDb& lite) : CannedQuery(db), lite_(lite) {}

  Rows rows;
  std::vector<std::string> executed;

 protected:
  void DoOpen() override { rows = lite_.Query(Statement()); }
  int32_t DoExecSQL() override {
    std::string sql = Statement();
    const size_t into = sql.find(" INTO ");
    if (into != std::string::npos) {
      const size_t from = sql.find(" from ", into);
      const std::string table = sql.substr(into + 6, from - into - 6);
      sql = "create table " + table + " as " + sql.substr(0, into) + sql.substr(from);
    }
    executed.push_back(sql);
    lite_.Exec(sql);
    return 0;
  }

 private:
  std::string Statement() {
    std::string sql;
    for (int32_t i = 0; i < GetInternalSQL().Count(); ++i) sql += GetInternalSQL()[i];
    while (!sql.empty() && (sql.back() == '\n' || sql.back() == '\r')) sql.pop_back();
    return sql;
  }

  SqliteDb& lite_;
};

TEST(AccessOnSqlite, ScriptFillsCalculatedFieldsInTheTemporaryTable) {
  TDataLayerSettings settings;
  settings.EliminateCases = false;
  ScopedDataLayerSettings scoped(settings);
  MemSession db;
  db.Table("BKG").Field("BKG_ID").Field("BKG_RES_ID").Field("BKG_HOURS");
  db.Table("RES").Field("RES_ID").Field("RES_DESCR");
  SqlCalcField& hours = db.Table("RES").Calc("Hours", "Sum(BKG_HOURS)");
  hours.From = "BKG";
  hours.Link = "BKG_RES_ID";
  db.Table("RES").Calc("Twice", "Hours*2");

  SqliteDb lite;
  lite.Exec(
      "create table BKG(BKG_ID integer, BKG_RES_ID integer, BKG_HOURS real);"
      "create table RES(RES_ID integer, RES_DESCR text);"
      "insert into RES values (1,'Zoe'),(2,'Adam'),(3,'Eve');"
      "insert into BKG values (1,1,2),(2,1,3),(3,2,4),(4,3,1);");

  Tq3AccessSQL sql(&db);
  sql.AddSQLTable("RES", "R");
  sql.AddSQLField("R", "RES_DESCR", "Name");
  sql.AddSQLField("R", "Q3Calcfn_Twice", "Double");
  sql.SetCondition("#FNFLD(Double) > 2");
  sql.AddSQLSortField("", "Name");

  SqliteQuery query(&db, lite);
  query.SQL().SetText(sql.SQL());
  query.Open();
  ASSERT_EQ(query.executed.size(), 3u);
  EXPECT_EQ(query.rows, (Rows{{"Adam", "2", "8.0", "4.0"}, {"Zoe", "1", "10.0", "5.0"}}));
  const std::string tempTables = "select count(*) from sqlite_master where name like 'TempTab%'";
  EXPECT_EQ(lite.Query(tempTables), (Rows{{"1"}}));
  query.Close();
  EXPECT_EQ(lite.Query(tempTables), (Rows{{"0"}}));
}

}  // namespace
}  // namespace kov::sql::testing
