#include "server/check/config_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <ostream>
#include <utility>

#include "appclient/connection/connect_string_check.h"
#include "core/ini/config_ini.h"
#include "platform/trusted_proxies.h"
#include "server/log/log_config_check.h"
#include "server/settings/config_paths.h"
#include "server/settings/layered_config.h"
#include "server/settings/server_globals.h"
#include "server/settings/settings_file.h"
#include "server/settings/settings_problems.h"
#include "server/start/process_start.h"
#include "server/web/cleansers.h"
#include "server/web/web_server.h"

namespace kov::server {

namespace {

// Notes on files that exist or not, which the readers take silently.
void CheckFiles(const TKovServerGlobals& globals, TSettingsProblems& problems) {
  const std::string kovaniIni = TKvpGetFilePath::KovaniIniIn(globals.FAppPath);
  if (!FileExists(kovaniIni))
    problems.Add({kovaniIni, "", "", "", "not found: every start-up key takes its default", false});
  if (!FileExists(globals.LogConfigFileName()))
    problems.Add({"kvplog.ini", "", "", "",
                  "not found in the configuration folders: the log is not configured", false});
  if (globals.FIniFileUsed.empty()) return;
  for (const char* name : {"Mobile.ini", "RestServices.ini"}) {
    if (!FileExists(globals.GetGlobalFileName(name)))
      problems.Add({name, "", "", "", "not found: its settings take their defaults", false});
  }
  // A password file others can read defeats keeping the password out of
  // the settings.
  TSettingsFile ini(kovaniIni, nullptr);
  const std::string passwordFile = ini.ReadString("Global", "SSLKeyPasswordFile", "");
  if (!passwordFile.empty()) {
    // The start skips the file when the environment gives the password, so
    // a path that leaves the folder may only come to light here.
    std::string path;
    try {
      path = ConfinedConfigPath(globals.FAppPath, passwordFile, "SSLKeyPasswordFile");
    } catch (const std::exception& e) {
      problems.Add({kovaniIni, "Global", "SSLKeyPasswordFile", passwordFile, e.what(), true});
      return;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
      problems.Add({kovaniIni, "Global", "SSLKeyPasswordFile", passwordFile,
                    "other users may read the password file: make it readable by its owner only",
                    true});
  }
}

// The proxy lists the start parses after the settings object: an entry that
// is not an address or a network stops the start.
void CheckProxyLists(const TKovServerGlobals& globals, TSettingsProblems& problems) {
  const std::pair<const char*, const std::string*> lists[] = {
      {"TrustedProxies", &globals.FTrustedProxies},
      {"SiteminderProxies", &globals.FSiteminderProxies},
  };
  for (const auto& [key, value] : lists) {
    try {
      platform::TrustedProxies::Parse(*value);
    } catch (const std::exception& e) {
      problems.Add({globals.FIniFileUsed, "Global", key, *value, e.what(), true});
    }
  }
}

// A log configuration the log framework would take only in part.
void CheckLogConfig(const TKovServerGlobals& globals, TSettingsProblems& problems) {
  const std::string path = globals.LogConfigFileName();
  if (!FileExists(path)) return;
  for (const std::string& why : LogConfigProblems(path, globals.FAppPath))
    problems.Add({path, "", "", "", why + ": the log would not be as configured", true});
}

// "Block plain HTTP" needs HTTPS to serve instead: without a certificate
// (or with no HTTPS port) the portal would answer plain HTTP only, and
// passwords would cross the network in clear.
void CheckPlainHttpBlock(const TKovServerGlobals& globals, TSettingsProblems& problems) {
  if (globals.FNonSSLRequest != 1) return;
  const std::string folder = globals.FAppPath;
  const bool certificate = ::access((folder + "cert.pem").c_str(), R_OK) == 0 &&
                           ::access((folder + "key.pem").c_str(), R_OK) == 0;
  if (certificate && globals.FSSLPort > 0) return;
  problems.Add({globals.FIniFileUsed, "Global", "NonSSLRequest", "1",
                std::string("plain HTTP is to be refused, but HTTPS cannot start: ") +
                    (certificate ? "SSLPort is not set"
                                 : "there is no readable cert.pem and key.pem in " + folder) +
                    "; the portal would serve plain HTTP only, passwords in clear",
                true});
}

// The connect string of the application server, read as the connection
// reads it but without connecting: a port that is no number would otherwise
// be taken as the default port, and a communicator this program lacks would
// only come to light at the first connect.
void CheckConnectString(const TKovServerGlobals& globals, TSettingsProblems& problems) {
  for (const std::string& why : appclient::ConnectStringProblems(globals.FKvaServerIP))
    problems.Add({TKvpGetFilePath::KovaniIniIn(globals.FAppPath), "Global", "Server",
                  globals.FKvaServerIP, why, true});
}

}  // namespace

void CheckStartSettings(const TKovServerGlobals& globals, TSettingsProblems& problems) {
  CheckFiles(globals, problems);
  CheckProxyLists(globals, problems);
  CheckLogConfig(globals, problems);
  CheckPlainHttpBlock(globals, problems);
  CheckConnectString(globals, problems);
}

int CheckConfiguration(const std::string& programFolder, std::ostream& out) {
  TSettingsProblems problems;
  TKovServerGlobals globals(programFolder, &problems, false);
  if (!globals.FSuccessFullStartup) {
    bool reported = false;
    for (const TSettingsProblem& problem : problems.Items()) reported = reported || problem.isError;
    if (!reported)
      problems.Add({TKvpGetFilePath::KovaniIniIn(globals.FAppPath), "", "", "",
                    "Error starting kovaniweb: " + globals.StartupError()});
  }
  CheckStartSettings(globals, problems);
  // Read by the web server as it starts, after the settings object.
  if (globals.FSuccessFullStartup)
    ReadCleanserSettings(globals.GetGlobalFileName("WebHardening.Ini"), &problems);
  try {
    ReadSessionListSettings(core::ConfigIni());
    ReadListenerLimits(core::ConfigIni());
    ReadHttpKeepAlive(core::ConfigIni());
    ReadWebWorkerThreads(core::ConfigIni());
  } catch (const EConfigValueError& e) {
    problems.Add({"the layered configuration", "GLOBAL", "", "", e.what(), true});
  }
  try {
    NormalisedUrlBase(globals.FURLBase);
  } catch (const EConfigValueError& e) {
    problems.Add({globals.FIniFileUsed, "Global", "URLBase", globals.FURLBase, e.what(), true});
  }

  int errors = 0;
  int notes = 0;
  for (const TSettingsProblem& problem : problems.Items()) {
    out << TSettingsProblems::Describe(problem) << "\n";
    (problem.isError ? errors : notes) += 1;
  }
  if (!globals.FSuccessFullStartup)
    out << "The portal would not start: Error starting kovaniweb: " << globals.StartupError()
        << "\n";
  out << errors << " error" << (errors == 1 ? "" : "s") << ", " << notes << " note"
      << (notes == 1 ? "" : "s") << " in the settings of " << globals.FAppPath << "\n";
  return errors == 0 && globals.FSuccessFullStartup ? 0 : 1;
}

}  // namespace kov::server
