/*
 * Builds the server's settings object in one of two ways. The full constructor reads "Kovani.ini"
 * for ports, folders and the place of the global settings, picks the main file or its backup, then
 * reads the global, mobile and REST settings; a standard exception on that path is logged and
 * recorded in the object instead of leaving the constructor. CreateSimple reads just the encoding
 * and report settings and lets exceptions out. Order matters: ReadKovaniIni sets the folders and
 * the chosen file that later steps rely on. The first fully constructed object also serves the
 * whole process through ServerGlobals until it is destroyed.
 */
#include "server/settings/server_globals.h"

#include "server/i18n/i18n_controller.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>

#include "appclient/communicator.h"
#include "core/locale/number_format.h"
#include "platform/convert_error.h"
#include "server/lists/client_selection.h"
#include "server/settings/config_paths.h"
#include "server/start/process_start.h"
#include "server/settings/setting_keys.h"
#include "server/settings/settings_file.h"

namespace kov::server {

namespace {

// FGlobal: the first settings object built with a program folder.
TKovServerGlobals* gGlobal = nullptr;

// The environment variable that gives the HTTPS key's password.
constexpr const char* kSSLKeyPasswordVariable = "KOVANI_SSL_KEY_PASSWORD";

}  // namespace

// Null until a full constructor has run and again once the registered object is destroyed. Objects
// from CreateSimple are not registered, so callers must be ready for null.
TKovServerGlobals* ServerGlobals() { return gGlobal; }

// With no registered object the text is dropped without a sign, which lets code call this before
// the settings exist.
void LogErrorLine(const std::string& text) {
  if (TKovServerGlobals* globals = ServerGlobals()) globals->LogError(text);
}

// Passes straight through to ReadNumbered. Callers that want a fresh list clear it first, as
// ReadStartupSettings does.
void ReadIncSettingsToList(TSettingsFile& AIniFile, core::TStringList& AList,
                           const std::string& ASection, const std::string& AKey) {
  AIniFile.ReadNumbered(ASection, AKey, AList);
}

TKovServerGlobals::TKovServerGlobals() = default;

TKovServerGlobals::TKovServerGlobals(const std::string& AAppPath, TSettingsProblems* problems,
                                     bool startLog)
    : FAppPath(IncludeTrailingPathDelimiter(AAppPath)), problems_(problems) {
  // Registered before the log starts and the files are read, because InitLogFiles installs the
  // warning sink only for the registered object and LogErrorLine needs the pointer during the
  // start. A second object leaves the first in place.
  if (gGlobal == nullptr) gGlobal = this;
  if (startLog) InitLogFiles();
  // The in-process server library is loaded by the application-server
  // client when a session opens on it, not here.
  std::unique_ptr<TSettingsFile> kovaniIni;
  try {
    FImgPath = "/Files/static/images/";
    FJsPath = "/Files/static/js/";
    FCssPath = "/Files/static/css/";
    FHelpPath = "/Files/static/help/";
    FHtmlPath = "/Files/static/html/";
    FReportPath = "/Files/Reports/";
    FKovaniGlobalIniPath.clear();
    FCVAttrCollection = std::make_unique<TKvpCVAttrCollection>();
    FDetailsExtLinks = std::make_unique<TKvpExtLinks>();
    FMaxDownloadSize = 5000000;
    FMainColour = 8118271;
    FBGColour = 16448250;
    kovaniIni = std::make_unique<TSettingsFile>(TKvpGetFilePath::KovaniIniIn(FAppPath), problems_);
    ReadKovaniIni(*kovaniIni);
    // Has to follow ReadKovaniIni, which chooses the file opened here.
    OpenAndReadGlobalSettings();
  } catch (const std::exception& e) {
    // The object stays alive after a failed start, with members past the failing step left unread,
    // so the flag must be checked before the settings are relied on.
    FSuccessFullStartup = false;
    startupError_ = e.what();
    LogError("Error starting kovaniweb: " + startupError_);
  }
}

// Starts no log, registers no process-wide pointer and passes no problem list to the settings
// file. A missing global file therefore reaches the caller as an exception, not as a failed-start
// flag.
std::unique_ptr<TKovServerGlobals> TKovServerGlobals::CreateSimple(const std::string& AAppPath) {
  std::unique_ptr<TKovServerGlobals> globals(new TKovServerGlobals());
  globals->FAppPath = IncludeTrailingPathDelimiter(AAppPath);
  TSettingsFile kovaniIni(TKvpGetFilePath::KovaniIniIn(globals->FAppPath), nullptr);
  const std::string main =
      kovaniIni.ReadString("Global", "GlobalConfFile", "KovaniGlobal.ini");
  const std::string backup =
      kovaniIni.ReadString("Global", "GlobalConfFileBackup", "KovaniGlobalBackup.ini");
  globals->FKovaniGlobalIniPath = main;
  const std::string mainPath = ConfinedConfigPath(globals->FAppPath, main, "GlobalConfFile");
  globals->FGlobalPath = ExtractFilePath(mainPath);
  globals->ReadSimpleSettings(
      mainPath, ConfinedConfigPath(globals->FAppPath, backup, "GlobalConfFileBackup"));
  return globals;
}

TKovServerGlobals::~TKovServerGlobals() {
  // An exception leaving a destructor would end the process. One caught here skips the remaining
  // steps of the block, but the pointer below is still cleared.
  try {
    // The report run queue, then the pools: their workers may log until
    // they are told to stop.
    FRunReports.reset();
    FReportsThreadPoolManager.reset();
    FExcelImportThreadPoolManager.reset();
    if (previousWarningSink_) appclient::SetConnectionWarningSink(std::move(*previousWarningSink_));
    // Closed last, since the pools were given this log and the warning sink replaced just above
    // writes to it.
    log_.EndLog();
  } catch (...) {
    // The clean-up ends silently.
  }
  // The process-wide pointer never outlives the object it names.
  if (gGlobal == this) gGlobal = nullptr;
}

// Usually runs before "Kovani.ini" has been read, when FGlobalPath is still empty, so
// GetGlobalFileName looks the folders up itself. The fallback under "Config/" is returned without
// checking that it exists.
std::string TKovServerGlobals::LogConfigFileName() const {
  std::string path;
  try {
    path = GetGlobalFileName("kvplog.ini");
  } catch (...) {
    // A confined path refused here is reported again by the guarded start.
  }
  if (path.empty() || !FileExists(path)) path = FAppPath + "Config/kvplog.ini";
  return path;
}

void TKovServerGlobals::InitLogFiles() {
  // The log is opened before the sink is installed, because the sink writes to it. The sink it
  // replaces is kept for the destructor to put back; the test for an earlier one stops a second
  // call from saving this object's own sink as the previous one.
  log_.InitLogFiles(LogConfigFileName(), FAppPath);
  // The portal's log is the one its operators read: the links' warnings
  // (an unchecked server certificate) belong there, not in the core log.
  if (gGlobal == this && !previousWarningSink_)
    previousWarningSink_ = appclient::SetConnectionWarningSink([this](const std::string& text) {
      try {
        log_.LogWarning(text);
      } catch (const std::exception&) {
        // A warning the log cannot take is not worth failing a connect for.
      }
    });
}

namespace {

// A listening port; one no socket can have stops the start.
int32_t ReadPort(TSettingsFile& ini, const std::string& key, int32_t def) {
  const int32_t port = ini.ReadInteger("Global", key, def);
  // Unlike ReadBounded, a bad value gets no default: 70000 is reported and then thrown, which ends
  // the reading of "Kovani.ini" at once.
  if (port < 1 || port > 65535) {
    ini.Report("Global", key, std::to_string(port), "a port must lie between 1 and 65535");
    throw EConvertError("Invalid port " + std::to_string(port) + " of Global." + key);
  }
  return port;
}

// An integer that must lie within [low, high]: one outside is reported (an
// error, which stops the start) and the default taken.
int32_t ReadBounded(TSettingsFile& ini, const std::string& section, const std::string& key,
                    int32_t def, int32_t low, int32_t high, const std::string& why) {
  const int32_t value = ini.ReadInteger(section, key, def);
  // Both ends are allowed. For ServerHandshakeTimeout, with limits 1 and 3600, 3600 is kept while
  // 3601 is reported and replaced by 30.
  if (value >= low && value <= high) return value;
  ini.ReportReplaced(section, key, std::to_string(value), why,
                     "the default " + std::to_string(def) + " is used");
  return def;
}

}  // namespace

// Expects FCVAttrCollection and FDetailsExtLinks to exist already, as they are filled from here.
// The values set at the end, FGlobalPath, FGlobalPathBackup and FIniFileUsed, steer the later file
// lookups.
void TKovServerGlobals::ReadKovaniIni(TSettingsFile& ini) {
  FPort = ReadPort(ini, "WebPort", 7002);
  FSSLPort = ReadPort(ini, "SSLPort", 7008);
  FKvaServerIP = ini.ReadString("Global", "Server", "127.0.0.1:11372");
  FServerHandshakeTimeout = ReadBounded(ini, "Global", "ServerHandshakeTimeout", 30, 1, 3600,
                                        "a wait in seconds lies between 1 and 3600");
  FBoundIP = ini.ReadString("Global", "BoundIP", "127.0.0.1");
  // The closing delimiter is added so that a file name can be appended directly to the folder.
  FCacheDir = IncludeTrailingPathDelimiter(
      ConfinedConfigPath(FAppPath, ini.ReadString("Global", "CacheDir", "IWCache"), "CacheDir"));
  ReadSSLKeyPassword(ini);
  if (const std::string file = ini.ReadString("Global", "ServicePasswordFile", ""); !file.empty())
    FServicePasswordFile = ConfinedConfigPath(FAppPath, file, "ServicePasswordFile");

  const std::string main = ini.ReadString("Global", "GlobalConfFile", "KovaniGlobal.ini");
  FKovaniGlobalIniPath = main;
  LogInfo("Application Path: " + FAppPath);
  LogInfo("Global ini from File: " + main);
  LogInfo("Global Ini Path: " + ExtractFilePath(main));
  const std::string mainPath = ConfinedConfigPath(FAppPath, main, "GlobalConfFile");
  // This is the main file's folder even when the backup file ends up being read. It keeps its
  // trailing delimiter, which the plain concatenation on the next line depends on.
  FGlobalPath = ExtractFilePath(mainPath);
  ReadCVAttrCollectionFromIni(FGlobalPath + "ResumeAttributes.ini");
  FDetailsExtLinks->AddLinksFromSection(mainPath, "DetailsExtLinks");

  const std::string backup =
      ini.ReadString("Global", "GlobalConfFileBackup", "KovaniGlobalBackup.ini");
  const std::string backupPath = ConfinedConfigPath(FAppPath, backup, "GlobalConfFileBackup");
  FGlobalPathBackup = ExtractFilePath(backupPath);

  FRepWorkerThreads = ReadBounded(ini, "ReportSchedule", "WorkerThreads", 0, 0, INT32_MAX,
                                  "a number of threads cannot be negative");
  // Hours of the day: the window runs from RepStart up to, not including,
  // RepEnd, which may be 24 for midnight.
  FRepStart = ReadBounded(ini, "ReportSchedule", "RepStart", 0, 0, 23,
                          "an hour of the day lies between 0 and 23");
  // With the defaults 0 and 6 the window covers the hours 0 to 5.
  FRepEnd = ReadBounded(ini, "ReportSchedule", "RepEnd", 6, 0, 24,
                        "the end of the window is an hour between 0 and 24");
  FDelOldReports = ini.ReadBool("ReportSchedule", "DelOldreports", false);

  // The files the global settings are opened from.
  FIniFileUsed.clear();
  // Existence alone decides: the backup is taken only when the main file is absent, not when it
  // has bad content. With neither present the name stays empty, and OpenAndReadGlobalSettings
  // turns that into an error.
  if (FileExists(mainPath))
    FIniFileUsed = mainPath;
  else if (FileExists(backupPath))
    FIniFileUsed = backupPath;
}

// Three sources are tried in order: the environment variable, the password file, then the key in
// the settings file. A variable set to an empty text counts as not given. Once a password file is
// named it must be readable; there is no falling back to the key.
void TKovServerGlobals::ReadSSLKeyPassword(TSettingsFile& ini) {
  if (const char* given = std::getenv(kSSLKeyPasswordVariable); given != nullptr && *given != 0) {
    FSSLKeyPassword = given;
    return;
  }
  const std::string file = ini.ReadString("Global", "SSLKeyPasswordFile", "");
  if (!file.empty()) {
    const std::string path = ConfinedConfigPath(FAppPath, file, "SSLKeyPasswordFile");
    // A folder opens as a stream too, then reads nothing: only a regular
    // file that reads without error gives the password.
    std::error_code ec;
    std::ifstream in;
    if (std::filesystem::is_regular_file(path, ec)) in.open(path);
    std::string line;
    // An empty file also makes getline fail, but without setting the bad bit, so it passes and
    // gives an empty password. Only a stream that never opened or a real read error stops the
    // start.
    if (!in.is_open() || (!std::getline(in, line) && in.bad())) {
      // The path is shown, never the content.
      ini.Report("Global", "SSLKeyPasswordFile", file, "the file cannot be read");
      throw Exception("The SSL key password file " + path + " cannot be read");
    }
    // A file written with Windows line ends keeps its "\r" out of the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    FSSLKeyPassword = std::move(line);
    return;
  }
  FSSLKeyPassword = ini.ReadString("Global", "SSLKeyPassword", "");
}

// Looks the password up afresh on each call and keeps no copy, so a changed file takes effect at
// the next call. A file that is missing or unreadable gives an empty string, just as when none is
// configured; nothing is reported.
std::string TKovServerGlobals::ServicePassword() const {
  if (const char* given = std::getenv("KOVANI_SERVICE_PASSWORD"); given != nullptr && *given != 0)
    return given;
  if (FServicePasswordFile.empty()) return std::string();
  std::ifstream in(FServicePasswordFile);
  std::string line;
  if (!in.is_open() || !std::getline(in, line)) return std::string();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void TKovServerGlobals::OpenAndReadGlobalSettings() {
  if (FIniFileUsed.empty()) {
    TSettingsProblem problem{TKvpGetFilePath::KovaniIniIn(FAppPath), "Global", "GlobalConfFile",
                             FKovaniGlobalIniPath,
                             "neither the global settings file nor its backup exists"};
    // The problem list is optional, so the failure is also logged and thrown; the constructor
    // catches the exception and records its message.
    if (problems_ != nullptr) problems_->Add(problem);
    LogError("No Configuration files found");
    throw Exception("No Configuration files found");
  }
  // This object ends with the method, so nothing called from here may keep a reference to it.
  TSettingsFile global(FIniFileUsed, problems_);
  ReadGlobalSettings(global);
  ReadMobileSettings();
  ReadRestServicesSettings();
}

// Tries the main settings folder, then the backup's folder, then the program folder. The last
// candidate is returned unchecked, so the caller must cope with a file that does not exist.
std::string TKovServerGlobals::GetGlobalFileName(const std::string& AFileName) const {
  std::string result;
  if (!FGlobalPath.empty()) {
    result = FGlobalPath + AFileName;
    if (!FileExists(result)) result = FGlobalPathBackup + AFileName;
  } else {
    // Before "Kovani.ini" is read (while the log starts): ask it directly.
    TSettingsFile kovaniIni(TKvpGetFilePath::KovaniIniIn(FAppPath), nullptr);
    // With GlobalConfFile=Config/KovaniGlobal.ini, a request for "kvplog.ini" looks for
    // "Config/kvplog.ini". Without the key, the default has no folder part and the search starts
    // in the program folder.
    const std::string main = kovaniIni.ReadString("Global", "GlobalConfFile", AFileName);
    result = ConfinedConfigPath(FAppPath, ExtractFilePath(main) + AFileName, "GlobalConfFile");
    if (!FileExists(result)) {
      const std::string backup =
          kovaniIni.ReadString("Global", "GlobalConfFileBackup", AFileName);
      result = ConfinedConfigPath(FAppPath, ExtractFilePath(backup) + AFileName,
                                  "GlobalConfFileBackup");
    }
  }
  if (!FileExists(result)) result = FAppPath + AFileName;
  return result;
}

// Chooses by folder, not by file: a file missing from the main folder is not looked for in the
// backup's, as GetGlobalFileName would do.
std::string TKovServerGlobals::GetGlobalPath() const {
  if (DirectoryExists(FGlobalPath)) return FGlobalPath;
  if (DirectoryExists(FGlobalPathBackup)) return FGlobalPathBackup;
  return FAppPath;
}

// Each call makes a new object owned by the caller, and its problems go to the same list as those
// of the start.
std::unique_ptr<TSettingsFile> TKovServerGlobals::GetGlobalIniFile(
    const std::string& AFileName) const {
  return std::make_unique<TSettingsFile>(GetGlobalFileName(AFileName), problems_);
}

// Applies the same main-then-backup choice as ReadKovaniIni, but throws here when neither file
// exists.
void TKovServerGlobals::ReadSimpleSettings(const std::string& AFilePath,
                                           const std::string& ABackupFilePath) {
  if (FileExists(AFilePath)) {
    FIniFileUsed = AFilePath;
  } else if (FileExists(ABackupFilePath)) {
    FIniFileUsed = ABackupFilePath;
  } else {
    LogError("No Configuration files found");
    throw Exception("No Configuration files found");
  }
  TSettingsFile ini(FIniFileUsed, problems_);
  FUseUTF8Encoding = ini.ReadBool("Global", "UseUTF8Encoding", false);
  FXMLEncoding = ini.ReadString("Global", "XMLEncoding", "ISO-8859-1");
  FCharCodePage = ini.ReadInteger("Global", "CharCodePage", 0);
  ReadIRSettings(ini);
}

// Shared by the full and the simple start. Besides copying values it creates the report thread
// pool and the run queue, so even an object from CreateSimple owns them.
void TKovServerGlobals::ReadIRSettings(TSettingsFile& ini) {
  FMaxConcReports = ini.ReadInteger("Reports", "MaxConcReports", 5);
  FReportExeDefault = ini.ReadString("Reports", "ReportExeDefault", "KovaniEnterpriseReports.exe");
  // The pool receives a pointer to this object's log, so it must be destroyed before the log
  // closes; the destructor keeps that order.
  FReportsThreadPoolManager =
      std::make_unique<TKovThreadPoolManager>(FMaxConcReports, true, &log_);
  // Null when no factory has been installed, so code using FRunReports has to check it. The
  // factory must be set before this runs.
  FRunReports = CreateRunReports(FMaxConcReports);
  ReadSettingKeys(*this, ini, "Reports",
                  {
                      {"ExcludeFlags", &TKovServerGlobals::FExcludeFlags, ""},
                      {"IncludeFlags", &TKovServerGlobals::FIncludeFlags, ""},
                      {"UsePobPopForReportBlob", &TKovServerGlobals::FUsePobPopForReportBlob, false},
                      {"NoGroupsTitleCaption", &TKovServerGlobals::FNoGroupsTitleCaption, ""},
                      {"IRMaxRowsCount", &TKovServerGlobals::FInteractiveReportsMaxRowsCount, -1},
                      {"IRMaxRowsCountLbl",
                       &TKovServerGlobals::FInteractiveReportsMaxRowsCountReachedLabel,
                       "Report results display only the first %d lines."},
                      {"IRMaxColWidth", &TKovServerGlobals::FInteractiveReportsMaxColWidth, 500},
                      {"NoExpands", &TKovServerGlobals::FInteractiveReportsNoExpands, 1},
                      {"UseFastCache", &TKovServerGlobals::FInteractiveReportsUseFastCache, true},
                      {"UseGroupedCache", &TKovServerGlobals::FInteractiveReportsUseGroupedCache,
                       true},
                      {"CacheRecordsPerFile",
                       &TKovServerGlobals::FInteractiveReportsCacheRecordsPerFile, 150},
                      {"MemSaveMode", &TKovServerGlobals::FInteractiveReportsMemSaveMode, true},
                      {"TableSectionSize", &TKovServerGlobals::FInteractiveReportsTableSectionSize,
                       50},
                      {"PreventIRCacheFileCreatedTwice",
                       &TKovServerGlobals::FPreventIRCacheFileCreatedTwice, true},
                      {"IKovReportMaxGroupRows",
                       &TKovServerGlobals::FInteractiveKovReportMaxGroupRows, 1000},
                      {"IKovReportMaxTableRows",
                       &TKovServerGlobals::FInteractiveKovReportMaxTableRows, 50},
                      {"IKovReportAutoExpandOnGenerate",
                       &TKovServerGlobals::FInteractiveKovReportAutoExpandOnGenerate, true},
                      {"IKovReportDisplayRowsNarrowedDownLabel",
                       &TKovServerGlobals::FInteractiveKovReportDisplayRowsNarrowedDownLabel, true},
                      {"IncludeReverseTblLinks",
                       &TKovServerGlobals::FInteractiveReportsIncludeReverseTblLinks, false},
                      {"TotalColumnsAtEnd", &TKovServerGlobals::FInteractiveReportsTotalColumnsAtEnd,
                       false},
                      {"GroupTimeSeriesColumnsByPeriod",
                       &TKovServerGlobals::FInteractiveReportsGroupByTimeSeries, false},
                      {"ShowFieldAliasForLinkedTable",
                       &TKovServerGlobals::FInteractiveReportsShowFieldAliasForLinkedTable, 0},
                  });
  const bool onlyConfirmed = ini.ReadBool("Reports", "IROnlyConfirmedBookings", true);
  const std::string condition = ini.ReadString("Reports", "IROnlyConfirmedBookingsCondition",
                                               "BKG_STATUS='P' and BKG_GHOST in ('C','D')");
  // When the option is off nothing is called, so a selection already set for "BKG" stays in force;
  // turning the option off does not remove it.
  if (onlyConfirmed) SetClientSelection("BKG", condition);
}

void TKovServerGlobals::ReadStartupSettings(TSettingsFile& ini) {
  // All three lists are emptied before the first is read, so repeating the call cannot double
  // their entries.
  FCacheTablesToCacheAtStartup.Clear();
  FUsersToLogonAtStartup.Clear();
  FCalcFieldsAtStartup.Clear();
  ReadIncSettingsToList(ini, FCacheTablesToCacheAtStartup, "StartupSettings", "CacheTable");
  ReadIncSettingsToList(ini, FUsersToLogonAtStartup, "StartupSettings", "LogonUser");
  ReadIncSettingsToList(ini, FCalcFieldsAtStartup, "StartupSettings", "CalcField");
}

}  // namespace kov::server
