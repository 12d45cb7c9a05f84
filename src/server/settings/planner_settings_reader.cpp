// [PlannerComp], [RoleDropDownConfig], [Preferences], [Forecast], [Jobs],
// the planner selections, filter fields and field replacements,
// [DefaultPlnTableFilterFields] and [AvailJobs] of the global settings file.

#include <string>

#include "core/time/date_time.h"
#include "platform/convert_error.h"
#include "server/settings/server_globals.h"
#include "server/settings/setting_keys.h"
#include "server/settings/settings_file.h"
#include "server/settings/settings_readers.h"

namespace kov::server {

namespace {

using G = TKovServerGlobals;

// The marking hour and minute as a time of day; out of range raises, which
// fails the whole read.
core::TDateTime MarkingTime(TSettingsFile& ini, const std::string& hourKey,
                            const std::string& minuteKey) {
  // With neither key set the result is 10:00, because the hour falls back to 10 and the minute to
  // 0. The start and the end mark both use these fallbacks.
  const int32_t hour = ini.ReadInteger("PlannerComp", hourKey, 10);
  const int32_t minute = ini.ReadInteger("PlannerComp", minuteKey, 0);
  // The range is checked here, before encoding, so that the report can name the key and the value
  // that caused the failure. 24 is refused as well, so midnight has to be written as 0.
  if (hour < 0 || hour > 23) {
    ini.Report("PlannerComp", hourKey, std::to_string(hour), "an hour must lie between 0 and 23");
    throw EConvertError("Invalid argument to time encode: hour " + std::to_string(hour) +
                        " of PlannerComp." + hourKey);
  }
  if (minute < 0 || minute > 59) {
    ini.Report("PlannerComp", minuteKey, std::to_string(minute),
               "a minute must lie between 0 and 59");
    throw EConvertError("Invalid argument to time encode: minute " + std::to_string(minute) +
                        " of PlannerComp." + minuteKey);
  }
  // Both parts are in range by now, and seconds and milliseconds are fixed at zero: hour 7 and
  // minute 30 give 07:30.
  return core::EncodeTime(hour, minute, 0, 0);
}

// Field<n>=Replacement<n> lines of a section up to the first empty Field<n>.
void ReadFieldReplacements(core::TStringList& AFields, TSettingsFile& AIniFile,
                           const std::string& section) {
  // Numbering starts at 1 and must have no gaps. With Field1, Field2 and Field4 present, the loop
  // stops at the missing Field3 and never sees Field4.
  for (int32_t n = 1;; ++n) {
    const std::string field = AIniFile.ReadString(section, "Field" + std::to_string(n), "");
    if (field.empty()) return;
    // A field without a replacement is still added, with nothing after the equals sign, as in
    // "RES_NAME=". Entries are appended, so clearing the list is left to the caller.
    AFields.Add(field + "=" + AIniFile.ReadString(section, "Replacement" + std::to_string(n), ""));
  }
}

}  // namespace

// Replaces the whole content of ASels, reading one section per selection. The prefix chooses the
// family of sections: "Jobs" gives JobsSel_1, JobsSel_2 and so on.
void ReadPlnSelections(std::vector<RWebPlannerSelection>& ASels, TSettingsFile& AIniFile,
                       const std::string& ASectionPrefix) {
  ASels.clear();
  for (int32_t n = 1;; ++n) {
    const std::string section = ASectionPrefix + "Sel_" + std::to_string(n);
    // A new record for each section, so a value from the previous selection cannot carry over into
    // one that lacks the key.
    RWebPlannerSelection sel;
    sel.Name = AIniFile.ReadString(section, "Name", "");
    // Only the name decides whether a selection exists. A section that has other keys but no Name
    // ends the list, and higher numbers are not looked at.
    if (sel.Name.empty()) return;
    // Name has to be read first because it stands in for a missing Code.
    sel.Code = AIniFile.ReadString(section, "Code", sel.Name);
    sel.CalcField = AIniFile.ReadString(section, "CalcField", "");
    sel.BkgCondition = AIniFile.ReadString(section, "BkgCond", "");
    sel.BkgTblsCommaList = AIniFile.ReadString(section, "BkgCondTables", "");
    sel.IsDefault = AIniFile.ReadBool(section, "IsDefault", false);
    sel.VisibleFor = AIniFile.ReadString(section, "VisibleFor", "");
    sel.ShowBkg = AIniFile.ReadBool(section, "ShowBkg", true);
    sel.ShowGhost = AIniFile.ReadBool(section, "ShowGhost", false);
    sel.ShowBrq = AIniFile.ReadBool(section, "ShowBrq", false);
    sel.AlwaysRefreshIdList = AIniFile.ReadBool(section, "AlwaysRefreshIdList", false);
    ASels.push_back(std::move(sel));
  }
}

// Appends without clearing, so that one list can gather the fields of several tables. ATable
// selects the section, for instance PlnFilterFields_RES for "RES", and is also stored in each
// entry so the tables stay distinguishable.
void ReadPlnFilterFieldsForTable(std::vector<RPlnFilterField>& AFields, const std::string& ATable,
                                 TSettingsFile& AIniFile) {
  for (int32_t n = 1;; ++n) {
    const std::string field =
        AIniFile.ReadString("PlnFilterFields_" + ATable, "Field" + std::to_string(n), "");
    if (field.empty()) return;
    AFields.push_back(RPlnFilterField{ATable, field});
  }
}

// Adds to whatever AFields already holds, so a caller that reads again has to clear the list
// first.
void ReadDropDownFieldReplacements(core::TStringList& AFields, TSettingsFile& AIniFile) {
  ReadFieldReplacements(AFields, AIniFile, "DropDownFieldReplacements");
}

void ReadDetailsDialogFieldReplacements(core::TStringList& AFields, TSettingsFile& AIniFile) {
  ReadFieldReplacements(AFields, AIniFile, "DetailsDialogFieldReplacements");
}

// Works from top to bottom through one open settings file, and the order matters in places: some
// values serve as fallbacks for later ones, and some lists are cleared just before helpers that
// only append. An exception on the way leaves the members below that point with their former
// values.
void TKovServerGlobals::ReadPlannerSettings(TSettingsFile& ini) {
  FPlnUseIsSelectable = ini.ReadBool("PlannerComp", "UseIsSelectable", true);
  // The general switch is the fallback for the project one, so it must be read first. With
  // UseIsSelectable off and no UseIsSelectableForProj, both are off.
  FPlnUseIsSelectableForProj =
      ini.ReadBool("PlannerComp", "UseIsSelectableForProj", FPlnUseIsSelectable);
  // Each row ties a key to the member that receives it and to its fallback. One call covers one
  // section, so a key from another section needs its own read.
  ReadSettingKeys(*this, ini, "PlannerComp",
                  {
                      {"AutoPersistState", &G::FPlnJobsAutoPersistState, true},
                      {"FilterEnabled", &G::FPlnFilterEnabled, true},
                      {"UseExistsForFilterResTask", &G::FPlnUseExistsForFilterResTask, true},
                      {"TemplatesVisible", &G::FPlnViewTemplatesVisible, true},
                      {"EditMenuVisible", &G::FPlnViewEditMenuVisible, true},
                      {"UseSingleId", &G::FPlnUseSingleId, false},
                      {"UseSingleIdForecast", &G::FPlnUseSingleIdForecast, true},
                      {"AllowScrollToBlank", &G::FPlnAllowScrollToBlank, false},
                      {"AllowRollForward", &G::FPlnAllowRollForward, false},
                      {"HideMarkNonWorkNonRes", &G::FPlnHideMarkNonWorkNonRes, true},
                  });
  // This key belongs to [Global], so it cannot be a row of the [PlannerComp] tables around it.
  FShowComponentField = ini.ReadBool("Global", "ShowComponentField", true);
  ReadSettingKeys(*this, ini, "PlannerComp",
                  {
                      {"AllowAllSelection", &G::FJobsAllowAllSelection, true},
                      {"ForecastUseAsynch", &G::FPlnForecastUseAsynch, false},
                      {"UseAsynch", &G::FPlnUseAsynch, true},
                      {"UseTblFilterInPlanner", &G::FUseTblFilterInPlanner, false},
                      {"MultivalueFilter", &G::FMultivalueFilter, 10},
                  });
  FProjectEntryLinkResource = ini.ReadInteger("Jobs", "ProjectEntryLink", 2);
  FProjectEntryLinkJob = ini.ReadInteger("Resources", "ProjectEntryLink", 1);
  FProcessCompleteBkgDS = ini.ReadBool("PlannerComp", "ProcessCompleteBkgDS", true);

  // These two calls can throw on a bad hour or minute. The members assigned above then already
  // hold new values, while the lists and settings below have not been touched.
  FMarkNonWorkStart = MarkingTime(ini, "MarkNonWorkStart", "MarkNonWorkStartM");
  FMarkNonWorkEnd = MarkingTime(ini, "MarkNonWorkEnd", "MarkNonWorkEndM");
  // The fallback -1 is no valid hour or minute, so a missing key stays distinguishable from a
  // configured 0. The range check of the marking times is not applied to these values.
  ReadSettingKeys(*this, ini, "PlannerComp",
                  {
                      {"MarkNonWorkTimeMinRange", &G::FMarkNonWorkTimeMinRange, 30},
                      {"NonWorkStartDateField", &G::FNonWorkStartDateField, "_START"},
                      {"NonWorkEndDateField", &G::FNonWorkEndDateField, "_END"},
                      {"StartHours", &G::FKovPlnStartH, -1},
                      {"StartMins", &G::FKovPlnStartM, -1},
                      {"EndHours", &G::FKovPlnEndH, -1},
                      {"EndMins", &G::FKovPlnEndM, -1},
                      {"DayStartHour", &G::FKovPlnDayStartH, -1},
                      {"DayEndHour", &G::FKovPlnDayEndH, -1},
                  });
  // Emptied first so that tables from an earlier read cannot remain in the list.
  FPlnEditMasterTbls.Clear();
  ini.ReadNumbered("PlannerComp", "EditMasterTbl", FPlnEditMasterTbls);
  ReadSettingKeys(*this, ini, "PlannerComp",
                  {
                      {"ClearSelectionOnRotateTo", &G::FClearSelectionOnRotateTo, false},
                      {"ClearSelectionOnNoRotateTo", &G::FClearSelectionOnNoRotateTo, true},
                      {"AlwaysSetSelectionOnSetTemplate", &G::FAlwaysSetSelectionOnSetTemplate,
                       true},
                  });

  FRoleDropdownFieldsList.clear();
  // Builds the list from parallel numbered keys: Tbl1, FieldDescr1, Alias1 and ExtraQuery1
  // together describe one entry.
  for (int32_t n = 1;; ++n) {
    TRoleDropDownField field;
    field.TableName = ini.ReadString("RoleDropDownConfig", "Tbl" + std::to_string(n), "");
    field.FieldName = ini.ReadString("RoleDropDownConfig", "FieldDescr" + std::to_string(n), "");
    field.FieldAlias = ini.ReadString("RoleDropDownConfig", "Alias" + std::to_string(n), "");
    field.ExtraQuery = ini.ReadString("RoleDropDownConfig", "ExtraQuery" + std::to_string(n), "");
    // Table and field are both required, and the first number lacking either ends the list. If
    // Tbl3 has no FieldDescr3, two entries result even when number 4 is complete. Alias and
    // ExtraQuery may be empty.
    if (field.TableName.empty() || field.FieldName.empty()) break;
    FRoleDropdownFieldsList.push_back(std::move(field));
  }
  FAllowAddRoleToTeam = ini.ReadBool("RoleDropDownConfig", "AllowAddRole", true);
  FMaxRowsRoleTemplate = ini.ReadInteger("RoleDropDownConfig", "MaxRows", -1);

  FResPrefFields.clear();
  for (int32_t n = 1;; ++n) {
    const std::string field = ini.ReadString("Preferences", "PrefField" + std::to_string(n), "");
    const std::string hide =
        ini.ReadString("Preferences", "PrefHideCalcField" + std::to_string(n), "");
    // Only PrefField<n> ends the list. An empty PrefHideCalcField<n> is stored as it is beside its
    // field.
    if (field.empty()) break;
    FResPrefFields.push_back(RPrefField{field, hide});
  }
  ReadSettingKeys(*this, ini, "Preferences",
                  {
                      {"IndFieldTable", &G::FResPrefIndTable, "JOB"},
                      {"IndFieldField", &G::FResPrefIndField, "JOB_INDUSTRY"},
                      {"ClientFieldTable", &G::FResPrefCltTable, "CLT"},
                      {"ClientFieldField", &G::FResPrefCltField, "CLT_DESCR"},
                      {"TravelPrefField", &G::FTravelPrefField, "RES_PFT_ID"},
                      {"Disclaimer", &G::FPrefDisclaimer, ""},
                  });

  // The two xlstemplate keys are read here as names within the template folder. They become full
  // paths only after this call.
  ReadSettingKeys(
      *this, ini, "Forecast",
      {
          {"JobCodeField", &G::FJobCodeField, "JOB_CODE"},
          {"EditMonth", &G::FEditMonthForecast, true},
          {"MaxNames", &G::FForecastMaxNames, 100},
          {"EnforeBkgHistRule", &G::FForecastEnforceEditHistBkgRule, false},
          {"SetForecastFieldOnDelete", &G::FSetForecastFieldOnDelete, true},
          {"ApplyOwnSecurityInAllViews", &G::FForecastApplyOwnSecurityInAllViews, true},
          {"DefaultResForecastTemplate", &G::FDefaultResForecastTemplate, "forecastresdefault"},
          {"YearStartApply", &G::FForecastYearStartApply, false},
          {"YearStartMonth", &G::FForecastYearStartMonth, 0},
          {"YearStartDate", &G::FForecastYearStartDate, 0},
          {"DecimalPlaces", &G::FForecastDecimalPlaces, 1},
          {"ProcessCompleteForecastDS", &G::FProcessCompleteForecastDS, true},
          {"SaveForecastTimerInterval", &G::FSaveForecastTimerInterval, 0, 1000},
          {"xlstemplate", &G::FForecastXlsTemplateFileName, "forecast-template-basic.xls"},
          {"xlstemplateini", &G::FForecastXlsTemplateIniFileName, "forecast-template-basic.ini"},
          {"ShowMessageOnForecastColumnCountError", &G::FShowMessageOnForecastColumnCountError,
           true},
      });
  // The folder must be prefixed after the table above has assigned the bare names. Because each
  // read assigns them afresh, repeating the read does not prefix the folder twice. A key that
  // already holds a full path would be prefixed as well, so it should name only the file.
  const std::string templates = GetGlobalPath() + XMLCONF_LOCATION + "/xls_export_templates/";
  FForecastXlsTemplateFileName = templates + FForecastXlsTemplateFileName;
  FForecastXlsTemplateIniFileName = templates + FForecastXlsTemplateIniFileName;
  // A new object is built for each read, so forecast settings from an earlier one cannot linger in
  // it.
  FForecastSettings = std::make_unique<TKvpForecastSettings>();
  FForecastSettings->SetFromIniFile(&ini);

  FJobsPlannerFields.Clear();
  ini.ReadNumbered("Jobs", "ExtField", FJobsPlannerFields);
  FPlnSearchIncludeAll = ini.ReadBool("Jobs", "PlnSearchIncludeAll", false);
  FAllowSetSelectionForTemplate = ini.ReadBool("Jobs", "AllowSetSelectionForTemplate", false);
  // Both lists come from the same reader, which clears them itself. The sections are JobsSel_<n>
  // and PeopleSel_<n>.
  ReadPlnSelections(FJobsSelections, ini, "Jobs");
  ReadPlnSelections(FPeopleSelections, ini, "People");
  // Cleared once, before both calls, because the helper only appends. Clearing between them would
  // lose the RES fields, which come before the JOB fields in the result.
  FPlnFilterFields.clear();
  ReadPlnFilterFieldsForTable(FPlnFilterFields, "RES", ini);
  ReadPlnFilterFieldsForTable(FPlnFilterFields, "JOB", ini);
  // The replacement readers do not clear their list, so it is done here and again for the details
  // dialog.
  FDropDownFieldReplacements.Clear();
  ReadDropDownFieldReplacements(FDropDownFieldReplacements, ini);
  FDetailsDialogFieldReplacements.Clear();
  ReadDetailsDialogFieldReplacements(FDetailsDialogFieldReplacements, ini);
  ini.ReadNameValues("DefaultPlnTableFilterFields", FDefaultPlnTableFilterFields);

  FAvailJobsFields.clear();
  for (int32_t n = 1;; ++n) {
    const std::string field = ini.ReadString("AvailJobs", "Field" + std::to_string(n), "");
    // Field<n> alone ends this list. A missing Table<n> leaves the table name empty but keeps the
    // entry.
    if (field.empty()) break;
    TAvailJobsField entry;
    entry.FTableName = ini.ReadString("AvailJobs", "Table" + std::to_string(n), "");
    entry.FFieldName = field;
    // Whether a field is calculated is taken from its name and not from a key of its own. The
    // marker may stand anywhere but must match in case: "Q3Calcfn_Age" counts as calculated,
    // "RES_NAME" does not.
    entry.FIsCalcField = field.find("Q3Calcfn_") != std::string::npos;
    entry.FSearchInclude = ini.ReadBool("AvailJobs", "SearchInclude" + std::to_string(n), false);
    entry.FSetOwn = ini.ReadBool("AvailJobs", "SetOwn" + std::to_string(n), false);
    FAvailJobsFields.push_back(std::move(entry));
  }
  // These two keys carry no number. They apply to the section as a whole and are read even when
  // the field list is empty.
  FAvailResSelField = ini.ReadString("AvailJobs", "ResSelField", "");
  FAvailJobSelField = ini.ReadString("AvailJobs", "JobSelField", "");
}

}  // namespace kov::server
