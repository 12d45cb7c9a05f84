/*
 * Reads the database layer's settings out of the ini into a plain struct and holds the process's
 * copy, along with a stored-functions flag, a generation counter and the ID-allocation lock.
 * Start-up goes through InitialiseDataLayerSettings, which reads, creates the lock and then
 * publishes through SetDataLayerSettings. The struct has no lock of its own, so it must be
 * replaced only while no other thread reads it; the flag and the counter are atomic and may move
 * later.
 */
#include "sql/data_layer_settings.h"

#include <atomic>
#include <memory>

#include "core/ini/config_ini.h"
#include "core/ini/ini_file.h"
#include "core/ini/ini_file_text.h"
#include "core/sync/mutex.h"
#include "core/text/string_list.h"
#include "core/text/string_utils.h"
#include "platform/process_paths.h"

namespace kov::sql {

// Constant-initialised, so TDataLayerSettings objects built during static initialisation can
// already take it as their default.
const char* const DefaultHTMLHeadString =
    "<script type=\"text/javascript\" "
    "src=\"../../Files/static/js/KovSearchHighlight.js\"></script><link rel=\"stylesheet\" "
    "type=\"text/css\" href=\"../../Files/static/css/KovaniSS.css\"><NOMORESCRIPT>";

namespace {

// Built on first use, so a caller during static initialisation finds the defaults and not an
// unconstructed object.
TDataLayerSettings& Current() {
  static TDataLayerSettings settings;
  return settings;
}

std::atomic<bool>& CreateStoredFnsFlag() {
  static std::atomic<bool> flag{true};
  return flag;
}

// Moves at every replacement of the settings or of the stored-functions
// flag.
std::atomic<uint64_t>& Generation() {
  static std::atomic<uint64_t> generation{0};
  return generation;
}

std::unique_ptr<core::TSynchroObject>& IDMutexSlot() {
  static std::unique_ptr<core::TSynchroObject> mutex;
  return mutex;
}

}  // namespace

TDataLayerSettings ReadDataLayerSettings(core::TCustomIniFile& ini) {
  TDataLayerSettings s;
  s.CapMaxRows = ini.ReadInteger("DATA", "MaxQuerySize", 0);

  s.UseAllViews = ini.ReadBool("Views", "ShowAll", false);
  core::TStringList keys;
  // The section's keys are the view names, with the ShowAll switch among them. Its first
  // occurrence is dropped and a later one would stay: ShowAll, A, B gives A, B.
  ini.ReadSection("Views", keys);
  bool showAllDropped = false;
  for (int32_t i = 0; i < keys.Count(); ++i) {
    if (!showAllDropped && core::IniSameText(keys[i], "SHOWALL")) {
      showAllDropped = true;
      continue;
    }
    s.UseViewsList.push_back(keys[i]);
  }

  s.UsePre8ifunctionFields = ini.ReadBool("GLOBAL", "Pre8iFnFields", false);
  s.UseDBCalcFieldsConfig = ini.ReadBool("GLOBAL", "UseDBCalcFields", false);
  // Tells a key set to false from a missing one; UseDBCalcFieldsConfig is false for both.
  s.KeyUseDBCalcFieldsExists = ini.ValueExists("GLOBAL", "UseDBCalcFields");
  s.CreateStoredFns = ini.ReadBool("GLOBAL", "CreateStoredFns", true);
  s.StoredProcScriptFile = ini.ReadString("GLOBAL", "StoredProcScriptFile", "");
  s.CheckDBCFExistence = ini.ReadBool("GLOBAL", "CheckDBCFExistence", true);
  s.MutexType = ini.ReadString("MUTEX", "TYPE", "DMY");
  s.MutexIdent = ini.ReadString("MUTEX", "IDENT", "");
  s.UseOracleIDListFN = ini.ReadBool("GLOBAL", "UseOracleIDListFN", false);
  s.OracleLTDPaddedIDListBV = ini.ReadBool("GLOBAL", "OracleLTDPaddedIDListBV", true);
  // Easily mixed up: this key fills UseOraclePaddedIDLIST, while OracleLTDPaddedIDListBV above has
  // a key of its own.
  s.UseOraclePaddedIDLIST = ini.ReadBool("GLOBAL", "USEOracleLTDPaddedIDList", true);
  s.MaxIDStrSize = ini.ReadInteger("GLOBAL", "OracleMaxIDListSize", 2000);
  s.IdListmaxRecordsToRetrieve = ini.ReadInteger("GLOBAL", "OracleIdListMaxRecords", 100);
  s.ForceRetrieveAll = ini.ReadBool("DATABASE", "ForceRetrieveAll", false);
  s.SQLSERVERSTRDATEFORMAT = ini.ReadString("FORMATS", "SQLSERVERDATEFORMAT", "yyyymmdd");
  s.SQLSERVERSTRDATETIMEFORMAT =
      ini.ReadString("FORMATS", "SQLSERVERDATETIMEFORMAT", "yyyymmdd hh\":\"nn\":\"ss");
  // The names below are appended without a separator, so the folder must end in one: "/opt/kov/"
  // gives "/opt/kov/CalcFields.Txt".
  const std::string folder = platform::ExecutableFolder();
  s.CalcFieldsFile = ini.ReadString("Database", "CalculatedFieldsFile", folder + "CalcFields.Txt");
  s.checkcalcfieldExists = ini.ReadBool("Database", "CheckCalcFieldExists", false);
  s.StringOverridesFile =
      ini.ReadString("Database", "StringOverridesFile", folder + "ReplacementStrings.Txt");
  s.ScriptDirectory =
      std::string(core::Trim(ini.ReadString("Database", "ScriptDirectory", folder + "Scripts/")));
  s.StandardFnFieldHint = ini.ReadString("GLOBAL", "FNFieldHint", "");
  s.FixupLoadings = ini.ReadBool("Global", "FixupBKGLoadings", false);
  s.HTMLHEADSTRING = ini.ReadString("HTML", "HTMLHEADSTRING", DefaultHTMLHeadString);
  s.DEFAULTFILTER = ini.ReadString("FILTER", "FILTER", "");
  s.DEFAULTFILTERPARAM = ini.ReadString("FILTER", "FILTERPARAM", "");
  s.OptimiseSelectStar = ini.ReadBool("SQLOptimisation", "OptimiseSelectStar", true);
  s.EliminateCases = ini.ReadBool("SQLOptimisation", "EliminateCases", true);
  // The key is named differently from the field it fills.
  s.SpecialSelectonlyinwhereclause =
      ini.ReadBool("SQLOptimisation", "EliminateSpecialSelect", true);
  s.OracleAddTableConditionsToMainCondition =
      ini.ReadBool("SQLOptimisation", "OracleAddTableConditionsToMainCondition", false);
  s.DropDomainString = ini.ReadBool("GLOBAL", "DropDomainString", true);
  s.ZeroRecordsSecurityUseOr = ini.ReadBool("GLOBAL", "ZeroRecordsSecurityUseOr", true);
  s.AllowDegradeHL = ini.ReadBool("LINKDEGRADE", "AllowDegradeHL", true);
  s.AllowDegradeMV = ini.ReadBool("LINKDEGRADE", "AllowDegradeMV", true);
  s.AllowDegradeMD = ini.ReadBool("LINKDEGRADE", "AllowDegradeMD", true);
  s.AllowDegradeMDE = ini.ReadBool("LINKDEGRADE", "AllowDegradeMDE", false);
  s.AllowDegradeMDZ = ini.ReadBool("LINKDEGRADE", "AllowDegradeMDZ", false);
  s.WriteCascadeInfo = ini.ReadBool("Log", "WriteCascadeInfo", false);
  s.AddDumbedField = ini.ReadBool("UNICODEPROTECT", "ADDPROTECTION", true);
  s.DumbedDescription =
      ini.ReadString("UNICODEPROTECT", "PROTECTIONFIELDALIAS", "Contains unrecognised characters");
  s.DumbedFieldVisible = ini.ReadBool("UNICODEPROTECT", "PROTECTIONFIELDVISIBLE", false);
  s.ProtectedDescription =
      ini.ReadString("UNICODEPROTECT", "IGNOREFIELDSALIAS", "Protected from change");
  s.ProtectedFieldsVisible = ini.ReadBool("UNICODEPROTECT", "IGNOREFIELDSVISIBLE", false);
  s.SQLSTRINGUNICODECONVERT = ini.ReadBool("DATABASE", "UNICODESTRINGLITERALS", true);
  s.usepdfObjectTag = ini.ReadBool("PDF", "UseObjectTag", false);
  return s;
}

// Reading and creating the lock come before anything is replaced, so an exception from either
// leaves the earlier settings and lock in force.
void InitialiseDataLayerSettings(core::TCustomIniFile& ini) {
  TDataLayerSettings settings = ReadDataLayerSettings(ini);
  auto mutex = core::GenericCreateMutex(settings.MutexType, settings.MutexIdent);
  SetDataLayerSettings(settings);
  // Destroys the lock of an earlier call, so no thread may hold it or keep a reference from
  // IDMutex across this step.
  IDMutexSlot() = std::move(mutex);
}

void InitialiseDataLayerSettings() { InitialiseDataLayerSettings(core::ConfigIni()); }

// Refers to the one shared object: a later SetDataLayerSettings changes what the reference shows,
// so copy what must outlast that.
const TDataLayerSettings& DataLayerSettings() { return Current(); }

void SetDataLayerSettings(const TDataLayerSettings& settings) {
  Current() = settings;
  CreateStoredFnsFlag() = settings.CreateStoredFns;
  // Moves last, so whoever sees the new number also sees the new settings; moved first, work done
  // from the old values could be kept under the new number.
  ++Generation();
}

uint64_t DataLayerSettingsGeneration() { return Generation(); }

bool CreateStoredFns() { return CreateStoredFnsFlag(); }
// Only the flag changes: DataLayerSettings().CreateStoredFns keeps the configured value, and the
// next SetDataLayerSettings sets the flag from its argument again.
void SetCreateStoredFns(bool value) {
  CreateStoredFnsFlag() = value;
  ++Generation();
}

core::TSynchroObject& IDMutex() {
  static core::TSynchroObject none;
  auto& slot = IDMutexSlot();
  return slot ? *slot : none;
}

}  // namespace kov::sql
