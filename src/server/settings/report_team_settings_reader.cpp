// [Reports] and the report readers, [MarketPlace], [Team], [Details],
// [Skills], [Internationalization], [SessionPaths], the report lists of
// requests, the summary and pop-up fields and [EditDlgReadOnlyFields] of the
// global settings file.

#include <string>

#include "server/settings/config_paths.h"
#include "server/settings/server_globals.h"
#include "server/settings/setting_keys.h"
#include "server/settings/settings_file.h"

namespace kov::server {

namespace {

using G = TKovServerGlobals;

}  // namespace

// Works down one open settings file: plain keys go through tables that bind a key to a member and
// a default, numbered families through loops that count up from 1. The lists filled by those loops
// are cleared first, so a second read replaces their entries instead of adding to them.
void TKovServerGlobals::ReadReportAndTeamSettings(TSettingsFile& ini) {
  // A row gives the key, the member that takes the value and the default used when the key is
  // absent. Another plain setting needs only a row, with a default of the same kind as its member.
  ReadSettingKeys(
      *this, ini, "Reports",
      {
          {"EmailLookup", &G::FResEmailField, "RES_EMAIL"},
          {"EmailReportDefault", &G::FEmailReportDefault, false},
          {"MaxReportQueue", &G::FMaxReportQueue, 100},
          {"ValidateEmail", &G::FValidateEmail, false},
          {"RunReportProcessName", &G::FRunReportProcessName, "cscript.exe RunReport.vbs"},
          {"ReportsHideEndDateOnTimeSeriesReport", &G::FReportsHideEndDateOnTimeSeriesReport,
           false},
          {"AlwaysSendReportDates", &G::FAlwaysSendReportDates, true},
      });
  // A folder without a folder part lies in the program folder.
  const std::string templatePath = ini.ReadString("Reports", "TemplatePath", REPDEF_LOCATION);
  FRepTemplatePath = ConfinedConfigPath(FAppPath, templatePath, "TemplatePath");
  // One trailing slash is cut, so "Templates/" and "Templates" give the same value, and code that
  // appends a file name must add the separator itself. The test for empty comes first because
  // back() on an empty string is undefined.
  if (!FRepTemplatePath.empty() && FRepTemplatePath.back() == '/') FRepTemplatePath.pop_back();

  // Report definitions that name no program take the default one, so it is
  // read before them (ReadIRSettings reads it again below).
  FReportExeDefault =
      ini.ReadString("Reports", "ReportExeDefault", "KovaniEnterpriseReports.exe");
  // The calls without an argument are not handed the open file, so what they use of it, such as
  // the default program, must already be in a member.
  ReadReportDetails();
  ReadImageFiles();
  ReadPlnViewTemplates();
  ReadReportTemplates();
  ReadSummaryXmlFromFile();
  ReadExcelImportSettings(ini);

  ReadSettingKeys(*this, ini, "MarketPlace",
                  {
                      {"RoleFields", &G::FMarketPlaceRoleFields, "MPLJobName,MPLTeamMemberSize"},
                      {"RoleFieldsExp", &G::FMarketPlaceRoleFieldsExp,
                       "MPLNotes,MPLFunction,MPLTeamRequestTravel"},
                  });
  FMPLDefaultSortOrder.clear();
  // Numbers must run without a gap: with MPLSortField1 and MPLSortField3 but no MPLSortField2, the
  // loop ends at 2 and keeps only the first field. The list keeps the order of the numbers.
  for (int32_t n = 1;; ++n) {
    const std::string field = ini.ReadString("MarketPlace", "MPLSortField" + std::to_string(n), "");
    if (field.empty()) break;
    // Only the field name is required. A missing alias is stored as an empty string, and the order
    // is ascending unless descending is asked for.
    FMPLDefaultSortOrder.push_back(RSortField{
        field, ini.ReadString("MarketPlace", "MPLSortAlias" + std::to_string(n), ""),
        ini.ReadBool("Marketplace", "MPLSortDesc" + std::to_string(n), false) ? core::q3oDesc
                                                                              : core::q3oAsc});
  }
  FMarketPlaceApplyButtonLabel =
      ini.ReadString("MarketPlace", "MarketPlaceApplyButtonLabel", "+ My Roles");
  // Replaces the thread pool and the run queue with new ones sized by MaxConcReports, so a call
  // here discards those the object already held.
  ReadIRSettings(ini);

  FTeamEscFields.clear();
  for (int32_t n = 1;; ++n) {
    const std::string field = ini.ReadString("Team", "EscField" + std::to_string(n), "");
    // The field name alone decides where the list ends; other Esc keys carrying a number past that
    // point are not looked at.
    if (field.empty()) break;
    REscField entry;
    entry.FieldName = field;
    // The lookup takes the field's own name by default: EscField1=Region without EscLookup1 gives
    // the lookup name "Region" as well.
    entry.FLookupName = ini.ReadString("Team", "EscLookup" + std::to_string(n), field);
    entry.IsSkl = ini.ReadBool("Team", "EscIsSkl" + std::to_string(n), false);
    entry.AttrField = ini.ReadString("Team", "EscAttrField" + std::to_string(n), "");
    entry.SetOwnVal = ini.ReadBool("Team", "EscSetOwn" + std::to_string(n), false);
    entry.AllowEdit = ini.ReadBool("Team", "EscAllowEdit" + std::to_string(n), true);
    entry.AllowBlank = ini.ReadBool("Team", "EscAllowBlank" + std::to_string(n), true);
    entry.IsMultiVal = ini.ReadBool("Team", "EscIsMultiVal" + std::to_string(n), false);
    entry.UseAndOperator = ini.ReadBool("Team", "EscUseAnd" + std::to_string(n), false);
    FTeamEscFields.push_back(std::move(entry));
  }
  ini.ReadNameValues("TeamRoleOptionsDataFields", FTeamRoleOptionsDataFields);
  // The defaults are all or nothing: they go in only while the list is empty, so a list with even
  // one configured entry gets none of the three.
  if (FTeamRoleOptionsDataFields.Count() == 0) {
    FTeamRoleOptionsDataFields.Add("TROStart=roleStart");
    FTeamRoleOptionsDataFields.Add("TROEnd=roleEnd");
    FTeamRoleOptionsDataFields.Add("TRORequestedHours=roleHours");
  }
  ReadSettingKeys(
      *this, ini, "Team",
      {
          {"AdminHomeField", &G::FAdminHomeField, ""},
          {"EscCriteriaLimit", &G::FEscCriteriaLimit, 1},
          {"EscFirstFieldNull", &G::FEscFirstFieldNull, false},
          {"AutoSaveTimeout", &G::FTeamAutoSaveTme, -1},
          {"RolesPerPage", &G::FRolesPerPage, 1},
          {"TeamImpField", &G::FTeamImpField, "CurrGrade"},
          {"AllowRolesInPast", &G::FAllowRolesInPast, false},
          {"RoleBkgDateRangeDiff", &G::FTeamBkgDateRangeDiff, 0},
          {"BlankFilterId", &G::FBlankFilterId, 1},
          {"AllRequestsFilterId", &G::FAllRequestsFilterId, 2},
          {"TeamRequestFilterId", &G::FTeamRequestFilterId, 3},
          {"TeamRequestFilter", &G::FTeamRequestFilter, "TeamRequests"},
          {"TeamTemplateGroupsFilterId", &G::FTeamTemplateGroupsFilterId, 4},
          {"TeamTemplateGroupsFilter", &G::FTeamTemplateGroupsFilter, "Templates"},
          {"TeamsMustHaveCriteriaTop", &G::FTeamsMustHaveCriteriaTop, false},
          {"BookingRequestFilterId", &G::FBookingRequestFilterId, 5},
          {"BookingRequestFilter", &G::FBookingRequestFilter, "BookingRequests"},
          {"AutoUpdateTimeout", &G::FTeamListAutoUpdateTimeout, 120, 1000},
          {"LazyLoadingTimeout", &G::FTeamListLazyLoadingTimeout, 5, 1000},
          {"LazyLoadingBatchSize", &G::FTeamListLazyLoadingBatchSize, 50},
          {"ChatUpdateTimeout", &G::FChatUpdateTimeout, 5, 1000},
      });
  FTeamStatusCodes.Clear();
  ini.ReadNumbered("Team", "Status", FTeamStatusCodes);
  FTeamJobFilter.Clear();
  for (int32_t n = 1;; ++n) {
    const std::string filter = ini.ReadString("Team", "JobFilter" + std::to_string(n), "");
    const std::string field = ini.ReadString("Team", "JobField" + std::to_string(n), "");
    // Filter and field form a pair, and a missing half ends the list. With JobFilter2 set but
    // JobField2 absent, pair 2 is dropped and so is a complete pair 3.
    if (filter.empty() || field.empty()) break;
    // Stored as one name and value: JobFilter1=Open with JobField1=Status becomes "Open=Status".
    FTeamJobFilter.Add(filter + "=" + field);
  }
  // The statuses of team requests are read by the teams subsystem from the
  // same file when it starts.

  ReadSettingKeys(*this, ini, "Details",
                  {
                      {"CVLinkName", &G::FCVLinkName, "CV"},
                      {"SkillClasses", &G::FDetailsSkillClasses, "[]"},
                      {"SklRememberStructure", &G::FSklDetailsRememberStructure, true},
                  });
  ReadSettingKeys(*this, ini, "Skills",
                  {
                      {"SklClientJsMode", &G::FSklClientJsMode, true},
                      {"CVAttrID", &G::FCVAttrID, -1},
                      {"ImgAttr", &G::FImgAttrName, "Picture"},
                      {"SklName", &G::FSklName, "Skill"},
                      {"DisplayMaxAttr", &G::FMaxSklAttrs, 100},
                      {"UpdateColID", &G::FSklUpdateCol, -1},
                      {"WantedColID", &G::FSklWantedCol, -1},
                      {"RequestedColID", &G::FSklRequestedCol, -1},
                      {"MaxUploadSize", &G::FMaxDownloadSize, 5000, 1024},
                  });
  FSklColIds.clear();
  for (int32_t n = 1;; ++n) {
    // Here -1 means "no such key" and ends the list, so a column id of -1 cannot be configured,
    // and writing one cuts off the columns numbered after it.
    const int32_t column = ini.ReadInteger("Skills", "ColID" + std::to_string(n), -1);
    if (column == -1) break;
    FSklColIds.push_back(column);
  }
  FSklHiddenAttrs.Clear();
  ini.ReadNumbered("Skills", "HideAttr", FSklHiddenAttrs);
  ReadSettingKeys(*this, ini, "Skills",
                  {
                      {"SpecClass", &G::FSpecClass, ""},
                      {"SubSpecClass", &G::FSubSpecClass, ""},
                      {"SubSubSpecClass", &G::FSubSubSpecClass, ""},
                      {"IndClass", &G::FIndClass, ""},
                      {"SubIndClass", &G::FSubIndClass, ""},
                      {"IndAttrName", &G::FIndAttrName, ""},
                      {"ZqxMatrixBlob", &G::FZqxMatrixBlob, ""},
                  });

  // Compared as text, not read as a boolean: "1" switches it on, while values such as "true" or
  // "yes" leave it off.
  FI18nEnabled = ini.ReadString("Internationalization", "Enabled", "0") == "1";
  FI8nLanguage = ini.ReadString("Internationalization", "Language", "ENGLISH");
  // Upper-cases the letters a to z only, so "german" becomes "GERMAN". Bytes outside that range
  // stay as they are, which keeps multi-byte characters whole and the result independent of the
  // process locale.
  for (char& c : FI8nLanguage)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  FSessionPaths.Clear();
  ini.ReadNumbered("SessionPaths", "Path", FSessionPaths);

  // One reader serves three lists, told apart by the target and the section name passed in. Each
  // target is emptied just before its call, so definitions from an earlier read cannot remain
  // beside the new ones.
  FRequestsListReports.clear();
  ReadTeamReportDefinitions(FRequestsListReports, "RequestsListReports", ini);
  FBookingRequestDetailsReports.clear();
  ReadTeamReportDefinitions(FBookingRequestDetailsReports, "BookingRequestDetailsReports", ini);
  FTeamRequestDetailsReports.clear();
  ReadTeamReportDefinitions(FTeamRequestDetailsReports, "TeamRequestDetailsReports", ini);
  FSummaryFields.Clear();
  ReadTeamRoleAdditionalFields(ini);
  FResPopupFields.Clear();
  ReadResPopupFields(ini);
  FResPopupCalcs.Clear();
  ReadResPopupCalcs(ini);
  // The status actions of team and booking requests are registered by the
  // page subsystem from the same file when it starts.
  ini.ReadNameValues("EditDlgReadOnlyFields", FEditDlgReadOnlyFields);
}

}  // namespace kov::server
