// The server program's command line: asking for its usage, or giving an
// option it does not know, never starts a server.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "demo/server_program.h"

namespace kov::appserver {
namespace {

using demo_test::RunServer;

TEST(ServerProgram, HelpPrintsTheUsageAndExitsWithoutServingOrWritingSettings) {
  const std::filesystem::path settings =
      std::filesystem::path(KOV_SERVER_PROGRAM).parent_path() / "KovaniServer.ini";
  const bool hadSettings = std::filesystem::exists(settings);
  for (const char* flag : {"--help", "-h"}) {
    SCOPED_TRACE(flag);
    const std::string out = RunServer(flag);
    EXPECT_TRUE(out.starts_with("usage: kovaniserver [Config=PATH]")) << out;
    EXPECT_NE(out.find("kovaniserver --set-password USER"), std::string::npos) << out;
    EXPECT_NE(out.find("kovaniserver --create-demo PATH"), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("kovaniserver --help\nexit=0\n")) << out;
    EXPECT_EQ(out.find("listening"), std::string::npos) << out;
  }
  EXPECT_EQ(std::filesystem::exists(settings), hadSettings);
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

}  // namespace
}  // namespace kov::appserver
