#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "server/check/config_check.h"
#include "settings/portal_folder.h"

namespace kov::server {
namespace {

using test::PortalFolder;

// The sample configuration under config/, laid out as a program folder.
void CopySamples(const PortalFolder& portal) {
  const std::filesystem::path samples = std::filesystem::path(KOV_SOURCE_DIR) / "config";
  for (const char* name : {"Config/Kovani.ini", "Config/kvplog.ini", "KovaniGlobal.ini",
                           "Mobile.ini", "RestServices.ini"})
    portal.Write(name, test_support::TempFolder::Read((samples / name).string()));
}

TEST(CheckConfiguration, TheSampleConfigurationIsClean) {
  PortalFolder portal;
  CopySamples(portal);
  std::ostringstream out;
  EXPECT_EQ(CheckConfiguration(portal.Path(), out), 0) << out.str();
  EXPECT_EQ(out.str(), "0 errors, 0 notes in the settings of " + portal.Path() + "\n");
}

// Every key the sample writes is at its default: the sample gives the same
// settings as a global file that is empty, apart from the lists the sample
// fills on purpose (Mobile.ini, RestServices.ini) and the application server, which the sample names as the
// in-process one.
TEST(CheckConfiguration, TheSampleHoldsTheDefaults) {
  PortalFolder sample;
  CopySamples(sample);
  PortalFolder bare;
  bare.Global("");
  bare.Write("Mobile.ini", test_support::TempFolder::Read(sample.Path() + "Mobile.ini"));
  // The REST paths and the entry-point folder are filled on purpose: they
  // make the generic "/rest/" entry points of the samples reachable.
  bare.Write("RestServices.ini",
             test_support::TempFolder::Read(sample.Path() + "RestServices.ini"));
  nlohmann::json fromSample = nlohmann::json::parse(sample.Start()->ToJson());
  nlohmann::json fromDefaults = nlohmann::json::parse(bare.Start()->ToJson());
  for (const char* differs : {"FAppPath", "FIniFileUsed", "FGlobalPath", "FGlobalPathBackup",
                              "FCacheDir", "FRepTemplatePath", "FForecastXlsTemplateFileName",
                              "FForecastXlsTemplateIniFileName", "FTabNamesList", "FTabNames",
                              "FKvaServerIP"}) {
    fromSample.erase(differs);
    fromDefaults.erase(differs);
  }
  EXPECT_EQ(fromSample, fromDefaults) << nlohmann::json::diff(fromDefaults, fromSample).dump(1);
  EXPECT_EQ(sample.Start()->FKvaServerIP, "DLL_embedded");
}

// The portal's user of its own connections is the server's service user in
// the samples: otherwise every log-on the portal makes for another user is
// refused and counted against that service user.
TEST(CheckConfiguration, TheSamplesServiceUsersAgree) {
  PortalFolder sample;
  CopySamples(sample);
  std::istringstream server(test_support::TempFolder::Read(
      (std::filesystem::path(KOV_SOURCE_DIR) / "config" / "KovaniServer.ini").string()));
  const std::string key = "PortalServiceUser=";
  std::string serviceUser = "(missing)";
  for (std::string line; std::getline(server, line);)
    if (line.rfind(key, 0) == 0) serviceUser = line.substr(key.size());
  EXPECT_EQ(sample.Start()->FDefaultAdmin, serviceUser);
}

TEST(CheckConfiguration, ReportsFileSectionKeyValueAndWhy) {
  PortalFolder portal;
  portal.Write("Config/Kovani.ini", "[Global]\nWebPort=80a\n");
  portal.Global("[Global]\nAuthMethod=Dialog\n[PlannerComp]\nMarkNonWorkEnd=25\n");
  std::ostringstream out;
  EXPECT_EQ(CheckConfiguration(portal.Path(), out), 1);
  const std::string text = out.str();
  const std::string kovaniIni = portal.Path() + "Config/Kovani.ini";
  const std::string global = portal.Path() + "KovaniGlobal.ini";
  for (const std::string& line : {
           "error: " + kovaniIni + " [Global] WebPort=80a: not an integer; the default 7002 is used",
           "note: " + global + " [Global] AuthMethod=Dialog: neither \"dialog\" nor \"siteminder\"",
           "error: " + global + " [PlannerComp] MarkNonWorkEnd=25: an hour must lie between 0 and 23",
           std::string("The portal would not start: Error starting kovaniweb: Invalid argument to "
                       "time encode: hour 25 of PlannerComp.MarkNonWorkEnd"),
       })
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n---\n" << text;
}

TEST(CheckConfiguration, APortNoSocketCanHaveStopsTheStart) {
  for (const char* line : {"WebPort=70000", "SSLPort=0", "WebPort=-1"}) {
    SCOPED_TRACE(line);
    PortalFolder portal;
    portal.Write("Config/Kovani.ini", std::string("[Global]\n") + line + "\n");
    portal.Global("");
    std::ostringstream out;
    EXPECT_EQ(CheckConfiguration(portal.Path(), out), 1);
    EXPECT_NE(out.str().find(std::string("[Global] ") + line +
                             ": a port must lie between 1 and 65535"),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("Error starting kovaniweb: Invalid port"), std::string::npos)
        << out.str();
  }
}

// The log-on switches take only 0 and 1, and the log-on limit's times only
// positive seconds: anything else would turn a way in on or the limit off.
TEST(CheckConfiguration, LogOnSwitchesAndLimitsOutOfRangeAreRefused) {
  const struct {
    const char* line;
    const char* why;
  } cases[] = {
      {"SiteminderLogon=2", "neither 0 (off) nor 1 (on): the switch stays off"},
      {"QueryStringPassword=2", "neither 0 (off) nor 1 (on): the switch stays off"},
      {"QueryStringPassword=-1", "neither 0 (off) nor 1 (on): the switch stays off"},
      {"LogonFailureWindow=0", "not a positive number of seconds: the default 900 is used"},
      {"LogonLockout=-5", "not a positive number of seconds: the default 300 is used"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    PortalFolder portal;
    portal.Global(std::string("[Global]\n") + c.line + "\n");
    std::ostringstream out;
    EXPECT_EQ(CheckConfiguration(portal.Path(), out), 1);
    EXPECT_NE(out.str().find("error: " + portal.Path() + "KovaniGlobal.ini [Global] " + c.line +
                             ": " + c.why),
              std::string::npos)
        << out.str();
  }
}

// The start refuses a proxy list with an entry that is not an address or a
// network; the check names it.
TEST(CheckConfiguration, AProxyListEntryThatIsNoAddressIsAnError) {
  for (const char* line : {"TrustedProxies=10.0.0.1, 10.0.0.0/33", "SiteminderProxies=proxy.local"}) {
    SCOPED_TRACE(line);
    PortalFolder portal;
    portal.Global(std::string("[Global]\n") + line + "\n");
    std::ostringstream out;
    EXPECT_EQ(CheckConfiguration(portal.Path(), out), 1);
    EXPECT_NE(out.str().find("error: " + portal.Path() + "KovaniGlobal.ini [Global] " + line +
                             ": Not an address or network: "),
              std::string::npos)
        << out.str();
  }
}

TEST(CheckConfiguration, NoGlobalFile) {
  PortalFolder portal;
  std::ostringstream out;
  EXPECT_EQ(CheckConfiguration(portal.Path(), out), 1);
  EXPECT_NE(out.str().find("[Global] GlobalConfFile=KovaniGlobal.ini: neither the global "
                           "settings file nor its backup exists"),
            std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("Error starting kovaniweb: No Configuration files found"),
            std::string::npos);
}

TEST(CheckConfiguration, NeverShowsTheKeyPassword) {
  PortalFolder portal;
  portal.Write("Config/key.txt", "very-secret\n");
  std::filesystem::permissions(portal.Path() + "Config/key.txt",
                               std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  portal.Write("Config/Kovani.ini", "[Global]\nSSLKeyPasswordFile=Config/key.txt\n");
  portal.Global("");
  std::ostringstream out;
  EXPECT_EQ(CheckConfiguration(portal.Path(), out), 1) << "others may read the file";
  EXPECT_EQ(out.str().find("very-secret"), std::string::npos);
  EXPECT_NE(out.str().find("other users may read the password file"), std::string::npos);
}

// With the password in the environment the start never opens the file, so
// the check alone finds a path that leaves the folder; it lists it and ends
// with its summary.
TEST(CheckConfiguration, ListsAPasswordFileOutsideTheFolderWhenTheEnvironmentHasThePassword) {
  const char* const variable = "KOVANI_SSL_KEY_PASSWORD";
  ASSERT_EQ(std::getenv(variable), nullptr);
  PortalFolder portal;
  portal.Write("Config/Kovani.ini", "[Global]\nSSLKeyPasswordFile=../key.txt\n");
  portal.Global("");
  ::setenv(variable, "from-environment", 1);
  std::ostringstream out;
  int status = -1;
  EXPECT_NO_THROW(status = CheckConfiguration(portal.Path(), out));
  ::unsetenv(variable);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.str().find("[Global] SSLKeyPasswordFile=../key.txt: The setting SSLKeyPasswordFile"),
            std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find(" in the settings of "), std::string::npos) << out.str();
}

}  // namespace
}  // namespace kov::server
