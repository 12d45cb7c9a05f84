// The server's start-up on the demonstration database: the base session
// opens on the seeded file with the schema the seed and the calculated-fields
// script define, every calculated field evaluates on the seed, and each user
// gets a session with the rights of their roles.

#include "appserver/main/server_database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appserver/sqlite/sqlite_connection.h"
#include "core/fn_access.h"
#include "core/ini/mem_ini.h"
#include "core/stream/stream.h"
#include "core/variant/variant.h"
#include "database/session.h"
#include "demo_support.h"
#include "opening_values.h"
#include "platform/gss/gss_context.h"
#include "platform/mutex.h"
#include "platform/process_paths.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"
#include "security/script_evaluator.h"
#include "settings_guard.h"
#include "sql/sql_object.h"
#include "support/error_of.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace kov::appserver {
namespace {

using demo_test::DemoFile;
using test_support::ErrorOf;

// The first day of the bookings and four weeks later.
constexpr double kPeriodStart = 46328;  // 2026-11-02
constexpr double kPeriodEnd = 46356;    // 2026-11-30

class ServerDatabaseTest : public ::testing::Test {
 protected:
  ServerDatabaseTest() {
    security::RegisterSecurityLogic();
    ServerDatabaseSettings s;
    s.path = demo.path();
    s.defaultPath = false;
    s.configFolder = demo.folder().str();
    database = TServerDatabase::Open(s);
  }

  // The base session is the server's, shared by its threads: it is reached
  // under its lock, as the server reaches it.
  schema::TTableStructure& Schema() {
    platform::RecursiveMutexLock guard(database->BaseLock());
    return *database->BaseSession().DatabaseStructure();
  }
  schema::TTableInfo& Table(const std::string& name) {
    schema::TTableInfo* table = Schema().GetTableInfo(name);
    if (table == nullptr) throw Exception("no table " + name);
    return *table;
  }
  schema::TTableFieldInfo& Field(const std::string& table, const std::string& name) {
    schema::TTableFieldInfo* field = Table(table).GetFieldInfo(name);
    if (field == nullptr) throw Exception("no field " + table + "." + name);
    return *field;
  }
  // Every row of table (its ID and the calculated field) over the period.
  std::vector<database::TRowValues> Evaluate(database::TQ3Database& session,
                                             schema::TTableInfo& table,
                                             schema::TTableFunctionFieldInfo& field) {
    std::unique_ptr<sql::Tq3SQL> sql = session.GetSQLObject();
    sql->SetStartDate(kPeriodStart);
    sql->SetEndDate(kPeriodEnd);
    sql->AddSQLTable(table.TableName(), "T");
    sql->AddSQLField("T", table.IDFieldName(), "ID");
    sql->AddSQLField("T", "Q3Calcfn_" + field.FieldName(), "V", 0, 0,
                     field.ReasonableDefaultParam());
    std::vector<database::TRowValues> rows;
    session.ForEachRow(*sql, [&](const database::TRowValues& row) { rows.push_back(row); });
    return rows;
  }

  DemoFile demo{"server_database"};
  sql::testing::ScopedDataLayerSettings settings{demo_test::DemoDataLayerSettings(demo)};
  std::shared_ptr<TServerDatabase> database;
};

TEST_F(ServerDatabaseTest, TheBaseSessionLoadsTheSchemaTheSeedDefines) {
  platform::RecursiveMutexLock guard(database->BaseLock());
  database::TQ3Database& base = database->BaseSession();
  EXPECT_EQ(base.GetUserID(), 2) << "the server logs on as the administrator";
  EXPECT_EQ(base.GetResID(), 1);

  // The booking table's triggers and audit table.
  const std::string conflict =
      "update BKG set BKG_PTL_CNFLCT = _FN(PotentialCNFLCT, BKG, BKG) where BKG_ID = :ID";
  EXPECT_EQ(Table("BKG").InsertTrigger(), conflict);
  EXPECT_EQ(Table("BKG").UpdateTrigger(), conflict);
  EXPECT_TRUE(Table("BKG").HasAudit());
  EXPECT_FALSE(Table("BKG_LOG").HasAudit());
  EXPECT_EQ(Table("BKG").StartDateFieldName(), "BKG_START");

  // Links: history and multi-value fields on their master tables, detail
  // descriptions on the linking columns.
  struct LinkField {
    const char* table;
    const char* field;
    schema::TMultivalueType type;
    const char* detail;
    const char* linkTable;
  };
  for (const LinkField& l :
       std::vector<LinkField>{{"RES", "Diary Group", schema::mv_History, "DGP", "RSD"},
                              {"RES", "Charge Band", schema::mv_History, "CRD", "RCB"},
                              {"NTB", "PublishedToResources", schema::mv_Linked, "RES", "NTR"},
                              {"DCS", "Has Tags", schema::mv_Linked, "TAG", "DTG"}}) {
    SCOPED_TRACE(l.field);
    schema::TTableFieldInfo& f = Field(l.table, l.field);
    EXPECT_EQ(f.MultiValueType(), l.type);
    EXPECT_EQ(f.GetMultiValueTable(), l.detail);
    EXPECT_EQ(f.MultiValueLinkTable(), l.linkTable);
  }
  EXPECT_EQ(Field("BKG", "BKG_RES_ID").GetFieldDescription(), "Resource");
  EXPECT_EQ(Field("JOB", "JOB_CLT_ID").GetFieldDescription(), "Client");

  // Table descriptions, field attributes and defaults.
  EXPECT_EQ(Table("BKG").TableDescription(), "Bookings");
  EXPECT_EQ(Table("USR").TableDescription(), "Users");
  EXPECT_EQ(Field("BKG", "BKG_START").GetFieldDescription(), "Start");
  EXPECT_TRUE(Field("BKG", "BKG_RES_ID").GetMandatory());
  EXPECT_FALSE(Field("BKG", "BKG_NOTES").GetMandatory());
  EXPECT_TRUE(Field("BKG", "BKG_CLIENT_UUID").Hidden());
  EXPECT_EQ(Field("BKG", "BKG_RATE1").NumericFormattingIDRaw(), 1);
  EXPECT_EQ(Field("BKG", "BKG_RATE1").DecimalDigitsRaw(), 2);
  EXPECT_EQ(Field("BKG", "BKG_STATUS").DefaultValues().IndexOf("P") >= 0, true);
  EXPECT_EQ(Field("BKG", "BKG_START").FieldType(), core::ftDateTime);
  EXPECT_EQ(Field("BKG", "BKG_START").Size(), 8);

  // The calculated fields of the script, with an FLD alias on one of them.
  int32_t calculated = 0;
  for (int32_t i = 0; i < Schema().Count(); ++i)
    calculated += Schema().GetTable(i)->FunctionFieldsList().Count();
  EXPECT_EQ(calculated, 129);
  schema::TTableFunctionFieldInfo* loading = Table("BKG").GetFunctionFieldInfo("BKGTRUELOADING");
  ASSERT_NE(loading, nullptr);
  EXPECT_EQ(loading->GetFieldDescription(), "True Loading %");
  EXPECT_TRUE(Table("RES").GetFunctionFieldInfo("Utilisation")->DateSensitive());

  // The skills-document searches are views of the script, their columns
  // probed from their SQL.
  for (const char* search : {"RESBLOBSEARCH", "RESBLOBSEARCH3"}) {
    SCOPED_TRACE(search);
    EXPECT_TRUE(Table(search).VirtualTable());
    EXPECT_NE(Table(search).GetFieldInfo("RESOURCEID"), nullptr);
    EXPECT_NE(Table(search).GetFieldInfo("ContainsScore"), nullptr);
  }

  // Filter groups from FTG and FTT.
  ASSERT_NE(base.FilterGroups(), nullptr);
  EXPECT_EQ(base.FilterGroups()->CommaText(), "Jobs,Resources");
}

TEST_F(ServerDatabaseTest, EveryCalculatedFieldEvaluatesOnTheSeed) {
  platform::RecursiveMutexLock guard(database->BaseLock());
  database::TQ3Database& base = database->BaseSession();
  std::vector<std::string> failures;
  int32_t evaluated = 0;
  for (int32_t t = 0; t < Schema().Count(); ++t) {
    schema::TTableInfo& table = *Schema().GetTable(t);
    for (int32_t i = 0; i < table.FunctionFieldsList().Count(); ++i) {
      schema::TTableFunctionFieldInfo& field = *table.FunctionField(i);
      const std::string error = ErrorOf([&] { Evaluate(base, table, field); });
      if (error != test_support::kNoError)
        failures.push_back(table.TableName() + "." + field.FieldName() + ": " + error);
      ++evaluated;
    }
  }
  EXPECT_EQ(evaluated, 129);
  EXPECT_TRUE(failures.empty()) << failures.size() << " failed, first: " << failures.front();
}

// A few fields against the sqlite3 program's own arithmetic on the file.
TEST_F(ServerDatabaseTest, CalculatedFieldsAgreeWithTheDataTheyDescribe) {
  platform::RecursiveMutexLock guard(database->BaseLock());
  database::TQ3Database& base = database->BaseSession();
  auto values = [&](const std::string& table, const std::string& name) {
    schema::TTableInfo& t = Table(table);
    std::string text;
    for (const database::TRowValues& row : Evaluate(base, t, *t.GetFunctionFieldInfo(name)))
      text += core::VarToStr(row.at(0)) + "=" + core::VarToStr(row.at(1)) + ";";
    return text;
  };
  auto oracle = [&](const std::string& sql) {
    std::string text = demo.Query(sql);
    for (char& c : text)
      if (c == '\n') c = ';';
    for (char& c : text)
      if (c == '|') c = '=';
    return text.empty() ? text : text + ";";
  };
  EXPECT_EQ(values("BKG", "BKGTrueTime"),
            oracle("SELECT BKG_ID, COALESCE((SELECT CAST(ROUND(BKG_LOADING * SUM(DGD_WORK_MINUTES) "
                   "/ 100.0) AS INTEGER) FROM DGD JOIN RSD ON RSD_DGP_ID = DGD_DGP_ID WHERE "
                   "RSD_RES_ID = BKG_RES_ID AND RSD_START <= DGD_DATE AND (RSD_END IS NULL OR "
                   "RSD_END > DGD_DATE) AND DGD_DATE >= CAST(BKG_START AS INTEGER) AND DGD_DATE < "
                   "BKG_END HAVING COUNT(*) > 0), BKG_TIME) FROM BKG ORDER BY BKG_ID"));
  EXPECT_EQ(values("BKG", "PotentialCNFLCT"),
            oracle("SELECT A.BKG_ID, EXISTS (SELECT 1 FROM BKG B WHERE B.BKG_RES_ID = "
                   "A.BKG_RES_ID AND B.BKG_ID <> A.BKG_ID AND B.BKG_STATUS = 'P' AND B.BKG_START "
                   "< A.BKG_END AND B.BKG_END > A.BKG_START AND A.BKG_LOADING + B.BKG_LOADING > "
                   "100) FROM BKG A ORDER BY A.BKG_ID"));
  EXPECT_NE(values("BKG", "PotentialCNFLCT").find("=1;"), std::string::npos);
  // Diary minutes of the four weeks: twenty working days for the standard
  // week, twelve for the part-time one (resource 8).
  EXPECT_EQ(values("RES", "DGDryTme"),
            "1=10200;2=10200;3=10200;4=10200;5=10200;6=10200;7=10200;8=6120;");
}

TEST_F(ServerDatabaseTest, EachUserGetsTheRightsTheirRolesDefine) {
  const std::shared_ptr<const ServerEnvironment> environment = database->Environment();
  EXPECT_EQ(environment->databasePath, demo.path());
  EXPECT_EQ(environment->configFolder, demo.folder().str());
  const std::shared_ptr<database::TQ3Database> admin =
      environment->openUserSession({2, 1, 2, "Administrator", true});
  const std::shared_ptr<database::TQ3Database> user =
      environment->openUserSession({3, 2, 3, "jsmith", true});
  EXPECT_EQ(user->GetUserID(), 3);
  EXPECT_EQ(user->GetResID(), 2);
  EXPECT_EQ(user->GetDatabaseName(), demo.path());

  struct Right {
    const char* key;
    const char* required;
    bool administrator;
    bool ordinaryUser;
  };
  for (const Right& r : std::vector<Right>{
           {"webScheduleEdit", "EditAll", true, false},
           {"webScheduleEdit", "EditOwn", true, true},
           {"webScheduleView", "ViewAll", true, false},
           {"webScheduleView", "ViewOwn", true, true},
           {"webReportsAdmin", "Yes", true, false},
           {"webSummary", "Yes", true, true},
           {"webReports", "r2", true, false},
           {"webReports", "r1", true, true},
           {"BKRQRequestResources", "All", true, false},
           {"BKRQRequestResources", "Self", true, true},
           {"notebooks", "Edit", true, false},
           {"notebooks", "View", true, true},
           {"modDiary", "Read", true, false},
           {"webEditRes", "Edit", true, false},
       }) {
    SCOPED_TRACE(std::string(r.key) + " " + r.required);
    EXPECT_EQ(admin->HasRequiredFunctionalAccess(r.key, r.required, -1, false), r.administrator);
    EXPECT_EQ(user->HasRequiredFunctionalAccess(r.key, r.required, -1, false), r.ordinaryUser);
  }

  // Each user's schema carries that user's security: not the base session's
  // schema, and shared by the user's later sessions.
  EXPECT_NE(user->DatabaseStructure().get(), &Schema());
  EXPECT_NE(user->DatabaseStructure(), admin->DatabaseStructure());
  const std::shared_ptr<database::TQ3Database> again =
      environment->openUserSession({3, 2, 3, "jsmith", true});
  EXPECT_EQ(again->DatabaseStructure(), user->DatabaseStructure());
}

// A user's rights are read once and handed to the user's later sessions
// until a commit to the file (here by the sqlite3 program); each session
// gets rights of its own.
TEST_F(ServerDatabaseTest, EachLogonGetsTheRightsTheFileHoldsThen) {
  const std::shared_ptr<const ServerEnvironment> environment = database->Environment();
  const ServerUser jsmith{3, 2, 3, "jsmith", true};
  const ServerUser admin{2, 1, 2, "Administrator", true};
  auto viewAll = [](database::TQ3Database& session) {
    return session.HasRequiredFunctionalAccess("webScheduleView", "ViewAll", -1, false);
  };
  auto viewOwn = [](database::TQ3Database& session) {
    return session.HasRequiredFunctionalAccess("webScheduleView", "ViewOwn", -1, false);
  };
  const std::shared_ptr<database::TQ3Database> first = environment->openUserSession(jsmith);
  EXPECT_FALSE(viewAll(*first));
  ASSERT_TRUE(viewOwn(*first));
  // One session's change to its own rights stays with it.
  first->FunctionalAccessList()->LowerOnlyAccessValue("webScheduleView", "None");
  EXPECT_FALSE(viewOwn(*first));
  const std::shared_ptr<database::TQ3Database> second = environment->openUserSession(jsmith);
  EXPECT_NE(second->FunctionalAccessList(), first->FunctionalAccessList());
  EXPECT_NE(second->FunctionalAccessList()->CreationID(),
            first->FunctionalAccessList()->CreationID());
  EXPECT_TRUE(viewOwn(*second));
  EXPECT_FALSE(viewAll(*second));
  EXPECT_TRUE(viewAll(*environment->openUserSession(admin)));

  // Each kind of row the rights come from, changed by another program.
  struct Change {
    const char* sql;
    bool viewAll;
    bool viewOwn;
  };
  for (const Change& c : std::vector<Change>{
           {"UPDATE FNA SET FNA_ACCESS = 'ViewAll' WHERE FNA_ROL_ID = 2 AND "
            "FNA_FUNCTION = 'webScheduleView'",
            true, true},
           {"UPDATE FNA SET FNA_ACCESS = 'ViewOwn' WHERE FNA_ROL_ID = 2 AND "
            "FNA_FUNCTION = 'webScheduleView'",
            false, true},
           {"DELETE FROM URL WHERE URL_USR_ID = 3 AND URL_ROL_ID = 2", false, false},
           {"INSERT INTO URL (URL_ID, URL_USR_ID, URL_ROL_ID) "
            "VALUES (9, 3, 1)",
            true, true},
       }) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(demo.Query(c.sql), "");
    const std::shared_ptr<database::TQ3Database> session = environment->openUserSession(jsmith);
    EXPECT_EQ(viewAll(*session), c.viewAll);
    EXPECT_EQ(viewOwn(*session), c.viewOwn);
    const std::shared_ptr<database::TQ3Database> again = environment->openUserSession(jsmith);
    EXPECT_EQ(viewAll(*again), c.viewAll);
    EXPECT_EQ(viewOwn(*again), c.viewOwn);
  }
}

// What a session reads as it opens besides its rights (the ID multiplier
// and addition, the cache ID, the filter groups) is what the file holds at
// its logon, whoever wrote it since the last one; a logon after no change
// opens as the one before it, and a session already open keeps what it
// opened with.
TEST_F(ServerDatabaseTest, EachLogonOpensWithTheIdRangesCacheIdAndFilterGroupsStoredThen) {
  const std::shared_ptr<const ServerEnvironment> environment = database->Environment();
  const ServerUser jsmith{3, 2, 3, "jsmith", true};
  const auto opened = [](const database::TQ3Database& session) {
    return demo_test::OpenedValues(session);
  };
  const auto stored = [&] { return demo_test::StoredOpeningValues(demo); };
  struct Change {
    const char* what;
    std::function<void()> write;
  };
  const std::string path = demo.path();
  const std::shared_ptr<database::TQ3Database> kept = environment->openUserSession(jsmith);
  const std::string first = opened(*kept);
  ASSERT_EQ(first, stored());
  for (const Change& c : std::vector<Change>{
           {"nothing", [] {}},
           {"the sqlite3 program sets the ID multiplier and addition",
            [&] {
              demo.Sqlite3Write(
                  "UPDATE CDE SET CDE_VAL = '10' WHERE CDE_CAT = 'IDC' AND "
                  "CDE_CODE = 'MULTIPLY'; UPDATE CDE SET CDE_VAL = '3' WHERE "
                  "CDE_CAT = 'IDC' AND CDE_CODE = 'ADD'");
            }},
           {"another connection sets the cache ID",
            [&] {
              SqliteConnection(path).Exec(
                  "UPDATE CDE SET CDE_VAL = '42' WHERE CDE_CAT = 'CCH' AND CDE_CODE = 'ID'");
            }},
           {"the sqlite3 program adds a filter group",
            [&] {
              demo.Sqlite3Write(
                  "INSERT INTO FTG (FTG_ID, FTG_DESCR) VALUES (3, 'Clients'); "
                  "INSERT INTO FTT (FTT_FTG_ID, FTT_TBL) VALUES (3, 'CLI')");
            }},
           {"another connection writes a row the values do not come from",
            [&] { SqliteConnection(path).Exec("UPDATE RES SET RES_DESCR = RES_DESCR || '.'"); }},
           {"the base session takes the filter group away",
            [&] {
              platform::RecursiveMutexLock guard(database->BaseLock());
              database->BaseSession().Execute("DELETE FROM FTT WHERE FTT_FTG_ID = 3");
            }},
       }) {
    SCOPED_TRACE(c.what);
    c.write();
    const std::string now = stored();
    // The second logon opens with what the first left kept.
    for (int logon = 0; logon < 2; ++logon)
      EXPECT_EQ(opened(*environment->openUserSession(jsmith)), now) << logon;
    EXPECT_EQ(opened(*kept), first);
  }
}

// Logons look at the file's commits, and each look ends its read at once:
// with the sessions still open, another program's checkpoint empties the
// write-ahead log after commits and logons in turn, never waiting on a read
// the server left open. A look after a schema change still sees commits.
TEST_F(ServerDatabaseTest, LogonsLeaveNoReadOpenOnTheFile) {
  const std::shared_ptr<const ServerEnvironment> environment = database->Environment();
  const ServerUser jsmith{3, 2, 3, "jsmith", true};
  const ServerUser admin{2, 1, 2, "Administrator", true};
  auto viewAll = [](database::TQ3Database& session) {
    return session.HasRequiredFunctionalAccess("webScheduleView", "ViewAll", -1, false);
  };
  std::vector<std::shared_ptr<database::TQ3Database>> open;
  struct Commit {
    const char* sql;
    bool jsmithViewsAll;
  };
  for (const Commit& c : std::vector<Commit>{
           {"CREATE TABLE LOOK_PROBE (A INTEGER); INSERT INTO LOOK_PROBE VALUES (1)", false},
           {"UPDATE FNA SET FNA_ACCESS = 'ViewAll' WHERE FNA_ROL_ID = 2 AND "
            "FNA_FUNCTION = 'webScheduleView'",
            true},
           {"DROP TABLE LOOK_PROBE", true},
           {"UPDATE FNA SET FNA_ACCESS = 'ViewOwn' WHERE FNA_ROL_ID = 2 AND "
            "FNA_FUNCTION = 'webScheduleView'",
            false},
       }) {
    SCOPED_TRACE(c.sql);
    ASSERT_EQ(demo.Query(c.sql), "");
    for (const ServerUser& user : {jsmith, admin, jsmith})
      open.push_back(environment->openUserSession(user));
    EXPECT_EQ(viewAll(*open[open.size() - 3]), c.jsmithViewsAll);
    EXPECT_TRUE(viewAll(*open[open.size() - 2]));
    // Busy, log frames, frames moved: nothing waits and the log is empty.
    EXPECT_EQ(demo.Query("PRAGMA wal_checkpoint(TRUNCATE)"), "0|0|0");
  }
}

// Rights held through a role group or lent by the default user, and changes
// committed by the server's own sessions (connections of this process), reach
// the next logon of each user as they would were rights read at every logon;
// logons of two users taking turns never get each other's rights.
TEST_F(ServerDatabaseTest, RightsFromGroupsTheDefaultUserAndOwnSessionsReachTheNextLogon) {
  const std::shared_ptr<const ServerEnvironment> environment = database->Environment();
  const ServerUser jsmith{3, 2, 3, "jsmith", true};
  const ServerUser admin{2, 1, 2, "Administrator", true};
  auto viewAll = [&](const ServerUser& user) {
    return environment->openUserSession(user)->HasRequiredFunctionalAccess("webScheduleView",
                                                                           "ViewAll", -1, false);
  };
  // A user's later logon is given rights whose stream form, as a client is
  // sent it, is the very one of those read for the first.
  auto form = [&](const ServerUser& user) {
    core::TMemoryStream stream;
    stream.SetStructureVersion(129);
    environment->openUserSession(user)->FunctionalAccessList()->WriteToStream(stream);
    return stream.Bytes();
  };
  for (const ServerUser& user : {jsmith, admin}) {
    const std::vector<uint8_t> first = form(user);
    EXPECT_GT(first.size(), 1000u);
    EXPECT_EQ(form(user), first) << user.logon;
  }
  EXPECT_NE(form(jsmith), form(admin));
  const std::shared_ptr<database::TQ3Database> writer = environment->openUserSession(admin);
  struct Change {
    const char* sql;
    bool fromServer;
    bool jsmithViewsAll;
  };
  for (const Change& c : std::vector<Change>{
           // The group jsmith belongs to gains, then loses, the administrators' role.
           {"INSERT INTO RGL (RGL_RGP_ID, RGL_ROL_ID) VALUES (1, 1)", false, true},
           {"DELETE FROM RGL WHERE RGL_RGP_ID = 1 AND RGL_ROL_ID = 1", true, false},
           // The default user lends its roles to everyone.
           {"INSERT INTO URL (URL_USR_ID, URL_ROL_ID) VALUES (1, 1)", true, true},
           {"DELETE FROM URL WHERE URL_USR_ID = 1", false, false},
           // A role's value changed by the server's own session.
           {"UPDATE FNA SET FNA_ACCESS = 'ViewAll' WHERE FNA_ROL_ID = 2 AND "
            "FNA_FUNCTION = 'webScheduleView'",
            true, true},
           {"UPDATE FNA SET FNA_ACCESS = 'ViewOwn' WHERE FNA_ROL_ID = 2 AND "
            "FNA_FUNCTION = 'webScheduleView'",
            true, false},
       }) {
    SCOPED_TRACE(c.sql);
    // Kept before the change: each user logs on twice, in turn.
    const bool before = viewAll(jsmith);
    EXPECT_EQ(viewAll(jsmith), before);
    EXPECT_TRUE(viewAll(admin));
    if (c.fromServer)
      writer->Execute(c.sql);
    else
      EXPECT_EQ(demo.Query(c.sql), "");
    for (int logon = 0; logon < 2; ++logon) {
      EXPECT_EQ(viewAll(jsmith), c.jsmithViewsAll);
      EXPECT_TRUE(viewAll(admin));
    }
  }
}

// A backup put back into the file (the sqlite3 program's .restore) moves
// SQLite's schema version without changing the schema: the next logon takes
// the user's schema kept from before, and reads through the secured views
// as before. A column added afterwards, and the backup without it put back
// again, are each in the next logon's schema.
TEST_F(ServerDatabaseTest, ARestoredBackupKeepsTheUsersSchemaAndAChangedOneIsBuiltAgain) {
  const std::shared_ptr<const ServerEnvironment> environment = database->Environment();
  const ServerUser jsmith{3, 2, 3, "jsmith", true};
  // The bookings jsmith reads, through his secured views.
  const auto bookingsSeen = [](database::TQ3Database& session) {
    std::unique_ptr<sql::Tq3SQL> sql = session.GetSQLObject();
    sql->AddSQLTable("BKG", "B");
    sql->AddSQLField("B", "BKG_ID", "ID");
    size_t rows = 0;
    session.ForEachRow(*sql, [&rows](const database::TRowValues&) { ++rows; });
    return rows;
  };
  const auto hasNote = [](database::TQ3Database& session) {
    schema::TTableInfo* jobs = session.DatabaseStructure()->GetTableInfo("JOB");
    return jobs != nullptr && jobs->GetFieldInfo("JOB_NOTE") != nullptr;
  };
  const auto schemaVersion = [&] { return demo.Query("PRAGMA schema_version"); };
  const std::string backup = demo.folder() / "backup.db";
  ASSERT_EQ(demo.Query(".backup \"" + backup + "\""), "");

  const std::shared_ptr<database::TQ3Database> first = environment->openUserSession(jsmith);
  const size_t seen = bookingsSeen(*first);
  ASSERT_GT(seen, 0u);
  ASSERT_LT(seen, std::stoul(demo.Query("SELECT count(*) FROM BKG")))
      << "jsmith reads only part of the bookings";
  first->Close();

  // A booking of jsmith's resource deleted, then the backup put back.
  const std::string before = schemaVersion();
  ASSERT_EQ(demo.Query("DELETE FROM BKG WHERE BKG_ID = (SELECT min(BKG_ID) FROM BKG WHERE "
                       "BKG_RES_ID = 2)"),
            "");
  ASSERT_EQ(demo.Query(".restore \"" + backup + "\""), "");
  ASSERT_NE(schemaVersion(), before) << "the restore moves the schema version";
  const std::shared_ptr<database::TQ3Database> restored = environment->openUserSession(jsmith);
  EXPECT_EQ(restored->DatabaseStructure(), first->DatabaseStructure())
      << "the same schema is not built again";
  EXPECT_EQ(bookingsSeen(*restored), seen);
  restored->Close();

  ASSERT_EQ(demo.Query("ALTER TABLE JOB ADD COLUMN JOB_NOTE VARCHAR(20)"), "");
  const std::shared_ptr<database::TQ3Database> altered = environment->openUserSession(jsmith);
  EXPECT_NE(altered->DatabaseStructure(), first->DatabaseStructure());
  EXPECT_TRUE(hasNote(*altered));
  EXPECT_EQ(bookingsSeen(*altered), seen);
  altered->Close();

  ASSERT_EQ(demo.Query(".restore \"" + backup + "\""), "");
  const std::shared_ptr<database::TQ3Database> again = environment->openUserSession(jsmith);
  EXPECT_FALSE(hasNote(*again));
  EXPECT_EQ(bookingsSeen(*again), seen);
}

TEST_F(ServerDatabaseTest, AnUnknownUserGetsNoSession) {
  const std::shared_ptr<const ServerEnvironment> environment = database->Environment();
  EXPECT_NE(ErrorOf([&] {
              environment->openUserSession({-1, -1, -1, "nobody", true});
            }),
            test_support::kNoError);
  database.reset();
  EXPECT_EQ(ErrorOf([&] {
              environment->openUserSession({3, 2, 3, "jsmith", true});
            }),
            "The server database is closed");
}

TEST(ServerStartUp, AMissingDefaultFileBecomesTheDemonstrationDatabase) {
  test_support::TempFolder folder("server_start_default");
  sql::testing::ScopedDataLayerSettings settings{sql::TDataLayerSettings{}};
  ServerDatabaseSettings s;
  s.path = folder / "KovaniDemo.db";
  // The usual umask leaves new files readable by everyone; the file holds
  // password hashes and cache keys, and so do its log files.
  const mode_t umaskBefore = ::umask(022);
  std::shared_ptr<TServerDatabase> first = TServerDatabase::Open(s);
  ::umask(umaskBefore);
  EXPECT_TRUE(first->CreatedDemo());
  EXPECT_EQ(demo_test::Sqlite3(s.path, "SELECT COUNT(*) FROM RES"), "8");
  {
    platform::RecursiveMutexLock guard(first->BaseLock());
    EXPECT_EQ(first->BaseSession().GetUserID(), 2);
  }
  // The write-ahead log and its index exist while a connection reads.
  SqliteConnection reader(s.path);
  reader.Exec("BEGIN; SELECT count(*) FROM RES");
  for (const std::string& file : {s.path, s.path + "-wal", s.path + "-shm"}) {
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
  }
  reader.Exec("COMMIT");
  // The next start opens the file it finds.
  first.reset();
  EXPECT_FALSE(TServerDatabase::Open(s)->CreatedDemo());
}

TEST(ServerDatabaseSettingsTest, TheDefaultFileLiesBesideTheProgram) {
  const std::string folder = platform::ExecutableFolder();
  core::TMemIniFile none("");
  const ServerDatabaseSettings defaults = ServerDatabaseSettings::FromIni(none);
  EXPECT_EQ(defaults.path, folder + "KovaniDemo.db");
  EXPECT_TRUE(defaults.defaultPath);
  EXPECT_EQ(defaults.serverLogon, "Administrator");
  EXPECT_EQ(defaults.configFolder, folder);

  core::TMemIniFile ini("");
  ini.WriteString("Database", "Path", "  /srv/kovani/live.db ");
  ini.WriteString("Database", "ServerLogon", "KovaniService");
  ini.WriteString("Server", "ConfigFolder", "/etc/kovani/");
  const ServerDatabaseSettings configured = ServerDatabaseSettings::FromIni(ini);
  EXPECT_EQ(configured.path, "/srv/kovani/live.db");
  EXPECT_FALSE(configured.defaultPath) << "a configured file is never created";
  EXPECT_EQ(configured.serverLogon, "KovaniService");
  EXPECT_EQ(configured.configFolder, "/etc/kovani/");
}

// Letting the portal act for users is a switch of 0 or 1 only: a slip such
// as 2 stops the start instead of turning it on.
TEST(ServerDatabaseSettingsTest, PortalMayActForUsersTakesOnlyZeroOrOne) {
  const struct {
    const char* value;
    bool on;
    bool refused;
  } cases[] = {{"0", false, false},
               {"1", true, false},
               {"2", false, true},
               {"-1", false, true},
               {"yes", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    core::TMemIniFile ini("");
    ini.WriteString("Logon", "PortalMayActForUsers", c.value);
    if (c.refused) {
      EXPECT_THROW(ServerDatabaseSettings::FromIni(ini), EServerDatabaseError);
    } else {
      EXPECT_EQ(ServerDatabaseSettings::FromIni(ini).portalMayActForUsers, c.on);
    }
  }
}

TEST(ServerStartUp, AMissingConfiguredDatabaseStopsTheServerWithTheReason) {
  test_support::TempFolder folder("server_start_missing");
  test_support::TempFolder logs("server_start_missing_log");
  const std::string missing = folder / "missing.db";
  const std::string errors = logs / "stderr.txt";
  EXPECT_EQ(test_support::RunCommand(std::string("'") + KOV_SERVER_PROGRAM +
                                     "' Port=0 Config=/nonexistent.ini 'Database.Path=" + missing +
                                     "' >/dev/null 2>'" + errors + "'; echo exit=$?"),
            "exit=1\n");
  EXPECT_NE(test_support::TempFolder::Read(errors).find(
                "kovaniserver failed: The server database " + missing + " does not exist\n"),
            std::string::npos);
  EXPECT_EQ(test_support::RunCommand("ls -A '" + folder.str() + "'"), "") << "nothing is created";
}

// Negotiate settings the server could not serve stop the start with the
// reason, before the database is even looked at: a replay cache switched
// off (a token seen on the wire would log on again), a package the library
// does not know, a key table that is not there.
TEST(ServerStartUp, UnusableNegotiateSettingsStopTheServerWithTheReason) {
  if (!platform::gss::Available()) GTEST_SKIP() << "This build has no GSS-API library";
  test_support::TempFolder folder("server_start_negotiate");
  const std::string missing = folder / "missing.db";
  const std::string errors = folder / "stderr.txt";
  const std::string keytab = folder / "none.keytab";
  struct Case {
    const char* what;
    std::string environment;
    std::string settings;
    std::string reason;
  } cases[] = {
      {"replay cache type none", "KRB5RCACHETYPE=none", "Logon.Negotiate=1",
       "[Logon] Negotiate=1 needs the Kerberos replay cache, but KRB5RCACHETYPE is \"none\""},
      {"replay cache named none", "KRB5RCACHENAME=none:", "Logon.Negotiate=1",
       "[Logon] Negotiate=1 needs the Kerberos replay cache, but KRB5RCACHENAME is \"none:\""},
      {"sealed links without a replay cache", "KRB5RCACHETYPE=NONE",
       "Logon.RequireAuthenticatedLink=1",
       "[Logon] RequireAuthenticatedLink=1 needs the Kerberos replay cache"},
      {"an unknown package", "", "Logon.Negotiate=1 Logon.NegotiatePackage=Bogus",
       "[Logon] Negotiate=1: the credential of AuthSamp (package Bogus, key table the default) "
       "could not be acquired: "},
      {"a missing key table", "", "Logon.Negotiate=1 'Logon.NegotiateKeytab=" + keytab + "'",
       "[Logon] Negotiate=1: the credential of AuthSamp (package Negotiate, key table " + keytab +
           ") could not be acquired: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(test_support::RunCommand(
                  "env -u KRB5RCACHETYPE -u KRB5RCACHENAME " + c.environment + " '" +
                  KOV_SERVER_PROGRAM + "' Port=0 Config=/nonexistent.ini 'Database.Path=" +
                  missing + "' " + c.settings + " >/dev/null 2>'" + errors + "'; echo exit=$?"),
              "exit=1\n");
    const std::string text = test_support::TempFolder::Read(errors);
    EXPECT_NE(text.find("kovaniserver failed: " + c.reason), std::string::npos) << text;
  }
  EXPECT_EQ(test_support::RunCommand("ls -A '" + folder.str() + "'"), "stderr.txt\n")
      << "nothing is created";
}

}  // namespace
}  // namespace kov::appserver
