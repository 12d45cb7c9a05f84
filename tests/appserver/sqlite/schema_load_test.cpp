/*
 * Runs schema loading against a real SQLite file and checks the table structure it builds. Each
 * test creates its tables through SQL, adjusts the settings, and only then loads, because a load
 * sees the database and the settings as they stand at the call. Names, fields, audit flags and
 * triggers come from that load. Descriptions and security types from TBL are applied by a second
 * call, which works on a structure already loaded. The last test reads flag columns straight from
 * a query and needs no structure.
 */
#include "database/schema_load/schema_load.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "appserver/sqlite/sqlite_driver.h"
#include "core/db/dataset.h"
#include "database/driver_registry.h"
#include "database/session.h"
#include "schema/fields/table_field_info.h"
#include "schema/security_sets.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"
#include "sql/query.h"
#include "support/temp_folder.h"

namespace kov::appserver {
namespace {

class SchemaLoadTest : public ::testing::Test {
 protected:
  // The driver has to be registered before a database can be created by its name, and the file
  // name has to be set before connecting. This runs for each test, so registration is repeated
  // within one process.
  void SetUp() override {
    RegisterSqliteDriver();
    session = database::GenericCreateDatabase("SQLITE");
    session->SetDatabaseName(file);
    session->SetConnected(true);
  }

  // Each call creates its own query, so no SQL text is carried over from an earlier statement.
  void Exec(const std::string& text) {
    std::unique_ptr<sql::Tq3Query> query = session->CreateQuery();
    query->SQL().Add(text);
    query->ExecSQL();
  }

  // Fills the fixture's own structure and returns a reference to it. Tests that load more than
  // once pass a fresh structure to LoadSchemaTables instead.
  schema::TTableStructure& Load() {
    database::LoadSchemaTables(*session, structure, settings);
    return structure;
  }

  static std::vector<std::string> TableNames(const schema::TTableStructure& s) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < s.Count(); ++i) names.push_back(s.Strings(i));
    return names;
  }
  static std::vector<std::string> FieldNames(schema::TTableInfo& t) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < t.FieldsList().Count(); ++i) names.push_back(t.Field(i)->FieldName());
    return names;
  }

  // Declaration order matters: file is built from folder, and members are destroyed in reverse, so
  // the session goes before the folder that holds its database.
  test_support::TempFolder folder{"schema_load"};
  std::string file = folder / "schema.db";
  std::unique_ptr<database::TQ3Database> session;
  database::TSchemaLoadSettings settings;
  schema::TTableStructure structure;
};

// The tables are created out of name order, so the sorted result can't come from creation order. A
// hide entry pairs a name with a kind: "clt=table" hides CLT despite the different case, while
// "RES=FIELD" leaves the table RES in place. One GEOMETRY column is enough to drop the whole of
// ODD, and a view is loaded like a table.
TEST_F(SchemaLoadTest, TablesComeInNameOrderWithoutHiddenQualifiedOrUnreadableOnes) {
  Exec("CREATE TABLE RES (RES_ID INTEGER)");
  Exec("CREATE TABLE CLT (CLT_ID INTEGER)");
  Exec("CREATE TABLE \"SALES.ORG\" (ORG_ID INTEGER)");
  Exec("CREATE TABLE ODD (ODD_ID INTEGER, ODD_SHAPE GEOMETRY)");
  Exec("CREATE TABLE ACT (ACT_ID INTEGER)");
  Exec("CREATE VIEW ACTVIEW AS SELECT ACT_ID FROM ACT");
  settings.Hide.Add("clt=table");
  settings.Hide.Add("RES=FIELD");

  Load();
  EXPECT_EQ(TableNames(structure), (std::vector<std::string>{"ACT", "ACTVIEW", "RES"}));
  EXPECT_EQ(structure.GetTable(0)->OwningStructure(), &structure);
}

// RES_ID is declared fifth but comes first, while the plain ID column gets no such treatment.
// RES_CHANGE_COUNT moves behind the other stored columns, RES_HIDE_NOTE is left out, and the two
// protection fields are appended although the table has no such columns.
TEST_F(SchemaLoadTest, ColumnsBecomeStoredFieldsWithIdFirstAndChangeCountLast) {
  Exec("CREATE TABLE RES (ID INTEGER, RES_NAME VARCHAR(40), RES_CHANGE_COUNT INTEGER, "
       "RES_HIDE_NOTE VARCHAR(10), RES_ID INTEGER, RES_BORN DATE, USR_PASSWORD VARCHAR(64))");
  settings.Hide.Add("RES_NAME=FIELD");  // the load hands no hidden list to the probe

  schema::TTableInfo& res = *Load().GetTableInfo("RES");
  EXPECT_EQ(FieldNames(res),
            (std::vector<std::string>{"RES_ID", "ID", "RES_NAME", "RES_BORN", "USR_PASSWORD",
                                      "RES_CHANGE_COUNT", "RES_DUMBED", "RES_PROTECTEDFIELDS"}));
  EXPECT_TRUE(res.HasID());
  EXPECT_EQ(res.IDFieldName(), "RES_ID");
  EXPECT_TRUE(res.HasChangeCount());
  EXPECT_EQ(res.TableDescription(), "RES");

  struct Expected {
    std::string name;
    core::TFieldType type;
    uint16_t size;
    std::string description;
    int32_t userSecurity;
  };
  // A string field's size is its declared length, so VARCHAR(40) gives 40. The password and change
  // count columns get user security 0, unlike the ordinary columns.
  const std::vector<Expected> cases = {
      {"RES_ID", core::ftInteger, 4, "RES_ID", 511},
      {"RES_NAME", core::ftString, 40, "RES_NAME", 511},
      {"RES_BORN", core::ftDateTime, 8, "RES_BORN", 511},
      {"USR_PASSWORD", core::ftString, 64, "USR_PASSWORD", 0},
      {"RES_CHANGE_COUNT", core::ftInteger, 4, "RES_CHANGE_COUNT", 0},
      {"RES_DUMBED", core::ftInteger, 4, "Contains unrecognised characters", 0},
      {"RES_PROTECTEDFIELDS", core::ftString, 4096, "Protected from change", 0},
  };
  for (const Expected& e : cases) {
    SCOPED_TRACE(e.name);
    schema::TTableFieldInfo* field = res.GetFieldInfo(e.name);
    // Stops the test on a missing field, since the checks below dereference the pointer.
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->FieldType(), e.type);
    EXPECT_EQ(field->Size(), e.size);
    EXPECT_EQ(field->GetFieldDescription(), e.description);
    EXPECT_EQ(field->GetFieldUserSecurity(), schema::IntToSecurity(e.userSecurity));
    EXPECT_EQ(field->Table(), &res);
  }
  EXPECT_EQ(res.GetFieldInfo("RES_HIDE_NOTE"), nullptr);
  // Numbers start at 0 and follow the loaded fields: six stored ones take 0 to 5, so the added
  // ones get 6 and 7. The skipped RES_HIDE_NOTE uses up no number.
  EXPECT_EQ(res.GetFieldInfo("RES_DUMBED")->FieldNumber(), 6);
  EXPECT_EQ(res.GetFieldInfo("RES_PROTECTEDFIELDS")->FieldNumber(), 7);
}

TEST_F(SchemaLoadTest, ProtectionFieldsFollowTheirSettings) {
  Exec("CREATE TABLE ACT (ACT_ID INTEGER)");
  settings.ProtectionFieldAlias = "Odd characters";
  settings.ProtectionFieldVisible = true;
  settings.IgnoreFieldsVisible = true;
  schema::TTableInfo& act = *Load().GetTableInfo("ACT");
  EXPECT_EQ(act.GetFieldInfo("ACT_DUMBED")->GetFieldDescription(), "Odd characters");
  EXPECT_EQ(act.GetFieldInfo("ACT_DUMBED")->GetFieldUserSecurity(), schema::IntToSecurity(1));
  EXPECT_EQ(act.GetFieldInfo("ACT_PROTECTEDFIELDS")->GetFieldUserSecurity(),
            schema::IntToSecurity(1));

  // The same table is loaded again into a separate structure, with only AddProtection changed, so
  // the missing protection fields are due to that setting alone.
  schema::TTableStructure other;
  settings.AddProtection = false;
  database::LoadSchemaTables(*session, other, settings);
  EXPECT_EQ(FieldNames(*other.GetTableInfo("ACT")), (std::vector<std::string>{"ACT_ID"}));
}

// A table has an audit when another one bears its name plus "_LOG". In ASCII order BKGX falls
// between BKG and BKG_LOG, so looking only at the next table would miss the pair.
TEST_F(SchemaLoadTest, AuditTablesMarkTheirBaseTableOnly) {
  for (const char* name : {"BKG", "BKG_LOG", "BKGX", "RES_LOG", "RESOURCE", "ACT", "ACT_LOG"})
    Exec(std::string("CREATE TABLE ") + name + " (X INTEGER)");
  Load();
  struct Case {
    const char* table;
    bool hasAudit;
  };
  // RES_LOG has no base table; RESOURCE sorts after RES and is not it.
  for (const Case& c : {Case{"BKG", true}, Case{"BKG_LOG", false}, Case{"BKGX", false},
                        Case{"RES_LOG", false}, Case{"RESOURCE", false}, Case{"ACT", true},
                        Case{"ACT_LOG", false}}) {
    SCOPED_TRACE(c.table);
    ASSERT_NE(structure.GetTableInfo(c.table), nullptr);
    EXPECT_EQ(structure.GetTableInfo(c.table)->HasAudit(), c.hasAudit);
  }
}

TEST_F(SchemaLoadTest, EtTablesShowTheirNameWithBlanks) {
  Exec("CREATE TABLE ET_SKILL_LEVEL (X INTEGER)");
  EXPECT_EQ(Load().GetTableInfo("ET_SKILL_LEVEL")->TableDescription(), "SKILL LEVEL");
  // The prefix counts only at the start of the name; without it the underscores stay too.
  EXPECT_EQ(database::DefaultTableAlias("XET_A_B"), "XET_A_B");
}

TEST_F(SchemaLoadTest, BookingTablesGetTheirTriggers) {
  Exec("CREATE TABLE BKG (BKG_ID INTEGER, BKG_START DATE, BKG_END DATE)");
  Exec("CREATE TABLE BKGC (BKGC_ID INTEGER)");
  Exec("CREATE TABLE RES (RES_ID INTEGER)");
  const std::string loading = "update BKG set BKG_LOADING = _FN(BKGTRUELOADING, BKG, BKG)";
  const std::string conflict = "BKG_PTL_CNFLCT = _FN(PotentialCNFLCT, BKG, BKG)";
  struct Case {
    bool fixup;
    bool conflictColumn;
    std::string insert;
    std::string update;
    std::string resUpdate;
  };
  // Expected on RES whenever the loading fixup is on, whether or not the conflict column exists.
  const std::string resFix = loading + " where BKG_RES_ID = :ID and BKG_FIXEDTIME = 1";
  // The insert trigger depends on the conflict column alone. The update trigger joins whichever
  // parts apply: with both, one "update BKG set" carries the loading and conflict assignments,
  // separated by a comma, before a single where clause.
  const std::vector<Case> cases = {
      {false, false, "", "", ""},
      {true, false, "", loading + " where BKG_ID = :ID", resFix},
      {false, true, "update BKG set " + conflict + " where BKG_ID = :ID",
       "update BKG set " + conflict + " where BKG_ID = :ID", ""},
      {true, true, "update BKG set " + conflict + " where BKG_ID = :ID",
       loading + ", " + conflict + " where BKG_ID = :ID", resFix},
  };
  bool columnAdded = false;  // the cases without the column come first
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fixup) + std::to_string(c.conflictColumn));
    // The column stays in the table once added, so the guard keeps the fourth case from adding it
    // again.
    if (c.conflictColumn && !columnAdded) {
      Exec("ALTER TABLE BKG ADD COLUMN BKG_PTL_CNFLCT INTEGER");
      columnAdded = true;
    }
    settings.FixupBKGLoadings = c.fixup;
    schema::TTableStructure s;
    database::LoadSchemaTables(*session, s, settings);
    schema::TTableInfo& bkg = *s.GetTableInfo("BKG");
    EXPECT_EQ(bkg.StartDateFieldName(), "BKG_START");
    EXPECT_EQ(bkg.EndDateFieldName(), "BKG_END");
    EXPECT_EQ(bkg.InsertTrigger(), c.insert);
    EXPECT_EQ(bkg.UpdateTrigger(), c.update);
    EXPECT_EQ(s.GetTableInfo("RES")->UpdateTrigger(), c.resUpdate);
    // BKGC only shares its first letters with BKG and gets no update trigger in any case.
    EXPECT_EQ(s.GetTableInfo("BKGC")->UpdateTrigger(), "");
  }
}

TEST_F(SchemaLoadTest, TblGivesDescriptionsAndSecurityTypes) {
  Exec("CREATE TABLE TBL (TBL_CODE VARCHAR(10), TBL_DESCR VARCHAR(40), TBL_SECURITY VARCHAR(5), "
       "TBL_SECURITY_OPEN INTEGER)");
  struct Case {
    const char* table;
    const char* security;
    const char* open;
    schema::TSecurityType expected;
  };
  // The security text is matched without regard to case. "and" gives stAnd even with the open flag
  // at 1, and "oor" gives stOpenOr even with it at 0. For "OR" the flag decides: 1 gives stOpenOr,
  // 0 gives stOr. Empty text with a NULL flag ends as stOr.
  const std::vector<Case> cases = {
      {"AAA", "and", "1", schema::stAnd},  {"BBB", "oor", "0", schema::stOpenOr},
      {"CCC", "OR", "1", schema::stOpenOr}, {"DDD", "OR", "0", schema::stOr},
      {"EEE", "", "NULL", schema::stOr},
  };
  for (const Case& c : cases) {
    Exec(std::string("CREATE TABLE ") + c.table + " (X INTEGER)");
    // The open value is spliced in without quotes, so "NULL" becomes an SQL null, not text.
    Exec(std::string("INSERT INTO TBL VALUES ('") + c.table + "', 'Table " + c.table + "', '" +
         c.security + "', " + c.open + ")");
  }
  // A row for a table that doesn't exist must not add an entry to the structure.
  Exec("INSERT INTO TBL VALUES ('NONE', 'No such table', 'AND', 1)");
  Load();
  database::LoadTableDescriptions(*session, structure);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    EXPECT_EQ(structure.GetTableInfo(c.table)->TableDescription(), std::string("Table ") + c.table);
    EXPECT_EQ(structure.GetTableInfo(c.table)->SecurityType(), c.expected);
  }
  EXPECT_EQ(structure.GetTableInfo("NONE"), nullptr);
}

TEST_F(SchemaLoadTest, TblWithoutTheOpenColumnGivesOr) {
  Exec("CREATE TABLE TBL (TBL_CODE VARCHAR(10), TBL_DESCR VARCHAR(40), TBL_SECURITY VARCHAR(5))");
  Exec("CREATE TABLE ET_SKILL (X INTEGER)");
  Exec("CREATE TABLE RES (X INTEGER)");
  Exec("INSERT INTO TBL VALUES ('RES', 'Resource', 'XX')");
  Load();
  // Set to something other than the expected result, so that stOr below proves the value was
  // overwritten by the TBL row and isn't just left from the load.
  structure.GetTableInfo("RES")->SetSecurityType(schema::stAnd);
  database::LoadTableDescriptions(*session, structure);
  EXPECT_EQ(structure.GetTableInfo("RES")->TableDescription(), "Resource");
  EXPECT_EQ(structure.GetTableInfo("RES")->SecurityType(), schema::stOr);
  // ET_SKILL has no row in TBL and keeps the description the load gave it.
  EXPECT_EQ(structure.GetTableInfo("ET_SKILL")->TableDescription(), "SKILL");
}

// Without a TBL table the call must still return normally and leave the loaded descriptions alone.
TEST_F(SchemaLoadTest, NoTblLeavesTheDefaults) {
  Exec("CREATE TABLE ET_SKILL (X INTEGER)");
  Load();
  database::LoadTableDescriptions(*session, structure);
  EXPECT_EQ(structure.GetTableInfo("ET_SKILL")->TableDescription(), "SKILL");
}

TEST_F(SchemaLoadTest, FlagColumnsAreTrueForOneOrByTheirBooleanValue) {
  Exec("CREATE TABLE FLAGS (N INTEGER, I INTEGER, D DOUBLE, S VARCHAR(5))");
  Exec("INSERT INTO FLAGS VALUES (1, 1, 1.0, 'True'), (2, 2, 2.0, 'false'), (3, 0, 0.5, '1'), "
       "(4, NULL, NULL, NULL), (5, -1, 1.5, 'TRUE')");
  std::unique_ptr<sql::Tq3Query> query = session->CreateQuery();
  // N only sorts the rows; it isn't selected, so columns 0 to 2 are I, D and S.
  query->SQL().Add("SELECT I, D, S FROM FLAGS ORDER BY N");
  query->Open();
  // Numbers count as set only when they are 1; text by its Boolean value.
  const std::vector<std::string> expected = {"TTT", "FFF", "FFT", "FFF", "FFT"};
  std::vector<std::string> seen;
  // Each row becomes three letters. Row 5 holds -1, 1.5 and 'TRUE' and gives "FFT": 1.5 isn't cut
  // down to 1, just as 0.5 in row 3 isn't rounded up. The nulls of row 4 read as false.
  for (core::TDataSet& data = query->DS(); !data.Eof(); data.Next()) {
    std::string row;
    for (int32_t c = 0; c < 3; ++c)
      row += database::TQ3Database::BoolFieldVal(data, c) ? "T" : "F";
    seen.push_back(row);
  }
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace kov::appserver
