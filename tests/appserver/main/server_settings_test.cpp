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

// A client's share of held query memory follows its address's share in
// force, and that the whole, unless set; a client's share never passes its
// address's, so one client cannot fill it and starve the address's others.
TEST(ServerSettings, HeldQuerySharesDeriveFromTheShareAboveThemAndClientsNeverPassTheirAddress) {
  struct Case {
    const char* perClient;
    const char* perAddress;
    const char* total;
    int32_t client, address, all;
  };
  for (const Case& c : {
           Case{nullptr, nullptr, nullptr, 64 << 20, 256 << 20, 1 << 30},
           Case{nullptr, nullptr, "1600000", 100000, 400000, 1600000},
           Case{nullptr, "800000", "1600000", 200000, 800000, 1600000},
           Case{"300000", nullptr, "1600000", 300000, 400000, 1600000},
           Case{"67108864", nullptr, "1600000", 400000, 400000, 1600000},
           Case{"67108864", "450000", nullptr, 450000, 450000, 1 << 30},
       }) {
    core::TMemIniFile ini("");
    if (c.perClient) ini.WriteString("Server", "MaxHeldQueryBytesPerClient", c.perClient);
    if (c.perAddress) ini.WriteString("Server", "MaxHeldQueryBytesPerAddress", c.perAddress);
    if (c.total) ini.WriteString("Server", "MaxHeldQueryBytes", c.total);
    const ServerLimits limits = ServerSettings::FromIni(ini).limits;
    const std::string label = std::string(c.perClient ? c.perClient : "-") + "/" +
                              (c.perAddress ? c.perAddress : "-") + "/" + (c.total ? c.total : "-");
    EXPECT_EQ(limits.maxHeldQueryBytesPerClient, c.client) << label;
    EXPECT_EQ(limits.maxHeldQueryBytesPerAddress, c.address) << label;
    EXPECT_EQ(limits.maxHeldQueryBytes, c.all) << label;
  }
}

// An operator who lowers only the whole in the shipped sample file gets
// the shares derived from it.
TEST(ServerSettings, TheSampleFileLetsTheHeldQuerySharesFollowTheWhole) {
  core::TMemIniFile ini(std::string(KOV_SOURCE_DIR) + "/config/KovaniServer.ini");
  ini.WriteString("Server", "MaxHeldQueryBytes", "1600000");
  const ServerLimits limits = ServerSettings::FromIni(ini).limits;
  EXPECT_EQ(limits.maxHeldQueryBytesPerAddress, 400000);
  EXPECT_EQ(limits.maxHeldQueryBytesPerClient, 100000);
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
