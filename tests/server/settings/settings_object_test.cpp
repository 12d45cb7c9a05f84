/*
 * Checks the life of the server's settings object, from finding its files to being the
 * process-wide instance. Config/Kovani.ini under the program folder gives ports, folders and the
 * name of the global settings file; that file, or its backup, gives the rest, and command-line
 * keys override both. The constructor does the reading, so tests write their files before they
 * start an object. A failed start is told through FSuccessFullStartup and StartupError, whereas
 * CreateSimple throws. The first object started serves as ServerGlobals until it is destroyed, so
 * one that outlived its test would affect later ones.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/ini/layered_config.h"
#include "server/settings/settings_file.h"
#include "server/settings/settings_problems.h"
#include "server/start/process_start.h"
#include "settings/portal_folder.h"

namespace kov::server {
namespace {

using test::CommandLine;
using test::PortalFolder;

TEST(TKovServerGlobals, NoKovaniIniGivesTheDefaults) {
  PortalFolder portal;
  auto globals = portal.StartWith("");
  const std::string app = portal.Path();
  EXPECT_EQ(globals->FPort, 7002);
  EXPECT_EQ(globals->FSSLPort, 7008);
  EXPECT_EQ(globals->FKvaServerIP, "127.0.0.1:11372");
  EXPECT_EQ(globals->FCacheDir, app + "IWCache/");
  EXPECT_EQ(globals->FKovaniGlobalIniPath, "KovaniGlobal.ini");
  // One field keeps the name as it was configured, the other the full path of the file that was
  // opened.
  EXPECT_EQ(globals->FIniFileUsed, app + "KovaniGlobal.ini");
  EXPECT_EQ(globals->FGlobalPath, app);
  EXPECT_EQ(globals->FGlobalPathBackup, app);
  EXPECT_EQ(globals->FRepWorkerThreads, 0);
  EXPECT_EQ(globals->FRepStart, 0);
  EXPECT_EQ(globals->FRepEnd, 6);
  EXPECT_FALSE(globals->FDelOldReports);
  // The default is 5000 kilobytes held in bytes, which is 5,120,000.
  EXPECT_EQ(globals->FMaxDownloadSize, 5000 * 1024);
  EXPECT_EQ(globals->FMainColour, 8118271);
  EXPECT_EQ(globals->FBGColour, 16448250);
  EXPECT_EQ(globals->FImgPath, "/Files/static/images/");
  EXPECT_EQ(globals->FReportPath, "/Files/Reports/");
}

TEST(TKovServerGlobals, KovaniIniKeys) {
  PortalFolder portal;
  portal.Write("Config/Kovani.ini",
               "[Global]\nWebPort=8080\nSSLPort=$2000\nServer=db:1\nCacheDir=cache\n"
               "[ReportSchedule]\nWorkerThreads=2\nRepStart=22\nRepEnd=4\nDelOldreports=1\n");
  auto globals = portal.StartWith("");
  EXPECT_EQ(globals->FPort, 8080);
  // A leading dollar sign marks a hexadecimal number, so $2000 is port 8192.
  EXPECT_EQ(globals->FSSLPort, 0x2000);
  EXPECT_EQ(globals->FKvaServerIP, "db:1");
  // A relative folder is placed under the program folder and gets a closing slash, so code can
  // append a file name directly.
  EXPECT_EQ(globals->FCacheDir, portal.Path() + "cache/");
  EXPECT_EQ(globals->FRepWorkerThreads, 2);
  // A start later than the end is kept as written, neither swapped nor refused.
  EXPECT_EQ(globals->FRepStart, 22);
  EXPECT_EQ(globals->FRepEnd, 4);
  EXPECT_TRUE(globals->FDelOldReports);
}

TEST(TKovServerGlobals, CommandLineKeysOverrideTheSettingsFiles) {
  PortalFolder portal;
  portal.Write("Config/Kovani.ini", "[Global]\nWebPort=8080\nServer=db:1\n");
  // Arguments have the form Section.Key=value, and the lower-case session time-out shows that case
  // does not matter. The same mechanism covers both settings files, so the keys need not say which
  // file they are meant for.
  CommandLine arguments({"Global.WebPort=8181", "global.sessiontimeout=9", "Global.SSLPort=abc",
                         "ReportSchedule.RepEnd=3", "Other.Server=elsewhere:2"});
  TSettingsProblems problems;
  portal.Global("[Global]\nSessionTimeout=12\n");
  auto globals = portal.Start(&problems);
  ASSERT_TRUE(globals->FSuccessFullStartup) << globals->StartupError();
  EXPECT_EQ(globals->FPort, 8181);           // over Kovani.ini
  EXPECT_EQ(globals->FSessionTimeOut, 9);    // over the global settings file
  EXPECT_EQ(globals->FRepEnd, 3);            // a key the file does not have
  EXPECT_EQ(globals->FKvaServerIP, "db:1");  // another section's key leaves it alone
  // A bad value is reported as the command line's (the program refuses it)
  // and the default is used.
  EXPECT_EQ(globals->FSSLPort, 7008);
  // Problems are filtered by their source, so that remarks about the files themselves cannot
  // disturb the comparison.
  std::vector<std::string> fromCommandLine;
  for (const TSettingsProblem& problem : problems.Items())
    if (problem.file == "the command line") fromCommandLine.push_back(TSettingsProblems::Describe(problem));
  EXPECT_EQ(fromCommandLine, std::vector<std::string>{"error: the command line [Global] SSLPort=abc: "
                                                      "not an integer"});
  // Overrides belong to the reading of settings files and not to the globals object: a file opened
  // on its own here reports SessionTimeout as present, although Kovani.ini holds no such key.
  // CacheDir is in neither place and stays absent.
  TSettingsFile kovaniIni(portal.Path() + "Config/Kovani.ini", nullptr);
  EXPECT_TRUE(kovaniIni.ValueExists("GLOBAL", "SessionTimeout"));
  EXPECT_FALSE(kovaniIni.ValueExists("Global", "CacheDir"));
}

TEST(TKovServerGlobals, MissingMainFileOpensTheBackup) {
  PortalFolder portal;
  // The main file conf/Main.ini is deliberately not written, nor is its folder, so the start has
  // to turn to the backup.
  portal.Write("Config/Kovani.ini",
               "[Global]\nGlobalConfFile=conf/Main.ini\nGlobalConfFileBackup=spare/Spare.ini\n");
  portal.Write("spare/Spare.ini", "[Global]\nSessionTimeout=12\n");
  auto globals = portal.Start();
  ASSERT_TRUE(globals->FSuccessFullStartup) << globals->StartupError();
  EXPECT_EQ(globals->FIniFileUsed, portal.Path() + "spare/Spare.ini");
  EXPECT_EQ(globals->FSessionTimeOut, 12);
  // FGlobalPath names the main file's folder even when the backup was the file opened.
  EXPECT_EQ(globals->FGlobalPath, portal.Path() + "conf/");
  // The main folder does not exist, so the backup folder is the global one.
  EXPECT_EQ(globals->GetGlobalPath(), portal.Path() + "spare/");
  // Writing any file creates the conf folder. GetGlobalPath looks at the disk on each call, so its
  // answer changes without a new start.
  portal.Write("conf/other.txt", "");
  EXPECT_EQ(globals->GetGlobalPath(), portal.Path() + "conf/");
  // A file found in none of the folders is given a path in the program folder, so a returned name
  // does not prove that the file exists.
  EXPECT_EQ(globals->GetGlobalFileName("Nowhere.ini"), portal.Path() + "Nowhere.ini");
  portal.Write("spare/Found.ini", "");
  // The search is made for each file: Found.ini is taken from the backup folder even though conf
  // exists by now and is the global path.
  EXPECT_EQ(globals->GetGlobalFileName("Found.ini"), portal.Path() + "spare/Found.ini");
}

TEST(TKovServerGlobals, NoGlobalFileFailsTheStartAndLogsWhy) {
  PortalFolder portal;
  // The log's configuration lies only in Config beside the program.
  portal.Write("Config/kvplog.ini",
               "log4cplus.rootLogger=INFO, F\n"
               "log4cplus.appender.F=log4cplus::FileAppender\n"
               "log4cplus.appender.F.File=" + portal.Path() + "portal.log\n"
               "log4cplus.appender.F.layout=log4cplus::PatternLayout\n"
               "log4cplus.appender.F.layout.ConversionPattern=%p %m%n\n");
  {
    // The object lives in an inner block because its destruction writes the closing log line,
    // which must be in the file before the log is read.
    TKovServerGlobals globals(portal.Path());
    EXPECT_FALSE(globals.FSuccessFullStartup);
    EXPECT_EQ(globals.StartupError(), "No Configuration files found");
    // The start stopped before the REST paths were created, so code must check FSuccessFullStartup
    // before it uses this pointer.
    EXPECT_EQ(globals.FRestPaths, nullptr);
  }
  const std::string log = test_support::TempFolder::Read(portal.Path() + "portal.log");
  // The two searches cannot match the same line, because the text right after the level differs.
  // The cause must be logged before the message that the start failed.
  const size_t first = log.find("ERROR No Configuration files found\n");
  const size_t second = log.find("ERROR Error starting kovaniweb: No Configuration files found\n");
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_NE(second, std::string::npos) << log;
  EXPECT_LT(first, second);
  EXPECT_NE(log.find("INFO Application Path: " + portal.Path()), std::string::npos);
  EXPECT_NE(log.find("INFO *************** Ending Log"), std::string::npos);
}

TEST(TKovServerGlobals, TheFirstObjectStaysTheProcessWideOne) {
  PortalFolder portal;
  portal.Global("");
  EXPECT_EQ(ServerGlobals(), nullptr);
  auto first = portal.Start();
  auto second = portal.Start();
  EXPECT_EQ(ServerGlobals(), first.get());
  // Destroying a later object must leave the process-wide pointer alone; it is cleared when the
  // first one goes.
  second.reset();
  EXPECT_EQ(ServerGlobals(), first.get());
  first.reset();
  EXPECT_EQ(ServerGlobals(), nullptr);
}

// With no keys the selection is built from the given prefix, and a condition in the settings
// replaces it word for word. Switching IROnlyConfirmedBookings off wins over a condition that is
// also present and gives an empty selection.
TEST(TKovServerGlobals, ConfirmedBookingsSelection) {
  const struct {
    const char* reports;
    const char* selection;
  } cases[] = {
      {"", "BKG_STATUS='P' and BKG_GHOST in ('C','D')"},
      {"[Reports]\nIROnlyConfirmedBookingsCondition=BKG_GHOST='C'\n", "BKG_GHOST='C'"},
      {"[Reports]\nIROnlyConfirmedBookings=0\nIROnlyConfirmedBookingsCondition=X\n", ""},
  };
  for (const auto& c : cases) {
    PortalFolder portal;
    // GetClientSelection receives no settings object and relies on the process-wide one, so this
    // variable must stay alive until the call.
    auto globals = portal.StartWith(c.reports);
    EXPECT_EQ(GetClientSelection("BKG"), c.selection) << c.reports;
  }
}

// Settings that name files may not climb out of the program folder unless
// they are absolute.
TEST(TKovServerGlobals, FileSettingsStayInTheConfigurationFolder) {
  // A path is judged by where it ends up, not by whether it contains dots. In a/../../b.ini the
  // first step up cancels a and the second leaves the folder, while sub/../cache ends inside it.
  // Backslashes count as separators too.
  const struct {
    const char* kovaniIni;
    const char* global;
    bool starts;
  } cases[] = {
      {"[Global]\nGlobalConfFile=..\\Outside.ini\n", "", false},
      {"[Global]\nCacheDir=../../tmp\n", "", false},
      {"[Global]\nGlobalConfFileBackup=a/../../b.ini\n", "", false},
      {"[Global]\nCacheDir=sub/../cache\n", "", true},
      {"", "[Reports]\nTemplatePath=..\\Defs\n", false},
      {"", "[Reports]\nTemplatePath=/srv/defs\n", true},
  };
  for (const auto& c : cases) {
    PortalFolder portal;
    portal.Write("Config/Kovani.ini", c.kovaniIni);
    portal.Global(c.global);
    TSettingsProblems problems;
    auto globals = portal.Start(&problems);
    EXPECT_EQ(globals->FSuccessFullStartup, c.starts) << c.kovaniIni << c.global;
    if (!c.starts) {
      EXPECT_NE(globals->StartupError().find("leaves the configuration folder"), std::string::npos)
          << globals->StartupError();
    }
  }
}

TEST(TKovServerGlobals, AnAbsoluteGlobalFileIsUsedAsGiven) {
  PortalFolder elsewhere;
  elsewhere.Global("[Global]\nSessionTimeout=44\n");
  PortalFolder portal;
  // This portal has no global file of its own, so the value 44 can come from nowhere but the
  // absolute path.
  portal.Write("Config/Kovani.ini", "[Global]\nGlobalConfFile=" + elsewhere.Path() +
                                        "KovaniGlobal.ini\n");
  auto globals = portal.Start();
  ASSERT_TRUE(globals->FSuccessFullStartup) << globals->StartupError();
  EXPECT_EQ(globals->FSessionTimeOut, 44);
  EXPECT_EQ(globals->FGlobalPath, elsewhere.Path());
}

// The HTTPS key password: the environment, else a file, else the setting;
// never built in, never shown.
TEST(TKovServerGlobals, KeyPasswordSources) {
  const char* const variable = "KOVANI_SSL_KEY_PASSWORD";
  // The environment wins over the other sources, so a variable already set on the machine would
  // hide every step that follows.
  ASSERT_EQ(std::getenv(variable), nullptr);
  PortalFolder portal;
  portal.Global("");
  // The object returned by Start is a temporary that is gone at the end of the statement, so the
  // next start reads the rewritten files afresh.
  EXPECT_EQ(portal.Start()->FSSLKeyPassword, "");

  portal.Write("Config/Kovani.ini", "[Global]\nSSLKeyPassword=from-setting\n");
  EXPECT_EQ(portal.Start()->FSSLKeyPassword, "from-setting");

  // The second line is there to show that the password is the first line alone, and that the file
  // wins over the setting beside it.
  portal.Write("secret/key.txt", "from-file\nsecond line\n");
  portal.Write("Config/Kovani.ini",
               "[Global]\nSSLKeyPassword=from-setting\nSSLKeyPasswordFile=secret/key.txt\n");
  auto fromFile = portal.Start();
  EXPECT_EQ(fromFile->FSSLKeyPassword, "from-file");
  // The settings can be written out as JSON, where a password that is present appears as "(set)".
  // A new secret field would need the same treatment.
  const std::string json = fromFile->ToJson();
  EXPECT_EQ(json.find("from-file"), std::string::npos);
  EXPECT_NE(json.find("\"FSSLKeyPassword\": \"(set)\""), std::string::npos);

  ::setenv(variable, "from-environment", 1);
  // The file and the setting are both still configured, so this shows that the variable beats the
  // two together.
  EXPECT_EQ(portal.Start()->FSSLKeyPassword, "from-environment");
  ::unsetenv(variable);

  // Windows line ends leave a carriage return after the text, which must be cut off or the
  // password would not match the key.
  portal.Write("secret/crlf.txt", "from-windows\r\n");
  portal.Write("Config/Kovani.ini", "[Global]\nSSLKeyPasswordFile=secret/crlf.txt\n");
  EXPECT_EQ(portal.Start()->FSSLKeyPassword, "from-windows");

  // A file that is missing, or a folder (which opens but reads nothing),
  // stops the start instead of leaving the password empty.
  for (const char* unreadable : {"secret/none.txt", "secret", "secret/"}) {
    // The folder secret exists because the key files were written into it, so the last two names
    // reach the case of a path that is there but is no file.
    portal.Write("Config/Kovani.ini",
                 std::string("[Global]\nSSLKeyPasswordFile=") + unreadable + "\n");
    auto refused = portal.Start();
    EXPECT_FALSE(refused->FSuccessFullStartup) << unreadable;
    EXPECT_NE(refused->StartupError().find("cannot be read"), std::string::npos) << unreadable;
  }
}

TEST(TKvpGetFilePath, KovaniIniLiesInConfigUnderTheProgramFolder) {
  // The program folder may be given with or without its closing slash, and no double slash
  // results.
  EXPECT_EQ(TKvpGetFilePath::KovaniIniIn("/srv/portal"), "/srv/portal/Config/Kovani.ini");
  EXPECT_EQ(TKvpGetFilePath::KovaniIniIn("/srv/portal/"), "/srv/portal/Config/Kovani.ini");
}

TEST(TKovServerGlobals, SimpleSettingsThroughKovaniIni) {
  PortalFolder portal;
  portal.Global("[Global]\nUseUTF8Encoding=1\nXMLEncoding=UTF-8\nCharCodePage=1252\n"
                "[Reports]\nMaxConcReports=3\n");
  // CreateSimple finds the global file in the same folder layout but does not register its object:
  // ServerGlobals is still null below while this one is alive.
  auto simple = TKovServerGlobals::CreateSimple(portal.Path());
  EXPECT_TRUE(simple->FUseUTF8Encoding);
  EXPECT_EQ(simple->FXMLEncoding, "UTF-8");
  EXPECT_EQ(simple->FCharCodePage, 1252);
  EXPECT_EQ(simple->FReportsThreadPoolManager->MaxThreadsCount(), 3);
  EXPECT_EQ(ServerGlobals(), nullptr);
  PortalFolder empty;
  // With no global file there is no object on which to record the failure, so the caller has to
  // catch an exception.
  EXPECT_THROW(TKovServerGlobals::CreateSimple(empty.Path()), Exception);
}

}  // namespace
}  // namespace kov::server
