// Sessions of the SQLITE driver on the demonstration database: ID ranges
// reserved from its counters (also by two processes at once) and named
// scripts run on it, each checked through the sqlite3 program.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "appserver/sqlite/sqlite_driver.h"
#include "core/text/string_list.h"
#include "database/driver_registry.h"
#include "database/session.h"
#include "demo_support.h"
#include "platform/process_paths.h"
#include "settings_guard.h"
#include "support/error_of.h"
#include "support/temp_folder.h"

// Each test works on its own copy of the demonstration database: Connect opens a session on it,
// the session makes the changes, and DemoFile's Query reads the result from the file by a separate
// program, so nothing is judged by what the session itself reports. The two-process test starts
// this same program twice, limited to the child test; paths go down through the environment and
// the reserved ranges come back in text files. The script tests share a fixture that depends on
// the order of its members.
extern char** environ;

namespace kov::appserver {
namespace {

using demo_test::DemoFile;
using test_support::ErrorOf;
using test_support::TempFolder;

// The driver is registered on each call, so that a test also works when it runs alone, as the
// child process does. The path must be set before connecting, because connecting opens it.
std::unique_ptr<database::TQ3Database> Connect(const std::string& path) {
  RegisterSqliteDriver();
  auto session = database::GenericCreateDatabase(kSqliteDriverCode);
  session->SetDatabaseName(path);
  session->SetConnected(true);
  return session;
}

TEST(DemoIdRanges, AReservationHandsOutTheNextIdsAndRaisesTheCounter) {
  DemoFile demo("demo_ids");
  auto session = Connect(demo.path());
  int32_t low = 0;
  int32_t high = 0;
  // Both ends belong to the range: 10 IDs from 9 on end at 9 + 10 - 1 = 18.
  session->ReserveIdRange("RES", 10, low, high);
  EXPECT_EQ(low, 9);  // the seed's resources are 1 to 8
  EXPECT_EQ(high, 18);
  EXPECT_EQ(session->ReserveSingleTableID("RES"), 19);
  // The counter holds the last ID handed out, not the next free one.
  EXPECT_EQ(demo.Query("SELECT IDC_IDCOUNT FROM IDC WHERE IDC_TABLE = 'RES'"), "19");
  EXPECT_EQ(demo.Query("SELECT MAX(RES_ID) FROM RES"), "8") << "reserving writes no rows";
}

// The child's half of the two-process test below: runs only when started by
// it, with the database and an output file in its environment.
TEST(DemoIdRangesChild, ReservesForItsParent) {
  const char* file = std::getenv("KOV_DEMO_ID_DB");
  const char* out = std::getenv("KOV_DEMO_ID_OUT");
  if (file == nullptr || out == nullptr) GTEST_SKIP() << "started only by its parent test";
  auto session = Connect(file);
  std::ofstream ranges(out);
  // Many small reservations, rather than one large one, give the two processes many chances to
  // collide.
  for (int i = 0; i < 60; ++i) {
    int32_t low = 0;
    int32_t high = 0;
    session->ReserveIdRange("BKG", 3, low, high);
    ranges << low << ' ' << high << '\n';
  }
}

// Starts this program again to run only the child test and returns its process ID, or -1 when it
// cannot be started. The caller must wait for it.
pid_t StartChild(const std::string& file, const std::string& out) {
  const std::string program = platform::ExecutablePath();
  std::string filter = "--gtest_filter=DemoIdRangesChild.ReservesForItsParent";
  // Once, whatever repetition the parent's run asks for in its environment.
  std::string once = "--gtest_repeat=1";
  char* argv[] = {const_cast<char*>(program.c_str()), filter.data(), once.data(), nullptr};
  std::vector<std::string> settings = {"KOV_DEMO_ID_DB=" + file, "KOV_DEMO_ID_OUT=" + out};
  std::vector<char*> env;
  // The pointers lead into the strings of settings, so that vector must not change or go away
  // before the spawn.
  for (std::string& s : settings) env.push_back(s.data());
  // Not the parent's shard (GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX): the
  // child's one test would fall to another shard, and the child run nothing.
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string_view(*e).rfind("GTEST_SHARD", 0) != 0 &&
        std::string_view(*e).rfind("GTEST_TOTAL_SHARDS", 0) != 0)
      env.push_back(*e);
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 1 is standard output: the child's test report stays out of the parent's, while its
  // standard error still shows.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawn returns the error number itself, and pid counts only when that is 0.
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

TEST(DemoIdRanges, TwoProcessesReservingAtOnceNeverGetTheSameId) {
  DemoFile demo("demo_ids_two");
  const std::string outs[] = {demo.folder() / "a.txt", demo.folder() / "b.txt"};
  // Both are started before either is waited for, so that their reservations overlap.
  const pid_t children[] = {StartChild(demo.path(), outs[0]), StartChild(demo.path(), outs[1])};
  for (const pid_t child : children) {
    // A failed start must stop the test here: waitpid would take -1 as any child.
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // A skipped child test also exits with 0, so only the count of ranges below shows that the
    // children did their work.
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  const int32_t seeded = std::stoi(demo.Query("SELECT MAX(BKG_ID) FROM BKG"));
  std::set<int32_t> ids;
  int32_t ranges = 0;
  for (const std::string& out : outs) {
    std::ifstream in(out);
    for (int32_t low, high; in >> low >> high; ++ranges) {
      EXPECT_EQ(high - low, 2);
      // insert reports false for an ID already in the set, which is how an ID given twice shows
      // up.
      for (int32_t id = low; id <= high; ++id) EXPECT_TRUE(ids.insert(id).second) << id;
    }
  }
  EXPECT_EQ(ranges, 120);
  // Two children times 60 ranges times 3 IDs. With 360 different IDs, the lowest and highest
  // checked next leave no room for a gap.
  ASSERT_EQ(ids.size(), 360u);
  EXPECT_EQ(*ids.begin(), seeded + 1);
  EXPECT_EQ(*ids.rbegin(), seeded + 360);
  EXPECT_EQ(demo.Query("SELECT IDC_IDCOUNT FROM IDC WHERE IDC_TABLE = 'BKG'"),
            std::to_string(seeded + 360));
}

// Members are built in the order declared, before the constructor's body: the settings read the
// scripts folder, and the session connects once they are in place. They are destroyed in reverse,
// the session first.
class DemoScripts : public ::testing::Test {
 protected:
  DemoScripts() {
    TempFolder::Write(scripts / "move.sql",
                      "/*SCRIPTDETAILS\n"
                      "Description=Note the bookings of one week\n"
                      "PARAMETER\n{\nName=FromDate\nDataType=DATE\n}\n"
                      "PARAMETER\n{\nName=Note\nDataType=QUOTEDSTRING\n}\n"
                      "*/\n"
                      "UPDATE BKG SET BKG_NOTES = prm(Note)\n"
                      "  WHERE BKG_START >= prm(FromDate) AND BKG_START < prm(FromDate) + 7;\n");
    // The first statement is valid and the second is not, so there is a change to undo when the
    // script fails.
    TempFolder::Write(scripts / "broken.sql",
                      "UPDATE RES SET RES_OFFICE = 'Nowhere';\n"
                      "INSERT INTO NO_SUCH_TABLE VALUES (1);\n");
    // The list comes from the script folder, so the files must be written before this call.
    session->FillScriptList();
  }
  int32_t IndexOf(const std::string& name) { return session->ScriptList()->IndexOf(name); }

  DemoFile demo{"demo_scripts"};
  TempFolder scripts{"demo_scripts_folder"};
  sql::testing::ScopedDataLayerSettings settings{[this] {
    sql::TDataLayerSettings s;
    s.ScriptDirectory = scripts.str();
    return s;
  }()};
  std::unique_ptr<database::TQ3Database> session = Connect(demo.path());
};

TEST_F(DemoScripts, ADateParameterSelectsTheRowsOfThatDate) {
  core::TStringList values;
  // Values go by position, in the order of the PARAMETER blocks: FromDate, then Note. FromDate is
  // given once though the script uses it twice.
  values.Add("2027,1,11");
  values.Add("Moved to the new office");
  session->RunScript(IndexOf("move.sql"), values, {});
  // The rows the sqlite3 program finds in that week with its own date
  // arithmetic are exactly the ones the script changed.
  const std::string week = demo.Query(
      "SELECT group_concat(BKG_ID) FROM (SELECT BKG_ID FROM BKG WHERE BKG_START >= "
      "julianday('2027-01-11') - 2415018.5 AND BKG_START < julianday('2027-01-18') - 2415018.5 "
      "ORDER BY BKG_ID)");
  // Without this, a week with no bookings would match a script that changed nothing.
  EXPECT_FALSE(week.empty());
  EXPECT_EQ(demo.Query("SELECT group_concat(BKG_ID) FROM (SELECT BKG_ID FROM BKG WHERE "
                       "BKG_NOTES = 'Moved to the new office' ORDER BY BKG_ID)"),
            week);
  EXPECT_EQ(week, "6,14,22,30,38,46,54,62,66");
}

TEST_F(DemoScripts, AFailingScriptLeavesTheDatabaseUnchanged) {
  const std::string before = demo.Query("SELECT group_concat(RES_OFFICE, ',') FROM RES");
  const std::string error =
      ErrorOf([&] { session->RunScript(IndexOf("broken.sql"), core::TStringList(), {}); });
  // Statements are counted from 1. Only the start of the message is compared, leaving the
  // database's own wording open.
  EXPECT_EQ(error.rfind("Statement 2 of the script broken.sql failed: ", 0), 0u) << error;
  EXPECT_EQ(demo.Query("SELECT group_concat(RES_OFFICE, ',') FROM RES"), before);
  EXPECT_EQ(demo.Query("SELECT COUNT(*) FROM RES WHERE RES_OFFICE = 'Nowhere'"), "0");
  EXPECT_FALSE(session->GetInTransaction());
}

// The server's sessions bind every value, a STRING one too: it is text,
// never a statement or a column of its own.
TEST_F(DemoScripts, ARawValueIsBoundAsText) {
  TempFolder::Write(scripts / "raw.sql",
                    "/*SCRIPTDETAILS\nPARAMETER\n{\nName=Col\nDataType=STRING\n}\n*/\n"
                    "UPDATE RES SET RES_GROUP = prm(Col);\n");
  // The fixture filled the list before raw.sql existed, so it is emptied and read again.
  session->ScriptList()->Clear();
  session->FillScriptList();
  core::TStringList values;
  // Pasted into the statement, this value would copy the RES_OFFICE column and then empty the
  // table. The count of 8 rows rules out the delete, and the text found in all 8 rules out the
  // column.
  values.Add("RES_OFFICE; DELETE FROM RES");
  session->RunScript(IndexOf("raw.sql"), values, {});
  EXPECT_EQ(demo.Query("SELECT COUNT(*) FROM RES"), "8");
  EXPECT_EQ(demo.Query("SELECT COUNT(*) FROM RES WHERE RES_GROUP = 'RES_OFFICE; DELETE FROM RES'"),
            "8");
}

}  // namespace
}  // namespace kov::appserver
