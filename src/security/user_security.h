#pragma once

// The rights of one signed-in portal user: resource id and name, security
// groups and roles, and the access levels read once after log-on from the
// user's functional-access keys. Pages, page actions, controllers and the
// data gateway ask it what the user may see and change; it also answers
// whether a booking may be edited (booking_rules.h).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/callback.h"
#include "security/user_rights_types.h"

namespace kov::security {

class IBookingEditData;
struct TBookingRuleSettings;

// The database session's functional-access check, as the user's rights read
// it (TSessionRightsAccess, session_rights.h): true when the session holds
// all functional access; false when it has no functional-access list;
// otherwise whether the user's value for Key reaches
// Required in the key's ordered acceptable values (a missing or disabled key
// reaches nothing; a "mod" key whose value is "Full" reaches every value).
// The product number is handed on and does not change the answer.
// Requires: used on the thread of the request that owns the session.
class IFunctionalAccess {
 public:
  virtual ~IFunctionalAccess() = default;
  virtual bool HasRequiredFunctionalAccess(const std::string& Key, const std::string& Required,
                                           int32_t ProductNumber, bool Default) = 0;
};

// What IsBkgEditableAction answers.
// Not thread-safe: one thread at a time.
struct TBkgEditableAction {
  bool Editable = false;
  bool AsBooking = false;  // may be changed as a booking
  bool AsRequest = false;  // may be changed through a booking request
  std::string Message;     // empty when there is nothing to say
};

// Not thread-safe: one thread at a time. Belongs to one user session and is
// used under that session's request lock.
class TUserSecurity {
 public:
  explicit TUserSecurity(int32_t ResID);
  TUserSecurity(const TUserSecurity&) = delete;
  TUserSecurity& operator=(const TUserSecurity&) = delete;

  int32_t ResID() const { return FResID; }
  const std::string& SecUser() const { return FSecUser; }
  void SetSecUser(const std::string& value) { FSecUser = value; }
  int32_t BkgEditRuleHours() const { return FBkgEditRuleHours; }
  void SetBkgEditRuleHours(int32_t value) { FBkgEditRuleHours = value; }

  // Append the upper-cased name (duplicates are kept).
  void AddGroup(const std::string& Name);
  void AddRole(const std::string& Name);
  // In the groups, the user's own name (ignoring case) or in the roles.
  bool IsMemberOf(const std::string& Name) const;

  // Keeps the session (not owned; it must outlive this object or be replaced
  // by a later call) and reads every right from its functional access. A
  // failure while reading is logged through LogError as "Getting func
  // access: " and the error's message; every right not yet read is then set
  // to its lowest level, so a failed read never grants more than the user
  // holds. A null session counts as such a failure.
  void SetFuncAccess(IFunctionalAccess* Database,
                     const Callback<void(const std::string&)>& LogError = {});
  void SetMobileFuncAccess() {}

  // Ask the session kept by SetFuncAccess at each call; without a session
  // nothing is reached.
  bool HasFunctionalAccess(const std::string& Key, const std::string& Required) const;
  std::string NotebookAsString() const;
  std::string NotebookAdminAsString() const;

  // The levels read by SetFuncAccess.
  TfnScheduleEdit FuncScheduleEdit() const {
    return static_cast<TfnScheduleEdit>(fRights[urScheduleEdit]);
  }
  TfnScheduleView FuncScheduleView() const {
    return static_cast<TfnScheduleView>(fRights[urScheduleView]);
  }
  TfnDetailsEdit FuncDetailsEdit() const {
    return static_cast<TfnDetailsEdit>(fRights[urDetailsEdit]);
  }
  TfnDetailsView FuncDetailsView() const {
    return static_cast<TfnDetailsView>(fRights[urDetailsView]);
  }
  TfnSkillsEdit FuncSkillsEdit() const { return static_cast<TfnSkillsEdit>(fRights[urSkillsEdit]); }
  TfnSkillsView FuncSkillsView() const { return static_cast<TfnSkillsView>(fRights[urSkillsView]); }
  TfnCVEdit FuncCVEdit() const { return static_cast<TfnCVEdit>(fRights[urCVEdit]); }
  TfnCVView FuncCVView() const { return static_cast<TfnCVView>(fRights[urCVView]); }
  TfnResPref FuncOtherPref() const { return static_cast<TfnResPref>(fRights[urOtherPref]); }
  TfnResPref FuncMyPref() const { return static_cast<TfnResPref>(fRights[urMyPref]); }
  TfnViewHistBkg FuncViewHistBkg() const {
    return static_cast<TfnViewHistBkg>(fRights[urViewHistBkg]);
  }
  TfnForecastResView FuncForecResView() const {
    return static_cast<TfnForecastResView>(fRights[urForecResView]);
  }
  TfnForecastResEdit FuncForecResEdit() const {
    return static_cast<TfnForecastResEdit>(fRights[urForecResEdit]);
  }
  TfnForecastJobView FuncForecJobView() const {
    return static_cast<TfnForecastJobView>(fRights[urForecJobView]);
  }
  TfnForecastJobEdit FuncForecJobEdit() const {
    return static_cast<TfnForecastJobEdit>(fRights[urForecJobEdit]);
  }
  bool FuncExcelImport() const { return fRights[urExcelImport] != 0; }
  bool FuncForecastEditMonth() const { return fRights[urForecastEditMonth] != 0; }
  bool FuncForecastEditWeek() const { return fRights[urForecastEditWeek] != 0; }
  bool FuncForecastEditDay() const { return fRights[urForecastEditDay] != 0; }
  bool FuncAllowSelections() const { return fRights[urAllowSelections] != 0; }
  bool FuncEditSelections() const { return fRights[urEditSelections] != 0; }
  bool FuncAllowViewTemplates() const { return fRights[urAllowViewTemplates] != 0; }
  bool FuncPlnAllowAllSelection() const { return fRights[urPlnAllowAllSelection] != 0; }
  bool FuncRollForward() const { return fRights[urRollForward] != 0; }
  bool FuncBkgDuplicaton() const { return fRights[urBkgDuplicaton] != 0; }
  bool FuncSeeFutureBkg() const { return fRights[urSeeFutureBkg] != 0; }
  bool FuncSummary() const { return fRights[urSummary] != 0; }
  bool FuncSummaryBRQ() const { return fRights[urSummaryBRQ] != 0; }
  TfnMyJobs FuncJobs() const { return static_cast<TfnMyJobs>(fRights[urJobs]); }
  TfnMyJobs FuncPeople() const { return static_cast<TfnMyJobs>(fRights[urPeople]); }
  bool FuncEditJob() const { return fRights[urEditJob] != 0; }
  bool FuncEditRes() const { return fRights[urEditRes] != 0; }
  bool FuncEditMasterRec() const { return fRights[urEditMasterRec] != 0; }
  TfnAvailJobs FuncAvailJobs() const { return static_cast<TfnAvailJobs>(fRights[urAvailJobs]); }
  TfnReports FuncReports() const { return static_cast<TfnReports>(fRights[urReports]); }
  TfnReportsDynamic FuncReportsDynamic() const {
    return static_cast<TfnReportsDynamic>(fRights[urReportsDynamic]);
  }
  bool FuncReportsAdmin() const { return fRights[urReportsAdmin] != 0; }
  TfnReportsPublishing FuncReportsPublishing() const {
    return static_cast<TfnReportsPublishing>(fRights[urReportsPublishing]);
  }
  bool FuncReportsShowAllCalcFields() const { return fRights[urReportsShowAllCalcFields] != 0; }
  TfnReportEmail FuncReportEmail() const {
    return static_cast<TfnReportEmail>(fRights[urReportEmail]);
  }
  TfnSearch FuncSearch() const { return static_cast<TfnSearch>(fRights[urSearch]); }
  TfnSharedSel FuncEditSelFavs() const { return static_cast<TfnSharedSel>(fRights[urEditSelFavs]); }
  TfnKovaniClient FuncKovaniClient() const {
    return static_cast<TfnKovaniClient>(fRights[urKovaniClient]);
  }
  TfnEditHistBkg FuncEditHistBkg() const {
    return static_cast<TfnEditHistBkg>(fRights[urEditHistBkg]);
  }
  bool FuncEditFutureTimesheets() const { return fRights[urEditFutureTimesheets] != 0; }
  bool FuncTeamJobCombo() const { return fRights[urTeamJobCombo] != 0; }
  TfnTeamRequestor FuncTeamRequestor() const {
    return static_cast<TfnTeamRequestor>(fRights[urTeamRequestor]);
  }
  TfnNVE FuncTeamTemplateGroups() const {
    return static_cast<TfnNVE>(fRights[urTeamTemplateGroups]);
  }
  TfnSharedSel FuncTeamTemplateVisibility() const {
    return static_cast<TfnSharedSel>(fRights[urTeamTemplateVisibility]);
  }
  bool FuncTeamDeleteDiscussion() const { return fRights[urTeamDeleteDiscussion] != 0; }
  bool FuncBRQDeleteDiscussion() const { return fRights[urBRQDeleteDiscussion] != 0; }
  TfnNVE FuncGhostBkg() const { return static_cast<TfnNVE>(fRights[urGhostBkg]); }
  bool FuncAdminBrq() const { return fRights[urAdminBrq] != 0; }
  bool FuncKvaBrq() const { return fRights[urKvaBrq] != 0; }
  TfnBrq FuncCreateBrq() const { return static_cast<TfnBrq>(fRights[urBrq]); }
  bool FuncRepSelAll() const { return fRights[urRepSelAll] != 0; }
  bool FuncRepRun() const { return fRights[urRepRun] != 0; }
  bool FuncDiary() const { return fRights[urDiary] != 0; }
  TfnWarningError FuncBkgCheckZero() const {
    return static_cast<TfnWarningError>(fRights[urBkgCheckZero]);
  }
  bool FuncShowBkgMoveConfirm() const { return fRights[urShowBkgMoveConfirm] != 0; }
  bool FuncResInfoEnabled() const { return fRights[urResInfoEnabled] != 0; }
  bool FuncJobInfoEnabled() const { return fRights[urJobInfoEnabled] != 0; }
  bool FuncDetailImage() const { return fRights[urDetailImage] != 0; }
  bool FuncAspDocument() const { return fRights[urAspDocument] != 0; }
  bool FuncPrefNotes() const { return fRights[urPrefNotes] != 0; }
  bool AllowHistoryFieldDefaults() const { return fRights[urHistoryFieldDefaults] != 0; }
  bool AllowMarketplace() const { return fRights[urMarketplace] != 0; }
  bool AllowBulletinBoard() const { return fRights[urBulletinBoard] != 0; }
  bool FuncDelegation() const { return fRights[urDelegation] != 0; }
  bool AllowShortlisting() const { return fRights[urAllowShortlisting] != 0; }
  bool FuncAllowAchievementSkills() const { return fRights[urAllowAchievementSkills] != 0; }
  bool FuncAllowDelegatesDeletePendingSkills() const {
    return fRights[urAllowDelegatesDeletePendingSkills] != 0;
  }
  bool AllowReportExportToExcel() const { return fRights[urAllowReportExportToExcel] != 0; }
  bool PlannerExportToExcel() const { return fRights[urPlannerExportToExcel] != 0; }
  TfnNVE FuncTimesheet() const { return FFuncTimesheet; }
  bool FuncKovani() const { return FFuncKovani; }
  bool FuncKovaniEdit() const { return true; }
  int32_t ReportFnNumber() const { return FReportFnNumber; }

  // Text forms written into the page and wall-chart settings.
  static std::string GetNVEAsString(TfnNVE Value);
  static std::string GetYNFnvAsStr(bool Value);
  static std::string GetSkillEditFnvAsString(TfnSkillsEdit Value);
  std::string FuncScheduleEditStr() const;
  std::string FuncBkgCheckZeroStr() const;
  std::string FuncForecPlannedBkgStr() const;
  std::string FuncForecResViewStr() const;
  std::string FuncForecJobViewStr() const;
  std::string FuncForecResEditStr() const;
  std::string FuncForecJobEditStr() const;
  std::string FuncCreateBrqStr() const;
  std::string FuncTimeSheetStr() const { return GetNVEAsString(FFuncTimesheet); }

  // Composite rights.
  bool ShowDetails() const;
  bool AllowAllDetails() const;
  bool AllowMyDetails() const;
  bool AllowAllSkills() const;
  bool AllowMySkills() const;
  bool AllowAllCV() const;
  bool AllowMyCV() const;
  bool AllowAllPrefs() const;
  bool AllowMyPrefs() const;
  bool AllowAllBkgHist() const;
  bool DetailsAnyAllowAll() const;
  bool DetailsAnyAllowMe() const;
  bool SchedEditOwn() const;
  bool AllowBrqRequester() const;
  bool AllowBrqAdmin() const;
  bool AllowTeams() const;

  // Booking editability and the request lists' row condition
  // (booking_rules.cpp). A null booking is not editable.
  bool IsBookingEditable(const IBookingEditData* Booking,
                         const TBookingRuleSettings& Settings) const;
  TBkgEditableAction IsBkgEditableAction(const IBookingEditData& Booking,
                                         const TBookingRuleSettings& Settings) const;
  std::string GetFnvCondition(const std::string& TableCode,
                              const TBookingRuleSettings& Settings) const;

  // The rights read from functional access, by position in fRights.
  enum TUserRight : uint8_t {
    urScheduleEdit,
    urScheduleView,
    urDetailsEdit,
    urDetailsView,
    urSkillsEdit,
    urSkillsView,
    urCVEdit,
    urCVView,
    urOtherPref,
    urMyPref,
    urViewHistBkg,
    urForecResView,
    urForecResEdit,
    urForecJobView,
    urForecJobEdit,
    urForecPlannedBkg,
    urExcelImport,
    urForecastEditMonth,
    urForecastEditWeek,
    urForecastEditDay,
    urAllowSelections,
    urEditSelections,
    urAllowViewTemplates,
    urPlnAllowAllSelection,
    urRollForward,
    urBkgDuplicaton,
    urSeeFutureBkg,
    urSummary,
    urSummaryBRQ,
    urJobs,
    urPeople,
    urEditJob,
    urEditRes,
    urEditMasterRec,
    urAvailJobs,
    urReports,
    urReportsDynamic,
    urReportsAdmin,
    urReportsPublishing,
    urReportsShowAllCalcFields,
    urReportEmail,
    urSearch,
    urEditSelFavs,
    urKovaniClient,
    urEditHistBkg,
    urEditFutureTimesheets,
    urTeamJobCombo,
    urTeamRequestor,
    urTeamTemplateGroups,
    urTeamTemplateVisibility,
    urTeamDeleteDiscussion,
    urBRQDeleteDiscussion,
    urGhostBkg,
    urAdminBrq,
    urKvaBrq,
    urBrq,
    urRepSelAll,
    urRepRun,
    urDiary,
    urBkgCheckZero,
    urShowBkgMoveConfirm,
    urResInfoEnabled,
    urJobInfoEnabled,
    urDetailImage,
    urAspDocument,
    urPrefNotes,
    urHistoryFieldDefaults,
    urMarketplace,
    urBulletinBoard,
    urDelegation,
    urAllowShortlisting,
    urAllowAchievementSkills,
    urAllowDelegatesDeletePendingSkills,
    urAllowReportExportToExcel,
    urPlannerExportToExcel,
    urRightCount
  };

 private:
  friend struct UserRightsReader;
  bool MayEditBookingOf(const IBookingEditData& Booking) const;

  int32_t FResID;
  std::string FSecUser;
  std::vector<std::string> FSecGroups;
  std::vector<std::string> FSecRoles;
  IFunctionalAccess* FDatabase = nullptr;
  int32_t FBkgEditRuleHours = 0;
  uint8_t fRights[urRightCount] = {};
  TfnNVE FFuncTimesheet = fnNone;
  bool FFuncKovani = true;
  int32_t FReportFnNumber = 1;
};

}  // namespace kov::security
