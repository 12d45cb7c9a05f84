/*
 * Runs the structure security pass over seeded SQL tables and checks what it leaves on the host's
 * schema. A typical test inserts role memberships and rule rows, calls AddSecurityToStructure,
 * then reads logic texts and right sets back from the table and field infos. The rules land on the
 * structure of the host that was passed in, so tests comparing several set-ups build a new session
 * and host for each. The statement log of the session shows which queries ran and how often.
 */
#include "database/security/record_security.h"

#include <gtest/gtest.h>

#include <string>

#include "record_security_seed.h"
#include "schema/fields/field_value_security.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"

namespace kov::database {
namespace {

using core::TSecurity;
using testing::SecuritySession;
using testing::SeedSecurityTables;
using testing::TestSecurityHost;

class StructureSecurity : public ::testing::Test {
 protected:
  // The role-type flag, the field-name switch and the table prefix are set through free functions
  // and outlive a single test, so they are put back before the tables are seeded and before a
  // query is built.
  void SetUp() override {
    ResetRoleTypeFieldExists();
    SetTableCodeInFieldName(false);
    SetTablePrepend("");
    SeedSecurityTables(db);
  }
  void TearDown() override { ResetRoleTypeFieldExists(); }

  void Apply() { AddSecurityToStructure(host, host.userID); }
  // The code must name a table of the host's structure, because the result of the look-up is
  // dereferenced directly. Field has the same precondition for its field name.
  schema::TTableInfo& Table(const char* code) {
    return *host.SecurityStructure()->GetTableInfo(code);
  }
  schema::TTableFieldInfo& Field(const char* table, const char* field) {
    return *Table(table).GetFieldInfo(field);
  }

  // Must stay declared before host, which is constructed from it.
  SecuritySession db;
  TestSecurityHost host{db};
};

TEST_F(StructureSecurity, TableLogicRowsOfOnePassAreAnded) {
  // User 3 already holds role 2 from the seed and gains role 5 here. The first BKG row has empty
  // texts and must add no term, while role 1 belongs to someone else. For reading, '' and 'A' from
  // role 2 and 'B' from role 5 give "( A ) AND ( B )".
  db.Exec(
      "INSERT INTO URL VALUES (3, 5);"
      "INSERT INTO TLS VALUES (2, 'BKG', '', '', '', '', NULL),"
      " (2, 'BKG', 'A', 'UA', 'AA', 'DA', NULL), (5, 'BKG', 'B', 'UB', '', 'DB', NULL),"
      " (1, 'JOB', 'AdminOnly', '', '', '', NULL);");
  Apply();
  schema::TTableInfo& bkg = Table("BKG");
  EXPECT_EQ(bkg.GetReadSecurityLogic(), "( A ) AND ( B )");
  EXPECT_EQ(bkg.GetUpdateSecurityLogic(), "( UA ) AND ( UB )");
  // Role 5 has no append text, so a single term is left and it is stored without parentheses.
  EXPECT_EQ(bkg.GetAppendSecurityLogic(), "AA");
  EXPECT_EQ(bkg.GetDeleteSecurityLogic(), "( DA ) AND ( DB )");
  EXPECT_EQ(bkg.GetUpdatableSecurityLogic(), "( UA ) AND ( UB )")
      << "without an updatable column the update logic stands in";
  EXPECT_EQ(bkg.SecurityType(), schema::stLogic);
  EXPECT_EQ(Table("JOB").GetReadSecurityLogic(), "") << "another user's role";
  EXPECT_NE(Table("JOB").SecurityType(), schema::stLogic);
}

TEST_F(StructureSecurity, DirectRolesReplaceGroupsAndUserRulesReplaceBoth) {
  // Role 6 reaches user 3 only through group 10, role 2 directly, and the ULS row for user 3 is
  // personal. For BKG the direct 'A' displaces the group's 'G' instead of being ANDed with it; for
  // JOB 'MINE' displaces 'GJ'. The added column supplies the updatable logic, so the update text
  // no longer stands in for it.
  db.Exec(
      "INSERT INTO URG VALUES (3, 10); INSERT INTO RGL VALUES (10, 6);"
      "ALTER TABLE TLS ADD COLUMN TLS_UPDATABLE TEXT;"
      "INSERT INTO TLS VALUES (6, 'BKG', 'G', 'UG', '', '', NULL, 'UPG'),"
      " (6, 'JOB', 'GJ', '', '', '', NULL, NULL),"
      " (2, 'BKG', 'A', 'UA', '', '', NULL, 'UPA');"
      "INSERT INTO ULS VALUES (3, 'JOB', 'MINE', '', '', ''), (2, 'JOB', 'NOTMINE', '', '', '');");
  Apply();
  EXPECT_EQ(Table("BKG").GetReadSecurityLogic(), "A");
  EXPECT_EQ(Table("BKG").GetUpdatableSecurityLogic(), "UPA");
  EXPECT_EQ(Table("JOB").GetReadSecurityLogic(), "MINE");
}

TEST_F(StructureSecurity, FieldAccessLevelsOfFieldRolesAndTheDefaultUser) {
  struct Case {
    int level;
    TSecurity expected;
  };
  // The level is a sum of bits: 1 is read, 2 insert and 4 update, so 6 gives insert and update
  // without read. Level 0 is a rule too and leaves no right at all, unlike a missing row, which
  // leaves them all.
  const Case cases[] = {
      {1, TSecurity{core::scRead}},
      {6, TSecurity{core::scInsert, core::scUpdate}},
      {0, TSecurity{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    SecuritySession fresh;
    SeedSecurityTables(fresh);
    TestSecurityHost freshHost(fresh);
    fresh.Exec("INSERT INTO URL VALUES (3, 3); INSERT INTO FAC VALUES (3, 'BKG', 'BKG_NOTES', " +
               std::to_string(c.level) + ", 0);");
    AddSecurityToStructure(freshHost, 3);
    EXPECT_EQ(freshHost.SecurityStructure()
                  ->GetTableInfo("BKG")
                  ->GetFieldInfo("BKG_NOTES")
                  ->GetFieldUserSecurity(),
              c.expected);
  }
  // The default user's field roles count for every user; other users' do not.
  db.Exec(
      "INSERT INTO URL VALUES (1, 3), (2, 7); INSERT INTO ROL VALUES (7, 'ADMINFIELDS', 'FLA');"
      "INSERT INTO FAC VALUES (3, 'JOB', 'JOB_DESCR', 1, 0), (7, 'BKG', 'BKG_NOTES', 1, 0),"
      " (2, 'BKG', 'BKG_JOB_ID', 1, 0);");
  Apply();
  EXPECT_EQ(Field("JOB", "JOB_DESCR").GetFieldUserSecurity(), TSecurity{core::scRead});
  // Role 7 is of the field-access type but is held by user 2 only, so it must not restrict user 3.
  EXPECT_EQ(Field("BKG", "BKG_NOTES").GetFieldUserSecurity(), TSecurity::All());
  // User 3 does hold role 2, so only the filter on the role type keeps this row from applying.
  EXPECT_EQ(Field("BKG", "BKG_JOB_ID").GetFieldUserSecurity(), TSecurity::All())
      << "a role that is not a field-access role";
}

TEST_F(StructureSecurity, DefaultUserTableMayBeQualified) {
  // SQLite knows its primary database as "main", so the prefixed table names still resolve.
  SetTablePrepend("main");
  db.Exec("INSERT INTO URL VALUES (1, 3); INSERT INTO FAC VALUES (3, 'JOB', 'JOB_DESCR', 1, 0);");
  Apply();
  // The prefix is cleared before the checks, as the queries of interest are already in the log.
  SetTablePrepend("");
  EXPECT_EQ(Field("JOB", "JOB_DESCR").GetFieldUserSecurity(), TSecurity{core::scRead});
  // Each find result adds 1 or 0, so the sum is the number of statements that look the default
  // user up through the prefixed table.
  int qualified = 0;
  for (const std::string& statement : db.log)
    qualified += statement.find("(select USR_ID from main.USR where USR_LOGON = 'Default'))") !=
                 std::string::npos;
  EXPECT_EQ(qualified, 4) << "field and row-level passes, direct and through groups";
}

TEST_F(StructureSecurity, MandatoryFlagsOnlyWithTheSwitchOn) {
  for (const char* value : {"N", "Yes", "true", ""}) {
    SCOPED_TRACE(value);
    SecuritySession fresh;
    SeedSecurityTables(fresh);
    TestSecurityHost freshHost(fresh);
    // The UPDATE has no WHERE clause, so it sets the switch whatever other code rows the seed
    // holds.
    fresh.Exec(std::string("UPDATE CDE SET CDE_VAL = '") + value +
               "'; INSERT INTO URL VALUES (3, 3);"
               "INSERT INTO FAC VALUES (3, 'BKG', 'BKG_NOTES', 511, 1), (3, 'BKG', 'BKG_JOB_ID', "
               "511, 0);");
    AddSecurityToStructure(freshHost, 3);
    schema::TTableInfo& bkg = *freshHost.SecurityStructure()->GetTableInfo("BKG");
    // Only the first character is looked at here, which also works for the empty text, where it is
    // the terminating null. Even with the switch on, a field whose own flag is 0 stays optional.
    const bool on = value[0] == 'Y' || value[0] == 't';
    EXPECT_EQ(bkg.GetFieldInfo("BKG_NOTES")->GetMandatory(), on);
    EXPECT_FALSE(bkg.GetFieldInfo("BKG_JOB_ID")->GetMandatory());
  }
}

TEST_F(StructureSecurity, UnreadableSwitchOrDirectFieldAccessRaises) {
  db.Exec("DROP TABLE CDE;");
  EXPECT_THROW(Apply(), std::exception);
  // The second failure needs its own session: the first one has lost its CDE table and would raise
  // before field access was read.
  SecuritySession other;
  SeedSecurityTables(other);
  TestSecurityHost otherHost(other);
  other.Exec("DROP TABLE FAC;");
  EXPECT_THROW(AddSecurityToStructure(otherHost, 3), std::exception);
}

TEST_F(StructureSecurity, WithoutRoleTypeTheFilterIsDroppedOnceForTheProcess) {
  SecuritySession old;
  SeedSecurityTables(old, /*RoleTypeColumn=*/false);
  TestSecurityHost oldHost(old);
  old.Exec("INSERT INTO URL VALUES (3, 3); INSERT INTO FAC VALUES (3, 'BKG', 'BKG_NOTES', 1, 0);");
  AddSecurityToStructure(oldHost, 3);
  EXPECT_FALSE(RoleTypeFieldExists());
  EXPECT_EQ(oldHost.SecurityStructure()
                ->GetTableInfo("BKG")
                ->GetFieldInfo("BKG_NOTES")
                ->GetFieldUserSecurity(),
            TSecurity{core::scRead});
  // The first query with the filter fails on the missing column, which clears the process-wide
  // flag; the query is then built again without it. A count above 1 would mean that later passes
  // kept trying the filter.
  int withFilter = 0;
  for (const std::string& statement : old.log)
    if (statement.find("ROL_TYPE") != std::string::npos) ++withFilter;
  EXPECT_EQ(withFilter, 1) << "only the first, failed, query";
  // A later session of the process builds its queries without the filter.
  Apply();
  // These tables do have the column, so the filter is absent because of the remembered flag and
  // not because of the schema. TearDown resets the flag, or the tests that follow would run
  // unfiltered.
  for (const std::string& statement : db.log)
    EXPECT_EQ(statement.find("ROL_TYPE"), std::string::npos);
}

TEST_F(StructureSecurity, RowLevelRules) {
  // A row without a field applies to the whole table, one with a field to values of that field,
  // and one naming a second table to a field of that table. The formula '*' sets the default for
  // values no other rule names. The unknown field must not stop the pass.
  db.Exec(
      "INSERT INTO URL VALUES (3, 4);"
      "INSERT INTO TAC VALUES (4, 'JOB', '', '', '', 1),"
      " (4, 'BKG', '', 'BKG_RES_ID', '%USERID', 6),"
      " (4, 'BKG', '', 'BKG_NOTES', '*', 1),"
      " (4, 'BKG', 'RES', 'RES_OFFICE', '%office', 1),"
      " (4, 'BKG', 'RES', 'RES_DESCR', '*', 2),"
      " (4, 'BKG', '', 'NO_SUCH_FIELD', 'x', 8);");
  Apply();
  EXPECT_EQ(Table("JOB").TableSecurity(), TSecurity{core::scRead});
  // The table right is a union over rows: level 6 brings insert and update, level 1 adds read.
  EXPECT_EQ(Table("BKG").TableSecurity(),
            (TSecurity{core::scRead, core::scInsert, core::scUpdate}));

  schema::TFieldSecurityCollection& own = Field("BKG", "BKG_RES_ID").FieldSecurityCollection();
  ASSERT_EQ(own.GetSecurityValuesCount(), 1);
  // The formula is stored as written; it is not expanded while the structure is being secured.
  EXPECT_EQ(own.GetSecurityFieldValue(0)->Formula(), "%USERID");
  EXPECT_EQ(own.GetSecurityFieldValue(0)->Security(), (TSecurity{core::scInsert, core::scUpdate}));
  EXPECT_EQ(Field("BKG", "BKG_NOTES").FieldSecurityCollection().DefaultSecurity(),
            TSecurity{core::scRead});

  // A rule on a linked table is kept on that table's field under the code of the table it was
  // written for, here BKG, apart from the field's own collection. The pointer is null when there
  // is no such rule, hence the assertion before its use.
  schema::TFieldSecurityCollection* office = Field("RES", "RES_OFFICE").ForeignSecurity("BKG");
  ASSERT_NE(office, nullptr);
  ASSERT_EQ(office->GetSecurityValuesCount(), 1);
  EXPECT_EQ(office->GetSecurityFieldValue(0)->Formula(), "%office");
  schema::TFieldSecurityCollection* descr = Field("RES", "RES_DESCR").ForeignSecurity("BKG");
  ASSERT_NE(descr, nullptr);
  EXPECT_EQ(descr->DefaultSecurity(), TSecurity{core::scInsert});
}

TEST_F(StructureSecurity, CalculatedFieldsGrantNoMoreThanTheirParents) {
  auto calc = std::make_unique<schema::TTableFunctionFieldInfo>();
  calc->SetFieldName("BKG_SUMMARY");
  // One parent is named without a table and is sought in BKG, one is qualified, and NOPE matches
  // nothing and is ignored. Levels 3 (read, insert) and 5 (read, update) share only read, which is
  // what the calculated field receives.
  calc->SetParentSecurityFields("BKG_NOTES,JOB.JOB_DESCR,NOPE");
  Table("BKG").AddFunctionField(std::move(calc));
  db.Exec(
      "INSERT INTO URL VALUES (3, 3);"
      "INSERT INTO FAC VALUES (3, 'BKG', 'BKG_NOTES', 3, 0), (3, 'JOB', 'JOB_DESCR', 5, 0);");
  Apply();
  EXPECT_EQ(Table("BKG").GetFunctionFieldInfo("BKG_SUMMARY")->GetFieldUserSecurity(),
            TSecurity{core::scRead});
}

TEST_F(StructureSecurity, SessionSecuresItsSchemaOnceForOneUser) {
  db.Exec("INSERT INTO URL VALUES (3, 3); INSERT INTO FAC VALUES (3, 'BKG', 'BKG_NOTES', 1, 0);");
  TSessionStructureSecurity session;
  session.ModifyStructure(host, 3);
  const size_t statements = db.log.size();
  session.ModifyStructure(host, 3);
  EXPECT_EQ(db.log.size(), statements) << "built once";
  // The schema already carries the rules of user 3, so a request for user 2 is refused before a
  // statement is run.
  EXPECT_THROW(session.ModifyStructure(host, 2), EStructureSecurity);
  EXPECT_EQ(db.log.size(), statements);
  EXPECT_EQ(Field("BKG", "BKG_NOTES").GetFieldUserSecurity(), TSecurity{core::scRead});
}

TEST_F(StructureSecurity, FormulasReadTheUsersOwnRows) {
  struct Case {
    const char* formula;
    const char* expected;
  };
  // Names are matched without regard to case. USR_ names are read from the user's row and RES_
  // names from the row of the user's resource; a name that cannot be resolved yields the text
  // NotFound instead of an exception.
  const Case cases[] = {
      {"%USERID", "3"},         {"%resid", "2"},          {"%USR_CITY", "York"},
      {"%res_office", "North"}, {"%NO_SUCH", "NotFound"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandFormula(host, c.formula), c.expected) << c.formula;
  host.resID = 99;
  EXPECT_EQ(ExpandFormula(host, "%RES_OFFICE"), "NotFound") << "no row";
}

}  // namespace
}  // namespace kov::database
