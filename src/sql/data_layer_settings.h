#pragma once

// The database layer's process-wide settings, read once at start-up from the
// layered configuration and only read afterwards (CreateStoredFns excepted:
// the schema load may switch it off once).

#include <cstdint>
#include <string>
#include <vector>

namespace kov::core {
class TCustomIniFile;
class TSynchroObject;
}  // namespace kov::core

namespace kov::sql {

// The default of [HTML] HTMLHEADSTRING.
extern const char* const DefaultHTMLHeadString;

struct TDataLayerSettings {
  // [DATA] MaxQuerySize: cap on the rows of every SQL object; 0 or less, none.
  int32_t CapMaxRows = 0;

  // [Views]: kept for the views of the session; nothing acts on them yet.
  bool UseAllViews = false;
  std::vector<std::string> UseViewsList;

  // [GLOBAL]
  bool UsePre8ifunctionFields = false;
  bool UseDBCalcFieldsConfig = false;
  bool KeyUseDBCalcFieldsExists = false;
  bool CreateStoredFns = true;
  std::string StoredProcScriptFile;
  bool CheckDBCFExistence = true;

  // [MUTEX]: the kind and name of the ID-allocation lock.
  std::string MutexType = "DMY";
  std::string MutexIdent;

  // [GLOBAL]: the Oracle dialect's id lists.
  bool UseOracleIDListFN = false;
  bool OracleLTDPaddedIDListBV = true;
  bool UseOraclePaddedIDLIST = true;
  int32_t MaxIDStrSize = 2000;
  int32_t IdListmaxRecordsToRetrieve = 100;

  // [DATABASE] ForceRetrieveAll: a query opened without batch markers
  // fetches every row at once.
  bool ForceRetrieveAll = false;

  // [FORMATS]: date literals of the SQL Server dialect.
  std::string SQLSERVERSTRDATEFORMAT = "yyyymmdd";
  std::string SQLSERVERSTRDATETIMEFORMAT = "yyyymmdd hh\":\"nn\":\"ss";

  // [Database]: the calculated-fields script and the string-override file;
  // by default in the program's folder.
  std::string CalcFieldsFile;
  bool checkcalcfieldExists = false;
  std::string StringOverridesFile;
  // [Database] ScriptDirectory, trimmed: the folder of the named SQL
  // scripts, by default "Scripts" in the program's folder; empty when the
  // setting is empty (and before start-up), which lists no scripts.
  std::string ScriptDirectory;

  // [GLOBAL] FNFieldHint
  std::string StandardFnFieldHint;
  // [Global] FixupBKGLoadings
  bool FixupLoadings = false;
  // [HTML] HTMLHEADSTRING
  std::string HTMLHEADSTRING = DefaultHTMLHeadString;
  // [FILTER]: the default filter of every session.
  std::string DEFAULTFILTER;
  std::string DEFAULTFILTERPARAM;

  // [SQLOptimisation]
  bool OptimiseSelectStar = true;
  bool EliminateCases = true;
  bool SpecialSelectonlyinwhereclause = true;
  bool OracleAddTableConditionsToMainCondition = false;

  // [GLOBAL]
  bool DropDomainString = true;
  bool ZeroRecordsSecurityUseOr = true;

  // [LINKDEGRADE]
  bool AllowDegradeHL = true;
  bool AllowDegradeMV = true;
  bool AllowDegradeMD = true;
  bool AllowDegradeMDE = false;
  bool AllowDegradeMDZ = false;

  // [Log] WriteCascadeInfo: kept; nothing acts on it.
  bool WriteCascadeInfo = false;

  // [UNICODEPROTECT]: the two extra fields of every table.
  bool AddDumbedField = true;
  std::string DumbedDescription = "Contains unrecognised characters";
  bool DumbedFieldVisible = false;
  std::string ProtectedDescription = "Protected from change";
  bool ProtectedFieldsVisible = false;

  // [DATABASE] UNICODESTRINGLITERALS
  bool SQLSTRINGUNICODECONVERT = true;
  // [PDF] UseObjectTag
  bool usepdfObjectTag = false;
};

// The settings as a configuration gives them, in the order they are read;
// missing keys give the defaults above.
TDataLayerSettings ReadDataLayerSettings(core::TCustomIniFile& ini);

// Start-up: reads the settings from the layered configuration, makes them
// the process's and creates the ID-allocation lock of the configured kind.
void InitialiseDataLayerSettings(core::TCustomIniFile& ini);
void InitialiseDataLayerSettings();

// The process's settings; the defaults until start-up sets them.
const TDataLayerSettings& DataLayerSettings();
// Replaces the process's settings (start-up, and tests that need others).
void SetDataLayerSettings(const TDataLayerSettings& settings);
// A number that moves whenever the settings or the stored-functions flag
// below are replaced: what was rendered under one number may be kept for
// as long as it stands.
uint64_t DataLayerSettingsGeneration();

// Whether the schema load creates the database functions of calculated
// fields; starts as configured, and the session may switch it off once.
bool CreateStoredFns();
void SetCreateStoredFns(bool value);

// The process-wide lock that serialises ID-range allocation; a lock that
// blocks nothing until start-up creates the configured one.
core::TSynchroObject& IDMutex();

}  // namespace kov::sql
