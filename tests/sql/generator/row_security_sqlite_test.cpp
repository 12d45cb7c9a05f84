// Secured statements run on a real SQLite database: the rows each user's
// rights let through, with the security parameters bound as the statement
// carries them.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "generator/generator_fixture.h"
#include "generator/row_security_support.h"
#include "generator/sqlite_db.h"
#include "settings_guard.h"

namespace kov::sql::testing {
namespace {

// Resources secured by their department: department 10 may be read, 20 read
// and updated, 30 nothing. Bookings secured by logic: private ones are
// hidden, and only resource 1's may be updated.
class SecuredOnSqlite : public ::testing::Test {
 protected:
  SecuredOnSqlite() {
    MemTable& res = db.Table("RES").Field("RES_ID").Field("RES_DESCR").Field("RES_DEPT");
    SqlSchemaField& dept = res.fields.back();
    dept.DataType = core::ftInteger;
    dept.ValueSecurity.Default = {};
    dept.ValueSecurity.Entries = {Value(core::Variant(10), Rights({core::scRead})),
                                  Value(core::Variant(20), Rights({core::scRead, core::scUpdate}))};
    MemTable& bkg = db.Table("BKG").Field("BKG_ID").Field("BKG_RES_ID").Field("BKG_KIND");
    bkg.securityType = SqlSecurityType::Logic;
    bkg.logicSQL = {{core::scRead, "BaseAlias.BKG_KIND <> 'private'"},
                    {core::scUpdate, "BaseAlias.BKG_RES_ID = 1"}};
    lite.Exec(
        "create table RES(RES_ID integer, RES_DESCR text, RES_DEPT integer);"
        "insert into RES values (1,'Ann',10),(2,'Bob',20),(3,'Cy',30);"
        "create table BKG(BKG_ID integer, BKG_RES_ID integer, BKG_KIND text);"
        "insert into BKG values (0,0,'private'),(5,1,'work'),(6,1,'private'),(7,2,'work'),"
        "(8,3,'work');");
  }

  // Runs the secured statement with its parameters bound.
  Rows Run(TQ3DBSQL& sql) {
    sql.AddSecurityToSQLObject();
    std::map<std::string, double> params;
    for (int32_t i = 0; i < sql.Params().Count(); ++i)
      params[sql.Params()[i].Name()] = sql.Params()[i].Value().AsInteger();
    return lite.Query(sql.SQL(), params);
  }

  ScopedDataLayerSettings settings_{TDataLayerSettings()};
  StructureVersionGuard version_{core::PassIncludeZeroRecSV};
  MemSession db;
  SqliteDb lite;
};

TEST_F(SecuredOnSqlite, RowsByRight) {
  struct Case {
    const char* table;
    core::TSecurity asked;
    bool requireRecord;
    bool useOr;
    Rows rows;
  };
  const Case cases[] = {
      {"RES", {}, false, true, {{"1"}, {"2"}}},
      {"RES", Rights({core::scUpdate}), false, true, {{"2"}}},
      // A table secured by logic keeps its zero record unless a row is required.
      {"BKG", {}, false, true, {{"0"}, {"5"}, {"7"}, {"8"}}},
      {"BKG", {}, false, false, {{"0"}, {"5"}, {"7"}, {"8"}}},
      {"BKG", {}, true, true, {{"5"}, {"7"}, {"8"}}},
      {"BKG", Rights({core::scUpdate}), true, true, {{"5"}}},
  };
  for (const Case& c : cases) {
    TDataLayerSettings s;
    s.ZeroRecordsSecurityUseOr = c.useOr;
    ScopedDataLayerSettings settings(s);
    TQ3DBSQL sql(&db);
    sql.AddSQLTable(c.table, "T", c.requireRecord);
    sql.AddSQLField("T", std::string(c.table) + "_ID", "ID");
    sql.AddSQLSortField("T", std::string(c.table) + "_ID");
    sql.SetSortType(ssSort);
    sql.SetSecuritySet(c.asked);
    EXPECT_EQ(Run(sql), c.rows) << c.table << " " << c.asked.Bits();
  }
}

TEST_F(SecuredOnSqlite, JoinedTablesAreEachSecured) {
  TQ3DBSQL sql(&db);
  sql.AddSQLTable("BKG", "B", true);
  sql.AddSQLTable("RES", "R", true);
  sql.AddSQLJoin("B", "BKG_RES_ID", "R", "RES_ID", sjInner);
  sql.AddSQLField("B", "BKG_ID", "ID");
  sql.AddSQLField("R", "RES_DESCR", "Name");
  sql.AddSQLSortField("B", "BKG_ID");
  sql.SetSortType(ssSort);
  EXPECT_EQ(Run(sql), (Rows{{"5", "Ann"}, {"7", "Bob"}}));
}

TEST_F(SecuredOnSqlite, VirtualTablesReadTheRowsOfTheirTables) {
  db.Table("V").virtualSQL =
      "Select R2.RES_ID as V_ID, R2.RES_DESCR as V_NAME from tbl(RES) R2 where 1 = 1";
  db.Table("W").virtualSQL = "Select RES_ID as W_ID from RES where tbl(CND.RES)";
  for (const char* name : {"V", "W"}) {
    TQ3DBSQL sql(&db);
    sql.AddSQLTable(name, "X", true);
    sql.AddSQLField("X", std::string(name) + "_ID", "ID");
    sql.AddSQLSortField("X", std::string(name) + "_ID");
    sql.SetSortType(ssSort);
    EXPECT_EQ(Run(sql), (Rows{{"1"}, {"2"}})) << name;
  }
  // Unsecured, the same statement reads every row.
  TQ3DBSQL plain(&db);
  plain.AddSQLTable("V", "X", true);
  plain.AddSQLField("X", "V_ID", "ID");
  plain.AddSQLSortField("X", "V_ID");
  plain.SetSortType(ssSort);
  EXPECT_EQ(lite.Query(plain.SQL()), (Rows{{"1"}, {"2"}, {"3"}}));
}

}  // namespace
}  // namespace kov::sql::testing
