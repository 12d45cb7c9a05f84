// The server program's command line: asking for its usage, or giving an
// option it does not know, never starts a server.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "demo/server_program.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace kov::appserver {
namespace {

using demo_test::RunServer;

// The program runs from a folder of its own (a hard link, or a copy where
// none can be made), since it reads its settings beside itself: other tests
// running at the same moment start the program in the build folder, where
// its default settings file may appear at any time.
TEST(ServerProgram, HelpPrintsTheUsageAndExitsWithoutServingOrWritingSettings) {
  test_support::TempFolder folder("server_help");
  const std::filesystem::path program = folder.path() / "kovaniserver";
  std::error_code linked;
  std::filesystem::create_hard_link(KOV_SERVER_PROGRAM, program, linked);
  if (linked) std::filesystem::copy_file(KOV_SERVER_PROGRAM, program);
  for (const char* flag : {"--help", "-h"}) {
    SCOPED_TRACE(flag);
    const std::string out = test_support::RunCommand("timeout 20 '" + program.string() + "' " +
                                                     flag + " 2>&1; echo exit=$?");
    EXPECT_TRUE(out.starts_with("usage: kovaniserver [Config=PATH]")) << out;
    EXPECT_NE(out.find("kovaniserver --set-password USER"), std::string::npos) << out;
    EXPECT_NE(out.find("kovaniserver --create-demo PATH"), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("kovaniserver --help\nexit=0\n")) << out;
    EXPECT_EQ(out.find("listening"), std::string::npos) << out;
  }
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "KovaniServer.ini"));
}

TEST(ServerProgram, AnUnknownOptionOrAMissingUserIsAUsageError) {
  struct Case {
    const char* args;
    const char* first;
  } cases[] = {
      {"--serve-forever", "kovaniserver: unknown option --serve-forever\nusage: kovaniserver"},
      {"--set-password", "kovaniserver: --set-password needs the user's logon name\nusage:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string out = RunServer(c.args);
    EXPECT_TRUE(out.starts_with(c.first)) << out;
    EXPECT_TRUE(out.ends_with("exit=2\n")) << out;
  }
}

// Every argument after the options is checked: options, bare words, keys
// the server does not read and values of the wrong kind end it with a
// message, before it serves (an accepted command line would serve until
// the run's time-out instead, or here fail on its missing database).
TEST(ServerProgram, EveryArgumentIsASettingTheServerReadsWithAValueOfItsKind) {
  test_support::TempFolder folder("program");
  const std::string base = "Config=" + (folder / "none.ini") + " 'Database.Path=" +
                           (folder / "missing.db") + "'";
  struct Case {
    std::string args;
    std::string message;  // empty: accepted
  } cases[] = {
      {"Port=0 --verbose", "kovaniserver: unknown option --verbose\nusage: kovaniserver"},
      {"Port=0 -D", "kovaniserver: unknown option -D\n"},
      {"Port=0 serve", "kovaniserver: 'serve' is not a setting (Key=Value or Section.Key=Value)\n"},
      {"Port=0 =5", "kovaniserver: '=5' is not a setting"},
      {"Port=0 Logon.=5", "kovaniserver: 'Logon.=5' is not a setting"},
      {"Port=abc", "kovaniserver: Port=abc: Port takes a whole number\n"},
      {"Port=0 MaxConnections=12x", "kovaniserver: MaxConnections=12x: MaxConnections takes"},
      {"Port=0 Logon.LockoutSeconds=soon", "kovaniserver: Logon.LockoutSeconds=soon: LockoutSeconds"},
      {"Port=0 Prot=12000", "kovaniserver: Prot=12000: the server has no such setting\n"},
      {"Port=0 Nowhere.Key=1", "kovaniserver: Nowhere.Key=1: the server has no such setting"},
      {"--set-password Administrator Port=0", "kovaniserver: Port=0: the server has no such setting"},
      {"--set-password Administrator extra", "kovaniserver: 'extra' is not a setting"},
      // Known keys of every section the sample settings file holds.
      {"Port=0 ListenAddress=127.0.0.1 MaxConnections=9 Logon.MaxFailuresPerUser=4 "
       "COMMUNICATION.SocketTimeout=60000 COMPRESSION.THRESHOLD=10000 "
       "Database.ServerLogon=Administrator Log.WriteLog=0",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string out = RunServer(c.args + " " + base + " </dev/null");
    if (c.message.empty()) {
      // Past the command line: the missing database ends it.
      EXPECT_EQ(out.find("kovaniserver: "), std::string::npos) << out;
      EXPECT_NE(out.find("kovaniserver failed: "), std::string::npos) << out;
      EXPECT_TRUE(out.ends_with("exit=1\n")) << out;
    } else {
      EXPECT_TRUE(out.starts_with(c.message)) << out;
      EXPECT_TRUE(out.ends_with("exit=2\n")) << out;
    }
    EXPECT_EQ(out.find("listening"), std::string::npos) << out;
  }
}

// The sample settings file names every key an operator may set: each of
// them, given on the command line, is taken.
TEST(ServerProgram, EveryKeyOfTheSampleSettingsIsTakenOnTheCommandLine) {
  test_support::TempFolder folder("program");
  std::ifstream sample(std::string(KOV_SOURCE_DIR) + "/config/KovaniServer.ini");
  ASSERT_TRUE(sample.good());
  std::string args, section, line;
  int keys = 0;
  while (std::getline(sample, line)) {
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    if (line.starts_with("Port=")) line = "Port=0";
    args += " '" + section + "." + line + "'";
    ++keys;
  }
  EXPECT_GT(keys, 20);
  const std::string out = RunServer("Config=" + (folder / "none.ini") + " 'Database.Path=" +
                                    (folder / "missing.db") + "'" + args + " </dev/null");
  EXPECT_EQ(out.find("kovaniserver: "), std::string::npos) << out;
  EXPECT_NE(out.find("kovaniserver failed: The server database"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("exit=1\n")) << out;
}

}  // namespace
}  // namespace kov::appserver
