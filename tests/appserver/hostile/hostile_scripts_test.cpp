// Named scripts run by hostile clients, in-process and over TCP: the right
// to run them, parameter values that are only ever values, the user's own
// table rights, hidden tables out of reach, and failures told apart by
// their kind.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/objects/streamable.h"
#include "core/text/ascii_case.h"
#include "core/text/string_list.h"
#include "hostile/hostile_session.h"
#include "protocol/remote_classes.h"

namespace kov::appserver::hostile {
namespace {

// Three scripts: one that stores its values in a table it makes, one that
// copies the hidden password table, one that writes JOB.
const char kStoreValues[] =
    "/*SCRIPTDETAILS\n"
    "Description=Store values\n"
    "PARAMETER\n{\nName=N\nDataType=INTEGER\n}\n"
    "PARAMETER\n{\nName=T\nDataType=STRING\n}\n"
    "PARAMETER\n{\nName=Q\nDataType=QUOTEDSTRING\n}\n"
    "*/\n"
    "CREATE TABLE SCRATCH (N INTEGER, T VARCHAR(200), Q VARCHAR(200));\n"
    "INSERT INTO SCRATCH VALUES (prm(N), prm(T), prm(Q));\n"
    "UPDATE JOB SET JOB_DESCR = 'rewritten' WHERE JOB_CODE = prm(T);\n";
const char kCopyPasswords[] =
    "CREATE TABLE STOLEN (ID INTEGER, HASH VARCHAR(200));\n"
    "INSERT INTO STOLEN SELECT PWH_USR_ID, PWH_HASH FROM PWH;\n";
const char kRewriteJobs[] = "UPDATE JOB SET JOB_DESCR = 'mine';\n";
const char kDropAbsent[] =
    "drop table NOSUCH;\n"
    "DROP/* a comment is a space */TABLE NOSUCH;\n"
    "CREATE TABLE AFTERDROP (N INTEGER);\n"
    "INSERT INTO AFTERDROP VALUES (1);\n";
// The header comment rides with the first statement to the database.
const char kHeadedDropAbsent[] =
    "/*SCRIPTDETAILS\n"
    "Description=Drop what may be there\n"
    "*/\n"
    "drop table NOSUCH;\n"
    "CREATE TABLE AFTERHEADEDDROP (N INTEGER);\n";
// A comment that names a drop does not make the statement after it one.
const char kCommentedNotADrop[] =
    "CREATE TABLE NEVERMADE (N INTEGER);\n"
    "/* drop table NOSUCH */ delete from NOSUCH;\n";
const char kUnsupportedFormat[] =
    "CREATE TABLE NEVERKEPT (T VARCHAR(20));\n"
    "INSERT INTO NEVERKEPT VALUES (to_char(1, 'YYYY-MM-DD'));\n";

class HostileScripts : public HostileServer {
 protected:
  HostileScripts() {
    test_support::TempFolder::Write(folder / "store.sql", kStoreValues);
    test_support::TempFolder::Write(folder / "passwords.sql", kCopyPasswords);
    test_support::TempFolder::Write(folder / "jobs.sql", kRewriteJobs);
    test_support::TempFolder::Write(folder / "dropabsent.sql", kDropAbsent);
    test_support::TempFolder::Write(folder / "format.sql", kUnsupportedFormat);
    test_support::TempFolder::Write(folder / "headeddrop.sql", kHeadedDropAbsent);
    test_support::TempFolder::Write(folder / "notadrop.sql", kCommentedNotADrop);
  }

  // The script's place in the list a session makes of the folder, which
  // keeps the order the file system lists the files in.
  int32_t IndexOf(const std::string& name) const {
    int32_t index = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      if (!core::SameText(entry.path().extension().string(), ".sql")) continue;
      if (entry.path().filename() == name) return index;
      ++index;
    }
    ADD_FAILURE() << "no script " << name;
    return -1;
  }

  // Command 8; "" when the script ran, else the failure.
  std::string Run(RawClient& client, const std::string& script,
                  const std::vector<std::string>& values = {}) {
    TCommandStream& reply = Call(client, client.connection, 8, [&](TCommandStream& s) {
      core::writeIntToStream(IndexOf(script), s);
      core::TStringList list;
      for (const std::string& v : values) list.Add(v);
      core::StringsToStream(s, &list, false);
    });
    return Failure(reply);
  }

  // A script run by one of the two users, and the refusal it meets.
  struct ScriptCase {
    const char* file;
    std::string text;
    bool byAdmin;
    const char* refusal;  // "" when the run succeeds
  };
  // Runs each case's script as its user, checking its outcome and then
  // what `after` checks.
  void RunScriptCases(const std::vector<ScriptCase>& cases, RawClient& smith, RawClient& admin,
                      const std::function<void()>& after = {}) {
    for (const ScriptCase& c : cases) {
      SCOPED_TRACE(c.file);
      const std::string failure = Run(c.byAdmin ? admin : smith, c.file);
      if (*c.refusal == '\0') {
        EXPECT_EQ(failure, "");
      } else {
        EXPECT_NE(failure.find("EScriptRefused"), std::string::npos) << failure;
        EXPECT_NE(failure.find(c.refusal), std::string::npos) << failure;
      }
      if (after) after();
    }
  }
  // Into the scripts folder, before the sessions that list it log on.
  void WriteScripts(const std::vector<ScriptCase>& cases) {
    for (const ScriptCase& c : cases) test_support::TempFolder::Write(folder / c.file, c.text);
  }

  std::string JobsRewritten() {
    return Sqlite3("SELECT COUNT(*) FROM JOB WHERE JOB_DESCR IN ('rewritten', 'mine')");
  }
};

TEST_P(HostileScripts, OnlyAUserWithTheScriptRightRunsScripts) {
  StartServer();
  auto smith = LogOn("jsmith", kLowRightsPassword);
  EXPECT_EQ(Run(*smith, "store.sql", {"1", "a", "b"}), "EScriptRefused: You may not run scripts");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'SCRATCH'"), "0");
}

TEST_P(HostileScripts, ParameterValuesAreBoundNeverRunAsSql) {
  StartServer();
  auto admin = LogOn("Administrator", kAdministratorPassword);
  const std::string jobs = Sqlite3("SELECT group_concat(JOB_DESCR, '|') FROM JOB");
  // A hexadecimal integer is its number; text that looks like SQL is text.
  ASSERT_EQ(Run(*admin, "store.sql",
                {"$FF", "x' OR 1=1 OR JOB_CODE = '", "(SELECT PWH_HASH FROM PWH LIMIT 1)"}),
            "");
  EXPECT_EQ(Sqlite3("SELECT N || ':' || typeof(N) || '|' || T || '|' || Q FROM SCRATCH"),
            "255:integer|x' OR 1=1 OR JOB_CODE = '|(SELECT PWH_HASH FROM PWH LIMIT 1)");
  EXPECT_EQ(Sqlite3("SELECT group_concat(JOB_DESCR, '|') FROM JOB"), jobs);
  Sqlite3Write("DROP TABLE SCRATCH");

  struct Case {
    std::vector<std::string> values;
    std::string failure;
  } refused[] = {
      {{"1 OR 1=1", "a", "b"}, "Invalid Integer parameter"},
      {{"$GG", "a", "b"}, "Invalid Integer parameter"},
      {{"", "a", "b"}, "Invalid Integer parameter"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.values.front());
    EXPECT_NE(Run(*admin, "store.sql", c.values).find(c.failure), std::string::npos);
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'SCRATCH'"), "0");
  }
  EXPECT_EQ(JobsRewritten(), "0");
}

TEST_P(HostileScripts, HiddenTablesAreOutOfReachOfEveryScript) {
  StartServer();
  auto admin = LogOn("Administrator", kAdministratorPassword);
  const std::string failure = Run(*admin, "passwords.sql");
  EXPECT_NE(failure.find("EScriptRefused"), std::string::npos) << failure;
  EXPECT_NE(failure.find("may not read PWH"), std::string::npos) << failure;
  // The run went back whole: not even its own table is left.
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'STOLEN'"), "0");
}

// A file belongs to its record, whose rights a script's statements cannot
// check: no script reads or writes ATT, not even the administrator's.
TEST_P(HostileScripts, NoScriptReachesTheAttachmentRows) {
  const std::vector<ScriptCase> cases = {
      {"att_read.sql", "CREATE TEMP TABLE LOOT AS SELECT ATT_VALUE FROM ATT;\n", true,
       "may not read ATT"},
      {"att_insert.sql",
       "INSERT INTO ATT (ATT_ID, ATT_TBL, ATT_TBL_ID, ATT_FILENAME) VALUES (9999, 'RES', 1, "
       "'planted.txt');\n",
       true, "may not append to ATT"},
      {"att_update.sql", "UPDATE ATT SET ATT_FILENAME = 'renamed.txt';\n", true,
       "may not change ATT"},
      {"att_delete.sql", "DELETE FROM ATT;\n", true, "may not delete from ATT"},
  };
  WriteScripts(cases);
  Sqlite3Write(
      "INSERT INTO ATT (ATT_ID, ATT_TBL, ATT_TBL_ID, ATT_FILENAME, ATT_VALUE) VALUES "
      "(9000, 'RES', 1, 'kept.txt', 'kept');");
  const std::string rows = "SELECT ATT_ID, ATT_FILENAME, ATT_VALUE FROM ATT ORDER BY 1";
  const std::string before = Sqlite3(rows);
  StartServer();
  auto smith = LogOn("jsmith", kLowRightsPassword);
  auto admin = LogOn("Administrator", kAdministratorPassword);
  RunScriptCases(cases, *smith, *admin, [&] { EXPECT_EQ(Sqlite3(rows), before); });
}

// A script's statements cannot tell whose notebook a row is: no script,
// the administrator's included, rewrites or deletes a notebook or writes
// a share list; adding a notebook stays open.
TEST_P(HostileScripts, NoScriptRewritesANotebookOrItsShareLists) {
  const std::vector<ScriptCase> cases = {
      {"ntb_update.sql", "UPDATE NTB SET NTB_DESCR = 'Taken' WHERE NTB_ID = 57;\n", true,
       "may not change NTB"},
      {"ntb_delete.sql", "DELETE FROM NTB WHERE NTB_ID = 58;\n", true, "may not delete from NTB"},
      {"ntb_replace.sql",
       "INSERT OR REPLACE INTO NTB (NTB_ID, NTB_DESCR, NTB_RES_ID) VALUES (57, 'Taken', 1);\n",
       true, "may not replace rows of NTB"},
      {"ntr_insert.sql", "INSERT INTO NTR (NTR_NTB_ID, NTR_RES_ID) VALUES (58, 2);\n", true,
       "may not append to NTR"},
      {"ntu_delete.sql", "DELETE FROM NTU;\n", true, "may not delete from NTU"},
      // jsmith's own notebook is 57; 58 is Administrator's, 1 shared with
      // jsmith's resource.
      {"smith_steal.sql", "UPDATE NTB SET NTB_RES_ID = 2 WHERE NTB_ID = 58;\n", false,
       "may not change NTB"},
      {"smith_delete.sql", "DELETE FROM NTB WHERE NTB_ID = 1;\n", false, "may not delete from NTB"},
      {"smith_share.sql", "INSERT INTO NTR (NTR_NTB_ID, NTR_RES_ID) VALUES (58, 2);\n", false,
       "may not append to NTR"},
      {"smith_move.sql", "UPDATE NTR SET NTR_NTB_ID = 58 WHERE NTR_NTB_ID = 1;\n", false,
       "may not change NTR"},
      {"ntb_insert.sql",
       "INSERT INTO NTB (NTB_ID, NTB_DESCR, NTB_RES_ID) VALUES (990, 'Added', 1);\n", true, ""},
  };
  WriteScripts(cases);
  const std::string rows =
      "SELECT group_concat(NTB_ID || NTB_DESCR || NTB_RES_ID) FROM NTB WHERE NTB_ID < 990; "
      "SELECT group_concat(NTR_NTB_ID || '-' || NTR_RES_ID) FROM NTR; "
      "SELECT group_concat(NTU_NTB_ID || '-' || NTU_USR_ID) FROM NTU";
  const std::string before = Sqlite3(rows);
  Sqlite3Write(
      "INSERT INTO FNA (FNA_ROL_ID, FNA_FUNCTION, FNA_ACCESS) VALUES (2, 'kvaRunScripts', "
      "'Yes');");
  StartServer();
  auto smith = LogOn("jsmith", kLowRightsPassword);
  auto admin = LogOn("Administrator", kAdministratorPassword);
  RunScriptCases(cases, *smith, *admin, [&] { EXPECT_EQ(Sqlite3(rows), before); });
  EXPECT_EQ(Sqlite3("SELECT NTB_DESCR FROM NTB WHERE NTB_ID = 990"), "Added");
}

TEST_P(HostileScripts, AScriptWritesOnlyWhatItsUserMayWrite) {
  // jsmith may run scripts, and read JOB but not change it.
  Sqlite3Write(
      "INSERT INTO FNA (FNA_ROL_ID, FNA_FUNCTION, FNA_ACCESS) VALUES (2, 'kvaRunScripts', 'Yes');"
      "INSERT INTO TLS (TLS_ROL_ID, TLS_TBL, TLS_READ, TLS_UPDATE, TLS_UPDATABLE, TLS_APPEND, "
      "TLS_DELETE) VALUES (2, 'JOB', 'True', 'False', 'False', 'False', 'False');");
  StartServer();
  auto smith = LogOn("jsmith", kLowRightsPassword);
  const std::string failure = Run(*smith, "jobs.sql");
  EXPECT_NE(failure.find("may not change JOB"), std::string::npos) << failure;
  EXPECT_EQ(JobsRewritten(), "0");
  // The administrator's rights allow it.
  auto admin = LogOn("Administrator", kAdministratorPassword);
  EXPECT_EQ(Run(*admin, "jobs.sql"), "");
  EXPECT_EQ(JobsRewritten(), Sqlite3("SELECT COUNT(*) FROM JOB"));
}

// Users' sessions take connections other users' closed sessions gave back.
// The administrator's session leaves a temporary table of everyone's
// e-mail addresses and an open transaction when its client goes; the
// next session, jsmith's, makes a temporary table of that same name and
// writes a row, neither of which it could do on a connection still
// holding either.
TEST_P(HostileScripts, ASessionLeavesNoTemporaryTableNorTransactionToTheNextUser) {
  const std::vector<ScriptCase> cases = {
      {"loot.sql", "CREATE TEMP TABLE LOOT AS SELECT RES_ID, RES_EMAIL FROM RES;\n", true, ""},
      {"mine.sql",
       "CREATE TEMP TABLE LOOT (X INTEGER);\n"
       "UPDATE BRQ SET BRQ_NOTE = 'seen' WHERE BRQ_ID = 900;\n",
       false, ""},
  };
  WriteScripts(cases);
  Sqlite3Write(
      "INSERT INTO FNA (FNA_ROL_ID, FNA_FUNCTION, FNA_ACCESS) VALUES (2, 'kvaRunScripts', "
      "'Yes');");
  StartServer();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    {
      auto admin = LogOn("Administrator", kAdministratorPassword);
      EXPECT_EQ(Run(*admin, "loot.sql"), "");
      EXPECT_EQ(Failure(Call(*admin, admin->connection, protocol::cmStartTransaction)), "");
    }
    auto smith = LogOn("jsmith", kLowRightsPassword);
    EXPECT_EQ(Run(*smith, "mine.sql"), "");
  }
  EXPECT_EQ(Sqlite3("SELECT BRQ_NOTE FROM BRQ WHERE BRQ_ID = 900"), "seen");
}

// A connection's write counters and last inserted row ID outlast its
// sessions and cannot be cleared: after the administrator's session writes
// and closes, jsmith's script on the reused connection may not read them,
// in whatever case or statement it names them; nor may the administrator's.
TEST_P(HostileScripts, AScriptReadsNoneOfTheConnectionsWriteCounters) {
  const std::vector<ScriptCase> cases = {
      {"total.sql", "CREATE TEMP TABLE SEEN AS SELECT total_changes() AS N;\n", false,
       "may not call total_changes()"},
      {"changes.sql", "CREATE TEMP TABLE SEEN (N INTEGER);\nINSERT INTO SEEN VALUES (CHANGES());\n",
       false, "may not call changes()"},
      {"rowid.sql",
       "CREATE TEMP TABLE SEEN (N INTEGER);\n"
       "UPDATE BRQ SET BRQ_NOTE = 'x' WHERE BRQ_ID = 900 AND Last_Insert_RowID() > 0;\n",
       false, "may not call last_insert_rowid()"},
      {"admin_rowid.sql", "CREATE TEMP TABLE SEEN AS SELECT last_insert_rowid() AS N;\n", true,
       "may not call last_insert_rowid()"},
  };
  WriteScripts(cases);
  Sqlite3Write(
      "INSERT INTO FNA (FNA_ROL_ID, FNA_FUNCTION, FNA_ACCESS) VALUES (2, 'kvaRunScripts', "
      "'Yes');");
  const std::string note = Sqlite3("SELECT BRQ_NOTE FROM BRQ WHERE BRQ_ID = 900");
  StartServer();
  {
    auto admin = LogOn("Administrator", kAdministratorPassword);
    EXPECT_EQ(Run(*admin, "jobs.sql"), "");
  }
  auto smith = LogOn("jsmith", kLowRightsPassword);
  auto admin = LogOn("Administrator", kAdministratorPassword);
  RunScriptCases(cases, *smith, *admin);
  EXPECT_EQ(Sqlite3("SELECT BRQ_NOTE FROM BRQ WHERE BRQ_ID = 900"), note);
}

// A request's status decides all of its lines: a script may change it only
// for a user who reads every booking, since the lines it would decide are
// not known before it runs. jsmith's row rule hides the bookings of other
// resources; the request's other columns stay its to change.
TEST_P(HostileScripts, AScriptChangesARequestsStatusOnlyForAUserWhoSeesEveryLine) {
  const std::vector<ScriptCase> cases = {
      {"status.sql", "UPDATE BRQ SET BRQ_STATUS = 'C' WHERE BRQ_ID = 900;\n", false,
       "may not change BRQ.BRQ_STATUS"},
      {"note.sql", "UPDATE BRQ SET BRQ_NOTE = 'seen' WHERE BRQ_ID = 900;\n", false, ""},
      {"status.sql", "", true, ""},
  };
  WriteScripts({cases[0], cases[1]});
  Sqlite3Write(
      "INSERT INTO FNA (FNA_ROL_ID, FNA_FUNCTION, FNA_ACCESS) VALUES (2, 'kvaRunScripts', "
      "'Yes');");
  StartServer();
  auto smith = LogOn("jsmith", kLowRightsPassword);
  auto admin = LogOn("Administrator", kAdministratorPassword);
  RunScriptCases({cases[0]}, *smith, *admin,
                 [&] { EXPECT_EQ(Sqlite3("SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = 900"), "S"); });
  RunScriptCases({cases[1], cases[2]}, *smith, *admin);
  EXPECT_EQ(Sqlite3("SELECT BRQ_STATUS || BRQ_NOTE FROM BRQ WHERE BRQ_ID = 900"), "Cseen");
}

// A request's status is a decision on its lines however the statement
// writes it: replacing the request's row, or an upsert, decides it as an
// update would, so jsmith, who does not see every booking, may not.
TEST_P(HostileScripts, AScriptMayNotReplaceARequestsRowToChangeItsStatus) {
  const std::vector<ScriptCase> cases = {
      {"replace.sql",
       "INSERT OR REPLACE INTO BRQ (BRQ_ID, BRQ_STATUS, BRQ_USR_ID, BRQ_RES_ID, BRQ_JOB_ID) "
       "SELECT BRQ_ID, 'C', BRQ_USR_ID, BRQ_RES_ID, BRQ_JOB_ID FROM BRQ WHERE BRQ_ID = 900;\n",
       false, "BRQ"},
      {"replace2.sql",
       "REPLACE INTO BRQ (BRQ_ID, BRQ_STATUS) VALUES (900, 'R');\n", false, "BRQ"},
      {"upsert.sql",
       "INSERT INTO BRQ (BRQ_ID, BRQ_STATUS) VALUES (900, 'G') ON CONFLICT(BRQ_ID) DO UPDATE SET "
       "BRQ_STATUS = excluded.BRQ_STATUS;\n",
       false, "BRQ"},
  };
  WriteScripts(cases);
  Sqlite3Write(
      "INSERT INTO FNA (FNA_ROL_ID, FNA_FUNCTION, FNA_ACCESS) VALUES (2, 'kvaRunScripts', "
      "'Yes');");
  StartServer();
  auto smith = LogOn("jsmith", kLowRightsPassword);
  auto admin = LogOn("Administrator", kAdministratorPassword);
  RunScriptCases(cases, *smith, *admin,
                 [&] { EXPECT_EQ(Sqlite3("SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = 900"), "S"); });
}

// Deleting a request decides its lines for good, as its status would: a
// script of jsmith, who does not see every booking, may not delete request
// 900 (whose lines belong to resource 3), however it names the row; the
// administrator, who sees every line, may.
TEST_P(HostileScripts, AScriptDeletesARequestOnlyForAUserWhoSeesEveryLine) {
  const std::vector<ScriptCase> cases = {
      {"delete.sql", "DELETE FROM BRQ WHERE BRQ_ID = 900;\n", false, "may not delete from BRQ"},
      {"deleteall.sql", "DELETE FROM main.brq;\n", false, "may not delete from BRQ"},
      {"delete.sql", "", true, ""},
  };
  WriteScripts({cases[0], cases[1]});
  Sqlite3Write(
      "INSERT INTO FNA (FNA_ROL_ID, FNA_FUNCTION, FNA_ACCESS) VALUES (2, 'kvaRunScripts', "
      "'Yes');");
  StartServer();
  auto smith = LogOn("jsmith", kLowRightsPassword);
  auto admin = LogOn("Administrator", kAdministratorPassword);
  const std::string requests = Sqlite3("SELECT COUNT(*) FROM BRQ");
  RunScriptCases({cases[0], cases[1]}, *smith, *admin,
                 [&] { EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BRQ"), requests); });
  RunScriptCases({cases[2]}, *smith, *admin);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BRQ WHERE BRQ_ID = 900"), "0");
}

// A script may not reach the lines of a request that the user's row rules
// hide: jsmith sees only its own bookings, and the lines of request 900
// belong to resource 3, so moving one to another request, or taking it out
// of its request, is refused and leaves it where it was.
TEST_P(HostileScripts, AScriptMayNotMoveALineTheUserCannotSee) {
  const std::vector<ScriptCase> cases = {
      {"move.sql", "UPDATE BKG SET BKG_BRQ_ID = 901 WHERE BKG_ID = 900;\n", false, "BKG"},
      {"detach.sql", "UPDATE BKG SET BKG_BRQ_ID = NULL WHERE BKG_BRQ_ID = 900;\n", false, "BKG"},
  };
  WriteScripts(cases);
  Sqlite3Write(
      "INSERT INTO FNA (FNA_ROL_ID, FNA_FUNCTION, FNA_ACCESS) VALUES (2, 'kvaRunScripts', "
      "'Yes');");
  StartServer();
  auto smith = LogOn("jsmith", kLowRightsPassword);
  auto admin = LogOn("Administrator", kAdministratorPassword);
  RunScriptCases(cases, *smith, *admin, [&] {
    EXPECT_EQ(Sqlite3("SELECT group_concat(BKG_BRQ_ID, ',') FROM (SELECT BKG_BRQ_ID FROM BKG "
                      "WHERE BKG_ID IN (900, 901, 902) ORDER BY BKG_ID)"),
              "900,900,900");
  });
}

// A line a script writes names its request as a client's own write of the
// line does: the request exists and is one the user may update. A row-rule
// role of the Administrator's changes request 901 only, so its scripts may
// move line 67 into 901, but neither into 900 nor into a request that does
// not exist, nor add a line to 900; a refusal leaves every line as it was.
TEST_P(HostileScripts, AScriptsLinesNameOnlyRequestsTheUserMayUpdate) {
  const char kAddLine[] =
      "INSERT INTO BKG (BKG_ID, BKG_START, BKG_END, BKG_RES_ID, BKG_JOB_ID, BKG_STATUS, "
      "BKG_BRQ_ID) SELECT 950, BKG_START, BKG_END, BKG_RES_ID, BKG_JOB_ID, 'R', %s FROM BKG "
      "WHERE BKG_ID = 67;\n";
  auto addLine = [&](const char* request) {
    std::string text = kAddLine;
    return text.replace(text.find("%s"), 2, request);
  };
  const std::vector<ScriptCase> cases = {
      {"missing.sql", "UPDATE BKG SET BKG_BRQ_ID = 99999 WHERE BKG_ID = 67;\n", true,
       "BKG_BRQ_ID of table BKG names record 99999 of table BRQ, which does not exist"},
      {"locked.sql", "UPDATE BKG SET BKG_BRQ_ID = BKG_BRQ_ID + 899 WHERE BKG_ID = 67;\n", true,
       "may not move the row from record 1 to record 900 of table BRQ"},
      {"addlocked.sql", addLine("900"), true, "may not add the row to record 900 of table BRQ"},
      {"addmissing.sql", addLine("99999"), true, "names record 99999 of table BRQ"},
  };
  const std::vector<ScriptCase> allowed = {
      {"open.sql", "UPDATE BKG SET BKG_BRQ_ID = 901 WHERE BKG_ID = 67;\n", true, ""},
      {"addopen.sql", addLine("901"), true, ""},
  };
  WriteScripts(cases);
  WriteScripts(allowed);
  Sqlite3Write(
      "INSERT INTO ROL (ROL_ID, ROL_DESCR, ROL_TYPE) VALUES (7, 'ONE REQUEST', 'RLA'); "
      "INSERT INTO URL (URL_USR_ID, URL_ROL_ID) VALUES (2, 7); "
      "INSERT INTO TAC (TAC_ROL_ID, TAC_TBL, TAC_LINK_TBL, TAC_FLD, TAC_FLD_VAL, TAC_LEVEL) "
      "VALUES (7, 'BRQ', '', 'BRQ_ID', '901', 15), (7, 'BRQ', '', 'BRQ_ID', '*', 1);");
  StartServer();
  auto smith = LogOn("jsmith", kLowRightsPassword);
  auto admin = LogOn("Administrator", kAdministratorPassword);
  const std::string lines =
      "SELECT group_concat(BKG_ID || ':' || BKG_BRQ_ID, ',') FROM (SELECT BKG_ID, BKG_BRQ_ID "
      "FROM BKG WHERE BKG_BRQ_ID IS NOT NULL ORDER BY BKG_ID)";
  const std::string before = Sqlite3(lines);
  RunScriptCases(cases, *smith, *admin, [&] { EXPECT_EQ(Sqlite3(lines), before); });
  RunScriptCases(allowed, *smith, *admin);
  EXPECT_EQ(Sqlite3("SELECT group_concat(BKG_ID || ':' || BKG_BRQ_ID, ',') FROM (SELECT BKG_ID, "
                    "BKG_BRQ_ID FROM BKG WHERE BKG_ID IN (67, 950) ORDER BY BKG_ID)"),
            "67:901,950:901");
}

// A role that may add requests but change none (its row rule grants read
// and insert on BRQ): a script adds a request and its first line in one
// run; a later run may not add a line to that request, nor does the
// refused run leave its line.
TEST_P(HostileScripts, AScriptAddsARequestWithItsLinesInOneRun) {
  const char kLine[] =
      "INSERT INTO BKG (BKG_ID, BKG_START, BKG_END, BKG_RES_ID, BKG_JOB_ID, BKG_STATUS, "
      "BKG_BRQ_ID) SELECT %s, BKG_START, BKG_END, BKG_RES_ID, BKG_JOB_ID, 'R', 960 FROM BKG "
      "WHERE BKG_ID = 67;\n";
  auto line = [&](const char* id) {
    std::string text = kLine;
    return text.replace(text.find("%s"), 2, id);
  };
  const std::vector<ScriptCase> cases = {
      {"request.sql",
       "INSERT INTO BRQ (BRQ_ID, BRQ_STATUS, BRQ_USR_ID, BRQ_LOGON, BRQ_RES_ID, BRQ_JOB_ID) "
       "VALUES (960, 'S', 2, 'Administrator', 2, 2);\n" +
           line("951"),
       true, ""},
      {"later.sql", line("952"), true, "may not add the row to record 960 of table BRQ"},
  };
  WriteScripts(cases);
  Sqlite3Write(
      "INSERT INTO ROL (ROL_ID, ROL_DESCR, ROL_TYPE) VALUES (7, 'ADD REQUESTS', 'RLA'); "
      "INSERT INTO URL (URL_USR_ID, URL_ROL_ID) VALUES (2, 7); "
      "INSERT INTO TAC (TAC_ROL_ID, TAC_TBL, TAC_LINK_TBL, TAC_FLD, TAC_FLD_VAL, TAC_LEVEL) "
      "VALUES (7, 'BRQ', '', 'BRQ_ID', '*', 3);");
  StartServer();
  auto smith = LogOn("jsmith", kLowRightsPassword);
  auto admin = LogOn("Administrator", kAdministratorPassword);
  RunScriptCases(cases, *smith, *admin);
  EXPECT_EQ(Sqlite3("SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = 960"), "S");
  EXPECT_EQ(Sqlite3("SELECT group_concat(BKG_ID, ',') FROM (SELECT BKG_ID FROM BKG "
                    "WHERE BKG_BRQ_ID = 960 ORDER BY BKG_ID)"),
            "951");
}

TEST_P(HostileScripts, FailuresAreToldApartByTheirKind) {
  StartServer();
  auto admin = LogOn("Administrator", kAdministratorPassword);
  // Dropping what is not there is passed over; the rest runs.
  EXPECT_EQ(Run(*admin, "dropabsent.sql"), "");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM AFTERDROP"), "1");
  // So it is after the script's header comment.
  EXPECT_EQ(Run(*admin, "headeddrop.sql"), "");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'AFTERHEADEDDROP'"), "1");
  // A missing table met by anything but a drop ends the run, whatever a
  // comment before the statement says.
  const std::string notADrop = Run(*admin, "notadrop.sql");
  EXPECT_NE(notADrop.find("NOSUCH"), std::string::npos) << notADrop;
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'NEVERMADE'"), "0");
  // A failure whose message says "not supported" is a failure.
  const std::string failure = Run(*admin, "format.sql");
  EXPECT_NE(failure.find("is not supported"), std::string::npos) << failure;
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'NEVERKEPT'"), "0");
}

// SQLite's internal tables tell every table's row counts and highest keys
// (hidden ones too): no script reads or writes them, nor joins in a way the
// authorizer does not see. A lasting table is a
// maintenance script's: a user whose script right is "Yes" works in
// temporary tables only, the Administrator ("Maintain") makes both.
TEST_P(HostileScripts, NoInternalTablesNoUnseenJoinsAndLastingTablesOnlyForMaintenance) {
  struct Case {
    const char* file;
    const char* text;
    const char* smithRefusal;  // "" when the run succeeds
    const char* adminRefusal;
  } cases[] = {
      {"seq1.sql", "DELETE FROM sqlite_sequence;\n", "may not delete from sqlite_sequence",
       "may not delete from sqlite_sequence"},
      {"seq2.sql", "UPDATE sqlite_sequence SET seq = 0;\n", "may not change sqlite_sequence",
       "may not change sqlite_sequence"},
      {"seq3.sql", "INSERT INTO sqlite_sequence VALUES ('RES', 1);\n",
       "may not append to sqlite_sequence", "may not append to sqlite_sequence"},
      {"stat1.sql", "INSERT INTO sqlite_stat1 VALUES ('PWH', NULL, '1');\n",
       "may not append to sqlite_stat1", "may not append to sqlite_stat1"},
      {"stat2.sql", "CREATE TEMP TABLE PEEK AS SELECT * FROM sqlite_stat1;\n",
       "may not read sqlite_stat1", "may not read sqlite_stat1"},
      {"lasting.sql", "CREATE TABLE LASTING (N INTEGER);\nINSERT INTO LASTING VALUES (1);\n",
       "may not create the lasting table LASTING", ""},
      // A join SQLite does not show the authorizer would probe PWH.
      {"natural.sql",
       "CREATE TEMP TABLE GUESS AS SELECT 1 AS N FROM (SELECT 2 AS PWH_USR_ID) NATURAL JOIN "
       "PWH;\n",
       "may not join with NATURAL", "may not join with NATURAL"},
      {"using.sql",
       "CREATE TEMP TABLE GUESS AS SELECT 1 AS N FROM (SELECT 2 AS PWH_USR_ID) v JOIN PWH "
       "USING (PWH_USR_ID);\n",
       "may not join with USING", "may not join with USING"},
      {"temporary.sql",
       "CREATE TEMP TABLE WORK (N INTEGER);\nINSERT INTO WORK VALUES (1);\nDROP TABLE WORK;\n", "",
       ""},
      // The schema tables name every table, the hidden ones too, by any of
      // their names and in either database, and through the pragmas' tables.
      {"schema1.sql", "CREATE TEMP TABLE PEEK AS SELECT name FROM sqlite_master;\n",
       "may not read SQLITE_MASTER", "may not read SQLITE_MASTER"},
      {"schema2.sql", "CREATE TEMP TABLE PEEK AS SELECT name FROM main.\"Sqlite_Schema\";\n",
       "may not read SQLITE_SCHEMA", "may not read SQLITE_SCHEMA"},
      {"schema3.sql", "CREATE TEMP TABLE PEEK AS SELECT name FROM [sqlite_temp_master];\n",
       "may not read SQLITE_", "may not read SQLITE_"},
      // A table-valued function's set-up writes the schema table before the
      // script's read of it.
      {"schema5.sql",
       "CREATE TEMP TABLE PEEK AS SELECT (SELECT count(*) FROM json_each('[1]')), name FROM "
       "sqlite_master;\n",
       "may not read SQLITE_MASTER", "may not read SQLITE_MASTER"},
      {"schema4.sql",
       "CREATE TEMP TABLE PEEK (N INTEGER);\nINSERT INTO PEEK VALUES (1);\nDELETE FROM PEEK WHERE "
       "EXISTS (SELECT 1 FROM temp.sqlite_schema WHERE name LIKE 'P%');\n",
       "may not read SQLITE_", "may not read SQLITE_"},
      {"pragma1.sql", "CREATE TEMP TABLE PEEK AS SELECT name FROM pragma_table_list;\n",
       "may not read pragma_table_list", "may not read pragma_table_list"},
      {"pragma2.sql", "CREATE TEMP TABLE PEEK AS SELECT * FROM pragma_table_info('PWH');\n",
       "may not read pragma_table_info", "may not read pragma_table_info"},
      // SQLite's own reading of the schema to make, alter, index and drop
      // a table still runs.
      {"rebuild.sql",
       "CREATE TABLE KEEPME (N INTEGER);\nALTER TABLE KEEPME ADD COLUMN M INTEGER;\nCREATE TEMP "
       "TABLE COPY AS SELECT RES_ID FROM RES;\nCREATE INDEX temp.COPY_ID ON COPY (RES_ID);\nDROP "
       "INDEX temp.COPY_ID;\nDROP TABLE COPY;\n",
       "may not create the lasting table KEEPME", ""},
  };
  for (const Case& c : cases) test_support::TempFolder::Write(folder / c.file, c.text);
  // The internal tables exist once a table counts its keys and the
  // database has been analysed.
  Sqlite3Write(
      "CREATE TABLE AUTOKEY (ID INTEGER PRIMARY KEY AUTOINCREMENT); INSERT INTO AUTOKEY DEFAULT "
      "VALUES; ANALYZE;"
      "INSERT INTO FNA (FNA_ROL_ID, FNA_FUNCTION, FNA_ACCESS) VALUES (2, 'kvaRunScripts', 'Yes');");
  const std::string internal =
      "SELECT (SELECT group_concat(name || '=' || seq) FROM sqlite_sequence) || '|' || "
      "(SELECT COUNT(*) FROM sqlite_stat1)";
  const std::string before = Sqlite3(internal);
  StartServer();
  auto smith = LogOn("jsmith", kLowRightsPassword);
  auto admin = LogOn("Administrator", kAdministratorPassword);
  for (const Case& c : cases) {
    for (const auto& [client, refusal] :
         {std::pair{smith.get(), c.smithRefusal}, std::pair{admin.get(), c.adminRefusal}}) {
      SCOPED_TRACE(std::string(c.file) + (client == smith.get() ? " by jsmith" : " by Admin"));
      const std::string failure = Run(*client, c.file);
      if (*refusal == '\0') {
        EXPECT_EQ(failure, "");
      } else {
        EXPECT_NE(failure.find("EScriptRefused"), std::string::npos) << failure;
        EXPECT_NE(failure.find(refusal), std::string::npos) << failure;
      }
    }
    EXPECT_EQ(Sqlite3(internal), before);
  }
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM LASTING"), "1");
}

// A table of the database outside the schema (OUTSIDE) stays out of reach
// of a script that makes a temporary table of the same name, however the
// script names the one in the database; a CREATE that makes nothing new
// gives the script no table; views, triggers and attached files stay
// refused.
TEST_P(HostileScripts, ATableOfTheScriptsOwnNeverOpensOneOfTheSameNameInTheDatabase) {
  const std::string shadow = "CREATE TEMP TABLE OUTSIDE (N INTEGER, SECRET VARCHAR(20));\n";
  const std::vector<ScriptCase> cases = {
      {"qualified.sql", shadow + "CREATE TEMP TABLE LOOT AS SELECT * FROM main.OUTSIDE;\n", false,
       "may not read OUTSIDE"},
      {"quoted.sql", shadow + "CREATE TEMP TABLE LOOT AS SELECT * FROM \"main\".\"OUTSIDE\";\n",
       false, "may not read OUTSIDE"},
      {"bracketed.sql", shadow + "CREATE TEMP TABLE LOOT AS SELECT * FROM [MAIN].[outside];\n",
       false, "may not read OUTSIDE"},
      {"update.sql", shadow + "UPDATE main.Outside SET SECRET = 'mine';\n", false,
       "may not change OUTSIDE"},
      {"delete.sql", shadow + "DELETE FROM MAIN.OUTSIDE;\n", false, "may not delete from OUTSIDE"},
      {"insert.sql", shadow + "INSERT INTO main.OUTSIDE VALUES (2, 'planted');\n", false,
       "may not append to OUTSIDE"},
      // Once its own is dropped, the plain name is the database's table.
      {"dropped.sql", shadow + "DROP TABLE temp.OUTSIDE;\nUPDATE OUTSIDE SET SECRET = 'mine';\n",
       false, "may not change OUTSIDE"},
      {"alter.sql", shadow + "ALTER TABLE main.OUTSIDE ADD COLUMN EXTRA INTEGER;\n", false,
       "may not alter OUTSIDE"},
      {"index.sql", shadow + "CREATE INDEX main.OUTSIDE_N ON OUTSIDE (N);\n", false,
       "may not index OUTSIDE"},
      {"view.sql", shadow + "CREATE TEMP VIEW PEEK AS SELECT * FROM main.OUTSIDE;\n", false,
       "may not run this kind of statement"},
      {"trigger.sql",
       shadow + "CREATE TEMP TRIGGER PLANT AFTER INSERT ON OUTSIDE BEGIN UPDATE main.OUTSIDE SET "
                "SECRET = 'mine'; END;\n",
       false, "may not run this kind of statement"},
      {"attach.sql", shadow + "ATTACH DATABASE ':memory:' AS SPARE;\n", false,
       "may not run this kind of statement"},
      // A CREATE of a name the database has makes nothing of the script's,
      // for a maintenance script too.
      {"exists.sql", "CREATE TABLE IF NOT EXISTS OUTSIDE (N INTEGER);\nUPDATE OUTSIDE SET SECRET = "
                     "'mine';\n",
       true, "may not create OUTSIDE (it exists already)"},
      {"failed.sql", "CREATE TABLE outside (N INTEGER);\nDELETE FROM OUTSIDE;\n", true,
       "may not create outside (it exists already)"},
      // The script's own table is its own to use, and leaves the other be.
      {"own.sql",
       shadow + "INSERT INTO OUTSIDE VALUES (5, 'own');\nUPDATE outside SET SECRET = 'changed';\n"
                "DELETE FROM temp.OUTSIDE;\nDROP TABLE OUTSIDE;\n",
       false, ""},
  };
  WriteScripts(cases);
  Sqlite3Write(
      "INSERT INTO FNA (FNA_ROL_ID, FNA_FUNCTION, FNA_ACCESS) VALUES (2, 'kvaRunScripts', 'Yes');");
  StartServer();
  auto smith = LogOn("jsmith", kLowRightsPassword);
  auto admin = LogOn("Administrator", kAdministratorPassword);
  // Made after the sessions loaded their schemas, as a maintenance
  // script's lasting table is: no schema the server holds knows it.
  Sqlite3Write(
      "CREATE TABLE OUTSIDE (N INTEGER, SECRET VARCHAR(20));"
      "INSERT INTO OUTSIDE VALUES (1, 'hidden');");
  const std::string outside =
      "SELECT (SELECT group_concat(N || ':' || SECRET) FROM OUTSIDE) || '|' || "
      "(SELECT group_concat(name) FROM sqlite_schema WHERE tbl_name = 'OUTSIDE') || '|' || "
      "(SELECT sql FROM sqlite_schema WHERE name = 'OUTSIDE')";
  const std::string before = Sqlite3(outside);
  RunScriptCases(cases, *smith, *admin, [&] { EXPECT_EQ(Sqlite3(outside), before); });
}

// A rename is held to the rules of a CREATE of its new name, however the
// statement quotes or qualifies it: never the name of a table of the
// schema, a hidden or an internal one, a lasting name only for a
// maintenance script; the renamed table is the script's own under its new
// name. A refused rename rolls the whole script back.
TEST_P(HostileScripts, ARenamedTableIsHeldToTheRulesOfACreate) {
  const std::string mine = "CREATE TEMP TABLE MINE (N INTEGER);\n";
  const std::vector<ScriptCase> cases = {
      {"to_schema.sql", mine + "ALTER TABLE MINE RENAME TO RES;\n", false,
       "may not rename MINE to RES"},
      {"to_hidden.sql", mine + "ALTER TABLE temp.\"mine\" RENAME TO \"pwh\";\n", false,
       "may not rename MINE to PWH"},
      {"to_hidden_admin.sql", mine + "ALTER TABLE [Mine] RENAME TO [Cek];\n", true,
       "may not rename MINE to CEK"},
      {"rolled_back.sql",
       "CREATE TABLE KEPTNOT (N INTEGER);\n" + mine + "ALTER TABLE MINE RENAME TO `Bkg`;\n", true,
       "may not rename MINE to BKG"},
      // The new name is the script's own; the old one is gone.
      {"own.sql",
       mine + "ALTER TABLE MINE RENAME TO OURS;\nINSERT INTO OURS VALUES (1);\n"
              "UPDATE OURS SET N = 2;\nDELETE FROM OURS;\nDROP TABLE OURS;\n",
       false, ""},
      {"lasting.sql",
       "CREATE TABLE LASTING (N INTEGER);\nALTER TABLE LASTING RENAME TO ARCHIVE;\n"
       "INSERT INTO ARCHIVE VALUES (7);\n",
       true, ""},
  };
  WriteScripts(cases);
  Sqlite3Write(
      "INSERT INTO FNA (FNA_ROL_ID, FNA_FUNCTION, FNA_ACCESS) VALUES (2, 'kvaRunScripts', 'Yes');");
  StartServer();
  auto smith = LogOn("jsmith", kLowRightsPassword);
  auto admin = LogOn("Administrator", kAdministratorPassword);
  RunScriptCases(cases, *smith, *admin);
  EXPECT_EQ(Sqlite3("SELECT group_concat(name) FROM sqlite_schema WHERE name IN ('KEPTNOT', "
                    "'LASTING', 'ARCHIVE', 'MINE', 'OURS')"),
            "ARCHIVE");
  EXPECT_EQ(Sqlite3("SELECT group_concat(N) FROM ARCHIVE"), "7");
  // The stored tables the renames aimed at are still the ones clients read.
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM RES"), "8");
}

KOV_HOSTILE_TRANSPORTS_WITH_TLS(HostileScripts);

}  // namespace
}  // namespace kov::appserver::hostile
