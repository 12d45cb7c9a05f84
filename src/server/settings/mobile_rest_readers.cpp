// "RestServices.ini": the allowed JSON entry points; "Mobile.ini": the tables
// and fields the mobile app synchronises and the rights it may ask about.

#include <memory>
#include <string>

#include "core/json/json.h"
#include "server/settings/config_paths.h"
#include "server/settings/server_globals.h"
#include "server/settings/settings_file.h"

namespace kov::server {

namespace {

// An SQL string literal: single quotes, inner ones doubled.
std::string QuotedSqlString(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// Builds a comma-separated list of literals, such as 'JOB_ID','JOB_DESCR', with no brackets around
// it. Repeated names are kept.
void AppendCondition(std::string& condition, const std::string& name) {
  if (!condition.empty()) condition += ",";
  condition += QuotedSqlString(name);
}

// An error of "Mobile.ini": what is wrong, logged; nothing of the mobile
// structure stays usable.
struct MobileIniError {
  // Thrown and caught inside ReadMobileSettings. It is no std::exception, so it must not leave
  // that method, where a general handler would miss it.
  std::string field;
  std::string value;
  std::string section;
};

}  // namespace

void TKovServerGlobals::ReadRestServicesSettings() {
  const std::unique_ptr<TSettingsFile> ini = GetGlobalIniFile("RestServices.ini");
  FRestMandatoryVersionUpdateCheck = ini->ReadBool("RestSQL", "VersioningCheckUpdate", false);
  FRestFilesEntryPoint = ini->ReadString("RestSQL", "FilesEntryPoint", "");
  // Kept relative to the program folder, and refused when it climbs out of it.
  if (!FRestFilesEntryPoint.empty())
    ConfinedConfigPath(FAppPath, FRestFilesEntryPoint, "FilesEntryPoint");
  FRestPaths = std::make_unique<TRestPath>();
  // Paths are numbered from 1, and the first number without a path ends the list.
  for (int32_t n = 1;; ++n) {
    const std::string value = ini->ReadString("RestSQL", "Path" + std::to_string(n), "");
    std::vector<std::string> parts = SplitRestPathValue(value);
    if (parts.empty()) break;
    std::vector<std::string> operations;
    // A path given alone allows update, insert and delete; a path followed by operations allows
    // just those. "index" is added in both cases. The first part is the path itself, hence the +
    // 1.
    if (parts.size() == 1)
      operations = {"update", "insert", "delete"};
    else
      operations.assign(parts.begin() + 1, parts.end());
    operations.push_back("index");
    // Asked before Add, since afterwards the path would find itself. A repeated path is reported
    // and still handed to Add.
    if (FRestPaths->HasPath(parts[0]))
      ini->Report("RestSQL", "Path" + std::to_string(n), value,
                  "the path \"" + parts[0] + "\" is configured twice");
    FRestPaths->Add(parts[0], std::move(operations));
  }
}

void TKovServerGlobals::ReadMobileSettings() {
  FFLDCondition.clear();
  FFieldDefaultsCondition.clear();
  FMobileStructure = "[]";
  FFNAsFromMobileIni.Clear();
  FMobileTablesFields.Clear();
  const std::unique_ptr<TSettingsFile> ini = GetGlobalIniFile("Mobile.ini");
  // The JSON and both conditions grow in locals and reach their fields after the last table, so an
  // error halfway does not publish part of them.
  core::Json structure = core::Json::array();
  std::string fldCondition;
  std::string defaultsCondition;
  try {
    const int32_t tableCount = ini->ReadInteger("TABLES", "TableCount", 0);
    if (tableCount == 0) throw MobileIniError{"TableCount", "0", "TABLES"};
    for (int32_t n = 1; n <= tableCount; ++n) {
      const std::string section = "TABLE" + std::to_string(n);
      const std::string table = ini->ReadString(section, "TableName", "");
      if (table.empty()) throw MobileIniError{"TableName", "\"\"", section};
      const int32_t fieldCount = ini->ReadInteger(section, "FieldCount", 0);
      if (fieldCount == 0) throw MobileIniError{"FieldCount", "0", section};
      auto fields = std::make_shared<core::TStringList>();
      // The list is attached while still empty; the loop below fills the same object through the
      // shared pointer.
      FMobileTablesFields.AddObject(table, fields);
      for (int32_t m = 1; m <= fieldCount; ++m) {
        const std::string name = ini->ReadString(section, "Field" + std::to_string(m) + "Name", "");
        if (name.empty())
          throw MobileIniError{"Field" + std::to_string(m) + "Name", "\"\"", section};
        core::Json field;
        field["tbl"] = table;
        field["name"] = name;
        // For table "JOB", "remoteId" becomes "JOB_ID" and "CC" becomes "JOB_CHANGE_COUNT"; other
        // names are used as they stand.
        const std::string dbName = name == "remoteId" ? table + "_ID"
                                   : name == "CC"     ? table + "_CHANGE_COUNT"
                                                      : name;
        const bool calculated =
            ini->ReadBool(section, "Field" + std::to_string(m) + "IsCalcFld", false);
        // The alias is the app's name for the field, kept when the stored name differs: "remoteId"
        // for "JOB_ID". It is empty for a plain field whose two names agree.
        const std::string alias = calculated || dbName != name ? name : std::string();
        fields->AddObject(calculated ? "Q3Calcfn_" + dbName : dbName,
                          std::make_shared<std::string>(alias));
        field["iscalcfld"] = calculated;
        // Takes the name without the "Q3Calcfn_" prefix, so for a calculated field this list and
        // the table's field list hold different texts.
        AppendCondition(fldCondition, dbName);
        const std::string type = ini->ReadString(section, "Field" + std::to_string(m) + "Type", "");
        if (type.empty())
          throw MobileIniError{"Field" + std::to_string(m) + "Type", "\"\"", section};
        field["type"] = type;
        if (ini->ReadBool(section, "Field" + std::to_string(m) + "Searchable", false)) {
          // The entry is written just for searchable fields; for others it is absent, not false.
          field["searchable"] = true;
          AppendCondition(defaultsCondition, dbName);
        }
        // One flat array holds the fields of each table in file order; "tbl" inside the entry
        // tells which table a field belongs to.
        structure.push_back(core::Json{{"structure", field}});
      }
    }
  } catch (const MobileIniError& error) {
    // A missing count gives "TableCount is 0 or doesn't exist for section TABLES."
    const std::string message = error.field + " is " + error.value + " or doesn't exist" +
                                (error.section.empty() ? "" : " for section " + error.section) +
                                ".";
    FFLDCondition.clear();
    FFieldDefaultsCondition.clear();
    FFNAsFromMobileIni.Clear();
    FMobileStructure = "[]";
    ini->Report(error.section, error.field, error.value, message);
    LogError(message);
    // Leaves before [FNA], [LOGGING] and [Global] are read, so after an error
    // FMobileDbLoggingEnabled and FMobileCreateMainForm keep the values they had.
    return;
  }
  // The list ends at the last FNA<n> key present: a count far above the
  // keys would otherwise fill memory with empty entries.
  const int32_t fnaCount = ini->ReadInteger("FNA", "FNACount", 0);
  // With FNACount=1000 and FNA1 to FNA3 present, this gives 3. A gap below the last key stays as
  // an empty entry, so FNA<n> is found at position n - 1.
  const int32_t lastFna = ini->LastNumberedKey("FNA", "FNA", 1, fnaCount);
  if (lastFna < fnaCount)
    ini->Report("FNA", "FNACount", std::to_string(fnaCount),
                "more than the FNA keys present; the list ends at FNA" +
                    std::to_string(lastFna),
                false);
  for (int32_t n = 1; n <= lastFna; ++n)
    FFNAsFromMobileIni.Add(ini->ReadString("FNA", "FNA" + std::to_string(n), ""));
  // Reached only when the tables were read without an error.
  FFLDCondition = fldCondition;
  FFieldDefaultsCondition = defaultsCondition;
  FMobileStructure = structure.dump();
  FMobileDbLoggingEnabled = ini->ReadBool("LOGGING", "Enabled", true);
  FMobileCreateMainForm = ini->ReadBool("Global", "CreateMainForm", false);
}

}  // namespace kov::server
