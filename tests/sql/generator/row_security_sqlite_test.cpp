// Secured statements run on a real SQLite database: the rows each user's
// rights let through, with the security parameters bound as the statement
// carries them.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "generator/generator_fixture.h"
#include "generator/row_security_support.h"
#include "generator/sqlite_db.h"
#include "settings_guard.h"
#include "sql/dialects/oracle_sql.h"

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

// A logic-secured virtual table with an ID keeps its zero record, which
// the derived table finds by the ID column of the virtual table.
TEST_F(SecuredOnSqlite, VirtualTableKeepsItsZeroRecord) {
  MemTable& v = db.Table("V");
  v.virtualSQL = "Select BKG_ID as V_ID, BKG_KIND as V_KIND from BKG";
  v.securityType = SqlSecurityType::Logic;
  v.logicSQL = {{core::scRead, "BaseAlias.V_KIND <> 'private'"}};
  for (const bool oracle : {false, true}) {
    for (const bool useOr : {true, false}) {
      TDataLayerSettings s;
      s.ZeroRecordsSecurityUseOr = useOr;
      ScopedDataLayerSettings settings(s);
      std::unique_ptr<TQ3DBSQL> sql =
          oracle ? std::make_unique<Tq3OracleSQL>(&db) : std::make_unique<TQ3DBSQL>(&db);
      sql->AddSQLTable("V", "X");
      sql->AddSQLField("X", "V_ID", "ID");
      sql->AddSQLSortField("X", "V_ID");
      sql->SetSortType(ssSort);
      EXPECT_EQ(Run(*sql), (Rows{{"0"}, {"5"}, {"7"}, {"8"}})) << oracle << useOr;
    }
  }
}

// The table macros of a main condition give a logic's "BaseAlias" the
// table's own name, so the derived table and the condition both run.
TEST_F(SecuredOnSqlite, TableMacrosQualifyBaseAliasByTheTableName) {
  db.Table("N").Field("N_ID");
  lite.Exec("create table N(N_ID integer); insert into N values (0),(5),(6),(7),(8),(9);");
  struct Case {
    const char* condition;
    Rows rows;
  };
  const Case cases[] = {
      {"N.N_ID in (Select BKG_ID from _TBL(BKG))", {{"0"}, {"5"}, {"7"}, {"8"}}},
      {"N.N_ID in (Select BKG_ID from BKG where _TBLCOND(BKG))", {{"5"}, {"7"}, {"8"}}},
  };
  for (const Case& c : cases) {
    TQ3DBSQL sql(&db);
    sql.AddSQLTable("N", "N");
    sql.AddSQLField("N", "N_ID", "ID");
    sql.AddSQLSortField("N", "N_ID");
    sql.SetSortType(ssSort);
    sql.SetCondition(c.condition);
    EXPECT_EQ(Run(sql), c.rows) << c.condition;
  }
}

// A row linked to a secured row is readable only through a value whose
// rule grants reading: jobs of a grade-2 resource (update only) are not.
TEST_F(SecuredOnSqlite, LinkedRowsGrantOnlyTheRightsOfTheirRules) {
  MemTable& job = db.Table("JOB").Field("JOB_ID").Field("JOB_RES_ID", {{"GRD", "", "GRD_ID"}});
  job.fields.back().HasLinkSecurity = true;
  job.fields.back().DataType = core::ftInteger;
  MemTable& grd = db.Table("GRD").Field("GRD_ID").Field("GRD_LEVEL");
  SqlFieldSecurity rules;
  rules.Default = {};
  rules.Entries = {Value(core::Variant(1), Rights({core::scRead})),
                   Value(core::Variant(2), Rights({core::scUpdate})),
                   Value(core::Variant(3), Rights({core::scRead, core::scUpdate})),
                   // A later rule of a value already ruled changes nothing.
                   Value(core::Variant(2), Rights({core::scRead}))};
  grd.fields[1].DataType = core::ftInteger;
  grd.fields[1].ForeignSecurity = {{"JOB", rules}};
  lite.Exec(
      "create table GRD(GRD_ID integer, GRD_LEVEL integer);"
      "insert into GRD values (1,1),(2,2),(3,3),(4,4);"
      "create table JOB(JOB_ID integer, JOB_RES_ID integer);"
      "insert into JOB values (11,1),(12,2),(13,3),(14,4);");
  struct Case {
    core::TSecurity asked;
    Rows rows;
  };
  const Case cases[] = {
      {{}, {{"11"}, {"13"}}},
      {Rights({core::scUpdate}), {{"13"}}},
      {Rights({core::scDelete}), {}},
  };
  for (const Case& c : cases) {
    TQ3DBSQL sql(&db);
    sql.AddSQLTable("JOB", "J", true);
    sql.AddSQLField("J", "JOB_ID", "ID");
    sql.AddSQLSortField("J", "JOB_ID");
    sql.SetSortType(ssSort);
    sql.SetSecuritySet(c.asked);
    EXPECT_EQ(Run(sql), c.rows) << c.asked.Bits();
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
