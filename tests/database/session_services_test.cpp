// Services of the session beyond opening: functional access made anew, text
// file readers, the network name.

#include <gtest/gtest.h>

#include "core/fn_access.h"
#include "core/ini/config_ini.h"
#include "core/text/text_file_reader.h"
#include "memory_driver.h"
#include "schema/tables/table_info.h"
#include "support/temp_folder.h"

namespace kov::database {
namespace {

using testing::MemoryDriver;

// Checks what a session offers apart from its opening steps: rebuilding the access list, handing
// out file readers, and naming the network user and the application. Where a hook or a value set
// by the caller exists, it takes precedence over the session's own source. Only the access test
// opens its session, the others work on an unopened one.
TEST(SessionServices, RecreatingFunctionalAccessStartsFromAnEmptyList) {
  MemoryDriver db;
  db.Open();
  db.trace.clear();
  db.RecreateFunctionalAccess();
  const auto first = db.FunctionalAccessList();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Count(), 0);
  EXPECT_EQ(db.trace, std::vector<std::string>{"ModifyFunctionalAccess"});

  // The hook, when set, fills the new list instead.
  db.fOnModifyFunctionalAccess = [](TQ3Database& s) { s.FunctionalAccessList()->Add("Reports"); };
  db.RecreateFunctionalAccess();
  EXPECT_NE(db.FunctionalAccessList(), first);
  EXPECT_EQ(db.FunctionalAccessList()->Count(), 1);
  EXPECT_EQ(first->Count(), 0);
  EXPECT_EQ(db.trace.size(), 1u);
}

TEST(SessionServices, FileReadersComeFromTheHookOrTheFile) {
  test_support::TempFolder folder("session_reader");
  const std::string file = folder / "CalcFields.Txt";
  test_support::TempFolder::Write(file, "first\nsecond\n");
  MemoryDriver db;
  std::string line;

  // Without a hook the reader works on the real file on disk.
  std::unique_ptr<core::TTextFileReader> reader = db.GetFileReader(file);
  ASSERT_TRUE(reader->readln(line));
  EXPECT_EQ(line, "first");

  std::vector<std::string> asked;
  db.fGetFileReaderFn = [&](const std::string& name) -> std::unique_ptr<core::TTextFileReader> {
    asked.push_back(name);
    core::TStringList lines;
    lines.Add("from the hook");
    return std::make_unique<core::TStringsFileReader>(lines);
  };
  reader = db.GetFileReader(file);
  // The file still exists and starts with "first", so this line shows that the hook is preferred
  // to the file. It is asked once, with the path unchanged.
  ASSERT_TRUE(reader->readln(line));
  EXPECT_EQ(line, "from the hook");
  EXPECT_EQ(asked, std::vector<std::string>{file});
}

TEST(SessionServices, TheNetworkNameIsTheProcessUserUnlessSet) {
  MemoryDriver db;
  EXPECT_EQ(db.GetNetworkName(), core::GetNetworkName());
  db.SetNetworkLogon("someone");
  EXPECT_EQ(db.GetNetworkName(), "someone");
  EXPECT_EQ(db.GetNetworkLogon(), "someone");
}

TEST(SessionServices, TheApplicationNameIsTheProcesssCode) {
  MemoryDriver db;
  // The name is shared by the whole process, so it is saved here and put back at the end for the
  // tests that follow. The checks between are EXPECTs, which do not leave the test early as an
  // ASSERT would, so the restoring line is reached even when one fails.
  const std::string saved = ApplicationName();
  SetApplicationName("KWEB");
  EXPECT_EQ(db.GetApplicationName(), "KWEB");
  // The record layer and security SQL read the same code.
  EXPECT_EQ(schema::GetApplicationName(), "KWEB");
  SetApplicationName(saved);
}

}  // namespace
}  // namespace kov::database
