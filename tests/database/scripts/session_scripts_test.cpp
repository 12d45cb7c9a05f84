// The session's named SQL scripts over the in-memory driver: listing the
// configured folder, running a script in one transaction, and the line steps
// of a run.

#include <gtest/gtest.h>

#include <algorithm>

#include "database/scripts/sql_script.h"
#include "memory_driver.h"
#include "sql/settings_guard.h"
#include "support/error_of.h"
#include "support/temp_folder.h"

namespace kov::database {
namespace {

using Lines = std::vector<std::string>;
using sql::testing::ScopedDataLayerSettings;
using test_support::ErrorOf;
using test_support::TempFolder;
using testing::MemoryDriver;

// Default settings apart from the folder; an empty folder stands for none configured.
sql::TDataLayerSettings WithScripts(const std::string& folder) {
  sql::TDataLayerSettings s;
  s.ScriptDirectory = folder;
  return s;
}

// Each part of the script tests one rule. The header's FileName must not rename the script, and
// the comment line holds a semicolon that must not end a statement. The first insert runs over
// three lines, and '--kept' has its dashes inside quotes. The last insert has no semicolon, so it
// is never run.
const char kCloseBookings[] =
    "/*SCRIPTDETAILS\n"
    "Description=Close old bookings\n"
    "FileName=elsewhere.sql\n"
    "PARAMETER\n"
    "{\n"
    "Name=Who\n"
    "DataType=QuotedString\n"
    "}\n"
    "*/\n"
    "-- a comment; never run\n"
    "INSERT INTO LOG\n"
    "  VALUES\n"
    "  (prm(who));\n"
    "INSERT INTO LOG VALUES ('--kept');\n"
    "\n"
    "INSERT INTO LOG VALUES ('last');\n"
    "INSERT INTO LOG VALUES ('never')\n";

class SessionScripts : public ::testing::Test {
 protected:
  // The files have to be in place before Open, which reads the folder into the script list. Two of
  // them must not be listed: broken.sql, whose header is not closed, and notes.txt. Plain.SQL
  // shows that the extension counts in any case.
  SessionScripts() {
    TempFolder::Write(folder / "close.sql", kCloseBookings);
    TempFolder::Write(folder / "Plain.SQL", "INSERT INTO LOG VALUES ('plain');\n");
    TempFolder::Write(folder / "broken.sql", "/*SCRIPTDETAILS\nDescription=open\n");
    TempFolder::Write(folder / "notes.txt", "INSERT INTO LOG VALUES ('txt');\n");
    db.store.Exec("CREATE TABLE LOG (WHAT TEXT)");
    db.realScripts = true;
    db.Open();
  }
  // Scripts are run by their index in the list, and the index can change whenever the list is
  // filled again, so tests look it up right before each run.
  int32_t IndexOf(const std::string& name) { return db.ScriptList()->IndexOf(name); }
  // Sorting by ROWID gives the rows in the order of their insertion, so the result also shows the
  // order in which the statements ran.
  Lines Logged() {
    Lines values;
    for (const auto& row : db.store.Rows("SELECT WHAT FROM LOG ORDER BY ROWID"))
      values.push_back(core::VarToStr(row.at(0)));
    return values;
  }

  // The order of these members matters: the settings need the path of the folder, and the session
  // needs the settings when it opens. They are destroyed in reverse, so the folder goes last.
  TempFolder folder{"session_scripts"};
  // The folder without its final "/": the session adds it.
  ScopedDataLayerSettings settings{WithScripts(folder.path().string())};
  MemoryDriver db;
};

TEST_F(SessionScripts, TheFolderListsItsReadableSQLFilesWithTheirDetails) {
  EXPECT_EQ(db.ScriptDir, folder.str());
  Lines names = db.ScriptList()->ToStringArray();
  // A folder is listed in no fixed order. Sorted by character code, the capital P comes before the
  // small c.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Lines{"Plain.SQL", "close.sql"}));
  const auto close = db.ScriptList()->ObjectAs<TScriptDetails>(IndexOf("close.sql"));
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->Description(), "Close old bookings");
  EXPECT_EQ(close->FileName(), "close.sql") << "the header cannot rename the file";
  ASSERT_EQ(close->GetParameterCount(), 1);
  EXPECT_EQ(close->GetParameters(0).Name(), "Who");
  const auto plain = db.ScriptList()->ObjectAs<TScriptDetails>(IndexOf("Plain.SQL"));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->Description(), "");
  EXPECT_EQ(plain->GetParameterCount(), 0);
}

// Values belong to parameters by position: the only value goes to Who, which the script calls as
// prm(who). Its type is QuotedString, so O'Brien is sent as 'O''Brien' and stored with a single
// quote again.
TEST_F(SessionScripts, AScriptRunsStatementByStatementInOneTransaction) {
  core::TStringList values;
  values.Add("O'Brien");
  Lines heard;
  // Drops the transactions recorded so far, to leave only those of the run.
  db.txCalls.clear();
  db.RunScript(IndexOf("close.sql"), values, [&](const std::string& line) { heard.push_back(line); });

  EXPECT_EQ(Logged(), (Lines{"O'Brien", "--kept", "last"}));
  EXPECT_EQ(db.txCalls, (Lines{"begin", "commit"}));
  // One message per executed statement, numbered from 1. The time in between varies, so only the
  // start and the end of each are compared.
  ASSERT_EQ(heard.size(), 3u);
  for (size_t i = 0; i < heard.size(); ++i) {
    const std::string start = "QUERY " + std::to_string(i + 1) + " run successfully in ";
    EXPECT_EQ(heard[i].substr(0, start.size()), start);
    EXPECT_EQ(heard[i].substr(heard[i].size() - 3), " ms");
  }
  ASSERT_FALSE(db.executed.empty());
  const std::string& first = db.executed.front();  // three lines, one statement
  EXPECT_LT(first.find("INSERT INTO LOG"), first.find("  VALUES"));
  EXPECT_LT(first.find("  VALUES"), first.find("  ('O''Brien')"));
  // Needed beside the comparisons above: a text that is not found gives npos, the largest value,
  // and would pass as coming last.
  EXPECT_NE(first.find("  ('O''Brien')"), std::string::npos);
}

// The unknown parameter is an error of the script and not of the database, so its message arrives
// without a statement number. The transaction had begun and has to be rolled back.
TEST_F(SessionScripts, AFailureOfTheScriptItselfRollsBackTheRun) {
  TempFolder::Write(folder / "bad.sql",
                    "INSERT INTO LOG VALUES ('first');\nINSERT INTO LOG VALUES (prm(nobody));\n");
  // The file was written after Open, so the list must be filled again before it can be found.
  db.ScriptList()->Clear();
  db.FillScriptList();
  db.txCalls.clear();
  EXPECT_EQ(ErrorOf([&] { db.RunScript(IndexOf("bad.sql"), core::TStringList(), {}); }),
            "Parameter NOBODY Does not exist");
  EXPECT_EQ(db.txCalls, (Lines{"begin", "rollback"}));
  EXPECT_TRUE(Logged().empty());
}

// An error from the database is raised again with the number of the statement and the name of the
// script in front. The rest of the message is the driver's own, so only the table name is looked
// for in it.
TEST_F(SessionScripts, AFailingStatementRollsBackTheWholeRunAndRaises) {
  TempFolder::Write(folder / "partial.sql",
                    "INSERT INTO LOG VALUES ('first');\n"
                    "INSERT INTO NOWHERE VALUES (1);\n"
                    "INSERT INTO LOG VALUES ('after');\n");
  db.ScriptList()->Clear();
  db.FillScriptList();
  db.txCalls.clear();
  const std::string error =
      ErrorOf([&] { db.RunScript(IndexOf("partial.sql"), core::TStringList(), {}); });
  EXPECT_EQ(error.rfind("Statement 2 of the script partial.sql failed: ", 0), 0u) << error;
  EXPECT_NE(error.find("NOWHERE"), std::string::npos) << error;
  EXPECT_EQ(db.txCalls, (Lines{"begin", "rollback"}));
  EXPECT_TRUE(Logged().empty()) << "the first insert is rolled back with the rest";
}

TEST_F(SessionScripts, NamesOutsideTheScriptsFolderAreRefused) {
  TempFolder::Write(folder / "inner.sql", "INSERT INTO LOG VALUES ('inner');\n");
  // The folder moves one level down, so that ../inner.sql names a file that does exist. The
  // refusal is thus due to the name and not to a missing file.
  db.ScriptDir = folder.str() + "sub/";
  for (const std::string name : {"../inner.sql", "/etc/passwd", "..", ""}) {
    SCOPED_TRACE(name);
    db.ScriptList()->Clear();
    // Put into the list by hand, past the reading of the folder, so that the check in RunScript
    // itself is tested. It comes before the transaction, as the empty txCalls shows.
    db.ScriptList()->Add(name);
    db.txCalls.clear();
    EXPECT_EQ(ErrorOf([&] { db.RunScript(0, core::TStringList(), {}); }),
              "The script " + name + " is not in the scripts folder");
    EXPECT_TRUE(db.txCalls.empty());
  }
  EXPECT_TRUE(Logged().empty());
}

// The limits are replaced in two steps: #Start first becomes the macro _YMD(1960,1,1), and the
// generator then turns the macro into its own date text. Neither the marker nor the macro may be
// left in the statement, while the years must be.
TEST_F(SessionScripts, DateLimitsReachTheDatabaseInItsDialect) {
  TempFolder::Write(folder / "dates.sql", "INSERT INTO LOG VALUES (#Start || '/' || #end);\n");
  db.baseSqlObject = true;  // the session's own Oracle generator
  db.ScriptList()->Clear();
  db.FillScriptList();
  db.executed.clear();
  // The in-memory store has no TO_DATE, so the run fails once the statement
  // has reached it.
  EXPECT_NE(ErrorOf([&] { db.RunScript(IndexOf("dates.sql"), core::TStringList(), {}); }), "");
  ASSERT_EQ(db.executed.size(), 1u);
  const std::string& statement = db.executed[0];
  EXPECT_EQ(statement.find("#"), std::string::npos) << statement;
  EXPECT_EQ(statement.find("_YMD"), std::string::npos) << statement;
  EXPECT_NE(statement.find("1960"), std::string::npos) << statement;
  EXPECT_NE(statement.find("2160"), std::string::npos) << statement;
}

// Opening a session without a scripts folder is no error and leaves the list empty; only asking
// outright to fill the list raises one.
TEST(SessionScriptList, WithoutAConfiguredFolderTheListIsEmpty) {
  ScopedDataLayerSettings settings{WithScripts("")};
  MemoryDriver db;
  db.realScripts = true;
  db.Open();
  EXPECT_EQ(db.GetScriptCount(), 0);
  EXPECT_EQ(ErrorOf([&] { db.FillScriptList(); }), "No scripts folder is configured");
}

// Unwanted words are taken out one at a time and their blanks stay, so not null asc leaves three
// blanks behind NUMERIC. For Access a number with only a length becomes Integer, one with decimals
// becomes NUMBER, and not null is kept; for Paradox it is dropped. Quoted text does not change,
// nor do lines for Oracle and SQL Server.
TEST(ScriptLines, OlderDatabaseTypesGetTheirOwnColumnTypes) {
  struct Case {
    TDatabaseType type;
    const char* line;
    const char* adapted;
  } cases[] = {
      {dbAccess, "  ID number(10) not null,", "  ID Integer not null,"},
      {dbAccess, "  RATE NUMBER(10,2),", "  RATE NUMBER,"},
      {dbAccess, "  NOTE VARCHAR2(20) DEFAULT 'NUMBER(3)',", "  NOTE VARCHAR(20) DEFAULT 'NUMBER(3)',"},
      {dbAccess, "drop table X cascade constraints;", "drop table X  ;"},
      {dbParadox, "  ID NUMBER not null asc,", "  ID NUMERIC   ,"},
      {dbParadox, "  A INTEGER NOT NULL,", "  A INTEGER  ,"},
      {dbParadox, "  B NUMBER asc", "  B NUMERIC "},
      {dbOracle, "drop table X cascade constraints;", "drop table X cascade constraints;"},
      {dbSQLServer, "  ID number(10) not null,", "  ID number(10) not null,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(AdaptScriptLine(c.line, c.type), c.adapted);
  }
}

// TakeStatementEnd changes the line it is given: it cuts the closing semicolon and returns true,
// or returns false and leaves the line alone. Semicolons, dashes and date markers between quotes
// are plain text to all three functions.
TEST(ScriptLines, StatementEndsAndSkippedLinesIgnoreQuotedText) {
  std::string line = "VALUES ('a;b');";
  EXPECT_TRUE(TakeStatementEnd(line));
  EXPECT_EQ(line, "VALUES ('a;b')");
  line = "VALUES ('a;b')";
  EXPECT_FALSE(TakeStatementEnd(line));
  EXPECT_TRUE(IsScriptStatementLine("VALUES ('--');"));
  EXPECT_FALSE(IsScriptStatementLine("  -- INSERT INTO LOG VALUES (1);"));
  EXPECT_FALSE(IsScriptStatementLine(""));
  EXPECT_EQ(ReplaceScriptDateLimits("#START, #End, '#Start'"),
            "_YMD(1960,1,1), _YMD(2160,1,1), '#Start'");
}

// A name with a slash or a backslash is refused on every platform, as are the empty name and the
// two dot names, so a script cannot point out of its folder. Blanks are allowed.
TEST(ScriptLines, OnlyPlainFileNamesAreScripts) {
  for (const char* name : {"close.sql", "Plain.SQL", "with blank.sql"}) EXPECT_TRUE(IsScriptFileName(name));
  for (const char* name : {"", ".", "..", "../x.sql", "sub/x.sql", "sub\\x.sql", "/etc/passwd"})
    EXPECT_FALSE(IsScriptFileName(name)) << name;
}

}  // namespace
}  // namespace kov::database
