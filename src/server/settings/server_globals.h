#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/text/string_list.h"
#include "core/time/date_time.h"
#include "security/booking_rules.h"
#include "server/lists/cv_attr_collection.h"
#include "server/lists/ext_links.h"
#include "server/lists/num_dem_defaults.h"
#include "server/log/kov_log.h"
#include "server/pool/thread_pool_manager.h"
#include "server/settings/forecast_settings.h"
#include "server/settings/report_settings_types.h"
#include "server/settings/rest_path.h"
#include "server/settings/run_reports.h"
#include "server/settings/settings_problems.h"
#include "server/settings/settings_records.h"

namespace kov::core {
class TNumberFormat;
}

namespace kov::server {

class TSettingsFile;
class TI18nController;

// Texts the pages and help links use.
inline constexpr const char* BACKBUTTON_LINK = "backbtn";
inline constexpr const char* SUMMARY_VIEW_NAME = "Summary View";
inline constexpr const char* HELP_SUMMARY = "Summary";
inline constexpr const char* HELP_SCHEDULE = "Schedule";
inline constexpr const char* HELP_FORECAST = "Forecast";
inline constexpr const char* HELP_JOBS = "Jobs";
inline constexpr const char* HELP_PEOPLE = "People";
inline constexpr const char* HELP_REPORTS = "Reports";
inline constexpr const char* HELP_INTERACTIVE_REPORTS_FIELDS = "InteractiveReportsFields";
inline constexpr const char* HELP_INTERACTIVE_REPORTS_DATE_RANGE = "InteractiveReportsDateRange";
inline constexpr const char* HELP_INTERACTIVE_REPORTS_RESULTS = "InteractiveReportsResults";
inline constexpr const char* HELP_INTERACTIVE_REPORTS_VISIBILITY = "InteractiveReportsVisibility";
inline constexpr const char* HELP_SEARCH = "Search";
inline constexpr const char* HELP_TEAMS = "Teams";
inline constexpr const char* HELP_LISTS = "Lists";
inline constexpr const char* HELP_DETAILSCV = "DetailsCV";
inline constexpr const char* HELP_DETAILSSKILLS = "DetailsSkills";
inline constexpr const char* HELP_DETAILSPERSONAL = "DetailsPersonal";
inline constexpr const char* HELP_DETAILSPREFERENCES = "DetailsPreferences";
inline constexpr const char* HELP_DETAILSBKGHISTORY = "DetailsBkgHistory";
inline constexpr const char* DOWNLOAD_RESUME_IDENTIFICATOR = "resumelinkresource";
inline constexpr const char* REPDEF_LOCATION = "ReportDefs";
// The sub-folder of the global configuration folder with the XML, XSL and
// template files.
inline constexpr const char* XMLCONF_LOCATION = "xml";

// The portal's process-wide settings, read once at start-up from "Kovani.ini"
// (in "Config" under the program folder), the global settings file or its
// backup, and the files those name; it also owns the log and the two thread
// pools. Fields keep the system's names and are public so that every part of
// the portal reads them as the settings' properties; the start-up result is
// FSuccessFullStartup, never an exception. The first object built with a
// program folder becomes the one ServerGlobals returns.
// Requires: filled on the start-up thread; read-only afterwards (the log
// calls are thread-safe).
class TKovServerGlobals {
 public:
  // The start-up constructor: logging, then every settings file. Never raises
  // for a configuration problem; problems, when given, collects what the
  // readers found wrong.
  // The configuration check passes startLog false: nothing is logged then.
  explicit TKovServerGlobals(const std::string& AAppPath, TSettingsProblems* problems = nullptr,
                             bool startLog = true);
  // Without logging: "Kovani.ini" of AAppPath names the global file, of
  // which only the simple settings are read. Errors leave the constructor.
  static std::unique_ptr<TKovServerGlobals> CreateSimple(const std::string& AAppPath);
  ~TKovServerGlobals();
  TKovServerGlobals(const TKovServerGlobals&) = delete;
  TKovServerGlobals& operator=(const TKovServerGlobals&) = delete;

  // Log calls: see TKovLog.
  void LogInfo(const std::string& AMsg) { log_.LogInfo(AMsg); }
  void LogError(const std::string& AMsg) { log_.LogError(AMsg); }
  void LogWarning(const std::string& AMsg) { log_.LogWarning(AMsg); }
  void LogDebug(const std::string& AMsg) { log_.LogDebug(AMsg); }
  void LogTrace(const std::string& AMsg) { log_.LogTrace(AMsg); }
  void LogStdMessage(const std::string& AMsg) { log_.LogStdMessage(AMsg); }
  TKovLog& Log() { return log_; }
  // The message of the error that failed the start-up; empty after a good one.
  const std::string& StartupError() const { return startupError_; }
  // The problem list given to the constructor (null without one); settings
  // files read later at start-up report into it too.
  TSettingsProblems* Problems() const { return problems_; }

  // Where a configuration file of that name is opened: the global folder,
  // else the backup folder, else the program folder (returned even when the
  // file is not there either).
  std::string GetGlobalFileName(const std::string& AFileName) const;
  // The logging framework's configuration "kvplog.ini": found like any
  // configuration file, else in "Config" under the program folder.
  std::string LogConfigFileName() const;
  // The global configuration folder when it exists, else the backup folder
  // when that exists, else the program folder; with a trailing "/".
  std::string GetGlobalPath() const;

  // Readers; each runs once at start-up.
  void ReadSimpleSettings(const std::string& AFilePath, const std::string& ABackupFilePath);
  void ReadGlobalSettings(TSettingsFile& AIniFile);
  void ReadIRSettings(TSettingsFile& AIniFile);
  void ReadStartupSettings(TSettingsFile& AIniFile);
  void ReadRestServicesSettings();
  void ReadMobileSettings();
  void ReadStaticFileMappings();
  void ReadHelpFileMappings();
  void ReadCalcFieldMappings();
  void ReadCVAttrCollectionFromIni(const std::string& AIniFilePath);
  void ReadReportDetails();
  void ReadImageFiles();
  void ReadPlnViewTemplates();
  void ReadReportTemplates();
  void ReadSummaryXmlFromFile();
  TKovThreadPoolManager* ReadExcelImportSettings(TSettingsFile& AIniFile);
  void ReadTeamReportDefinitions(std::vector<RReportLink>& AStringsContainer,
                                 const std::string& ASectionName, TSettingsFile& AIniFile);
  void ReadTeamRoleAdditionalFields(TSettingsFile& AIniFile);
  void ReadResPopupFields(TSettingsFile& AIniFile);
  void ReadResPopupCalcs(TSettingsFile& AIniFile);

  // Look-ups.
  std::string GetCalcFieldName(const std::string& AName) const;
  std::string GetCalcFieldFlag(const std::string& ATable) const;
  std::string GetDropDownFieldReplacement(const std::string& AField) const;
  std::string GetDetailsDialogFieldReplacement(const std::string& AField) const;
  std::string GetDefaultPlnFilterFieldForTable(const std::string& ATableName) const;
  const std::vector<TRoleDropDownField>& GetRoleDropDownFieldsList() const {
    return FRoleDropdownFieldsList;
  }
  int32_t GetSklColId(int32_t AInd) const { return FSklColIds.at(static_cast<size_t>(AInd)); }
  int32_t GetSklColCount() const { return static_cast<int32_t>(FSklColIds.size()); }
  REscField GetEscFieldByName(const std::string& AName) const;
  bool IsTableFieldReadOnlyInEditDlg(const std::string& AFieldName) const;
  bool GetAdvSearchFieldByName(const std::string& AName, RSearchField& AField) const;
  const std::vector<TKovPlnViewTemplate>& GetPlnViewTemplates();
  const TKovPlnViewTemplate* GetViewTemplateByCode(const std::string& ACode) const;
  const TKovReportTemplate* GetReportTemplateByName(const std::string& AName) const;
  const core::TNumberFormat* DefaultFloatFormatter() const { return FDefaultFloatFormatter.get(); }
  const core::TNumberFormat* DefaultIntegerFormatter() const {
    return FDefaultIntegerFormatter.get();
  }

  // Every field as a JSON object text (secrets shown only as set or not).
  std::string ToJson() const;

  // --- Start-up ----------------------------------------------------------
  bool FSuccessFullStartup = true;
  std::string FAppPath;
  std::string FIniFileUsed;
  std::string FKovaniGlobalIniPath;
  std::string FGlobalPath;
  std::string FGlobalPathBackup;
  // "Kovani.ini" [Global].
  int32_t FPort = 0;
  int32_t FSSLPort = 0;
  std::string FKvaServerIP;
  // [Global] ServerHandshakeTimeout of Kovani.ini: how long one attempt of
  // the start-up to reach the application server and log on may take, in
  // seconds (1 to 3600, default 30); one that runs out is tried again as a
  // server that cannot be reached.
  int32_t FServerHandshakeTimeout = 30;
  // The addresses the listeners bind, comma-separated ([Global] BoundIP;
  // loopback only unless configured).
  std::string FBoundIP;
  std::string FCacheDir;
  // The HTTPS key's password: KOVANI_SSL_KEY_PASSWORD, else the file that
  // [Global] SSLKeyPasswordFile names, else [Global] SSLKeyPassword; none is
  // built in, and it is never logged or shown.
  std::string FSSLKeyPassword;
  // The file whose first line is the default administrator's password for
  // the portal's own connections (report threads, translations, start-up
  // users): [Global] ServicePasswordFile, under the program folder.
  std::string FServicePasswordFile;
  // That password: KOVANI_SERVICE_PASSWORD, else the file's first line
  // (read when asked, as the file may be made after the settings are read),
  // else empty. Never logged or shown.
  std::string ServicePassword() const;
  // "Kovani.ini" [ReportSchedule].
  int32_t FRepWorkerThreads = 0;
  int32_t FRepStart = 0;
  int32_t FRepEnd = 0;
  bool FDelOldReports = false;
  // Fixed URL paths.
  std::string FImgPath, FJsPath, FCssPath, FHelpPath, FHtmlPath, FReportPath;
  int32_t FMaxDownloadSize = 0;
  int32_t FMainColour = 0;
  int32_t FBGColour = 0;
  uint32_t FEmailLogFileHandle = 0;

  // --- Global settings file: [Global] first block --------------------------
  std::string FURLBase;
  std::string FDefaultAdmin;
  int32_t FSessionTimeOut = 0;
  bool FSendKeepAlive = false;
  int32_t FPlanColour = 0, FPlanColourTo = 0, FPlanColourFF = 0, FPlanBorderFF = 0;
  std::string FEditionCaption;
  bool FShowMessages = false;
  bool FShowBrqConfirmationMsgOnInsert = false;
  TAuthMethod FAuthMethod = amDialog;
  bool FCVLinkDownload = false;
  std::string FSiteminderHeader;
  // Whether the single-sign-on header logs its user on (off: the header is
  // ignored and "siteminder" takes the HTTP authentication).
  bool FSiteminderLogon = false;
  // Addresses (comma-separated) the single-sign-on header is believed from.
  std::string FSiteminderProxies;
  // Addresses and networks (comma-separated) of the proxies and load
  // balancers whose X-Forwarded-For header names the browser's address;
  // none: the header is ignored and the connection's address is the
  // browser's.
  std::string FTrustedProxies;
  // The portal's own limit of failed log-ons per browser address at
  // "/$/start" (0: none), within a window, locking out for a while
  // (seconds).
  int32_t FMaxLogonFailuresPerAddress = 20;
  int32_t FLogonFailureWindow = 900;
  int32_t FLogonLockout = 300;
  // Whether the query-string method also reads the password from the URL.
  bool FQueryStringPassword = false;
  bool FUseJAS = false;
  bool FLogPublicNotebooks = false;
  bool FUseTeams = false;
  bool FLogMemUsage = false;
  bool FZQXMode = false;
  int32_t FNonSSLRequest = 0;
  int32_t FSSLVersion = 0;
  bool FLogRequests = false;
  bool FDemoMode = false;
  bool FUseDOJO = false;
  std::string FCmpLogo, FPrintCmpLogo;
  int32_t FMaxDropDownSize = 0;
  bool FInitOnStartup = false;
  bool FUseFullWinWidth = false;
  // The booking updater's refusals of zero time and zero loading; never
  // empty (kZeroTimeDefaultMessage when the file gives no text).
  std::string FZeroTimeMessage, FZeroLoadingMessage;
  int32_t FFloatDecimalDigits = 0;
  std::string FFloatDecimalSymbol, FFloatThousandSeparator, FIntegerThousandSeparator;
  bool FFormatFloatsInDDResult = false;
  std::string FDefaultDateFormat, FDefaultDateSeparator, FDefaultDateFormatOrder;
  bool FUseNumberEqualityMacro = false;
  std::unique_ptr<core::TNumberFormat> FDefaultFloatFormatter;
  std::unique_ptr<core::TNumberFormat> FDefaultIntegerFormatter;
  // [Global] second block.
  std::string FKovaniClientlink;
  int32_t FMaxJobFavsReturned = 0;
  bool FAlwaysHideDlgOnRender = false, FRememberLastPage = false, FCacheIdListEntries = false;
  bool FShowWeekNumbers = false, FOpenWinOnDownload = false;
  bool FBkgDuplicationPromptNonWorkingDays = false;
  // The most copies one duplication run may write (all of them in one
  // transaction).
  int32_t FBkgDuplicationMaxCopies = 0;
  int32_t FMaxDDQuery = 0, FMaxDDResults = 0;
  bool FUseOrInBkgStatus = false, FResetRelatedBkgs = false, FUseDateOnlyForBkgHistEdit = false;
  bool FApplyHistBkgRuleToBrqs = false;
  int32_t FMaxBkgRows = 0;
  // The most entity answers the entity output cache keeps.
  int32_t FEntityCacheMaxEntries = 0;
  // [StructuredQuery]: the bounds the structured SQL engine puts on one
  // query of the JSON entry points (structsql/settings/engine_limits.h).
  int32_t FSqlMaxNestingDepth = 0, FSqlMaxJoins = 0, FSqlMaxFilterTerms = 0, FSqlMaxRows = 0;
  int32_t FSqlMaxTimeSeriesUnits = 0, FSqlMaxFields = 0, FSqlMaxSortEntries = 0;
  int32_t FSqlMaxInValues = 0, FSqlMaxMacros = 0, FSqlMaxChangeRows = 0;
  int32_t FDefaultNoDiaryTimeLoading = 0;
  bool FUseDataDependancyInDropDown = false;
  std::string FPrintLinkCaption, FActionsMenuCaption, FHelpLinkCaption;
  bool FAllowDefaultUser = false;
  int32_t FLargeLogCountLimit = 0;
  std::string FDiaryFieldName, FDefaultDiaryName, FBlankDiaryName;
  std::string FDiaryCorpStartFieldName, FDiaryCorpEndFieldName;
  bool FSaveSettingsinCookie = false;
  core::TStringList FTblHistFields;
  bool FAllowFreeTextInLinkedFieldCtrl = false;
  std::string FDownloadExts;
  bool FUseUTF8Encoding = false;
  std::string FXMLEncoding;
  int32_t FCharCodePage = 0;
  std::string FDocType;
  bool FListsHideCoachLink = false;
  std::string FLogoutText, FLogoutAction, FExcelExportExt;
  bool FConvertExcelXmlToXlsx = false;
  bool FCompressionEnabled = false;
  int32_t FDateRangeLimit = 0;
  int32_t FReadTimeout = 0, FMaxLineLength = 0, FMaximumHeaderLineCount = 0;
  // [TabNames], [HelpLinks].
  core::TStringList FTabNamesList;
  std::string FSUMMARY_LINK, FSCHEDULE_LINK, FDETAILS_LINK, FFORECAST_LINK, FJOBS_LINK;
  std::string FRES_LINK, FAVAILJOBS_LINK, FMARKETPLACE_LINK, FMARKETPLACE_MYROLES_LINK;
  std::string FREPORTS_LINK, FREPORT_DESIGNER_LINK, FREPORTING_LINK, FSEARCH_LINK;
  std::string FRES_SUMMARY_LINK, FWEB_PLANNER_LINK, FTALENT_PROFILE_LINK, FPEOPLE_SEARCH_LINK;
  std::string FBULLETIN_BOARD_LINK, FDESIGN_LINK;
  core::TStringList FHelpList;
  // [StartupSettings].
  core::TStringList FCacheTablesToCacheAtStartup, FUsersToLogonAtStartup, FCalcFieldsAtStartup;
  std::unique_ptr<TKovNumDemDefaults> FNumDemDefaults;

  // --- Planner, preferences, forecast, jobs ----------------------------------
  bool FPlnUseIsSelectable = false, FPlnUseIsSelectableForProj = false;
  bool FPlnJobsAutoPersistState = false, FPlnFilterEnabled = false;
  bool FPlnUseExistsForFilterResTask = false, FPlnViewTemplatesVisible = false;
  bool FPlnViewEditMenuVisible = false, FPlnUseSingleId = false, FPlnUseSingleIdForecast = false;
  bool FPlnAllowScrollToBlank = false, FPlnAllowRollForward = false;
  bool FPlnHideMarkNonWorkNonRes = false, FShowComponentField = false;
  bool FJobsAllowAllSelection = false, FPlnForecastUseAsynch = false, FPlnUseAsynch = false;
  bool FUseTblFilterInPlanner = false;
  int32_t FMultivalueFilter = 0, FProjectEntryLinkResource = 0, FProjectEntryLinkJob = 0;
  bool FProcessCompleteBkgDS = false;
  core::TDateTime FMarkNonWorkStart = 0, FMarkNonWorkEnd = 0;
  int32_t FMarkNonWorkTimeMinRange = 0;
  std::string FNonWorkStartDateField, FNonWorkEndDateField;
  int32_t FKovPlnStartH = 0, FKovPlnStartM = 0, FKovPlnEndH = 0, FKovPlnEndM = 0;
  int32_t FKovPlnDayStartH = 0, FKovPlnDayEndH = 0;
  core::TStringList FPlnEditMasterTbls;
  bool FClearSelectionOnRotateTo = false, FClearSelectionOnNoRotateTo = false;
  bool FAlwaysSetSelectionOnSetTemplate = false;
  std::vector<TRoleDropDownField> FRoleDropdownFieldsList;
  bool FAllowAddRoleToTeam = false;
  int32_t FMaxRowsRoleTemplate = 0;
  std::vector<RPrefField> FResPrefFields;
  std::string FResPrefIndTable, FResPrefIndField, FResPrefCltTable, FResPrefCltField;
  std::string FTravelPrefField, FPrefDisclaimer;
  std::string FJobCodeField;
  bool FEditMonthForecast = false;
  int32_t FForecastMaxNames = 0;
  bool FForecastEnforceEditHistBkgRule = false, FSetForecastFieldOnDelete = false;
  bool FForecastApplyOwnSecurityInAllViews = false;
  std::string FDefaultResForecastTemplate;
  bool FForecastYearStartApply = false;
  int32_t FForecastYearStartMonth = 0, FForecastYearStartDate = 0, FForecastDecimalPlaces = 0;
  bool FProcessCompleteForecastDS = false;
  int32_t FSaveForecastTimerInterval = 0;
  std::string FForecastXlsTemplateFileName, FForecastXlsTemplateIniFileName;
  bool FShowMessageOnForecastColumnCountError = false;
  std::unique_ptr<TKvpForecastSettings> FForecastSettings;
  // Not set by any reader: they stay false.
  bool fForecastLoggingEnabled = false, fForecastLogBeforeSaveGridArray = false;
  bool fForecastLogBeforeSaveSimplifiedGridArray = false, fForecastLogBeforeSaveXML = false;
  bool fForecastLogAfterSaveGridArray = false, fForecastLogAfterSaveSimplifiedGridArray = false;
  bool fForecastLogAfterSaveXML = false, fForecastLogAfterSaveBookingData = false;
  core::TStringList FJobsPlannerFields;
  bool FPlnSearchIncludeAll = false, FAllowSetSelectionForTemplate = false;
  std::vector<RWebPlannerSelection> FJobsSelections, FPeopleSelections;
  std::vector<RPlnFilterField> FPlnFilterFields;
  core::TStringList FDropDownFieldReplacements, FDetailsDialogFieldReplacements;
  core::TStringList FDefaultPlnTableFilterFields;
  std::vector<TAvailJobsField> FAvailJobsFields;
  std::string FAvailResSelField, FAvailJobSelField;

  // --- Search, lists, booking display ----------------------------------------
  core::TStringList FSearchPlannerFields;
  std::vector<RSearchField> FSearchResFields;
  core::TStringList FQuickSearchResFields, FAdvSearchDispFields, FSearchOperators;
  std::string FSearchCalcResFieldFlag;
  bool FSearchLogQuickSearchVal = false;
  int32_t FMaxSearchResults = 0;
  bool FAllowDateSensitiveCalcFields = false, FSearchEmailCVAsAttachment = false;
  std::string FSearchEmailCVSubject, FSearchEmailCVBodyPrefix;
  bool FSearchEmailCVUseResNameAsFileName = false;
  core::TStringList FSearchEmailCVFileNameInvalidChars;
  core::TStringList FSearchHoverResFields;
  bool FTestMode = false;
  // [Testing] TestPages: serve the test pages (the form of every standard
  // control) for the browser and HTTP tests; never on in a production
  // configuration.
  bool FTestPages = false;
  core::TStringList FJSFiles, FCSSFiles, FHelpFiles, FCalcFields;
  core::TStringList FPrintPageFuncs, FTabNames;
  int32_t FCalcTableRecLimit = 0;
  bool FSummaryUseHiddenAttr = false;
  int32_t FSummaryRowsOnPage = 0;
  std::string FSummaryBkgImg, FSummaryBrqTbl, FSummaryBrqSortField;
  int32_t FListRowsOnPage = 0;
  core::TStringList FBkgAdditionalFields, FComboBoxesPopupDisabledFields, FBookingTips;
  std::vector<RFieldTable> FBookingTipFields, FBookingBarFields, FScheduleBkgFields;
  std::vector<RFieldTable> FBookingHistFields;
  std::unique_ptr<security::TBkgEditRule> FBkgEditRule;
  std::string FBookingHistSortField, FBookingHistSpaceSymbolInFieldAlias;
  int32_t FBookingHistLastColWidth = 0, FBookingHistStartOffset = 0, FBookingHistEndOffset = 0;
  std::vector<TScheduleChartStat> FScheduleChartStats;
  // Each statistic's field name with its GSUseComma value as the entry's integer.
  core::TStringList FScheduleGridStats;
  std::string FScheduleChartGradientStartColor, FScheduleChartGradientEndColor;
  int32_t FScheduleChartPieSeriesXRadius = 0, FScheduleChartPieSeriesYRadius = 0;
  bool FScheduleChartPieSeriesBordered = false;
  std::string FScheduleChartTitle;
  bool FLegendStylePercent = false;

  // --- Reports, marketplace, teams, details, skills, language -----------------
  std::string FResEmailField;
  bool FEmailReportDefault = false;
  int32_t FMaxReportQueue = 0;
  bool FValidateEmail = false;
  std::string FRunReportProcessName;
  bool FReportsHideEndDateOnTimeSeriesReport = false, FAlwaysSendReportDates = false;
  std::string FRepTemplatePath;
  std::string FMarketPlaceRoleFields, FMarketPlaceRoleFieldsExp, FMarketPlaceApplyButtonLabel;
  std::vector<RSortField> FMPLDefaultSortOrder;
  // [Reports] through ReadIRSettings.
  int32_t FMaxConcReports = 0;
  std::string FReportExeDefault;
  std::unique_ptr<TKovThreadPoolManager> FReportsThreadPoolManager;
  // The report run queue ([Reports] MaxConcReports runs at once); null
  // until the report layers install its factory.
  std::unique_ptr<IKovRunReports> FRunReports;
  std::string FExcludeFlags, FIncludeFlags;
  bool FUsePobPopForReportBlob = false;
  std::string FNoGroupsTitleCaption;
  int32_t FInteractiveReportsMaxRowsCount = 0;
  std::string FInteractiveReportsMaxRowsCountReachedLabel;
  int32_t FInteractiveReportsMaxColWidth = 0, FInteractiveReportsNoExpands = 0;
  bool FInteractiveReportsUseFastCache = false, FInteractiveReportsUseGroupedCache = false;
  int32_t FInteractiveReportsCacheRecordsPerFile = 0;
  bool FInteractiveReportsMemSaveMode = false;
  int32_t FInteractiveReportsTableSectionSize = 0;
  bool FPreventIRCacheFileCreatedTwice = false;
  int32_t FInteractiveKovReportMaxGroupRows = 0, FInteractiveKovReportMaxTableRows = 0;
  bool FInteractiveKovReportAutoExpandOnGenerate = false;
  bool FInteractiveKovReportDisplayRowsNarrowedDownLabel = false;
  bool FInteractiveReportsIncludeReverseTblLinks = false;
  bool FInteractiveReportsTotalColumnsAtEnd = false, FInteractiveReportsGroupByTimeSeries = false;
  int32_t FInteractiveReportsShowFieldAliasForLinkedTable = 0;
  // Report readers.
  std::vector<std::vector<TReportDetail>> FReportList;
  std::vector<std::vector<TReportGroup>> FReportGroupsList;
  core::TStringList FPeriods, FPeriodCodes;
  std::vector<TKovReportTemplate> FReportTemplates;
  std::vector<TKovPlnViewTemplate> FPlnViewTemplates;
  bool plnViewTemplatesRead_ = false;
  std::string FSummaryXml, FPrintableSummaryXml, FMainActionsXml, FSummaryXslt, FExcelXslt;
  std::vector<TImageFile> FImageFiles;
  std::unique_ptr<TKovThreadPoolManager> FExcelImportThreadPoolManager;
  // [Team].
  std::vector<REscField> FTeamEscFields;
  core::TStringList FTeamRoleOptionsDataFields;
  std::string FAdminHomeField;
  int32_t FEscCriteriaLimit = 0;
  bool FEscFirstFieldNull = false;
  int32_t FTeamAutoSaveTme = 0, FRolesPerPage = 0;
  std::string FTeamImpField;
  bool FAllowRolesInPast = false;
  int32_t FTeamBkgDateRangeDiff = 0, FBlankFilterId = 0, FAllRequestsFilterId = 0;
  int32_t FTeamRequestFilterId = 0;
  std::string FTeamRequestFilter;
  int32_t FTeamTemplateGroupsFilterId = 0;
  std::string FTeamTemplateGroupsFilter;
  bool FTeamsMustHaveCriteriaTop = false;
  int32_t FBookingRequestFilterId = 0;
  std::string FBookingRequestFilter;
  int32_t FTeamListAutoUpdateTimeout = 0, FTeamListLazyLoadingTimeout = 0;
  int32_t FTeamListLazyLoadingBatchSize = 0, FChatUpdateTimeout = 0;
  core::TStringList FTeamStatusCodes, FTeamJobFilter;
  // [Details], [Skills].
  std::string FCVLinkName, FDetailsSkillClasses;
  bool FSklDetailsRememberStructure = false, FSklClientJsMode = false;
  int32_t FCVAttrID = 0;
  std::string FImgAttrName, FSklName;
  int32_t FMaxSklAttrs = 0, FSklUpdateCol = 0, FSklWantedCol = 0, FSklRequestedCol = 0;
  std::vector<int32_t> FSklColIds;
  core::TStringList FSklHiddenAttrs;
  std::string FSpecClass, FSubSpecClass, FSubSubSpecClass, FIndClass, FSubIndClass;
  std::string FIndAttrName, FZqxMatrixBlob;
  // [Internationalization], [SessionPaths], report lists, field lists.
  bool FI18nEnabled = false;
  std::string FI8nLanguage;
  // The translations, with translation on; set by the server controller's
  // start-up (it needs a connection) and freed with the settings.
  std::unique_ptr<TI18nController> FI18nController;
  core::TStringList FSessionPaths;
  std::vector<RReportLink> FRequestsListReports, FBookingRequestDetailsReports;
  std::vector<RReportLink> FTeamRequestDetailsReports;
  core::TStringList FSummaryFields, FResPopupFields, FResPopupCalcs;
  core::TStringList FEditDlgReadOnlyFields;

  // --- Created by Create ---------------------------------------------------
  std::unique_ptr<TKvpCVAttrCollection> FCVAttrCollection;
  std::unique_ptr<TKvpExtLinks> FDetailsExtLinks;

  // --- Mobile.ini and RestServices.ini ---------------------------------------
  std::string FMobileStructure = "[]";
  core::TStringList FMobileTablesFields;
  std::string FFLDCondition, FFieldDefaultsCondition;
  core::TStringList FFNAsFromMobileIni;
  bool FMobileDbLoggingEnabled = false, FMobileCreateMainForm = false;
  bool FRestMandatoryVersionUpdateCheck = false;
  std::string FRestFilesEntryPoint;
  std::unique_ptr<TRestPath> FRestPaths;

 private:
  TKovServerGlobals();
  void InitLogFiles();
  void ReadKovaniIni(TSettingsFile& kovaniIni);
  void ReadSSLKeyPassword(TSettingsFile& kovaniIni);
  void OpenAndReadGlobalSettings();
  // Readers of the global settings file, in reading order.
  void ReadGlobalBlocks(TSettingsFile& ini);
  void ReadStructuredQuerySettings(TSettingsFile& ini);
  void ReadTabAndHelpLinks(TSettingsFile& ini);
  void ReadPlannerSettings(TSettingsFile& ini);
  void ReadSearchAndDisplaySettings(TSettingsFile& ini);
  void ReadReportAndTeamSettings(TSettingsFile& ini);
  // Opens a further configuration file found by GetGlobalFileName.
  std::unique_ptr<TSettingsFile> GetGlobalIniFile(const std::string& AFileName) const;

  TKovLog log_;
  // The application-server links' warnings go to log_ while it is on; the
  // sink it replaced is put back when the object ends.
  std::optional<std::function<void(const std::string&)>> previousWarningSink_;
  TSettingsProblems* problems_ = nullptr;
  std::string startupError_;
};

// The default of [Global] ZeroTimeMessage and ZeroLoadingMessage, the text
// a booking with zero time or zero loading is refused with.
inline constexpr const char* kZeroTimeDefaultMessage =
    "You are not allowed to create a booking with zero time";

// The process-wide settings: the first object built with a program folder;
// null before. Callers never free it.
TKovServerGlobals* ServerGlobals();

// An error line in the settings object's log; nothing without one.
void LogErrorLine(const std::string& text);

// The numbered keys AKey1, AKey2, ... of ASection appended to AList, up to
// the first missing or empty one.
void ReadIncSettingsToList(TSettingsFile& AIniFile, core::TStringList& AList,
                           const std::string& ASection, const std::string& AKey);

}  // namespace kov::server
