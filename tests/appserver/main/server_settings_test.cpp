#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>

#include "appserver/main/server_settings.h"
#include "appserver/main/settings_file.h"
#include "core/ini/mem_ini.h"
#include "support/temp_folder.h"

namespace kov::appserver {
namespace {

// The socket time-out keeps the server's own default and the same lower
// bound as the client's: 0 or a negative value would mean no wait or a
// failing socket option.
TEST(ServerSettings, SocketTimeoutDefaultsToAMinuteAndIsAtLeastOneMillisecond) {
  struct Case {
    const char* value;
    int32_t expected;
  };
  for (const Case& c : {Case{nullptr, 60000}, Case{"2500", 2500}, Case{"0", 1}, Case{"-7", 1}}) {
    core::TMemIniFile ini("");
    if (c.value) ini.WriteString("COMMUNICATION", "SocketTimeout", c.value);
    EXPECT_EQ(ServerSettings::FromIni(ini).wire.socketTimeoutMs, c.expected)
        << (c.value ? c.value : "(absent)");
  }
}

TEST(ServerSettingsFile, AMissingFileIsMadeForTheOperatorAloneAndNeverWrittenOver) {
  test_support::TempFolder folder("settings_file");
  const std::string path = folder / "KovaniServer.ini";
  EXPECT_EQ(EnsurePrivateSettingsFile(path), "");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  core::TMemIniFile made(path);
  EXPECT_EQ(ServerSettings::FromIni(made).port, ServerSettings().port);

  // An existing file keeps its text; one others can read is reported.
  test_support::TempFolder::Write(path, "[Server]\r\nPort=12000\r\n");
  ::chmod(path.c_str(), 0644);
  EXPECT_NE(EnsurePrivateSettingsFile(path).find("can be read by other users"), std::string::npos);
  EXPECT_EQ(ServerSettings::FromIni(*std::make_unique<core::TMemIniFile>(path)).port, 12000);
}

}  // namespace
}  // namespace kov::appserver
