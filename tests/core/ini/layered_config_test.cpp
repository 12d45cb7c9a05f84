/*
 * Checks how settings from several sources become one answer: command-line parameters split into
 * section, key and value, environment references expanded at the front of a value, and INI files
 * stacked so that one layer hides another. The first tests build small objects by hand, while the
 * fixture tests write real files into a temporary folder and read them through the process-wide
 * ConfigIni and KovaniEIni. Those configurations live on between calls, so the tests write files
 * and set parameters before the first read, and call FinalizeConfiguration before they change
 * either and read again.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "config_test_support.h"
#include "core/locale/code_pages.h"
#include "core/ini/config_ini.h"
#include "core/ini/layered_config.h"
#include "core/ini/scrambled_ini.h"
#include "core/stream/stream_version.h"
#include "core/text/string_list.h"
#include "platform/text/font_list.h"
#include "platform/files/lock_service.h"

using namespace kov::core;

namespace {

// The process-wide configurations over a folder of their own.
class ConfigFixture : public ::testing::Test {
 protected:
  // The lock and configuration folders move into the temporary folder, and the parameters are
  // emptied, before FinalizeConfiguration ends any configuration an earlier test left. The next
  // ConfigIni call then builds from this folder alone.
  void SetUp() override {
    kov::platform::SetLockFolder(dir_.str() + "locks");
    SetConfigFolder(dir_.str());
    SetParamStrs({});
    FinalizeConfiguration();
  }
  // Runs before dir_ is destroyed, so the configurations end while their files still exist. That
  // matters for the recorder, whose file is expected to be complete after FinalizeConfiguration.
  void TearDown() override {
    FinalizeConfiguration();
    SetParamStrs({});
  }
  TempFolder dir_{"layered"};
};

}  // namespace

// An optional "-d" or "-D" is dropped, the name is cut at its first dot and the value begins after
// the first equals sign: "A.B.C=x" gives A, B.C and x, and "Sec.Key=a=b" keeps "a=b" whole.
// Section and key come back in upper case, the value as typed. Without a dot the constructor's
// section is used, and it is filled in even when a missing equals sign makes the result false.
TEST(AppParametersIni, BreaksUpParameters) {
  TAppParametersIni params("Global");
  struct Case {
    const char* param;
    bool result;
    const char* section;
    const char* ident;
    const char* value;
  } cases[] = {{"-DStream.UseVersion=120", true, "STREAM", "USEVERSION", "120"},
               {"-dDebug=1", true, "GLOBAL", "DEBUG", "1"},
               {"Debug=1", true, "GLOBAL", "DEBUG", "1"},
               {"A.B.C=x", true, "A", "B.C", "x"},
               {"Sec.Key=a=b", true, "SEC", "KEY", "a=b"},
               {"-D=v", true, "GLOBAL", "", "v"},
               {"noequals", false, "GLOBAL", "", ""}};
  for (const Case& c : cases) {
    std::string s, k, v;
    EXPECT_EQ(params.BreakUpParams(c.param, s, k, v), c.result) << c.param;
    EXPECT_EQ(s, c.section) << c.param;
    EXPECT_EQ(k, c.ident) << c.param;
    EXPECT_EQ(v, c.value) << c.param;
  }
}

TEST(AppParametersIni, LastParameterWinsAndListsAreUpperCased) {
  TAppParametersIni params("Global", {"-dKey=1", "x", "Sec.a=1", "key=2", "-DSEC.A=3", "Key="});
  // The last match, "Key=", has an empty value, which still counts as found, so the default "d" is
  // not returned.
  EXPECT_EQ(params.ReadString("global", "KEY", "d"), "");
  EXPECT_EQ(params.ReadString("Sec", "a", "d"), "3");
  EXPECT_EQ(params.ReadString("Sec", "b", "d"), "d");
  TStringList list;
  params.ReadSections(list);
  EXPECT_EQ(Joined(list), "GLOBAL|SEC");
  list.Clear();
  params.ReadSection("sec", list);
  // Listing does not merge repeats: "Sec.a=1" and "-DSEC.A=3" each give an A, although a read sees
  // only the later one.
  EXPECT_EQ(Joined(list), "A|A");
  list.Clear();
  params.ReadSectionValues("Global", list);
  EXPECT_EQ(Joined(list), "KEY=1|KEY=2|KEY=");
  params.WriteString("Global", "KEY", "9");
  // The write before this had no effect: parameters are read-only here, and no exception is
  // thrown.
  EXPECT_EQ(params.ReadString("global", "KEY", "d"), "");
}

// Only a reference at the very start is expanded, and only one. An unset variable becomes nothing,
// and without a closing percent sign the whole rest is taken as the name, so "%" alone gives an
// empty text. A "bestfont:" list with no installed font is empty too.
TEST(ExpandEnvPath, ExpandsOneLeadingReference) {
  setenv("KOV_TEST_TEMP", "/tmp/t", 1);
  unsetenv("KOV_TEST_UNSET");
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"%KOV_TEST_TEMP%\\x", "/tmp/t\\x"},
               {"%KOV_TEST_UNSET%\\x", "\\x"},
               {"a%KOV_TEST_TEMP%", "a%KOV_TEST_TEMP%"},
               {"%KOV_TEST_TEMP", "/tmp/t"},
               {"%KOV_TEST_TEMP%%KOV_TEST_TEMP%", "/tmp/t%KOV_TEST_TEMP%"},
               {"plain", "plain"},
               {"%", ""},
               {"bestfont:NoSuchFontKov1,NoSuchFontKov2", ""}};
  for (const Case& c : cases) EXPECT_EQ(ExpandEnvPath(c.in), c.out) << c.in;
}

TEST(ConsolidatedIni, LaterLayersWinAndListsMerge) {
  TMemIniFile a(""), b("");
  a.WriteString("S", "k1", "a1");
  a.WriteString("S", "Shared", "a");
  b.WriteString("S", "SHARED", "b");
  b.WriteString("S", "k0", "");
  b.WriteString("T", "t", "1");
  TAppParametersIni cmd("Global", {"S.k2=c"});
  // The order of the list is the precedence, lowest first: b hides a, and the command line hides
  // both.
  TConsolidatedIni merged({&a, &b, &cmd});
  EXPECT_EQ(merged.ReadString("S", "shared", "d"), "b");
  EXPECT_EQ(merged.ReadString("S", "k0", "d"), "");  // an empty value hides the default
  EXPECT_EQ(merged.ReadString("S", "none", "d"), "d");
  TStringList keys;
  merged.ReadSection("S", keys);
  // Keys are sorted and merged ignoring case. "Shared" keeps the spelling of a although its value
  // comes from b, and K2 is in upper case because the command-line layer stores it so.
  EXPECT_EQ(Joined(keys), "k0|k1|K2|Shared");
  TStringList values;
  values.Add("k1=old");
  merged.ReadSectionValues("S", values);
  // The "k1=old" already in the list is replaced, not doubled. Here k0, whose value is empty, is
  // absent although ReadSection lists it.
  EXPECT_EQ(Joined(values), "k1=a1|K2=c|Shared=b");
  TStringList sections;
  merged.ReadSections(sections);
  EXPECT_EQ(Joined(sections), "S|T");
  merged.WriteString("S", "w", "1");
  // Writes go to the first layer, the one with the lowest precedence, so a later layer holding the
  // same key would still hide the value written.
  EXPECT_EQ(a.ReadString("S", "w", ""), "1");
}

// K1 is set in four layers and each key after it, up to K4, lacks one more from the top, so the
// reads show the order one step at a time: command line, scrambled twin, redirect file, base file,
// then the caller's default.
TEST_F(ConfigFixture, PrecedenceFromCommandLineDownToDefault) {
  setenv("KOV_TEST_HOME", "/home/kov", 1);
  const std::string redirect = dir_ / "redirect.ini";
  TempFolder::Write(dir_ / "ClntCnfg.Ini",
                    "[REDIRECT]\r\nSAVE=" + redirect +
                        "\r\n[Global]\r\nK1=base\r\nK2=base\r\nK3=base\r\nK4=base\r\n"
                        "K7=%KOV_TEST_HOME%\\data\r\nEmpty=base\r\n");
  TempFolder::Write(redirect,
                    "[Global]\r\nK1=redirect\r\nK2=redirect\r\nK3=redirect\r\nEmpty=\r\n");
  {
    // The twin uses DefaultSEIKey because the base file names no key of its own. It must be on
    // disk before the first ConfigIni call, hence UpdateFile and the closed block.
    TVerySimpleEncryptedIni twin(dir_ / "clntcnfg.eis", DefaultSEIKey);
    twin.WriteString("Global", "K1", "twin");
    twin.WriteString("Global", "K2", "twin");
    twin.WriteString("Stream", "UseVersion", "128");
    twin.UpdateFile();
  }
  SetParamStrs({"-dK1=cmd", "-DGlobal.K6=cmd6"});
  TCustomIniFile& config = ConfigIni();
  EXPECT_EQ(&config, &ConfigIni());
  EXPECT_EQ(config.ReadString("Global", "K1", "default"), "cmd");
  EXPECT_EQ(config.ReadString("Global", "K2", "default"), "twin");
  EXPECT_EQ(config.ReadString("Global", "K3", "default"), "redirect");
  EXPECT_EQ(config.ReadString("global", "k4", "default"), "base");
  EXPECT_EQ(config.ReadString("Global", "K5", "default"), "default");
  EXPECT_EQ(config.ReadString("GLOBAL", "K6", "default"), "cmd6");
  EXPECT_EQ(config.ReadString("Global", "K7", ""), "/home/kov\\data");
  EXPECT_EQ(config.ReadString("Global", "Empty", "default"), "");
  // The caller's default is expanded just as a value from a file is.
  EXPECT_EQ(config.ReadString("Global", "K8", "%KOV_TEST_HOME%"), "/home/kov");
  TStringList keys;
  config.ReadSection("Global", keys);
  // K5 and K8 are missing since they were only ever answered by a default; reading a key does not
  // create it.
  EXPECT_EQ(Joined(keys), "Empty|K1|K2|K3|K4|K6|K7");
  // A write goes to the redirect file, not to "ClntCnfg.Ini".
  config.WriteString("Global", "Written", "1");
  EXPECT_NE(TempFolder::Read(redirect).find("Written=1"), std::string::npos);
  EXPECT_EQ(TempFolder::Read(dir_ / "ClntCnfg.Ini").find("Written"), std::string::npos);

  // The stream version is shared by the process, so the old one is put back at the end. The EXPECT
  // between does not leave the test when it fails, so the restoring line still runs.
  const int32_t before = StreamStructureVersion();
  SetUpStreamStructureVersionFromConfig(config);
  EXPECT_EQ(StreamStructureVersion(), 128);
  SetUpStreamStructureVersion(before, 0);
}

// With a location under [IniSave], each read notes the default it was given, not the value it
// returned: Held returns "file" but is recorded as "d2", and a repeated read overwrites the note.
// The integer read leaves an empty value, not 3. The write reaches neither the settings file nor
// the next read.
TEST_F(ConfigFixture, RecorderNotesEveryReadAndTakesWrites) {
  const std::string recorder = dir_ / "reads.ini";
  TempFolder::Write(dir_ / "clntcnfg.ini",
                    "[IniSave]\r\nlocation=" + recorder + "\r\n[Global]\r\nHeld=file\r\n");
  TCustomIniFile& config = ConfigIni();  // "ClntCnfg.Ini" found ignoring case
  EXPECT_EQ(config.ReadString("Global", "Held", "d1"), "file");
  EXPECT_EQ(config.ReadString("Global", "Twice", "first"), "first");
  EXPECT_EQ(config.ReadString("Global", "Twice", "second"), "second");
  EXPECT_EQ(config.ReadInteger("Log", "WriteLog", 3), 3);
  config.WriteString("Global", "Held", "changed");
  EXPECT_EQ(config.ReadString("Global", "Held", "d2"), "file");
  FinalizeConfiguration();
  EXPECT_EQ(TempFolder::Read(recorder),
            "[Global]\r\nHeld=d2\r\nTwice=second\r\n\r\n[Log]\r\nWriteLog=\r\n\r\n");
  EXPECT_EQ(TempFolder::Read(dir_ / "clntcnfg.ini").find("changed"), std::string::npos);
}

TEST_F(ConfigFixture, PerUserFileWinsUnlessRedirectIsEmpty) {
  TempFolder home("xdg");
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // Copied into a string because the setenv that follows may invalidate the pointer getenv
  // returned.
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", home.str().c_str(), 1);
  std::filesystem::create_directories(home / "Kovani International");
  TempFolder::Write(home / "Kovani International/Kovanie.ini", "[View]\r\nLast=user\r\n");
  TempFolder::Write(dir_ / "Kovanie.Ini", "[View]\r\nLast=beside\r\nOnly=beside\r\n");
  EXPECT_EQ(KovaniEIni().ReadString("View", "Last", ""), "user");
  EXPECT_EQ(KovaniEIni().ReadString("View", "Only", ""), "beside");
  KovaniEIni().WriteString("View", "New", "1");
  EXPECT_NE(TempFolder::Read(home / "Kovani International/Kovanie.ini").find("New=1"),
            std::string::npos);
  FinalizeConfiguration();
  TempFolder::Write(dir_ / "Kovanie.Ini", "[REDIRECT]\r\nSAVE=\r\n[View]\r\nLast=beside\r\n");
  // The per-user file still says "user", so this answer shows that an empty SAVE turns that file
  // off.
  EXPECT_EQ(KovaniEIni().ReadString("View", "Last", ""), "beside");
  // An unset variable and an empty one are different states, so each is restored in its own way.
  if (old) {
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

TEST_F(ConfigFixture, AFolderNamedLikeTheTwinIsNoTwin) {
  std::filesystem::create_directories(dir_ / "clntcnfg.eis");  // exists but is no file
  TempFolder::Write(dir_ / "ClntCnfg.Ini", "[A]\r\nb=1\r\n");
  EXPECT_EQ(ConfigIni().ReadString("A", "b", ""), "1");  // a folder is not a twin
}

TEST_F(ConfigFixture, TwinIsFoundIgnoringCaseWithTheConfiguredKey) {
  TempFolder::Write(dir_ / "ClntCnfg.Ini", "[Scramble]\r\nKey=77\r\n[A]\r\nb=plain\r\n");
  {
    TVerySimpleEncryptedIni twin(dir_ / "CLNTCNFG.EIS", 77);
    twin.WriteString("A", "b", "twin");
    twin.UpdateFile();
  }
  EXPECT_EQ(SEIKey(), 77);
  EXPECT_EQ(ConfigIni().ReadString("A", "b", ""), "twin");
  FinalizeConfiguration();
  // The key is itself a setting, so the command line overrides the 77 in the file. It is set after
  // FinalizeConfiguration so that key and twin are worked out anew.
  SetParamStrs({"-DScramble.Key=78"});
  EXPECT_EQ(SEIKey(), 78);
  EXPECT_EQ(ConfigIni().ReadString("A", "b", "none"), "plain");  // the wrong key reads nothing
}

TEST(ExpandEnvPath, BestFontTakesTheFirstInstalledFontOfTheCodePage) {
  // The installed fonts differ between machines, so the test borrows whichever comes first and
  // skips if there is none.
  const auto& families = kov::platform::InstalledFontFamilies();
  if (families.empty()) GTEST_SKIP() << "no fonts installed";
  const std::string font = families.front();
  const std::string cp = std::to_string(DefaultAnsiCodePage());
  // The number after the colon is a code page the font has to support. An entry that fails is
  // passed over for the next, and with none left the result is empty.
  EXPECT_EQ(ExpandEnvPath("Bestfont:\"" + font + ":1\",NoSuchFontKov"), "");
  EXPECT_EQ(ExpandEnvPath("BESTFONT:NoSuchFontKov,\"" + font + ":" + cp + "\""), font);
  EXPECT_EQ(ExpandEnvPath("bestfont:\"" + font + "\",NoSuchFontKov"), font);
}

TEST(SettingsKeyNames, AreBuiltUnderTheCompanyKey) {
  SetApplicationTitle("Portal");
  EXPECT_EQ(getCompanySettingsKeyName("X"), "Software\\Kovani International\\X");
  EXPECT_EQ(getAppSettingsKeyName("Views"), "Software\\Kovani International\\Portal\\Views");
  // User and machine names depend on where the test runs, so only their presence and the way they
  // are joined can be checked.
  EXPECT_FALSE(GetNetworkName().empty());
  EXPECT_EQ(GetDomainAndNetworkName(), GetMachineName() + "\\" + GetNetworkName());
}
