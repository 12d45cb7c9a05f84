// The portal's command line: which arguments are settings, how a bad value
// given there is refused by name, and that a setting reaches every settings
// file the portal reads by path, the hardening file included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/settings/command_line_settings.h"
#include "server/settings/settings_problems.h"
#include "server/web/cleansers.h"
#include "settings/portal_folder.h"

namespace kov::server {
namespace {

using test::CommandLine;
using test::PortalFolder;

// All arguments are parsed in one call and compared by position, so the parser must return one
// setting per argument, in the order given.
TEST(CommandLineSettings, SectionKeyAndValueOfEachForm) {
  struct Case {
    const char* argument;
    const char* section;
    const char* key;
    const char* value;
  };
  // Section and key come back in upper case, the value untouched. The section ends at the first
  // "." and the key at the first "=", so "A.B.C=x=y" gives A, B.C and x=y. A "-D" or "-d" in front
  // belongs to none of the three.
  const Case cases[] = {
      {"Global.WebPort=8080", "GLOBAL", "WEBPORT", "8080"},
      {"WebPort=8080", "GLOBAL", "WEBPORT", "8080"},  // the bare form: section Global
      {"-DCleansers.TurnOff=1", "CLEANSERS", "TURNOFF", "1"},
      {"-dWebPort=", "GLOBAL", "WEBPORT", ""},  // an empty value is a value
      {"A.B.C=x=y", "A", "B.C", "x=y"},
  };
  std::vector<std::string> arguments;
  for (const Case& c : cases) arguments.push_back(c.argument);
  const std::vector<TCommandLineSetting> settings = ParseCommandLineSettings(arguments);
  ASSERT_EQ(settings.size(), std::size(cases));
  for (size_t i = 0; i < settings.size(); ++i) {
    SCOPED_TRACE(cases[i].argument);
    // The argument stays as typed, "-D" and letter case included, because a refusal quotes it.
    EXPECT_EQ(settings[i].argument, cases[i].argument);
    EXPECT_EQ(settings[i].section, cases[i].section);
    EXPECT_EQ(settings[i].key, cases[i].key);
    EXPECT_EQ(settings[i].value, cases[i].value);
  }
}

TEST(CommandLineSettings, AnArgumentThatIsNoSettingIsRefusedByName) {
  struct Case {
    const char* argument;
    const char* message;
  };
  // A leading "-" without the D makes an option even when a "=" follows, as in "--port=8080".
  // Blanks next to the section or key are refused, not trimmed.
  const Case cases[] = {
      {".WebPort=7003", "the argument \".WebPort=7003\" names no section before the \".\""},
      {"Global.=5", "the argument \"Global.=5\" names no key before the \"=\""},
      {"=5", "the argument \"=5\" names no key before the \"=\""},
      {"-D.WebPort=1", "the argument \"-D.WebPort=1\" names no section before the \".\""},
      {"Global.WebPort", "the argument \"Global.WebPort\" is neither an option nor a setting "
                         "(Section.Key=Value)"},
      {"--port=8080", "the argument \"--port=8080\" is no option of this program"},
      {"-x", "the argument \"-x\" is no option of this program"},
      {"Global.WebPort =abc",
       "the argument \"Global.WebPort =abc\" has a blank around its section or key"},
      {"Global. WebPort=abc",
       "the argument \"Global. WebPort=abc\" has a blank around its section or key"},
      {" Global.WebPort=abc",
       "the argument \" Global.WebPort=abc\" has a blank around its section or key"},
      {"Global..WebPort=abc",
       "the argument \"Global..WebPort=abc\" has more than one \".\" after its section"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    try {
      // The good setting in front shows that the message names the bad argument and not simply the
      // first one.
      ParseCommandLineSettings({"Global.WebPort=8080", c.argument});
      ADD_FAILURE() << "accepted";
    } catch (const ECommandLineError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(CommandLineSettings, ABadValueIsRefusedWithTheArgumentThatGaveIt) {
  PortalFolder portal;
  portal.Write("Config/Kovani.ini", "[Global]\nSSLPort=bad\n");
  portal.Global("");
  // WebPort is given twice, in different case and form. The first value, 1, is an integer, so a
  // refusal can come only if the later "abc" wins.
  const std::vector<std::string> arguments{"global.webport=1", "-DGlobal.WebPort=abc",
                                           "SessionTimeout=9"};
  CommandLine commandLine(arguments);
  TSettingsProblems problems;
  auto globals = portal.Start(&problems);
  // The start goes through despite the bad values and only collects them in problems; refusing
  // them is a separate step for the caller.
  ASSERT_TRUE(globals->FSuccessFullStartup) << globals->StartupError();
  EXPECT_EQ(globals->FSessionTimeOut, 9);
  try {
    RefuseBadCommandLineValues(problems, ParseCommandLineSettings(arguments));
    ADD_FAILURE() << "accepted";
  } catch (const ECommandLineError& e) {
    // The later argument for the key is the one read.
    EXPECT_STREQ(e.what(), "the argument \"-DGlobal.WebPort=abc\" is refused: not an integer");
  }
  // A file's own bad value is no reason to refuse the command line.
  TSettingsProblems fileOnly;
  // The entry is built by hand as file, section, key, value and reason. Its source is a file and
  // no argument sets SSLPort, so nothing may be thrown.
  fileOnly.Add({portal.Path() + "Config/Kovani.ini", "Global", "SSLPort", "bad", "not an integer"});
  EXPECT_NO_THROW(RefuseBadCommandLineValues(fileOnly, ParseCommandLineSettings(arguments)));
}

// "WebHardening.Ini" is read like every settings file: under the command line.
TEST(CommandLineSettings, ReachTheHardeningFile) {
  PortalFolder portal;
  // The command line below gives both switches the opposite value, so a change can come only from
  // there.
  portal.Write("WebHardening.Ini", "[Cleansers]\nSilentMode=1\nTurnOff=0\n");
  const std::string file = portal.Path() + "WebHardening.Ini";
  EXPECT_FALSE(ReadCleanserSettings(file).TurnOff);
  {
    CommandLine commandLine({"Cleansers.TurnOff=1", "-DCleansers.SilentMode=0"});
    const TCleanserSettings settings = ReadCleanserSettings(file);
    EXPECT_TRUE(settings.TurnOff);
    EXPECT_FALSE(settings.SilentMode);
    // The setting counts even for a path where the test wrote no file.
    EXPECT_TRUE(ReadCleanserSettings(portal.Path() + "missing.ini").TurnOff);
  }
  CommandLine commandLine({"Cleansers.TurnOff=yes"});
  TSettingsProblems problems;
  // "yes" does not count as on: the switch stays off, as in the file, and the problem goes into
  // the list instead of being thrown.
  EXPECT_FALSE(ReadCleanserSettings(file, &problems).TurnOff);
  ASSERT_EQ(problems.Items().size(), 1u);
  // The reader was given the file's path, yet the problem names the command line, where the value
  // came from.
  EXPECT_EQ(TSettingsProblems::Describe(problems.Items()[0]),
            "error: the command line [Cleansers] TurnOff=yes: not a number (a switch is 0 for "
            "off, 1 for on)");
}

}  // namespace
}  // namespace kov::server
