// The base session's whole schema load over a real SQLite file: Open builds
// the schema from the tables, the scripts and the metadata tables.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <memory>
#include <string>
#include <vector>

#include "appserver/sqlite/sqlite_driver.h"
#include "core/log/core_log.h"
#include "core/text/ascii_case.h"
#include "core/text/string_list.h"
#include "database/scripts/calc_script_reader.h"
#include "database/driver_registry.h"
#include "database/schema_load/filter_groups.h"
#include "database/session.h"
#include "schema/debug_output.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema/security_sets.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"
#include "sql/data_layer_settings.h"
#include "support/data_layer_settings_scope.h"
#include "support/error_of.h"
#include "support/temp_folder.h"

namespace kov::appserver {
namespace {

using test_support::ErrorOf;
using test_support::TempFolder;

using ScopedSettings = test_support::DataLayerSettingsScope;

// Ends every line with a newline, the last one too, so a script written from it closes with a
// complete line; no lines give an empty text.
std::string JoinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Works on one SQLite file in a folder of its own. Tests fill the file with Exec and the scripts
// with Script, adjust settings, then call Open, which puts the settings in force and loads the
// schema. Open may be called again within a test; it starts a new session on the same file.
class StructureLoad : public ::testing::Test {
 protected:
  // The driver has to be registered before GenericCreateDatabase can be asked for "SQLITE". Only
  // the script paths are set here: the files do not exist until a test writes them, and a test may
  // still change any setting before it calls Open.
  StructureLoad() {
    RegisterSqliteDriver();
    settings.CalcFieldsFile = folder / "CalcFields.Txt";
    settings.StringOverridesFile = folder / "ReplacementStrings.Txt";
  }

  // Uses a connection of its own, connected without Open, and drops it on return, so rows can be
  // put in place before the session under test exists. A statement that fails throws out of here
  // and leaves the rest unexecuted.
  void Exec(const std::vector<std::string>& statements) {
    std::unique_ptr<database::TQ3Database> setup = database::GenericCreateDatabase("SQLITE");
    setup->SetDatabaseName(file);
    setup->SetConnected(true);
    for (const std::string& s : statements) setup->Execute(s);
  }
  // Writing a name again is how tests swap the seeded script for their own version; the next Open
  // reads what stands there then.
  void Script(const std::string& name, const std::vector<std::string>& lines) {
    TempFolder::Write(folder / name, JoinedLines(lines));
  }

  // Uses the registered driver as it is; tests that need a driver with other answers hand their
  // own object to OpenAs.
  database::TQ3Database& Open() { return OpenAs(database::GenericCreateDatabase("SQLITE")); }
  // Opens the session on the test's file with the test's settings.
  database::TQ3Database& OpenAs(std::unique_ptr<database::TQ3Database> made) {
    // The old session goes while the settings it was opened under are still in place. The old
    // scope must be gone before the next is made: a plain assignment would build the new scope
    // first and destroy the old one after it, so the old one's clean-up would follow the new one's
    // set-up.
    session.reset();
    scoped.reset();
    scoped = std::make_unique<ScopedSettings>(settings);
    // Stored in the member before Open is called, so that when Open throws, the session and the
    // structure built so far can still be examined.
    session = std::move(made);
    session->SetDatabaseName(file);
    // Fixed answers stand in for a login, and all callbacks are set before Open, since the load
    // may call them.
    session->fOnGetUserID = [] { return 1; };
    session->fOnGetResID = [] { return 1; };
    // The user's security is laid on elsewhere; here the schema stays as
    // loaded.
    session->fOnModifyStructure = [](database::TQ3Database&) {};
    session->fOnModifyFunctionalAccess = [](database::TQ3Database&) {};
    session->Open();
    return *session;
  }
  // Needs an earlier Open, as the session and its structure are dereferenced unchecked. References
  // taken from here should not be kept across another Open, which replaces the session.
  schema::TTableStructure& Schema() { return *session->DatabaseStructure(); }
  // Throws with the table's name instead of answering null, so a missing table fails the test with
  // a readable message and callers can chain calls on the result.
  schema::TTableInfo& Table(const std::string& name) {
    schema::TTableInfo* table = Schema().GetTableInfo(name);
    if (!table) throw Exception("no table " + name);
    return *table;
  }

  // The order of these members matters: file is built from folder, and destruction runs backwards,
  // so the session goes first, then the settings scope, and the folder last, when the session is
  // no longer there to hold the database file.
  TempFolder folder{"structure_load"};
  std::string file = folder / "kovani.db";
  sql::TDataLayerSettings settings;
  std::unique_ptr<ScopedSettings> scoped;
  std::unique_ptr<database::TQ3Database> session;
};

// The tables every test starts from: data tables, an audit table, a
// "_CFET" table and the metadata tables, empty but for the signature.
const std::vector<std::string> kSeed = {
    "CREATE TABLE CDE (CDE_CAT VARCHAR(10), CDE_CODE VARCHAR(10), CDE_VAL VARCHAR(40))",
    "INSERT INTO CDE VALUES ('STRUCT', 'STRUCT', 'S1')",
    "CREATE TABLE RES (RES_ID INTEGER, RES_DESCR VARCHAR(40), RES_RATE DOUBLE, "
    "RES_GRADE INTEGER, RES_CHANGE_COUNT INTEGER)",
    "CREATE TABLE BKG (BKG_ID INTEGER, BKG_RES_ID INTEGER, BKG_START TIMESTAMP, "
    "BKG_END TIMESTAMP, BKG_HOURS DOUBLE, BKG_NOTE VARCHAR(80), BKG_CHANGE_COUNT INTEGER)",
    "CREATE TABLE BKG_LOG (BKG_LOG_ID INTEGER, BKG_ID INTEGER, BKG_RES_ID INTEGER, "
    "BKG_NOTE VARCHAR(80))",
    "CREATE TABLE JOB (JOB_ID INTEGER, JOB_RES_ID INTEGER)",
    "CREATE TABLE SKL (SKL_ID INTEGER, SKL_DESCR VARCHAR(40))",
    "CREATE TABLE RESSKL (RESSKL_ID INTEGER, RESSKL_RES_ID INTEGER, RESSKL_SKL_ID INTEGER)",
    "CREATE TABLE GRD (GRD_ID INTEGER, GRD_DESCR VARCHAR(40))",
    "CREATE TABLE RES_CFET (RES_ID INTEGER, RES_CFET_NOTE VARCHAR(10))",
    "CREATE TABLE TLK (TLK_LINK VARCHAR(5), TLK_MASTER VARCHAR(10), TLK_MASTER_FLD VARCHAR(30), "
    "TLK_DETAIL VARCHAR(10), TLK_DETAIL_FLD VARCHAR(30), TLK_MASTER_DESCR VARCHAR(40), "
    "TLK_DETAIL_DESCR VARCHAR(40), TLK_LINK_TBL VARCHAR(10))",
    "CREATE TABLE TBL (TBL_CODE VARCHAR(10), TBL_DESCR VARCHAR(40), TBL_SECURITY VARCHAR(5))",
    "CREATE TABLE FLD (FLD_TBL_CODE VARCHAR(10), FLD_NAME VARCHAR(30), FLD_ATTRIBUTE VARCHAR(3), "
    "FLD_VALUE VARCHAR(80))",
    "CREATE TABLE FDD (FDD_TBL_CODE VARCHAR(10), FDD_FIELD VARCHAR(30), FDD_VALUE VARCHAR(40), "
    "FDD_DRIVING_FORMULA VARCHAR(80))",
    "CREATE TABLE ATB (ATB_ID INTEGER, ATB_TBL VARCHAR(10), ATB_SETNAME VARCHAR(40))",
    "CREATE TABLE DDF (DDF_TBL VARCHAR(10), DDF_FLD VARCHAR(60), DDF_DISPLAYNAME VARCHAR(40), "
    "DDF_FLDWIDTH INTEGER, DDF_FLDORDER INTEGER)",
    "CREATE TABLE FTG (FTG_ID INTEGER, FTG_DESCR VARCHAR(40))",
    "CREATE TABLE FTT (FTT_ID INTEGER, FTT_FTG_ID INTEGER, FTT_TBL VARCHAR(10))",
};

// The calculated-fields script of the tests: calculated fields of RES, a
// virtual table and a link to it declared before the table exists.
const std::vector<std::string> kCalcFields = {
    "LINK",
    "{",
    "MasterTable = RES",
    "Masterfield = RES_ID",
    "DetailTable = VRES",
    "Detailfield = RES_ID",
    "MasterToDetailDescription = Views",
    "DetailToMasterDescription = Viewed",
    "}",
    "TABLE = RES",
    "{",
    "TableDescription = Scripted resource",
    "FUNCTIONFIELD",
    "{",
    "FieldName = Hours",
    "FieldDescription = b hours",
    "FieldType = ftFloat",
    "From = BKG",
    "Calc = Sum(BKG_HOURS)",
    "Condition = BKG_RES_ID = BaseAlias.RES_ID and BKG_START < #END",
    "}",
    "FUNCTIONFIELD",
    "{",
    "FieldName = Rate2",
    "FieldDescription = B rate",
    "FieldType = ftFloat",
    "Calc = _NULLVAL(BaseAlias.RES_RATE, 0) * 2",
    "}",
    "FUNCTIONFIELD",
    "{",
    "FieldName = Scaled",
    "FieldDescription = a scaled",
    "FieldType = ftFloat",
    "Calc = BaseAlias.RES_RATE * #PARAM1",
    "}",
    "FUNCTIONFIELD",
    "{",
    "FieldName = First",
    "FieldDescription = z first",
    "FieldType = ftFloat",
    "Calc = BaseAlias.RES_RATE",
    "}",
    "}",
    "TABLE = VRES",
    "{",
    "ViewSQL = select RES_ID, RES_DESCR from tbl(RES)",
    "IDFieldName = RES_ID",
    "}",
};

// Writes each link as "table.field name tN dN;" in list order, N being the numeric values of the
// link type and the deletion type. In the expectations below t0 stands on the master's field and
// t1 on the detail's, for example "BKG.BKG_RES_ID Bookings t0 d0;" on RES.RES_ID.
std::string LinksOf(schema::TTableFieldInfo& field) {
  std::string text;
  for (const auto& link : field.Links())
    text += link->LinkTable() + "." + link->LinkField() + " " + link->LinkName() + " t" +
            std::to_string(link->GetLinkType()) + " d" + std::to_string(link->DeletionType()) + ";";
  return text;
}

// Seeds the file and the script but leaves the opening to the test, which can add rows, replace
// tables or rewrite the script first.
class StructureLoadSeeded : public StructureLoad {
 protected:
  void SetUp() override {
    Exec(kSeed);
    Script("CalcFields.Txt", kCalcFields);
  }
  // Finds stored fields, including the multi-value ones that TLK adds; calculated fields are
  // looked up with Calc. Both throw with the full name when the field is missing.
  schema::TTableFieldInfo& Field(const std::string& table, const std::string& name) {
    schema::TTableFieldInfo* field = Table(table).GetFieldInfo(name);
    if (!field) throw Exception("no field " + table + "." + name);
    return *field;
  }
  schema::TTableFunctionFieldInfo& Calc(const std::string& table, const std::string& name) {
    schema::TTableFunctionFieldInfo* field = Table(table).GetFunctionFieldInfo(name);
    if (!field) throw Exception("no calculated field " + table + "." + name);
    return *field;
  }
};

// The 17 tables of the seed and the script's VRES come out sorted by character code, which is why
// RESSKL stands before RES_CFET: 'S' is lower than '_'.
TEST_F(StructureLoadSeeded, TheSchemaIsTheSessionsWithItsSignatureScriptsAndIndexes) {
  // Taken before the load so that the structure's time stamp can be bracketed between two readings
  // of the clock instead of being compared with an exact time.
  const core::TDateTime before = core::LocalNow();
  Open();
  std::vector<std::string> names;
  for (int32_t i = 0; i < Schema().Count(); ++i) names.push_back(Schema().Strings(i));
  const std::vector<std::string> expected = {"ATB",    "BKG",      "BKG_LOG", "CDE", "DDF", "FDD",
                                             "FLD",    "FTG",      "FTT",     "GRD", "JOB", "RES",
                                             "RESSKL", "RES_CFET", "SKL",     "TBL", "TLK", "VRES"};
  EXPECT_EQ(names, expected);

  const schema::TStructureSig& sig = Schema().StructureSig;
  // The value of the STRUCT/STRUCT row in CDE. Its later change is what marks a loaded structure
  // as outdated.
  EXPECT_EQ(sig.StructureVal, "S1");
  EXPECT_GE(sig.StructureTS, before);
  EXPECT_LE(sig.StructureTS, core::LocalNow());
  // The override script does not exist and is not recorded.
  ASSERT_EQ(sig.DependentFilesTS.size(), 1u);
  EXPECT_EQ(sig.DependentFilesTS[0].FileName, settings.CalcFieldsFile);
  // The recorded age must be what ScriptFileAge answers for the file, because a difference between
  // the two later makes the structure invalid.
  EXPECT_EQ(sig.DependentFilesTS[0].TS, database::ScriptFileAge(settings.CalcFieldsFile));

  // The script's description, and look-ups through the indexes.
  EXPECT_EQ(Schema().GetTableInfo("Scripted resource", true), &Table("RES"));
  EXPECT_TRUE(Table("RES").FieldsList().HasNameIndex());
  EXPECT_TRUE(Table("RES").FieldsList().HasDescriptionIndex());
  // The filter groups were read too (none here).
  ASSERT_NE(session->FilterGroups(), nullptr);
  EXPECT_EQ(session->FilterGroups()->Count(), 0);
}

// VRES has no table in the file: its fields come from the select list of its ViewSQL. The script's
// LINK block stands before the TABLE block of VRES, so resolving it at once would find no detail
// table.
TEST_F(StructureLoadSeeded, VirtualTablesAndScriptLinksWaitForEveryTable) {
  Open();
  schema::TTableInfo& view = Table("VRES");
  EXPECT_TRUE(view.VirtualTable());
  std::vector<std::string> fields;
  for (int32_t i = 0; i < view.FieldCount(); ++i) fields.push_back(view.Field(i)->FieldName());
  // A virtual table has no protection fields.
  EXPECT_EQ(fields, (std::vector<std::string>{"RES_ID", "RES_DESCR"}));
  // The link was declared before VRES existed, and kept until the end.
  EXPECT_EQ(LinksOf(Field("RES", "RES_ID")), "VRES.RES_ID Views t0 d1;");
  // One declaration gives a link on both sides, each carrying its own description: "Views" seen
  // from RES and "Viewed" seen from VRES.
  EXPECT_EQ(LinksOf(Field("VRES", "RES_ID")), "RES.RES_ID Viewed t1 d0;");
}

// One row for each kind of code: MD codes make links, MV codes multi-value fields over a link
// table, HL codes history fields. Some codes are in lower case to show that case does not matter,
// and rows with an unknown code or an unknown master show that the other rows are still processed.
TEST_F(StructureLoadSeeded, TlkGivesLinksHistoryAndMultiValueFields) {
  Exec(
      {"INSERT INTO TLK VALUES "
       "('MD', 'RES', 'RES_ID', 'BKG', 'BKG_RES_ID', 'Bookings', 'Resource', NULL), "
       "('MDN', 'RES', 'RES_ID', 'JOB', 'JOB_RES_ID', 'Jobs', 'Owner', NULL), "
       "('mdz', 'GRD', 'GRD_ID', 'RES', 'RES_GRADE', 'Graded', 'Grade', NULL), "
       "('MDE', 'SKL', 'SKL_ID', 'RESSKL', 'RESSKL_SKL_ID', 'Holders', 'Skill', NULL), "
       "('mvn2', 'RES', 'RES_ID', 'SKL', 'SKL_ID', 'Skills', 'In skill', 'RESSKL'), "
       "('MV2', 'RES', 'RES_ID', 'SKL', 'SKL_ID', 'Skills2', 'In skill 2', 'RESSKL'), "
       "('HL', 'RES', 'RES_ID', 'GRD', 'GRD_ID', 'Grades', 'Graded as', 'RESGRD'), "
       "('HLN', 'RES', 'RES_ID', 'GRD', 'GRD_ID', 'GradesN', 'Graded as N', 'RESGRD'), "
       "('HL', 'NOPE', 'NOPE_ID', 'GRD', 'GRD_ID', 'Lost', 'Lost too', 'X'), "
       "('XX', 'RES', 'RES_ID', 'BKG', 'BKG_NOTE', 'Odd', 'Odd note', NULL), "
       "('MD', 'NOPE', 'NOPE_ID', 'BKG', 'BKG_ID', 'None', 'Booking number', NULL)"});
  std::string debug;
  {
    // The capture has to be alive while Open runs, and its text is copied out before the block
    // ends it.
    schema::TDebugOutputCapture capture;
    Open();
    debug = capture.Text();
  }
  EXPECT_NE(debug.find("Unknown Link Type: XX\n"), std::string::npos);
  // The count covers all 11 rows, including the one with the unknown code and the two whose master
  // table does not exist.
  EXPECT_NE(debug.find("11 Links Processed\n"), std::string::npos);

  // The codes show in the deletion type: MD gives d0 and MDN d1. The VRES link comes from the
  // script and follows those from TLK. The MV and HL rows leave no link here; they become fields
  // of RES instead.
  EXPECT_EQ(LinksOf(Field("RES", "RES_ID")),
            "BKG.BKG_RES_ID Bookings t0 d0;JOB.JOB_RES_ID Jobs t0 d1;VRES.RES_ID Views t0 d1;");
  EXPECT_EQ(LinksOf(Field("BKG", "BKG_RES_ID")), "RES.RES_ID Resource t1 d0;");
  // The audited table's log carries the link with the link's deletion type.
  EXPECT_EQ(LinksOf(Field("BKG_LOG", "BKG_RES_ID")), "RES.RES_ID Resource t1 d0;");
  EXPECT_EQ(LinksOf(Field("GRD", "GRD_ID")), "RES.RES_GRADE Graded t0 d3;");
  EXPECT_EQ(LinksOf(Field("SKL", "SKL_ID")), "RESSKL.RESSKL_SKL_ID Holders t0 d2;");

  // Detail descriptions, also of a row whose master is unknown; not of a
  // row that failed.
  EXPECT_EQ(Field("BKG", "BKG_RES_ID").GetFieldDescription(), "Resource");
  EXPECT_EQ(Field("RES", "RES_GRADE").GetFieldDescription(), "Grade");
  EXPECT_EQ(Field("BKG", "BKG_ID").GetFieldDescription(), "Booking number");
  // The XX row would have described this field as "Odd note", but it failed on its code, so the
  // description falls back to the field's name.
  EXPECT_EQ(Field("BKG", "BKG_NOTE").GetFieldDescription(), "BKG_NOTE");

  // The expected cascade follows the code's letter N: MV2 and HL delete along, mvn2 and HLN do
  // not.
  struct Case {
    const char* name;
    schema::TMultivalueType kind;
    core::TFieldType type;
    bool cascade;
  };
  // SKL_ID and GRD_ID are both INTEGER columns, yet only the history fields come out as integers.
  // A linked field is a wide string, with a size of 1000, whatever its key's type.
  for (const Case& c : {Case{"Skills", schema::mv_Linked, core::ftWideString, false},
                        Case{"Skills2", schema::mv_Linked, core::ftWideString, true},
                        Case{"Grades", schema::mv_History, core::ftInteger, true},
                        Case{"GradesN", schema::mv_History, core::ftInteger, false}}) {
    SCOPED_TRACE(c.name);
    schema::TTableFieldInfo& field = Field("RES", c.name);
    // The master description of the TLK row serves as both the name and the description of the new
    // field.
    EXPECT_EQ(field.GetFieldDescription(), c.name);
    EXPECT_EQ(field.MultiValueType(), c.kind);
    EXPECT_EQ(field.FieldType(), c.type);
    EXPECT_EQ(field.CascadeDeleteMVLTable(), c.cascade);
    EXPECT_EQ(field.GetMultiValueTable(), c.kind == schema::mv_Linked ? "SKL" : "GRD");
    EXPECT_EQ(field.MultiValueLinkTable(), c.kind == schema::mv_Linked ? "RESSKL" : "RESGRD");
    EXPECT_EQ(field.Table(), &Table("RES"));
  }
  EXPECT_EQ(Field("RES", "Skills").Size(), 1000);

  // RES has a change count: each new field goes in before the last one, and
  // in the end every stored field is numbered by its place.
  std::vector<std::string> fields;
  // The five columns of the table hold numbers 0 to 4 and RES_DUMBED 5. The four new fields take 6
  // to 9 in the order of their rows, and RES_PROTECTEDFIELDS moves back to 10, so the numbers have
  // to be given anew after the insertions.
  for (int32_t i = 0; i < Table("RES").FieldCount(); ++i) {
    fields.push_back(Table("RES").Field(i)->FieldName());
    EXPECT_EQ(Table("RES").Field(i)->FieldNumber(), i);
  }
  EXPECT_EQ(fields, (std::vector<std::string>{"RES_ID", "RES_DESCR", "RES_RATE", "RES_GRADE",
                                              "RES_CHANGE_COUNT", "RES_DUMBED", "Skills", "Skills2",
                                              "Grades", "GradesN", "RES_PROTECTEDFIELDS"}));
}

// A driver that reports cascading foreign keys: the links that may be
// degraded leave the deleting to the database.
class CascadingDatabase : public TSqliteDatabase {
 public:
  bool SupportsCascadeInfo() override { return true; }
  // Records each question as "master.field>detail.field" before answering yes, so a test can check
  // both which links were asked about and what the answer changed.
  bool DBSchemaFKCascades(const std::string& MasterTable, const std::string& MasterField,
                          const std::string& DetailTable, const std::string& DetailField) override {
    asked.push_back(MasterTable + "." + MasterField + ">" + DetailTable + "." + DetailField);
    return true;
  }
  std::vector<std::string> asked;
};

TEST_F(StructureLoadSeeded, CascadingKeysDegradeTheLinksThatMayBeDegraded) {
  Exec(
      {"INSERT INTO TLK VALUES "
       "('MD', 'RES', 'RES_ID', 'BKG', 'BKG_RES_ID', 'Bookings', 'Resource', NULL), "
       "('MDE', 'SKL', 'SKL_ID', 'RESSKL', 'RESSKL_SKL_ID', 'Holders', 'Skill', NULL), "
       "('MV', 'RES', 'RES_ID', 'SKL', 'SKL_ID', 'Skills', 'In skill', 'RESSKL'), "
       "('HL', 'RES', 'RES_ID', 'GRD', 'GRD_ID', 'Grades', 'Graded as', 'RESGRD')"});
  auto db = std::make_unique<CascadingDatabase>();
  // The reference is taken before the pointer is moved away. The session owns the object from then
  // on, so the reference holds until the next opening.
  CascadingDatabase& cascading = *db;
  OpenAs(std::move(db));

  // For MV and HL rows the question concerns the link table, with a key named after it and the
  // master's key: RESSKL and RES_ID give RESSKL_RES_ID. The MDE row and the script's link are not
  // asked about at all.
  EXPECT_EQ(cascading.asked, (std::vector<std::string>{"RES.RES_ID>BKG.BKG_RES_ID",
                                                       "RES.RES_ID>RESSKL.RESSKL_RES_ID",
                                                       "RES.RES_ID>RESGRD.RESGRD_RES_ID"}));
  // The first 29 characters are exactly this first link without its semicolon; the links behind it
  // are left out of the comparison. Its deletion type would be d0 without the driver's answer, as
  // the TLK test above shows.
  EXPECT_EQ(LinksOf(Field("RES", "RES_ID")).substr(0, 29), "BKG.BKG_RES_ID Bookings t0 d1");
  // MDE may not be degraded by default.
  EXPECT_EQ(LinksOf(Field("SKL", "SKL_ID")), "RESSKL.RESSKL_SKL_ID Holders t0 d2;");
  // Both codes lack the N and would cascade by themselves; the driver's yes switches that off,
  // since the database then removes the link rows.
  EXPECT_FALSE(Field("RES", "Skills").CascadeDeleteMVLTable());
  EXPECT_FALSE(Field("RES", "Grades").CascadeDeleteMVLTable());
}

// Gives several attributes a usable value together with an unusable one, and mixes in an unknown
// attribute, field and table. Attribute codes and their keywords are matched without regard to
// case, and an unusable row must not disturb the others.
TEST_F(StructureLoadSeeded, FldSetsStoredFieldAttributes) {
  Exec(
      {"INSERT INTO TLK VALUES "
       "('MD', 'RES', 'RES_ID', 'BKG', 'BKG_RES_ID', 'Bookings', 'Resource', NULL)",
       "INSERT INTO FLD VALUES "
       "('RES', 'RES_DESCR', 'ALI', 'Name'), ('RES', 'RES_DESCR', 'exp', 'The name'), "
       "('RES', 'RES_RATE', 'ACC', '3'), "
       "('RES', 'RES_DESCR', 'DEF', 'only'), ('RES', 'RES_DESCR', 'DEF', 'manual'), "
       "('RES', 'RES_RATE', 'DEF', 'Distinct'), "
       "('RES', 'RES_DESCR', 'CCD', 'Autogen'), ('RES', 'RES_DESCR', 'CCD', 'manual'), "
       "('RES', 'RES_RATE', 'CCD', 'FIXED'), "
       "('RES', 'RES_DESCR', 'DFV', 'Anon'), ('RES', 'RES_RATE', 'DFV', '   '), "
       "('RES', 'RES_DESCR', 'DRV', 'RES_'), "
       "('RES', 'RES_DESCR', 'MND', 'true'), ('RES', 'RES_RATE', 'MND', 'yes'), "
       "('RES', 'RES_DESCR', 'MTV', 'TRUE'), ('RES', 'RES_DESCR', 'HID', 'True'), "
       "('RES', 'RES_DESCR', 'CBD', 'true'), ('RES', 'RES_DESCR', 'CSD', 'true'), "
       "('RES', 'RES_RATE', 'SMT', 'sum'), ('RES', 'RES_RATE', 'SMT', 'Median'), "
       "('RES', 'RES_RATE', 'TOT', 'TRUE'), ('RES', 'RES_DESCR', 'TOT', 'no'), "
       "('RES', 'RES_DESCR', 'LNK', 'url'), ('RES', 'RES_DESCR', 'LNK', 'ftp'), "
       "('RES', 'RES_RATE', 'LNK', 'File'), "
       "('RES', 'RES_RATE', 'NTY', '4'), ('RES', 'RES_RATE', 'DCP', '2'), "
       "('RES', 'RES_GRADE', 'NTY', 'four'), ('RES', 'RES_GRADE', 'EXP', 'Grade level'), "
       "('RES', 'RES_RATE', 'XYZ', 'ignored'), ('RES', 'NO_FIELD', 'ALI', 'x'), "
       "('NOPE', 'NOPE_ID', 'ALI', 'x'), "
       "('BKG', 'BKG_NOTE', 'ALI', 'Note'), ('BKG', 'BKG_RES_ID', 'ALI', 'BKG_RES_ID')"});
  std::string debug;
  {
    schema::TDebugOutputCapture capture;
    Open();
    debug = capture.Text();
  }

  schema::TTableFieldInfo& name = Field("RES", "RES_DESCR");
  EXPECT_EQ(name.GetFieldDescription(), "Name");
  EXPECT_EQ(name.FieldExplanation(), "The name");
  // The field has two DEF rows, "only" and "manual"; the second leaves the result of the first
  // standing. The same holds below for "Median" beside "sum" and "ftp" beside "url".
  EXPECT_EQ(name.DefaultType(), schema::fdt_Only);
  EXPECT_EQ(name.CCDefaultType(), schema::ccd_Normal);
  EXPECT_EQ(name.RawDefaultValue(), "Anon");
  // A default value is kept twice: as the raw text, and as an entry in the list of values offered.
  EXPECT_EQ(name.DefaultValues().IndexOf("Anon"), 0);
  EXPECT_EQ(name.DrivingFormulaPrefix(), "RES_");
  EXPECT_TRUE(name.GetMandatory());
  EXPECT_TRUE(name.Multivalue());
  EXPECT_TRUE(name.Hidden());
  EXPECT_TRUE(name.CopyByDefault());
  EXPECT_TRUE(name.GetCaseSensitiveDefaults());
  // Flags are switched on by "true" in any case and by nothing else tried here: "no" leaves this
  // one off, as "yes" does for the mandatory flag of RES_RATE.
  EXPECT_FALSE(name.DoTotal());
  EXPECT_EQ(name.LinkType(), schema::ltURL);

  schema::TTableFieldInfo& rate = Field("RES", "RES_RATE");
  EXPECT_EQ(rate.GetFieldProductSecurity(), schema::IntToSecurity(3));
  EXPECT_EQ(rate.DefaultType(), schema::fdt_Distinct);
  EXPECT_EQ(rate.CCDefaultType(), schema::ccd_fixed);
  // The DFV value of this field is three blanks, which counts as no default, so nothing is added
  // to the list.
  EXPECT_EQ(rate.DefaultValues().Count(), 0);
  EXPECT_FALSE(rate.GetMandatory());
  EXPECT_EQ(rate.SumType(), schema::stSum);
  EXPECT_TRUE(rate.DoTotal());
  EXPECT_EQ(rate.LinkType(), schema::ltFile);
  EXPECT_EQ(rate.NumericFormattingIDRaw(), 4);
  EXPECT_EQ(rate.DecimalDigitsRaw(), 2);
  EXPECT_EQ(rate.GetFieldDescription(), "RES_RATE");

  // A value that does not convert loses its own row only.
  EXPECT_NE(debug.find("'four' is not a valid integer value"), std::string::npos);
  EXPECT_EQ(Field("RES", "RES_GRADE").FieldExplanation(), "Grade level");

  // An alias reaches the audit table's field; the field's own name is no
  // alias.
  EXPECT_EQ(Field("BKG", "BKG_NOTE").GetFieldDescription(), "Note");
  EXPECT_EQ(Field("BKG_LOG", "BKG_NOTE").GetFieldDescription(), "Note");
  EXPECT_EQ(Field("BKG", "BKG_RES_ID").GetFieldDescription(), "Resource");
}

// Calculated fields take the same attribute rows as stored ones and are addressed by their plain
// names. The script calls the table "Scripted resource"; the description in TBL replaces that.
TEST_F(StructureLoadSeeded, FldSetsCalculatedFieldAttributesAndTblWinsOverTheScript) {
  Exec(
      {"INSERT INTO FLD VALUES "
       "('RES', 'Hours', 'ALI', 'Hours booked'), ('RES', 'Hours', 'EXP', 'Booked hours'), "
       "('RES', 'Rate2', 'MND', 'true'), ('RES', 'Scaled', 'MND', 'maybe'), "
       "('RES', 'Scaled', 'DEF', 'ONLY'), ('RES', 'Rate2', 'TOT', 'true'), "
       "('RES', 'Rate2', 'NTY', '6')",
       "INSERT INTO TBL VALUES ('RES', 'Resource', 'AND')"});
  Open();
  EXPECT_EQ(Table("RES").TableDescription(), "Resource");
  EXPECT_EQ(Table("RES").SecurityType(), schema::stAnd);
  EXPECT_EQ(Calc("RES", "Hours").GetFieldDescription(), "Hours booked");
  EXPECT_EQ(Calc("RES", "Hours").FieldExplanation(), "Booked hours");
  EXPECT_TRUE(Calc("RES", "Rate2").GetMandatory());
  EXPECT_TRUE(Calc("RES", "Rate2").DoTotal());
  EXPECT_EQ(Calc("RES", "Rate2").NumericFormattingIDRaw(), 6);
  // The value was "maybe", which like any text other than "true" leaves the field optional.
  EXPECT_FALSE(Calc("RES", "Scaled").GetMandatory());
}

// Positions order stored and calculated fields in one list. The position 250000 and the text
// "front" have no visible effect: RES_GRADE and RES_DESCR stand where they would without a row.
TEST_F(StructureLoadSeeded, PositionsPlaceFieldsAndTheRestFollow) {
  Exec(
      {"INSERT INTO FLD VALUES ('RES', 'RES_RATE', 'POS', '7'), "
       "('RES', 'RES_GRADE', 'POS', '250000'), ('RES', 'First', 'POS', '3'), "
       "('RES', 'RES_DESCR', 'POS', 'front')"});
  Open();
  std::vector<std::string> order;
  for (schema::TFieldInfo* field : Table("RES").getOrderedFieldList().Items())
    order.push_back(field->FieldName());
  // First (3) and RES_RATE (7), then the stored fields without a position
  // in their order, then the calculated ones in theirs.
  EXPECT_EQ(order, (std::vector<std::string>{"First", "RES_RATE", "RES_ID", "RES_DESCR",
                                             "RES_GRADE", "RES_CHANGE_COUNT", "RES_DUMBED",
                                             "RES_PROTECTEDFIELDS", "Rate2", "Scaled", "Hours"}));
  // The numbers from FLD only sort the fields; afterwards each field's position is its place in
  // the list. First goes from 3 to 0 and RES_RATE from 7 to 1.
  for (size_t i = 0; i < order.size(); ++i)
    EXPECT_EQ(Table("RES").GetFieldOrFunctionField(order[i])->Position(), static_cast<int32_t>(i));
}

// Loads twice, with stored functions off and on. The order and the flags must be the same both
// times; only the kept formula differs, being expanded to the database's own function in the first
// case and left as written in the second.
TEST_F(StructureLoadSeeded, CalculatedFieldsAreCheckedAndOrdered) {
  struct Case {
    bool storedFunctions;
    bool expandedCalc;
  };
  for (const Case& c : {Case{false, true}, Case{true, false}}) {
    SCOPED_TRACE(c.storedFunctions);
    settings.UseDBCalcFieldsConfig = c.storedFunctions;
    Open();
    std::vector<std::string> order;
    for (schema::TFieldInfo* field : Table("RES").FunctionFieldsList().Items())
      order.push_back(field->FieldName());
    // By description, compared as written ("B rate", "a scaled", "b hours",
    // "z first").
    EXPECT_EQ(order, (std::vector<std::string>{"Rate2", "Scaled", "Hours", "First"}));

    // The #END stands in the field's condition, not in its formula, so the check has to look at
    // both. Scaled gets its parameter flag from the #PARAM1 in its formula.
    EXPECT_TRUE(Calc("RES", "Hours").DateSensitive());
    EXPECT_FALSE(Calc("RES", "Hours").HasParameters());
    EXPECT_TRUE(Calc("RES", "Scaled").HasParameters());
    EXPECT_FALSE(Calc("RES", "Scaled").DateSensitive());
    EXPECT_FALSE(Calc("RES", "Rate2").DateSensitive());
    EXPECT_FALSE(Calc("RES", "Rate2").HasParameters());
    const std::string calc = Calc("RES", "Rate2").GetCalc();
    EXPECT_EQ(calc.find("_NULLVAL(") == std::string::npos, c.expandedCalc) << calc;
    // Upper-cased because only the function's name matters here, not its spelling. The unexpanded
    // "_NULLVAL(" does not contain "NVL(", so the two searches cannot both match the same piece of
    // text.
    EXPECT_EQ(core::UpperAscii(calc).find("NVL(") != std::string::npos, c.expandedCalc) << calc;
  }
}

// The comparison needs no session. A lower order group wins whatever the descriptions say, so
// group 2 with "a" comes after group 1 with "z". Within a group the character codes decide: "B"
// (66) comes before "a" (97).
TEST(CompareFNFields, OrderGroupFirstThenTheDescriptionAsWritten) {
  struct Case {
    int32_t group1;
    const char* descr1;
    int32_t group2;
    const char* descr2;
    int32_t sign;
  };
  for (const Case& c : {Case{0, "B", 0, "a", -1}, Case{0, "a", 0, "B", 1}, Case{0, "x", 0, "x", 0},
                        Case{-1, "z", 0, "a", -1}, Case{2, "a", 1, "z", 1}}) {
    SCOPED_TRACE(std::string(c.descr1) + " " + c.descr2);
    schema::TTableFunctionFieldInfo one;
    schema::TTableFunctionFieldInfo two;
    one.SetOrderGroup(c.group1);
    one.SetFieldDescription(c.descr1);
    two.SetOrderGroup(c.group2);
    two.SetFieldDescription(c.descr2);
    const int32_t result = database::TQ3Database::CompareFNFields(one, two);
    // Reduces the result to -1, 0 or 1, because only its sign matters to a sort and its size is
    // not promised.
    EXPECT_EQ((result > 0) - (result < 0), c.sign);
  }
}

// RES_CFET has no block in the script; it gets the fields of RES because its name is that table's
// name with "_CFET" added.
TEST_F(StructureLoadSeeded, CfetTablesCopyTheirBaseTablesCalculatedFields) {
  Open();
  schema::TTableInfo& copy = Table("RES_CFET");
  ASSERT_EQ(copy.FunctionFieldsList().Count(), 4);
  for (const char* name : {"Rate2", "Scaled", "Hours", "First"}) {
    SCOPED_TRACE(name);
    schema::TTableFunctionFieldInfo& field = Calc("RES_CFET", name);
    // The copies must be objects of their own that point to their new table; sharing them would
    // let a change to one table's field show in the other.
    EXPECT_NE(&field, &Calc("RES", name));
    EXPECT_EQ(field.Table(), &copy);
    EXPECT_EQ(field.GetCalc(), Calc("RES", name).GetCalc());
    EXPECT_EQ(field.GetFieldDescription(), Calc("RES", name).GetFieldDescription());
  }
  EXPECT_TRUE(copy.HasID());
  // The key is the base table's RES_ID, not a name formed from RES_CFET.
  EXPECT_EQ(copy.IDFieldName(), "RES_ID");
}

// Each metadata table also holds rows for an unknown table, and FDD one for an unknown field. They
// must be passed over without ending the load or losing the rows after them.
TEST_F(StructureLoadSeeded, FddAtbAndDdfFillTheirTables) {
  Exec(
      {"INSERT INTO FDD VALUES ('RES', 'RES_DESCR', 'Anon', NULL), "
       "('RES', 'RES_GRADE', '1', 'RES_RATE > 10'), ('RES', 'RES_GRADE', '2', ''), "
       "('RES', 'NO_FIELD', 'x', NULL), ('NOPE', 'NOPE_ID', 'x', NULL)",
       "INSERT INTO ATB VALUES (5, 'RES', 'Skills'), (6, 'NOPE', 'Lost'), (7, 'RES', 'Costs')",
       "INSERT INTO DDF VALUES ('RES', 'RES_DESCR', 'Name', 100, 2), "
       "('RES', 'RES_ID', 'Id', 50, 1), ('BKG', 'BKG_NOTE', 'Note', 80, 1), "
       "('NOPE', 'X', 'X', 1, 1), ('RES', 'RES_RATE', 'Rate', NULL, 3), "
       "('RES', 'RES_GRADE', 'Grade', 20, 4)"});
  Open();
  EXPECT_EQ(Field("RES", "RES_DESCR").DefaultValues().CommaText(), "Anon");
  schema::TTableFieldInfo& grade = Field("RES", "RES_GRADE");
  ASSERT_EQ(grade.DefaultValues().Count(), 2);
  // A driving formula hangs on its value as an object, so value 1 has one and value 2, whose
  // formula is empty, has none. The index is looked up by text because the place of a value in the
  // list is not what is checked here.
  EXPECT_NE(grade.DefaultValues().GetObject(grade.DefaultValues().IndexOf("1")), nullptr);
  EXPECT_EQ(grade.DefaultValues().GetObject(grade.DefaultValues().IndexOf("2")), nullptr);

  EXPECT_TRUE(Table("RES").HasAttributes());
  EXPECT_FALSE(Table("BKG").HasAttributes());
  EXPECT_EQ(Table("RES").GetAttributeSetID("Skills"), 5);
  EXPECT_EQ(Table("RES").GetAttributeSetID("Costs"), 7);

  // Writes each drop-down column as "path=name/width;" in list order, so one comparison covers
  // content, order and omissions.
  const auto dropDowns = [&](const std::string& table) {
    std::string text;
    for (const auto& field : Table(table).DropDownFieldList())
      text += field->FieldPath + "=" + field->DisplayName + "/" +
              std::to_string(field->DefaultWidth) + ";";
    return text;
  };
  // In order; a row without a width is left out, the rows after it stay.
  EXPECT_EQ(dropDowns("RES"), "RES_ID=Id/50;RES_DESCR=Name/100;RES_GRADE=Grade/20;");
  EXPECT_EQ(dropDowns("BKG"), "BKG_NOTE=Note/80;");
}

// The seed has already created both tables, so they are dropped and made again with FLD_TBL and
// FDD_TBL. FDD also lacks its driving formula column here, and its values must still load.
TEST_F(StructureLoadSeeded, WithoutTableCodesFldAndFddNameTheirTablesInTheOlderColumns) {
  Exec({"DROP TABLE FLD", "DROP TABLE FDD",
        "CREATE TABLE FLD (FLD_TBL VARCHAR(10), FLD_NAME VARCHAR(30), FLD_ATTRIBUTE VARCHAR(3), "
        "FLD_VALUE VARCHAR(80))",
        "CREATE TABLE FDD (FDD_TBL VARCHAR(10), FDD_FIELD VARCHAR(30), FDD_VALUE VARCHAR(40))",
        "INSERT INTO FLD VALUES ('RES', 'RES_DESCR', 'ALI', 'Name')",
        "INSERT INTO FDD VALUES ('RES', 'RES_DESCR', 'Anon')"});
  Open();
  EXPECT_EQ(Field("RES", "RES_DESCR").GetFieldDescription(), "Name");
  EXPECT_EQ(Field("RES", "RES_DESCR").DefaultValues().CommaText(), "Anon");
}

// The formula written with REPL(RATE) can only be resolved if the replacement is already known
// when the calculated fields are read.
TEST_F(StructureLoadSeeded, TheOverrideScriptIsReadFirst) {
  Script("ReplacementStrings.Txt", {"REPL(RATE) = BaseAlias.RES_RATE"});
  std::vector<std::string> calc = kCalcFields;
  // Six lines from the end stands the brace that closes the block of RES, followed by the five
  // lines of VRES. Inserting before it puts the new field inside RES; a change to the tail of
  // kCalcFields has to be matched here.
  calc.insert(calc.end() - 6,
              {"FUNCTIONFIELD", "{", "FieldName = Tripled", "Calc = REPL(RATE) * 3", "}"});
  Script("CalcFields.Txt", calc);
  Open();
  EXPECT_EQ(Calc("RES", "Tripled").GetCalc(), "BaseAlias.RES_RATE * 3");
  const auto& files = Schema().StructureSig.DependentFilesTS;
  // Both scripts exist now, so both are recorded, in the order in which they were read.
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].FileName, settings.StringOverridesFile);
  EXPECT_EQ(files[1].FileName, settings.CalcFieldsFile);
}

// The _NULLVAL of the added field has one argument where Rate2 gives it two, so its check fails.
// That must cost neither the field itself nor the checks of the other fields.
TEST_F(StructureLoadSeeded, AFieldWhoseCheckFailsKeepsItsTextsAndTheLoadGoesOn) {
  std::vector<std::string> calc = kCalcFields;
  calc.insert(calc.end() - 6, {"FUNCTIONFIELD", "{", "FieldName = Broken",
                               "Calc = _NULLVAL(BaseAlias.RES_RATE) + #END", "}"});
  Script("CalcFields.Txt", calc);
  Open();
  schema::TTableFunctionFieldInfo& broken = Calc("RES", "Broken");
  // Not stored expanded; its unexpanded sub-query still shows what it reads.
  EXPECT_EQ(broken.GetCalc(), "_NULLVAL(BaseAlias.RES_RATE) + #END");
  EXPECT_TRUE(broken.DateSensitive());
  EXPECT_TRUE(Calc("RES", "Hours").DateSensitive());
  EXPECT_TRUE(Calc("RES", "Scaled").HasParameters());
}

// The block for JOB has no fields of its own, only the instruction to inherit those of RES, and is
// appended after the last block of the script.
TEST_F(StructureLoadSeeded, InheritedCalculatedFieldsFollowTheChecks) {
  std::vector<std::string> calc = kCalcFields;
  for (const char* line : {"TABLE = JOB", "{", "INHERITSFFS", "{", "Table = RES", "}", "}"})
    calc.push_back(line);
  Script("CalcFields.Txt", calc);
  Open();
  ASSERT_EQ(Table("JOB").FunctionFieldsList().Count(), 4);
  schema::TTableFunctionFieldInfo& hours = Calc("JOB", "Hours");
  // An inherited field refers to the original instead of repeating its formula. This text shows
  // neither #END nor a parameter, so the flags checked below cannot be found by reading it and
  // have to come from the original field.
  EXPECT_EQ(hours.GetCalc(), "_FN(Hours, RES, BaseAlias)");
  EXPECT_EQ(hours.GetFieldDescription(), "b hours");
  // Added after the checks, so they carry what the checks found.
  EXPECT_TRUE(hours.DateSensitive());
  EXPECT_TRUE(Calc("JOB", "Scaled").HasParameters());
}

// Opens three times: with the script missing and tolerated, missing and required, and present
// again. The last load shows that a failed one does not spoil the next, even with the requirement
// still switched on.
TEST_F(StructureLoadSeeded, AMissingCalculatedFieldsScriptFailsOnlyWhenItMustExist) {
  settings.CalcFieldsFile = folder / "Missing.Txt";
  Open();
  EXPECT_EQ(Table("RES").FunctionFieldsList().Count(), 0);

  settings.checkcalcfieldExists = true;
  EXPECT_EQ(ErrorOf([&] { Open(); }), "Calcfields location is invalid: " + settings.CalcFieldsFile);
  // The part built so far stays the session's.
  ASSERT_NE(session->DatabaseStructure(), nullptr);
  EXPECT_NE(Schema().GetTableInfo("RES"), nullptr);

  settings.CalcFieldsFile = folder / "CalcFields.Txt";
  Open();
  EXPECT_EQ(Table("RES").FunctionFieldsList().Count(), 4);
}

TEST_F(StructureLoadSeeded, StoredFunctionTextsGoToTheConfiguredScript) {
  settings.StoredProcScriptFile = folder / "functions.sql";
  Open();
  // The output hook is released once the load ends, before the file is read back.
  EXPECT_FALSE(static_cast<bool>(session->ScriptOutFN));
  const std::string text = TempFolder::Read(settings.StoredProcScriptFile);
  // Fields read from other tables get a function; the text is the
  // session's, and with functions off nothing is created.
  EXPECT_NE(text.find("Create or Replace function KOC2_RES_HOURS ("), std::string::npos) << text;
}

// Once changes a single answer of the driver. With the setting already off nothing changes; with
// it on, the ordinary driver leaves it on and Once turns it off.
TEST_F(StructureLoadSeeded, ADriverThatCreatesItsFunctionsOnceSwitchesTheirCreationOff) {
  struct Once : TSqliteDatabase {
    bool OnceonlyCreateStoredFns() override { return true; }
  };
  settings.CreateStoredFns = false;
  OpenAs(std::make_unique<Once>());
  EXPECT_FALSE(sql::CreateStoredFns());

  settings.CreateStoredFns = true;
  // Opening with the ordinary driver in between proves that the setting did arrive as true, so the
  // false that follows is the driver's doing and not left over from the first opening.
  Open();
  EXPECT_TRUE(sql::CreateStoredFns());
  OpenAs(std::make_unique<Once>());
  EXPECT_FALSE(sql::CreateStoredFns());
}

// The second argument limits the structure's age: 0 makes any structure too old, and -1 switches
// the age check off so that only the sources count. Most checks below use -1 to look at one source
// at a time.
TEST_F(StructureLoadSeeded, AStructureIsInvalidWhenOldOrWhenItsSourcesChanged) {
  Open();
  schema::TTableStructure& loaded = Schema();
  EXPECT_TRUE(session->StructureInvalid(loaded, 0));
  EXPECT_FALSE(session->StructureInvalid(loaded, -1));
  EXPECT_FALSE(session->StructureInvalid(loaded, 1));

  // Set back by 2, the structure is too old for a limit of 1 but not for one of 3, and the limit
  // of -1 still ignores its age.
  loaded.StructureSig.StructureTS -= 2;
  EXPECT_TRUE(session->StructureInvalid(loaded, 1));
  EXPECT_FALSE(session->StructureInvalid(loaded, 3));
  EXPECT_FALSE(session->StructureInvalid(loaded, -1));

  session->Execute("UPDATE CDE SET CDE_VAL = 'S2'");
  EXPECT_TRUE(session->StructureInvalid(loaded, -1));
  // Putting the old value back makes the structure valid again: each call compares the present
  // sources with the signature, and an earlier verdict is not remembered.
  session->Execute("UPDATE CDE SET CDE_VAL = 'S1'");
  EXPECT_FALSE(session->StructureInvalid(loaded, -1));

  const std::filesystem::path script = settings.CalcFieldsFile;
  // Kept so that the exact time can be restored; the recorded age is compared with the file's, so
  // any other time would leave the structure invalid.
  const auto age = std::filesystem::last_write_time(script);
  std::filesystem::last_write_time(script, age + std::chrono::hours(1));
  EXPECT_TRUE(session->StructureInvalid(loaded, -1));
  std::filesystem::last_write_time(script, age);
  EXPECT_FALSE(session->StructureInvalid(loaded, -1));
  // A recorded script that has disappeared counts as a change, just as a newer one does.
  std::filesystem::remove(script);
  EXPECT_TRUE(session->StructureInvalid(loaded, -1));
  Script("CalcFields.Txt", kCalcFields);
  // The rewritten file has a new time. Without resetting it the structure would stay invalid
  // because of the script, and the last check could not show the effect of the missing CDE table.
  std::filesystem::last_write_time(script, age);

  // A signature that cannot be read says nothing.
  session->Execute("DROP TABLE CDE");
  EXPECT_FALSE(session->StructureInvalid(loaded, -1));
}

// The groups are sorted by description, so Bookings (id 2) comes before Staff (id 1). The group
// without tables is left out, and so is the row naming an unknown table, which leaves Bookings
// with one table.
TEST_F(StructureLoadSeeded, FilterGroupsComeInDescriptionOrderWithTheirTables) {
  Exec({"INSERT INTO FTG VALUES (1, 'Staff'), (2, 'Bookings'), (3, 'Empty')",
        "INSERT INTO FTT VALUES (1, 1, 'RES'), (2, 1, 'JOB'), (3, 2, 'BKG'), (4, 2, 'NOPE'), "
        "(5, 1, 'BKG')"});
  Open();
  const core::TStringList& groups = *session->FilterGroups();
  ASSERT_EQ(groups.Count(), 2);
  EXPECT_EQ(groups[0], "Bookings");
  EXPECT_EQ(groups[1], "Staff");
  auto bookings = groups.ObjectAs<database::TFilterGroupTableList>(0);
  auto staff = groups.ObjectAs<database::TFilterGroupTableList>(1);
  ASSERT_NE(bookings, nullptr);
  ASSERT_NE(staff, nullptr);
  EXPECT_EQ(bookings->Tables().Count(), 1);
  // Asked in lower case on purpose: table names are found whatever their case.
  EXPECT_TRUE(bookings->HasTable("bkg"));
  EXPECT_EQ(staff->Tables().Count(), 3);
  for (const char* table : {"RES", "JOB", "BKG"}) EXPECT_TRUE(staff->HasTable(table)) << table;
  // A table's filters are places in the sorted list, not ids from FTG. BKG is in both groups and
  // has 0 and 1; RES is only in Staff, which is at 1 although its id is also 1.
  EXPECT_EQ(Table("BKG").Filters(), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(Table("RES").Filters(), (std::vector<int32_t>{1}));
  EXPECT_TRUE(Table("SKL").Filters().empty());

  // FTG can still be read, but without FTT the groups cannot be filled. The result is an empty
  // list and no exception, and a null structure is answered the same way.
  session->Execute("DROP TABLE FTT");
  // A read that fails answers the groups read before it: none.
  EXPECT_EQ(session->GetFilterGroups(session->DatabaseStructure())->Count(), 0);
  EXPECT_EQ(session->GetFilterGroups(nullptr)->Count(), 0);
}

}  // namespace
}  // namespace kov::appserver
