// kovanisession takes no arguments: help is printed and anything else is
// refused before a session opens, so neither writes a program folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_command.h"
#include "support/temp_folder.h"

namespace kov::apps {
namespace {

namespace fs = std::filesystem;
using test_support::RunCommand;
using test_support::ShellQuoted;
using test_support::TempFolder;

struct ArgumentCase {
  const char* arguments;
  int status;
  const char* printed;
};

class KovanisessionArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(KovanisessionArguments, AreCheckedBeforeTheSessionOpens) {
  const ArgumentCase& c = GetParam();
  TempFolder folder("kovanisession");
  const fs::path program = folder.path() / "kovanisession";
  fs::copy_file(KOV_SESSION_PROGRAM, program);
  const std::string output = RunCommand(ShellQuoted(program.string()) + " " + c.arguments +
                                        " 2>&1; echo \"status=$?\"");
  EXPECT_NE(output.find(c.printed), std::string::npos) << output;
  EXPECT_NE(output.find("status=" + std::to_string(c.status)), std::string::npos) << output;
  // Nothing was opened: no database, settings or log beside the program.
  for (const auto& entry : fs::directory_iterator(folder.path()))
    EXPECT_EQ(entry.path().filename(), "kovanisession") << entry.path();
}

INSTANTIATE_TEST_SUITE_P(
    Program, KovanisessionArguments,
    ::testing::Values(ArgumentCase{"--help", 0, "usage: kovanisession"},
                      ArgumentCase{"-h", 0, "usage: kovanisession"},
                      ArgumentCase{"--reset", 2, "unknown argument \"--reset\""},
                      ArgumentCase{"--help extra", 2, "unknown argument \"--help\""},
                      ArgumentCase{"Config=x.ini", 2, "unknown argument \"Config=x.ini\""}));

}  // namespace
}  // namespace kov::apps
