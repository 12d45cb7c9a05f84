// The mapping files (static files, help files, calculated-field names), the
// CV attributes, and the look-ups other parts ask the settings.

#include <memory>
#include <string>

#include "core/text/ascii_case.h"
#include "server/settings/config_paths.h"
#include "server/settings/server_globals.h"
#include "server/settings/settings_file.h"
#include "server/settings/settings_readers.h"

namespace kov::server {

namespace {

// The value of name in a name=value list (names without regard to case),
// or fallback when the list has no such line.
std::string ValueOrSelf(const core::TStringList& list, const std::string& name,
                        const std::string& fallback) {
  // The fallback is for a missing line only. A line that is there with nothing after the "=" gives
  // the empty text, which callers wanting a default must test for themselves.
  const int32_t index = list.IndexOfName(name);
  return index < 0 ? fallback : list.ValueFromIndex(index);
}

}  // namespace

void TKovServerGlobals::ReadStaticFileMappings() {
  const std::unique_ptr<TSettingsFile> ini = GetGlobalIniFile("KovaniStaticFileMappingGlobal.ini");
  ini->ReadNameValues("extfiles", FJSFiles);
  ini->ReadNameValues("cssfiles", FCSSFiles);
}

void TKovServerGlobals::ReadHelpFileMappings() {
  // The opened file is a temporary that lives to the end of the statement, long enough for the
  // read into FHelpFiles.
  GetGlobalIniFile("KovaniHelpGlobal.ini")->ReadNameValues("Help", FHelpFiles);
}

void TKovServerGlobals::ReadCalcFieldMappings() {
  GetGlobalIniFile("KovaniCalcFieldsGlobal.ini")->ReadNameValues("CalcFields", FCalcFields);
}

// Adds to FCVAttrCollection, which must already exist, and does not clear it first. Without the
// file the collection stays as it was. Sections are read from ResumeAttr1 up to the first number
// missing.
void TKovServerGlobals::ReadCVAttrCollectionFromIni(const std::string& AIniFilePath) {
  if (!FileExists(AIniFilePath)) return;
  TSettingsFile ini(AIniFilePath, problems_);
  for (int32_t i = 1;; ++i) {
    const std::string section = "ResumeAttr" + std::to_string(i);
    if (!ini.SectionExists(section)) return;
    const int32_t attr = ini.ReadInteger(section, "AttrID", -1);
    TFieldArr fields;
    for (int32_t n = 1;; ++n) {
      const int32_t field = ini.ReadInteger(section, "FieldID" + std::to_string(n), -1);
      // The first absent, zero or negative FieldID ends the list: 12, 0, 15 gives just 12. The
      // attribute is added even when no field was found.
      if (field <= 0) break;
      fields.push_back(field);
    }
    FCVAttrCollection->AddCVAttr(attr, fields);
  }
}

// A mapping with an empty value counts as none, so the caller gets its own name back instead of a
// blank one.
std::string TKovServerGlobals::GetCalcFieldName(const std::string& AName) const {
  const std::string value = ValueOrSelf(FCalcFields, AName, "");
  return value.empty() ? AName : value;
}

// The name is ignored: one flag serves for each calculated field.
std::string TKovServerGlobals::GetCalcFieldFlag(const std::string&) const {
  return FSearchCalcResFieldFlag;
}

std::string TKovServerGlobals::GetDropDownFieldReplacement(const std::string& AField) const {
  return ValueOrSelf(FDropDownFieldReplacements, AField, AField);
}

std::string TKovServerGlobals::GetDetailsDialogFieldReplacement(const std::string& AField) const {
  return ValueOrSelf(FDetailsDialogFieldReplacements, AField, AField);
}

std::string TKovServerGlobals::GetDefaultPlnFilterFieldForTable(
    const std::string& ATableName) const {
  // Without a usable mapping the name is built from the table: "JOB" gives "JOB_DESCR".
  const std::string value = ValueOrSelf(FDefaultPlnTableFilterFields, ATableName, "");
  return value.empty() ? ATableName + "_DESCR" : value;
}

REscField TKovServerGlobals::GetEscFieldByName(const std::string& AName) const {
  // Compares with regard to case, unlike the template look-ups below. A miss gives a default-built
  // REscField, not an error.
  for (const REscField& field : FTeamEscFields)
    if (field.FieldName == AName) return field;
  return REscField{};
}

bool TKovServerGlobals::IsTableFieldReadOnlyInEditDlg(const std::string& AFieldName) const {
  // Matches by the name before the "="; the value behind it plays no part.
  return FEditDlgReadOnlyFields.IndexOfName(AFieldName) >= 0;
}

bool TKovServerGlobals::GetAdvSearchFieldByName(const std::string& AName,
                                                RSearchField& AField) const {
  // The first match wins, and AField is left untouched when there is none, so the caller must look
  // at the result before using it.
  for (const RSearchField& field : FSearchResFields) {
    if (core::UpperAscii(field.FieldName) == core::UpperAscii(AName)) {
      AField = field;
      return true;
    }
  }
  return false;
}

const TKovPlnViewTemplate* TKovServerGlobals::GetViewTemplateByCode(
    const std::string& ACode) const {
  // The result points into the settings' own list: the caller does not own it, and must not keep
  // it past a change to that list.
  for (const TKovPlnViewTemplate& templ : FPlnViewTemplates)
    if (core::SameText(templ.Code, ACode)) return &templ;
  return nullptr;
}

const TKovReportTemplate* TKovServerGlobals::GetReportTemplateByName(
    const std::string& AName) const {
  for (const TKovReportTemplate& templ : FReportTemplates)
    if (core::SameText(templ.Name, AName)) return &templ;
  return nullptr;
}

bool IsHiddenSklAttr(const std::string& AAttrName) {
  const TKovServerGlobals* globals = ServerGlobals();
  // While no settings object exists, no attribute counts as hidden.
  return globals != nullptr && globals->FSklHiddenAttrs.IndexOf(AAttrName) >= 0;
}

}  // namespace kov::server
