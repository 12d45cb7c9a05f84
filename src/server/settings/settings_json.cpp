// The settings as one JSON object, every field under its own name, for the
// operator's check and for tests. Secrets appear only as set or not set.

#include "core/json/json.h"
#include "core/locale/number_format.h"
#include "server/settings/server_globals.h"

namespace kov::server {

namespace {

using core::Json;

// Overloads are picked by the static type of the field. A narrower integer such as a char promotes
// to int32_t, so a field holding ',' would be written as 44. An int64_t matches none of the
// arithmetic overloads better than the others, so such a field fails to compile until it gets its
// own overload.
Json ToJsonValue(int32_t value) { return value; }
Json ToJsonValue(uint32_t value) { return value; }
// Without this overload a bool would promote to int32_t, and true would be written as 1.
Json ToJsonValue(bool value) { return value; }
// A float field promotes to double and comes here too.
Json ToJsonValue(double value) { return value; }
// Pass std::string objects here, not literals: a const char* converts to bool in preference to
// std::string, so a literal given to ToJsonValue would be written as true. ToJson() therefore
// assigns literal texts to the JSON object directly.
Json ToJsonValue(const std::string& value) { return value; }

// Only the strings are written. Objects attached to the entries are left out, which is why
// ToJson() walks FScheduleGridStats and FMobileTablesFields itself instead of using the field
// macro for them.
Json ToJsonValue(const core::TStringList& list) {
  // Starting from an explicit array makes an empty list come out as [] and not as null.
  Json array = Json::array();
  for (int32_t i = 0; i < list.Count(); ++i) array.push_back(list[i]);
  return array;
}

// Json converts a vector of integers itself. As a non-template, this overload is preferred to the
// vector template further down, which would give the same array one element at a time.
Json ToJsonValue(const std::vector<int32_t>& values) { return Json(values); }

// The keys of the record converters are written by hand, unlike those of the top-level fields,
// which the macro in ToJson() takes from the member names. Renaming a member of a record therefore
// leaves its JSON key as it was, and a new member appears only once a pair is added here.
Json ToJsonValue(const RWebPlannerSelection& s) {
  return Json{{"Name", s.Name},
              {"Code", s.Code},
              {"CalcField", s.CalcField},
              {"BkgCondition", s.BkgCondition},
              {"BkgTblsCommaList", s.BkgTblsCommaList},
              {"IsDefault", s.IsDefault},
              {"VisibleFor", s.VisibleFor},
              {"ShowBkg", s.ShowBkg},
              {"ShowGhost", s.ShowGhost},
              {"ShowBrq", s.ShowBrq},
              {"AlwaysRefreshIdList", s.AlwaysRefreshIdList}};
}
Json ToJsonValue(const RPlnFilterField& f) {
  return Json{{"TableName", f.TableName}, {"FieldName", f.FieldName}};
}
// The keys keep the leading F of the members, so that an entry can be matched with the C++ record
// directly. The same holds for the other records whose members are named that way.
Json ToJsonValue(const TAvailJobsField& f) {
  return Json{{"FTableName", f.FTableName},
              {"FFieldName", f.FFieldName},
              {"FIsCalcField", f.FIsCalcField},
              {"FSearchInclude", f.FSearchInclude},
              {"FSetOwn", f.FSetOwn}};
}
Json ToJsonValue(const RSearchField& f) {
  return Json{{"FieldName", f.FieldName},
              {"FieldDescr", f.FieldDescr},
              {"FieldPercent", f.FieldPercent},
              {"FieldIsDoc", f.FieldIsDoc}};
}
Json ToJsonValue(const RFieldTable& f) {
  return Json{{"FieldName", f.FieldName}, {"TableName", f.TableName}};
}
Json ToJsonValue(const TScheduleChartStat& s) {
  return Json{{"FFieldName", s.FFieldName}, {"FFieldColour", s.FFieldColour}};
}
Json ToJsonValue(const REscField& f) {
  return Json{{"FieldName", f.FieldName},   {"FLookupName", f.FLookupName},
              {"IsSkl", f.IsSkl},           {"AttrField", f.AttrField},
              {"SetOwnVal", f.SetOwnVal},   {"AllowEdit", f.AllowEdit},
              {"AllowBlank", f.AllowBlank}, {"IsMultiVal", f.IsMultiVal},
              {"UseAndOperator", f.UseAndOperator}};
}
Json ToJsonValue(const RPrefField& f) {
  return Json{{"FieldName", f.FieldName}, {"HideCalcField", f.HideCalcField}};
}
Json ToJsonValue(const RReportLink& l) {
  return Json{{"Name", l.Name}, {"DisplayName", l.DisplayName},
              {"EnableEmptyList", l.EnableEmptyList}};
}
// The order is written by the name of its enumerator, since the bare enum value would appear as a
// number. Any value other than q3oDesc is shown as q3oAsc.
Json ToJsonValue(const RSortField& f) {
  return Json{{"Field", f.Field},
              {"Alias", f.Alias},
              {"SortOrder", f.SortOrder == core::q3oDesc ? "q3oDesc" : "q3oAsc"}};
}
Json ToJsonValue(const TRoleDropDownField& f) {
  return Json{{"FieldName", f.FieldName},
              {"TableName", f.TableName},
              {"FieldAlias", f.FieldAlias},
              {"ExtraQuery", f.ExtraQuery}};
}
Json ToJsonValue(const RRepOpSel& o) { return Json{{"Display", o.Display}, {"Sql", o.Sql}}; }
// This declaration and the next must stand before the vector template. The template's call of
// ToJsonValue finds only the overloads declared above it, because argument-dependent lookup does
// not search an unnamed namespace. The bodies come after the template, since they or their callees
// use it for vector members.
Json ToJsonValue(const RRepDetail& d);
Json ToJsonValue(const TReportDetail& r);
// Reports is handed to Json as it is, so its type has to be one that Json can convert without the
// overloads here.
Json ToJsonValue(const TReportGroup& g) {
  return Json{{"Name", g.Name}, {"Reports", g.Reports}};
}
Json ToJsonValue(const TKovReportTemplate& t) {
  return Json{{"Name", t.Name},
              {"IniFileName", t.IniFileName},
              {"XlsFileName", t.XlsFileName},
              {"HasGroups", t.HasGroups},
              {"HasTimeSeries", t.HasTimeSeries},
              {"HasNormalColumns", t.HasNormalColumns}};
}
Json ToJsonValue(const TKovPlnGroupInfo& g) {
  return Json{{"TableName", g.TableName}, {"FieldName", g.FieldName}, {"IsId", g.IsId}};
}
// Declared early for the same reason as RRepDetail: a vector of these templates must find the
// overload, while the body needs the vector template for GroupInfos.
Json ToJsonValue(const TKovPlnViewTemplate& t);
// Only the name and the number of bytes are written, never the content, so an image of 5000 bytes
// adds just "Size": 5000 to the output.
Json ToJsonValue(const TImageFile& f) { return Json{{"Name", f.Name}, {"Size", f.Bytes.size()}}; }

// Serves vectors of any element type that has an overload above this point, nested vectors
// included. A converter added for a new record type must be declared before this template, even if
// its body is placed later.
template <class T>
Json ToJsonValue(const std::vector<T>& items) {
  Json array = Json::array();
  // Elements keep their order and duplicates are kept. An empty vector gives [].
  for (const T& item : items) array.push_back(ToJsonValue(item));
  return array;
}

// Options goes through ToJsonValue so that its elements are written by the overloads of this file;
// the other members are converted by Json directly.
Json ToJsonValue(const RRepDetail& d) {
  return Json{{"TableName", d.TableName},     {"FieldName", d.FieldName},
              {"Section", d.Section},         {"IsCalcField", d.IsCalcField},
              {"ForceSelection", d.ForceSelection}, {"OwnField", d.OwnField},
              {"TableAlias", d.TableAlias},   {"LookupTable", d.LookupTable},
              {"LookupField", d.LookupField}, {"SelOperator", d.SelOperator},
              {"DefaultOp", d.DefaultOp},     {"Options", ToJsonValue(d.Options)},
              {"IsMultiVal", d.IsMultiVal}};
}
// FRepDetails leads through the vector template to the RRepDetail overload above, which in turn
// converts the Options of each entry, so a report is written with its whole tree of details.
Json ToJsonValue(const TReportDetail& r) {
  return Json{{"FRepName", r.FRepName},
              {"FEmailOnly", r.FEmailOnly},
              {"FIsTimeSeries", r.FIsTimeSeries},
              {"FDateRange", r.FDateRange},
              {"FReportExe", r.FReportExe},
              {"FGroup", r.FGroup},
              {"FEmailReportDefault", r.FEmailReportDefault},
              {"FOutFormats", r.FOutFormats},
              {"FDateRanges", r.FDateRanges},
              {"FRepDetails", ToJsonValue(r.FRepDetails)},
              {"FDefaultStartDate", r.FDefaultStartDate},
              {"FDefaultEndDate", r.FDefaultEndDate}};
}
Json ToJsonValue(const TKovPlnViewTemplate& t) {
  return Json{{"Name", t.Name},
              {"Code", t.Code},
              {"IsDefault", t.IsDefault},
              {"IsForecast", t.IsForecast},
              {"BaseTable", t.BaseTable},
              {"DefaultSelectionCode", t.DefaultSelectionCode},
              {"GroupInfos", ToJsonValue(t.GroupInfos)},
              {"NameFields", t.NameFields}};
}

// Takes a plain pointer and does not keep it. A formatter that does not exist is shown as null,
// which keeps it apart from one that exists with default values. The two symbols are written as
// character codes: a decimal point appears as 46 and a comma as 44.
Json NumberFormatJson(const core::TNumberFormat* format) {
  if (format == nullptr) return nullptr;
  return Json{{"CategoryName", format->GetCategoryName()},
              {"DecimalPlaces", format->GetDecimalPlaces()},
              {"DecimalSymbol", static_cast<int32_t>(format->GetDecimalSymbol())},
              {"ThousandsSeparator", static_cast<int32_t>(format->GetThousandsSeparator())}};
}

// One field under its name. Each field's value is made and stored here, so
// that ToJson() is a list of calls rather than one function holding a
// temporary JSON value per field: GCC's points-to analysis of a function
// grows much faster than its size, and the one large function took most of
// its library batch's compile time.
template <class T>
void PutField(Json& out, const char* name, const T& value) {
  // The overload is chosen here from T, among those declared above this template, so the converter
  // of a new field type has to stand higher in the file. Assigning by name also means that a name
  // put twice keeps only the later value.
  out[name] = ToJsonValue(value);
}

// Gives the enumerator's name because the enum itself would be written as a number. Every value
// other than amDialog and amSiteminder, even one outside the enumeration, is reported as
// amQueryString.
const char* AuthMethodName(TAuthMethod method) {
  switch (method) {
    case amDialog: return "amDialog";
    case amSiteminder: return "amSiteminder";
    default: return "amQueryString";
  }
}

}  // namespace

// Reads the members directly and takes no lock of its own. Most fields go through KOV_JSON_FIELD;
// those written out by hand are secrets, enums, optional objects behind pointers, and lists whose
// entries carry attached objects. A new member is not picked up by itself: it needs a line here to
// appear in the check.
std::string TKovServerGlobals::ToJson() const {
  Json out;
// The member's spelling becomes the JSON key: KOV_JSON_FIELD(FPort) expands to PutField(out,
// "FPort", FPort). Renaming a member therefore renames its key, and anything that looks up the old
// key has to follow. The macro is undefined again after the last field.
#define KOV_JSON_FIELD(field) PutField(out, #field, field)
  KOV_JSON_FIELD(FSuccessFullStartup);
  KOV_JSON_FIELD(FAppPath);
  KOV_JSON_FIELD(FIniFileUsed);
  KOV_JSON_FIELD(FKovaniGlobalIniPath);
  KOV_JSON_FIELD(FGlobalPath);
  KOV_JSON_FIELD(FGlobalPathBackup);
  KOV_JSON_FIELD(FPort);
  KOV_JSON_FIELD(FSSLPort);
  KOV_JSON_FIELD(FKvaServerIP);
  KOV_JSON_FIELD(FServerHandshakeTimeout);
  KOV_JSON_FIELD(FBoundIP);
  KOV_JSON_FIELD(FCacheDir);
  // Must stay out of the macro, which would write the password itself. A non-empty password gives
  // "(set)" and an empty one gives "". Any further secret needs the same treatment.
  out["FSSLKeyPassword"] = FSSLKeyPassword.empty() ? "" : "(set)";
  KOV_JSON_FIELD(FRepWorkerThreads);
  KOV_JSON_FIELD(FRepStart);
  KOV_JSON_FIELD(FRepEnd);
  KOV_JSON_FIELD(FDelOldReports);
  KOV_JSON_FIELD(FImgPath);
  KOV_JSON_FIELD(FJsPath);
  KOV_JSON_FIELD(FCssPath);
  KOV_JSON_FIELD(FHelpPath);
  KOV_JSON_FIELD(FHtmlPath);
  KOV_JSON_FIELD(FReportPath);
  KOV_JSON_FIELD(FMaxDownloadSize);
  KOV_JSON_FIELD(FMainColour);
  KOV_JSON_FIELD(FBGColour);
  KOV_JSON_FIELD(FEmailLogFileHandle);
  KOV_JSON_FIELD(FURLBase);
  KOV_JSON_FIELD(FDefaultAdmin);
  KOV_JSON_FIELD(FSessionTimeOut);
  KOV_JSON_FIELD(FSendKeepAlive);
  KOV_JSON_FIELD(FPlanColour);
  KOV_JSON_FIELD(FPlanColourTo);
  KOV_JSON_FIELD(FPlanColourFF);
  KOV_JSON_FIELD(FPlanBorderFF);
  KOV_JSON_FIELD(FEditionCaption);
  KOV_JSON_FIELD(FShowMessages);
  KOV_JSON_FIELD(FShowBrqConfirmationMsgOnInsert);
  // Written by name through AuthMethodName(), since the macro has no overload for the enum and
  // would give its number at best.
  out["FAuthMethod"] = AuthMethodName(FAuthMethod);
  KOV_JSON_FIELD(FCVLinkDownload);
  KOV_JSON_FIELD(FSiteminderHeader);
  KOV_JSON_FIELD(FSiteminderProxies);
  KOV_JSON_FIELD(FTrustedProxies);
  KOV_JSON_FIELD(FSiteminderLogon);
  KOV_JSON_FIELD(FMaxLogonFailuresPerAddress);
  KOV_JSON_FIELD(FLogonFailureWindow);
  KOV_JSON_FIELD(FLogonLockout);
  KOV_JSON_FIELD(FQueryStringPassword);
  KOV_JSON_FIELD(FUseJAS);
  KOV_JSON_FIELD(FLogPublicNotebooks);
  KOV_JSON_FIELD(FUseTeams);
  KOV_JSON_FIELD(FLogMemUsage);
  KOV_JSON_FIELD(FZQXMode);
  KOV_JSON_FIELD(FNonSSLRequest);
  KOV_JSON_FIELD(FSSLVersion);
  KOV_JSON_FIELD(FLogRequests);
  KOV_JSON_FIELD(FDemoMode);
  KOV_JSON_FIELD(FUseDOJO);
  KOV_JSON_FIELD(FCmpLogo);
  KOV_JSON_FIELD(FPrintCmpLogo);
  KOV_JSON_FIELD(FMaxDropDownSize);
  KOV_JSON_FIELD(FInitOnStartup);
  KOV_JSON_FIELD(FUseFullWinWidth);
  KOV_JSON_FIELD(FZeroTimeMessage);
  KOV_JSON_FIELD(FZeroLoadingMessage);
  KOV_JSON_FIELD(FFloatDecimalDigits);
  KOV_JSON_FIELD(FFloatDecimalSymbol);
  KOV_JSON_FIELD(FFloatThousandSeparator);
  KOV_JSON_FIELD(FIntegerThousandSeparator);
  KOV_JSON_FIELD(FFormatFloatsInDDResult);
  KOV_JSON_FIELD(FDefaultDateFormat);
  KOV_JSON_FIELD(FDefaultDateSeparator);
  KOV_JSON_FIELD(FDefaultDateFormatOrder);
  KOV_JSON_FIELD(FUseNumberEqualityMacro);
  // The formatters are held by smart pointers, for which there is no ToJsonValue overload. The
  // pointer is only lent to NumberFormatJson(), which turns a missing formatter into null.
  out["FDefaultFloatFormatter"] = NumberFormatJson(FDefaultFloatFormatter.get());
  out["FDefaultIntegerFormatter"] = NumberFormatJson(FDefaultIntegerFormatter.get());
  KOV_JSON_FIELD(FKovaniClientlink);
  KOV_JSON_FIELD(FMaxJobFavsReturned);
  KOV_JSON_FIELD(FAlwaysHideDlgOnRender);
  KOV_JSON_FIELD(FRememberLastPage);
  KOV_JSON_FIELD(FCacheIdListEntries);
  KOV_JSON_FIELD(FShowWeekNumbers);
  KOV_JSON_FIELD(FOpenWinOnDownload);
  KOV_JSON_FIELD(FBkgDuplicationPromptNonWorkingDays);
  KOV_JSON_FIELD(FBkgDuplicationMaxCopies);
  KOV_JSON_FIELD(FMaxDDQuery);
  KOV_JSON_FIELD(FMaxDDResults);
  KOV_JSON_FIELD(FUseOrInBkgStatus);
  KOV_JSON_FIELD(FResetRelatedBkgs);
  KOV_JSON_FIELD(FUseDateOnlyForBkgHistEdit);
  KOV_JSON_FIELD(FApplyHistBkgRuleToBrqs);
  KOV_JSON_FIELD(FMaxBkgRows);
  KOV_JSON_FIELD(FEntityCacheMaxEntries);
  KOV_JSON_FIELD(FSqlMaxNestingDepth);
  KOV_JSON_FIELD(FSqlMaxJoins);
  KOV_JSON_FIELD(FSqlMaxFilterTerms);
  KOV_JSON_FIELD(FSqlMaxRows);
  KOV_JSON_FIELD(FSqlMaxTimeSeriesUnits);
  KOV_JSON_FIELD(FSqlMaxFields);
  KOV_JSON_FIELD(FSqlMaxSortEntries);
  KOV_JSON_FIELD(FSqlMaxInValues);
  KOV_JSON_FIELD(FSqlMaxMacros);
  KOV_JSON_FIELD(FSqlMaxChangeRows);
  KOV_JSON_FIELD(FDefaultNoDiaryTimeLoading);
  KOV_JSON_FIELD(FUseDataDependancyInDropDown);
  KOV_JSON_FIELD(FPrintLinkCaption);
  KOV_JSON_FIELD(FActionsMenuCaption);
  KOV_JSON_FIELD(FHelpLinkCaption);
  KOV_JSON_FIELD(FAllowDefaultUser);
  KOV_JSON_FIELD(FLargeLogCountLimit);
  KOV_JSON_FIELD(FDiaryFieldName);
  KOV_JSON_FIELD(FDefaultDiaryName);
  KOV_JSON_FIELD(FBlankDiaryName);
  KOV_JSON_FIELD(FDiaryCorpStartFieldName);
  KOV_JSON_FIELD(FDiaryCorpEndFieldName);
  KOV_JSON_FIELD(FSaveSettingsinCookie);
  KOV_JSON_FIELD(FTblHistFields);
  KOV_JSON_FIELD(FAllowFreeTextInLinkedFieldCtrl);
  KOV_JSON_FIELD(FDownloadExts);
  KOV_JSON_FIELD(FUseUTF8Encoding);
  KOV_JSON_FIELD(FXMLEncoding);
  KOV_JSON_FIELD(FCharCodePage);
  KOV_JSON_FIELD(FDocType);
  KOV_JSON_FIELD(FListsHideCoachLink);
  KOV_JSON_FIELD(FLogoutText);
  KOV_JSON_FIELD(FLogoutAction);
  KOV_JSON_FIELD(FExcelExportExt);
  KOV_JSON_FIELD(FConvertExcelXmlToXlsx);
  KOV_JSON_FIELD(FCompressionEnabled);
  KOV_JSON_FIELD(FDateRangeLimit);
  KOV_JSON_FIELD(FReadTimeout);
  KOV_JSON_FIELD(FMaxLineLength);
  KOV_JSON_FIELD(FMaximumHeaderLineCount);
  KOV_JSON_FIELD(FTabNamesList);
  KOV_JSON_FIELD(FSUMMARY_LINK);
  KOV_JSON_FIELD(FSCHEDULE_LINK);
  KOV_JSON_FIELD(FDETAILS_LINK);
  KOV_JSON_FIELD(FFORECAST_LINK);
  KOV_JSON_FIELD(FJOBS_LINK);
  KOV_JSON_FIELD(FRES_LINK);
  KOV_JSON_FIELD(FAVAILJOBS_LINK);
  KOV_JSON_FIELD(FMARKETPLACE_LINK);
  KOV_JSON_FIELD(FMARKETPLACE_MYROLES_LINK);
  KOV_JSON_FIELD(FREPORTS_LINK);
  KOV_JSON_FIELD(FREPORT_DESIGNER_LINK);
  KOV_JSON_FIELD(FREPORTING_LINK);
  KOV_JSON_FIELD(FSEARCH_LINK);
  KOV_JSON_FIELD(FRES_SUMMARY_LINK);
  KOV_JSON_FIELD(FWEB_PLANNER_LINK);
  KOV_JSON_FIELD(FTALENT_PROFILE_LINK);
  KOV_JSON_FIELD(FPEOPLE_SEARCH_LINK);
  KOV_JSON_FIELD(FBULLETIN_BOARD_LINK);
  KOV_JSON_FIELD(FDESIGN_LINK);
  KOV_JSON_FIELD(FHelpList);
  KOV_JSON_FIELD(FCacheTablesToCacheAtStartup);
  KOV_JSON_FIELD(FUsersToLogonAtStartup);
  KOV_JSON_FIELD(FCalcFieldsAtStartup);
  // Three states can be told apart in the output: null when the object was not created, [] when it
  // exists without entries, and otherwise one record per entry in the order of Defaults(). The
  // other optional collections below follow the same pattern.
  if (FNumDemDefaults) {
    Json defaults = Json::array();
    for (const TKovNumDemDefault& entry : FNumDemDefaults->Defaults())
      defaults.push_back(Json{{"FFieldName", entry.FFieldName},
                              {"FDefaultNumIsZero", entry.FDefaultNumIsZero},
                              {"FDefaultNumNotZero", entry.FDefaultNumNotZero}});
    out["FNumDemDefaults"] = defaults;
  } else {
    out["FNumDemDefaults"] = nullptr;
  }
  KOV_JSON_FIELD(FPlnUseIsSelectable);
  KOV_JSON_FIELD(FPlnUseIsSelectableForProj);
  KOV_JSON_FIELD(FPlnJobsAutoPersistState);
  KOV_JSON_FIELD(FPlnFilterEnabled);
  KOV_JSON_FIELD(FPlnUseExistsForFilterResTask);
  KOV_JSON_FIELD(FPlnViewTemplatesVisible);
  KOV_JSON_FIELD(FPlnViewEditMenuVisible);
  KOV_JSON_FIELD(FPlnUseSingleId);
  KOV_JSON_FIELD(FPlnUseSingleIdForecast);
  KOV_JSON_FIELD(FPlnAllowScrollToBlank);
  KOV_JSON_FIELD(FPlnAllowRollForward);
  KOV_JSON_FIELD(FPlnHideMarkNonWorkNonRes);
  KOV_JSON_FIELD(FShowComponentField);
  KOV_JSON_FIELD(FJobsAllowAllSelection);
  KOV_JSON_FIELD(FPlnForecastUseAsynch);
  KOV_JSON_FIELD(FPlnUseAsynch);
  KOV_JSON_FIELD(FUseTblFilterInPlanner);
  KOV_JSON_FIELD(FMultivalueFilter);
  KOV_JSON_FIELD(FProjectEntryLinkResource);
  KOV_JSON_FIELD(FProjectEntryLinkJob);
  KOV_JSON_FIELD(FProcessCompleteBkgDS);
  KOV_JSON_FIELD(FMarkNonWorkStart);
  KOV_JSON_FIELD(FMarkNonWorkEnd);
  KOV_JSON_FIELD(FMarkNonWorkTimeMinRange);
  KOV_JSON_FIELD(FNonWorkStartDateField);
  KOV_JSON_FIELD(FNonWorkEndDateField);
  KOV_JSON_FIELD(FKovPlnStartH);
  KOV_JSON_FIELD(FKovPlnStartM);
  KOV_JSON_FIELD(FKovPlnEndH);
  KOV_JSON_FIELD(FKovPlnEndM);
  KOV_JSON_FIELD(FKovPlnDayStartH);
  KOV_JSON_FIELD(FKovPlnDayEndH);
  KOV_JSON_FIELD(FPlnEditMasterTbls);
  KOV_JSON_FIELD(FClearSelectionOnRotateTo);
  KOV_JSON_FIELD(FClearSelectionOnNoRotateTo);
  KOV_JSON_FIELD(FAlwaysSetSelectionOnSetTemplate);
  KOV_JSON_FIELD(FRoleDropdownFieldsList);
  KOV_JSON_FIELD(FAllowAddRoleToTeam);
  KOV_JSON_FIELD(FMaxRowsRoleTemplate);
  KOV_JSON_FIELD(FResPrefFields);
  KOV_JSON_FIELD(FResPrefIndTable);
  KOV_JSON_FIELD(FResPrefIndField);
  KOV_JSON_FIELD(FResPrefCltTable);
  KOV_JSON_FIELD(FResPrefCltField);
  KOV_JSON_FIELD(FTravelPrefField);
  KOV_JSON_FIELD(FPrefDisclaimer);
  KOV_JSON_FIELD(FJobCodeField);
  KOV_JSON_FIELD(FEditMonthForecast);
  KOV_JSON_FIELD(FForecastMaxNames);
  KOV_JSON_FIELD(FForecastEnforceEditHistBkgRule);
  KOV_JSON_FIELD(FSetForecastFieldOnDelete);
  KOV_JSON_FIELD(FForecastApplyOwnSecurityInAllViews);
  KOV_JSON_FIELD(FDefaultResForecastTemplate);
  KOV_JSON_FIELD(FForecastYearStartApply);
  KOV_JSON_FIELD(FForecastYearStartMonth);
  KOV_JSON_FIELD(FForecastYearStartDate);
  KOV_JSON_FIELD(FForecastDecimalPlaces);
  KOV_JSON_FIELD(FProcessCompleteForecastDS);
  KOV_JSON_FIELD(FSaveForecastTimerInterval);
  KOV_JSON_FIELD(FForecastXlsTemplateFileName);
  KOV_JSON_FIELD(FForecastXlsTemplateIniFileName);
  KOV_JSON_FIELD(FShowMessageOnForecastColumnCountError);
  // The hover fields become an object keyed by table name, so a reader can look up a table without
  // searching an array.
  if (FForecastSettings) {
    // An explicit object, so that settings without any table give {} and not null.
    Json hover = Json::object();
    const core::TStringList& tables = FForecastSettings->TableNames();
    // The table names come from the same object that is asked for the hover fields. The result is
    // dereferenced without a test, so GetHoverFields() has to return a non-null pointer for each
    // name in TableNames(). If a name occurred twice, the later assignment would replace the
    // earlier one under the same key.
    for (int32_t i = 0; i < tables.Count(); ++i)
      hover[tables[i]] = ToJsonValue(*FForecastSettings->GetHoverFields(tables[i]));
    out["FForecastSettings"] = Json{{"FMarkCellOnFieldValue", FForecastSettings->FMarkCellOnFieldValue},
                                    {"FHoverFields", hover}};
  } else {
    out["FForecastSettings"] = nullptr;
  }
  // The keys of this group begin with a lower-case f because the members do. JSON keys are
  // case-sensitive, so a lookup has to use this spelling.
  KOV_JSON_FIELD(fForecastLoggingEnabled);
  KOV_JSON_FIELD(fForecastLogBeforeSaveGridArray);
  KOV_JSON_FIELD(fForecastLogBeforeSaveSimplifiedGridArray);
  KOV_JSON_FIELD(fForecastLogBeforeSaveXML);
  KOV_JSON_FIELD(fForecastLogAfterSaveGridArray);
  KOV_JSON_FIELD(fForecastLogAfterSaveSimplifiedGridArray);
  KOV_JSON_FIELD(fForecastLogAfterSaveXML);
  KOV_JSON_FIELD(fForecastLogAfterSaveBookingData);
  KOV_JSON_FIELD(FJobsPlannerFields);
  KOV_JSON_FIELD(FPlnSearchIncludeAll);
  KOV_JSON_FIELD(FAllowSetSelectionForTemplate);
  KOV_JSON_FIELD(FJobsSelections);
  KOV_JSON_FIELD(FPeopleSelections);
  KOV_JSON_FIELD(FPlnFilterFields);
  KOV_JSON_FIELD(FDropDownFieldReplacements);
  KOV_JSON_FIELD(FDetailsDialogFieldReplacements);
  KOV_JSON_FIELD(FDefaultPlnTableFilterFields);
  KOV_JSON_FIELD(FAvailJobsFields);
  KOV_JSON_FIELD(FAvailResSelField);
  KOV_JSON_FIELD(FAvailJobSelField);
  KOV_JSON_FIELD(FSearchPlannerFields);
  KOV_JSON_FIELD(FSearchResFields);
  KOV_JSON_FIELD(FQuickSearchResFields);
  KOV_JSON_FIELD(FAdvSearchDispFields);
  KOV_JSON_FIELD(FSearchOperators);
  KOV_JSON_FIELD(FSearchCalcResFieldFlag);
  KOV_JSON_FIELD(FSearchLogQuickSearchVal);
  KOV_JSON_FIELD(FMaxSearchResults);
  KOV_JSON_FIELD(FAllowDateSensitiveCalcFields);
  KOV_JSON_FIELD(FSearchEmailCVAsAttachment);
  KOV_JSON_FIELD(FSearchEmailCVSubject);
  KOV_JSON_FIELD(FSearchEmailCVBodyPrefix);
  KOV_JSON_FIELD(FSearchEmailCVUseResNameAsFileName);
  KOV_JSON_FIELD(FSearchEmailCVFileNameInvalidChars);
  KOV_JSON_FIELD(FSearchHoverResFields);
  KOV_JSON_FIELD(FTestMode);
  KOV_JSON_FIELD(FTestPages);
  KOV_JSON_FIELD(FJSFiles);
  KOV_JSON_FIELD(FCSSFiles);
  KOV_JSON_FIELD(FHelpFiles);
  KOV_JSON_FIELD(FCalcFields);
  KOV_JSON_FIELD(FPrintPageFuncs);
  KOV_JSON_FIELD(FTabNames);
  KOV_JSON_FIELD(FCalcTableRecLimit);
  KOV_JSON_FIELD(FSummaryUseHiddenAttr);
  KOV_JSON_FIELD(FSummaryRowsOnPage);
  KOV_JSON_FIELD(FSummaryBkgImg);
  KOV_JSON_FIELD(FSummaryBrqTbl);
  KOV_JSON_FIELD(FSummaryBrqSortField);
  KOV_JSON_FIELD(FListRowsOnPage);
  KOV_JSON_FIELD(FBkgAdditionalFields);
  KOV_JSON_FIELD(FComboBoxesPopupDisabledFields);
  KOV_JSON_FIELD(FBookingTips);
  KOV_JSON_FIELD(FBookingTipFields);
  KOV_JSON_FIELD(FBookingBarFields);
  KOV_JSON_FIELD(FScheduleBkgFields);
  KOV_JSON_FIELD(FBookingHistFields);
  // The rule is one object holding its field and the list of value and hours pairs. A rule with no
  // pairs has an empty array in FBkgEditVals, whereas null means that there is no rule object at
  // all.
  if (FBkgEditRule) {
    Json values = Json::array();
    // The pairs are written in their stored order, as an array and not as an object keyed by
    // value, so that repeated values would stay visible.
    for (const security::RBkgEditRuleVal& value : FBkgEditRule->FBkgEditVals)
      values.push_back(Json{{"Value", value.Value}, {"Hours", value.Hours}});
    out["FBkgEditRule"] = Json{{"FField", FBkgEditRule->FField}, {"FBkgEditVals", values}};
  } else {
    out["FBkgEditRule"] = nullptr;
  }
  KOV_JSON_FIELD(FBookingHistSortField);
  KOV_JSON_FIELD(FBookingHistSpaceSymbolInFieldAlias);
  KOV_JSON_FIELD(FBookingHistLastColWidth);
  KOV_JSON_FIELD(FBookingHistStartOffset);
  KOV_JSON_FIELD(FBookingHistEndOffset);
  KOV_JSON_FIELD(FScheduleChartStats);
  {
    // The macro would write only the names. Each entry also carries a number as its attached
    // object, so every name is paired with that number here.
    Json stats = Json::array();
    for (int32_t i = 0; i < FScheduleGridStats.Count(); ++i) {
      // The list holds its objects untyped and static_pointer_cast checks nothing at run time, so
      // whatever fills FScheduleGridStats must attach an int32_t. Another type would be read as if
      // it were one.
      const auto useComma = std::static_pointer_cast<int32_t>(FScheduleGridStats.GetObject(i));
      // An entry without an attached object is shown as 0, so the output does not tell it apart
      // from an entry whose stored number is 0.
      stats.push_back(Json{{"Name", FScheduleGridStats[i]}, {"GSUseComma", useComma ? *useComma : 0}});
    }
    out["FScheduleGridStats"] = stats;
  }
  KOV_JSON_FIELD(FScheduleChartGradientStartColor);
  KOV_JSON_FIELD(FScheduleChartGradientEndColor);
  KOV_JSON_FIELD(FScheduleChartPieSeriesXRadius);
  KOV_JSON_FIELD(FScheduleChartPieSeriesYRadius);
  KOV_JSON_FIELD(FScheduleChartPieSeriesBordered);
  KOV_JSON_FIELD(FScheduleChartTitle);
  KOV_JSON_FIELD(FLegendStylePercent);
  KOV_JSON_FIELD(FResEmailField);
  KOV_JSON_FIELD(FEmailReportDefault);
  KOV_JSON_FIELD(FMaxReportQueue);
  KOV_JSON_FIELD(FValidateEmail);
  KOV_JSON_FIELD(FRunReportProcessName);
  KOV_JSON_FIELD(FReportsHideEndDateOnTimeSeriesReport);
  KOV_JSON_FIELD(FAlwaysSendReportDates);
  KOV_JSON_FIELD(FRepTemplatePath);
  KOV_JSON_FIELD(FMarketPlaceRoleFields);
  KOV_JSON_FIELD(FMarketPlaceRoleFieldsExp);
  KOV_JSON_FIELD(FMarketPlaceApplyButtonLabel);
  KOV_JSON_FIELD(FMPLDefaultSortOrder);
  KOV_JSON_FIELD(FMaxConcReports);
  KOV_JSON_FIELD(FReportExeDefault);
  // Only the two configuration values of the pool are shown, not its threads or its work. Without
  // a pool the value is null; both branches are made Json so that the conditional expression has
  // one type.
  out["FReportsThreadPoolManager"] =
      FReportsThreadPoolManager
          ? Json{{"MaxThreadsCount", FReportsThreadPoolManager->MaxThreadsCount()},
                 {"ReUseThreads", FReportsThreadPoolManager->ReUseThreads()}}
          : Json(nullptr);
  KOV_JSON_FIELD(FExcludeFlags);
  KOV_JSON_FIELD(FIncludeFlags);
  KOV_JSON_FIELD(FUsePobPopForReportBlob);
  KOV_JSON_FIELD(FNoGroupsTitleCaption);
  KOV_JSON_FIELD(FInteractiveReportsMaxRowsCount);
  KOV_JSON_FIELD(FInteractiveReportsMaxRowsCountReachedLabel);
  KOV_JSON_FIELD(FInteractiveReportsMaxColWidth);
  KOV_JSON_FIELD(FInteractiveReportsNoExpands);
  KOV_JSON_FIELD(FInteractiveReportsUseFastCache);
  KOV_JSON_FIELD(FInteractiveReportsUseGroupedCache);
  KOV_JSON_FIELD(FInteractiveReportsCacheRecordsPerFile);
  KOV_JSON_FIELD(FInteractiveReportsMemSaveMode);
  KOV_JSON_FIELD(FInteractiveReportsTableSectionSize);
  KOV_JSON_FIELD(FPreventIRCacheFileCreatedTwice);
  KOV_JSON_FIELD(FInteractiveKovReportMaxGroupRows);
  KOV_JSON_FIELD(FInteractiveKovReportMaxTableRows);
  KOV_JSON_FIELD(FInteractiveKovReportAutoExpandOnGenerate);
  KOV_JSON_FIELD(FInteractiveKovReportDisplayRowsNarrowedDownLabel);
  KOV_JSON_FIELD(FInteractiveReportsIncludeReverseTblLinks);
  KOV_JSON_FIELD(FInteractiveReportsTotalColumnsAtEnd);
  KOV_JSON_FIELD(FInteractiveReportsGroupByTimeSeries);
  KOV_JSON_FIELD(FInteractiveReportsShowFieldAliasForLinkedTable);
  KOV_JSON_FIELD(FReportList);
  KOV_JSON_FIELD(FReportGroupsList);
  KOV_JSON_FIELD(FPeriods);
  KOV_JSON_FIELD(FPeriodCodes);
  KOV_JSON_FIELD(FReportTemplates);
  KOV_JSON_FIELD(FPlnViewTemplates);
  KOV_JSON_FIELD(FSummaryXml);
  KOV_JSON_FIELD(FPrintableSummaryXml);
  KOV_JSON_FIELD(FMainActionsXml);
  KOV_JSON_FIELD(FSummaryXslt);
  KOV_JSON_FIELD(FExcelXslt);
  KOV_JSON_FIELD(FImageFiles);
  // Handled like FReportsThreadPoolManager: the limit and the reuse flag of the pool, or null when
  // it was not created.
  out["FExcelImportThreadPoolManager"] =
      FExcelImportThreadPoolManager
          ? Json{{"MaxThreadsCount", FExcelImportThreadPoolManager->MaxThreadsCount()},
                 {"ReUseThreads", FExcelImportThreadPoolManager->ReUseThreads()}}
          : Json(nullptr);
  KOV_JSON_FIELD(FTeamEscFields);
  KOV_JSON_FIELD(FTeamRoleOptionsDataFields);
  KOV_JSON_FIELD(FAdminHomeField);
  KOV_JSON_FIELD(FEscCriteriaLimit);
  KOV_JSON_FIELD(FEscFirstFieldNull);
  KOV_JSON_FIELD(FTeamAutoSaveTme);
  KOV_JSON_FIELD(FRolesPerPage);
  KOV_JSON_FIELD(FTeamImpField);
  KOV_JSON_FIELD(FAllowRolesInPast);
  KOV_JSON_FIELD(FTeamBkgDateRangeDiff);
  KOV_JSON_FIELD(FBlankFilterId);
  KOV_JSON_FIELD(FAllRequestsFilterId);
  KOV_JSON_FIELD(FTeamRequestFilterId);
  KOV_JSON_FIELD(FTeamRequestFilter);
  KOV_JSON_FIELD(FTeamTemplateGroupsFilterId);
  KOV_JSON_FIELD(FTeamTemplateGroupsFilter);
  KOV_JSON_FIELD(FTeamsMustHaveCriteriaTop);
  KOV_JSON_FIELD(FBookingRequestFilterId);
  KOV_JSON_FIELD(FBookingRequestFilter);
  KOV_JSON_FIELD(FTeamListAutoUpdateTimeout);
  KOV_JSON_FIELD(FTeamListLazyLoadingTimeout);
  KOV_JSON_FIELD(FTeamListLazyLoadingBatchSize);
  KOV_JSON_FIELD(FChatUpdateTimeout);
  KOV_JSON_FIELD(FTeamStatusCodes);
  KOV_JSON_FIELD(FTeamJobFilter);
  KOV_JSON_FIELD(FCVLinkName);
  KOV_JSON_FIELD(FDetailsSkillClasses);
  KOV_JSON_FIELD(FSklDetailsRememberStructure);
  KOV_JSON_FIELD(FSklClientJsMode);
  KOV_JSON_FIELD(FCVAttrID);
  KOV_JSON_FIELD(FImgAttrName);
  KOV_JSON_FIELD(FSklName);
  KOV_JSON_FIELD(FMaxSklAttrs);
  KOV_JSON_FIELD(FSklUpdateCol);
  KOV_JSON_FIELD(FSklWantedCol);
  KOV_JSON_FIELD(FSklRequestedCol);
  KOV_JSON_FIELD(FSklColIds);
  KOV_JSON_FIELD(FSklHiddenAttrs);
  KOV_JSON_FIELD(FSpecClass);
  KOV_JSON_FIELD(FSubSpecClass);
  KOV_JSON_FIELD(FSubSubSpecClass);
  KOV_JSON_FIELD(FIndClass);
  KOV_JSON_FIELD(FSubIndClass);
  KOV_JSON_FIELD(FIndAttrName);
  KOV_JSON_FIELD(FZqxMatrixBlob);
  KOV_JSON_FIELD(FI18nEnabled);
  KOV_JSON_FIELD(FI8nLanguage);
  KOV_JSON_FIELD(FSessionPaths);
  KOV_JSON_FIELD(FRequestsListReports);
  KOV_JSON_FIELD(FBookingRequestDetailsReports);
  KOV_JSON_FIELD(FTeamRequestDetailsReports);
  KOV_JSON_FIELD(FSummaryFields);
  KOV_JSON_FIELD(FResPopupFields);
  KOV_JSON_FIELD(FResPopupCalcs);
  KOV_JSON_FIELD(FEditDlgReadOnlyFields);
  // One record per attribute, with FieldIDs converted by Json as it stands. Null means that no
  // collection exists.
  if (FCVAttrCollection) {
    Json attrs = Json::array();
    for (const TCVAttrRec& rec : FCVAttrCollection->CVAttrs())
      attrs.push_back(Json{{"AttrID", rec.AttrID}, {"FieldIDs", rec.FieldIDs}});
    out["FCVAttrCollection"] = attrs;
  } else {
    out["FCVAttrCollection"] = nullptr;
  }
  // The links keep the order of Links(). VisibilityJsFunction is written as plain text; nothing
  // here evaluates it.
  if (FDetailsExtLinks) {
    Json links = Json::array();
    for (const TKvpExtLinkRec& link : FDetailsExtLinks->Links())
      links.push_back(Json{{"Caption", link.Caption},
                           {"Address", link.Address},
                           {"OpenInNewWindow", link.OpenInNewWindow},
                           {"VisibilityJsFunction", link.VisibilityJsFunction}});
    out["FDetailsExtLinks"] = links;
  } else {
    out["FDetailsExtLinks"] = nullptr;
  }
  // The member holds JSON as text. Parsing it puts the structure itself into the output: the text
  // {"a":1} appears as a nested object and not as a quoted string with escaped quotes. The text
  // must therefore be valid JSON by the time ToJson() is called.
  out["FMobileStructure"] = Json::parse(FMobileStructure);
  {
    // Three levels are unfolded here: each entry of FMobileTablesFields is a table name, its
    // attached object is the string list of the table's fields, and the object attached to each
    // field is its alias. The macro would give the table names alone.
    Json tables = Json::array();
    for (int32_t i = 0; i < FMobileTablesFields.Count(); ++i) {
      Json fields = Json::array();
      // The cast is unchecked, so the object attached to a table must be a core::TStringList, just
      // as the one attached to a field must be a std::string.
      const auto list = std::static_pointer_cast<core::TStringList>(FMobileTablesFields.GetObject(i));
      // The test of list in the loop condition covers a table without an attached list; such a
      // table is still written, with an empty Fields array.
      for (int32_t k = 0; list && k < list->Count(); ++k) {
        const auto alias = std::static_pointer_cast<std::string>(list->GetObject(k));
        // A field without an alias object gets "" as its alias, the same as one whose alias is an
        // empty string.
        fields.push_back(Json{{"Name", (*list)[k]}, {"Alias", alias ? *alias : ""}});
      }
      tables.push_back(Json{{"TableName", FMobileTablesFields[i]}, {"Fields", fields}});
    }
    out["FMobileTablesFields"] = tables;
  }
  KOV_JSON_FIELD(FFLDCondition);
  KOV_JSON_FIELD(FFieldDefaultsCondition);
  KOV_JSON_FIELD(FFNAsFromMobileIni);
  KOV_JSON_FIELD(FMobileDbLoggingEnabled);
  KOV_JSON_FIELD(FMobileCreateMainForm);
  KOV_JSON_FIELD(FRestMandatoryVersionUpdateCheck);
  KOV_JSON_FIELD(FRestFilesEntryPoint);
  // The REST paths become one object with the path as key and its operations as value, the latter
  // converted by Json itself. An existing but empty set of paths gives {}, while null means that
  // the object is absent.
  if (FRestPaths) {
    Json paths = Json::object();
    for (const auto& [path, operations] : FRestPaths->Paths()) paths[path] = operations;
    out["FRestPaths"] = paths;
  } else {
    out["FRestPaths"] = nullptr;
  }
#undef KOV_JSON_FIELD
  // Returned as text indented by two spaces per level, which lets an operator read it as it is.
  return out.dump(2);
}

}  // namespace kov::server
