// The session over seeded security and identity tables: who it opens for,
// the refusal of an unknown logon, its logic set, its schema secured once,
// delegation, and the calculated-fields script read through the session.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/locale/code_pages.h"
#include "core/text/text_file_reader.h"
#include "database/security/record_security.h"
#include "database/security/user_identity.h"
#include "memory_driver.h"
#include "record_security_seed.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "sql/query.h"
#include "support/error_of.h"
#include "support/temp_folder.h"

namespace kov::database {
namespace {

using test_support::ErrorOf;
using test_support::TempFolder;
using testing::MemoryDriver;

// A session whose identity and structure security come from the seeded
// tables; jsmith (user 3, resource 2) holds the role USERS (2).
class SessionSecurity : public ::testing::Test {
 protected:
  // Leaves the session closed: each test sets userName first and then calls Open, which looks up
  // the user and secures the schema.
  void SetUp() override {
    ResetRoleTypeFieldExists();
    SetTableCodeInFieldName(false);
    SetTablePrepend("");
    testing::SeedSecurityTables(db.store);
    // The DELEGATES row lets resource 2 act for resource 1. The TLS and EVL rows of role 2 reach
    // jsmith, the TLS row of role 1 does not, and role 3 carries the field rule for BKG_NOTES. The
    // COSTS code is read by a condition of the calculated-fields script.
    db.store.Exec(
        "CREATE TABLE DELEGATES (ORIGINATORID INTEGER, DELEGATEFORID INTEGER);"
        "INSERT INTO DELEGATES VALUES (2, 1);"
        "INSERT INTO CDE VALUES ('CCH', 'ID', '17'), ('FFD', 'COSTS', 'Y');"
        "INSERT INTO TLS VALUES (2, 'BKG', 'R', 'U', 'A', 'D', 'REP'),"
        " (1, 'JOB', 'AdminOnly', '', '', '', NULL);"
        "INSERT INTO EVL VALUES (2, 'TBooking', 'Update', 'BKG_RES_ID = 2');"
        "INSERT INTO URL VALUES (3, 3);"
        "INSERT INTO FAC VALUES (3, 'BKG', 'BKG_NOTES', 1, 0);");
    // The structure is derived from the tables in the store, so it can only be filled once they
    // have been created.
    testing::StructureFromSqlite(db.store, *db.structure);
    db.tableSecurity = true;
  }
  void TearDown() override { ResetRoleTypeFieldExists(); }

  // Counts how often a named step appears in the driver's trace, which shows whether a step ran
  // even when it leaves no other sign.
  int StepsNamed(const std::string& name) {
    return static_cast<int>(std::count(db.trace.begin(), db.trace.end(), name));
  }

  MemoryDriver db;
};

TEST_F(SessionSecurity, OpensForTheUserOfItsLogon) {
  struct Case {
    std::string logon;
    int32_t user, res;
  };
  const Case cases[] = {
      {"jsmith", 3, 2},
      {"JSMITH", 3, 2},
      {"OFFICE\\jsmith", 3, 2},  // the domain is dropped when the name is not found as given
      {"administrator", 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logon);
    // A driver of its own for each logon, since opening binds both the session and its schema to
    // one user.
    MemoryDriver session;
    testing::SeedSecurityTables(session.store);
    session.store.Exec("INSERT INTO CDE VALUES ('CCH', 'ID', '17');");
    testing::StructureFromSqlite(session.store, *session.structure);
    session.tableSecurity = true;
    session.userName = c.logon;
    session.Open();
    EXPECT_EQ(session.GetUserID(), c.user);
    EXPECT_EQ(session.GetResID(), c.res);
    // Nothing has been delegated yet, so the originator and the acting user are the same.
    EXPECT_EQ(session.OriginatorUserID(), c.user);
    EXPECT_EQ(session.OriginatorID(), c.res);
    EXPECT_EQ(session.UserTbl(), "USR");
    EXPECT_EQ(session.UserTblID(), c.user);
    EXPECT_EQ(session.CacheID(), 17);
  }
}

TEST_F(SessionSecurity, AnUnknownLogonIsRefused) {
  db.userName = "nobody";
  const std::string error = ErrorOf([&] { db.Open(); });
  EXPECT_EQ(error, "Logon refused: unknown user");
  // The user stays at -1, so the refused session does not carry somebody's identity.
  EXPECT_EQ(db.GetUserID(), -1);
  EXPECT_EQ(StepsNamed("ModifyStructure"), 0) << "nothing after the look-up runs";
  EXPECT_EQ(StepsNamed("DoAfterOpen"), 0);
}

TEST_F(SessionSecurity, TheLogonNameIsBoundNotSpliced) {
  // Spliced into the SQL text, this name would close the quoted literal and make the condition
  // true for each row, so some user would be found. Bound as a parameter it is just a name that
  // nobody has.
  db.userName = "x' OR '1'='1";
  EXPECT_THROW(db.Open(), EUnknownLogon);
}

TEST_F(SessionSecurity, GetLogicAnswersFromTheLogicSetBuiltOnce) {
  db.userName = "jsmith";
  db.Open();
  struct Case {
    std::string key;
    bool found;
    std::string logic;
  };
  // Keys have the form owner, dot, action, and are case-sensitive, as BKG.update shows. A key can
  // be found with an empty text, so callers have to look at the returned flag and not only at the
  // string. When the key is missing, the output argument keeps its former content.
  const Case cases[] = {
      {"BKG.Read", true, "R"},  // table logic the secured schema carries
      {"BKG.Update", true, "U"},
      {"JOB.Read", true, ""},  // another user's role: stored empty
      {"Reports.BKG", true, "REP"},
      {"TBooking.Update", true, "BKG_RES_ID = 2"},
      {"BKG.update", false, "unchanged"},
      {"Nothing.Here", false, "unchanged"},
  };
  // The set is built on the first GetLogic call and not by Open, so the counter is taken between
  // the two.
  const int32_t opensBefore = db.opens;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::string logic = "unchanged";
    EXPECT_EQ(db.GetLogic(c.key, logic), c.found);
    EXPECT_EQ(logic, c.logic);
  }
  const int32_t opensOfTheBuild = db.opens - opensBefore;
  EXPECT_GT(opensOfTheBuild, 0);
  // One more look-up after the loop must leave the number of opens where the build left it.
  std::string logic;
  db.GetLogic("BKG.Read", logic);
  EXPECT_EQ(db.opens - opensBefore, opensOfTheBuild) << "the set is kept";
  EXPECT_EQ(db.GetLogicSet(), db.GetLogicSet());
}

TEST_F(SessionSecurity, SecurityReadsTakeLargeTextWholeAndGiveTheQueryBackPlain) {
  db.userName = "jsmith";
  db.Open();
  // Drops the entries made by Open, so that the list covers only the reads of the logic set.
  db.blobOpens.clear();
  std::string logic;
  db.GetLogic("TBooking.Update", logic);
  // The loop would pass without checking anything if nothing had been read, hence the assertion
  // that the list has entries.
  ASSERT_FALSE(db.blobOpens.empty());
  for (bool blob : db.blobOpens) EXPECT_TRUE(blob);
  // Queries are reused through a cache. A blob flag left on a returned query would carry over to
  // whoever takes it next, so it must be off again by now; the query is handed back after the
  // check.
  std::unique_ptr<sql::Tq3Query> cached = db.GetQuery();
  EXPECT_FALSE(cached->NeedsBlobHandling());
  sql::Tq3Query::FreeToCache(std::move(cached));

  db.blobOpens.clear();
  EXPECT_EQ(db.GetCodeValue("CCH", "ID", ""), "17");
  db.RecreateFunctionalAccess();
  ASSERT_FALSE(db.blobOpens.empty());
  for (bool blob : db.blobOpens) EXPECT_FALSE(blob) << "other reads do not ask";
}

TEST_F(SessionSecurity, TheSchemaIsSecuredOnceForItsUser) {
  db.userName = "jsmith";
  db.Open();
  // Open has already run the security pass, so the rules are in place without a call to
  // ModifyStructure from the test.
  schema::TTableInfo& bkg = *db.structure->GetTableInfo("BKG");
  EXPECT_EQ(bkg.GetReadSecurityLogic(), "R");
  EXPECT_EQ(bkg.GetFieldInfo("BKG_NOTES")->GetFieldUserSecurity(), core::TSecurity{core::scRead});
  EXPECT_EQ(db.structure->GetTableInfo("JOB")->GetReadSecurityLogic(), "");

  // Besides saving reads, doing nothing the second time keeps the rules from being applied twice:
  // the read logic stays "R" and is not ANDed with itself.
  const int32_t opens = db.opens;
  db.ModifyStructure();
  EXPECT_EQ(db.opens, opens) << "a second request for the same user reads nothing";
  EXPECT_EQ(bkg.GetReadSecurityLogic(), "R");
}

TEST_F(SessionSecurity, DelegationActsForTheResourceAndKeepsTheOriginator) {
  db.userName = "jsmith";
  db.Open();
  std::string before;
  // Builds the logic set while jsmith is still the acting user, so the later comparison can show
  // that it survives the change.
  ASSERT_TRUE(db.GetLogic("TBooking.Update", before));
  const int rightsBefore = StepsNamed("ModifyFunctionalAccess");

  // The argument is a resource, not a user: resource 1 belongs to user 2, so both acting ids
  // change, while the originator stays resource 2 and user 3.
  db.SetDelegate(1);
  EXPECT_EQ(db.GetResID(), 1);
  EXPECT_EQ(db.GetUserID(), 2);
  EXPECT_EQ(db.DelegateAsID(), 1);
  EXPECT_EQ(db.DelegateAsUserID(), 2);
  EXPECT_EQ(db.OriginatorID(), 2);
  EXPECT_EQ(db.OriginatorUserID(), 3);
  EXPECT_EQ(StepsNamed("ModifyFunctionalAccess"), rightsBefore + 1) << "the rights follow";
  std::string after;
  ASSERT_TRUE(db.GetLogic("TBooking.Update", after));
  EXPECT_EQ(after, before) << "the logic set is not rebuilt";
  // The acting user is now 2 but the schema was secured for user 3, and a secured schema cannot be
  // given to another user.
  EXPECT_THROW(db.ModifyStructure(), EStructureSecurity)
      << "the schema carries the first user's rules";

  // A resource the originator may not act for changes nothing but the rights.
  db.SetDelegate(2);
  // DELEGATES has no row that lets resource 2 act for itself, so the session goes on acting for
  // resource 1. The rights are still worked out again, which accounts for the second step counted
  // below.
  EXPECT_EQ(db.GetResID(), 1);
  EXPECT_EQ(db.GetUserID(), 2);
  EXPECT_EQ(StepsNamed("ModifyFunctionalAccess"), rightsBefore + 2);
}

TEST_F(SessionSecurity, TheCalcFieldsScriptIsReadThroughTheSession) {
  db.userName = "jsmith";
  db.Open();
  TempFolder folder("session_calcscript");
  const std::string script = folder / "CalcFields.txt";
  // The script has to name the code page in use, which depends on the machine, so the number is
  // put in when the test runs.
  const std::string codePage = std::to_string(core::APPCP());
  // A block from ? to /? is taken only if its condition holds, and += style lines append to the
  // value so far. The driver counts as ORA, COSTS is Y in the code table, MISSING has no row and
  // the code page matches, so OrderBy grows from "ora" to "ora,costs" and then to "ora,costs,cp".
  TempFolder::Write(script,
                    "TABLE = BKG\n{\n"
                    "?DB_CODE=ORA\nOrderBy = ora\n/?\n"
                    "?DB_CODE=SQL\nOrderBy = sql\n/?\n"
                    "?CDE_COSTS=Y\nOrderBy+ = ,costs\n/?\n"
                    "?CDE_MISSING=Y\nOrderBy+ = ,missing\n/?\n"
                    "?CODEPAGE=" +
                        codePage +
                        "\nOrderBy+ = ,cp\n/?\n"
                        "DefaultParamsStr = REPL(dept)\n"
                        "}\n");
  db.SetReplacementStr("dept", "RES_DEP");
  // The first replacement registered under a name wins, so REPL(dept) still becomes RES_DEP.
  db.SetReplacementStr("dept", "ignored");

  schema::TTableStructure& structure = *db.structure;
  db.GetFnFieldsDetails(structure, script, nullptr);
  EXPECT_EQ(structure.GetTableInfo("BKG")->OrderBy(), "ora,costs,cp");
  EXPECT_EQ(structure.GetTableInfo("BKG")->DefaultParamsStr(), "RES_DEP");

  // A missing file is passed over; the hook, when set, supplies the reader.
  db.GetFnFieldsDetails(structure, folder / "Missing.txt", nullptr);
  // Records the names the hook is asked for. They must arrive unchanged, and no file called
  // Hooked.txt is needed, because the lines come from the returned reader.
  std::vector<std::string> asked;
  db.fGetFileReaderFn = [&](const std::string& name) -> std::unique_ptr<core::TTextFileReader> {
    asked.push_back(name);
    core::TStringList lines;
    for (const char* line : {"TABLE = JOB", "{", "OrderBy = hooked", "}"}) lines.Add(line);
    return std::make_unique<core::TStringsFileReader>(lines);
  };
  db.GetFnFieldsDetails(structure, "Hooked.txt", nullptr);
  EXPECT_EQ(asked, std::vector<std::string>{"Hooked.txt"});
  EXPECT_EQ(structure.GetTableInfo("JOB")->OrderBy(), "hooked");
}

}  // namespace
}  // namespace kov::database
