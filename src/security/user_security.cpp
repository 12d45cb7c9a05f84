/*
 * Holds what a user may do: group and role names, and one level byte per right in fRights. The
 * constructor sets starting levels, then SetFuncAccess runs the table kRightRows through a
 * functional access session and overwrites them row by row, lowering whatever a failure left
 * unread. The text forms and the composite checks further down work from those stored levels and
 * do not go back to the session. HasFunctionalAccess and the two notebook methods instead query
 * the session kept by SetFuncAccess at each call, so they give nothing useful before it has run.
 */
#include "security/user_security.h"

#include <algorithm>
#include <array>
#include <exception>

#include "core/text/ascii_case.h"
#include "platform/exception.h"

namespace kov::security {

namespace {

// Lies outside the range of a level byte, which is why noneReached is a signed 16-bit field and is
// narrowed to uint8_t only after this value has been ruled out.
constexpr int16_t kUnchanged = -1;
// Used for the direct queries of HasFunctionalAccess; the table rows carry their own product
// numbers.
constexpr int32_t kWebProduct = 6000;

struct Attempt {
  const char* required = nullptr;  // nullptr ends the list
  uint8_t value = 0;
};

// A further key that must also be reached (one right needs two keys).
struct AlsoRequired {
  // A null key means the row has no further condition, which is the default for rows that leave
  // this part out.
  const char* key = nullptr;
  const char* required = nullptr;
  int32_t product = 0;
};

// One right read from functional access: the required values are tried in
// order and the first reached gives the level; when none is reached the
// right takes noneReached, or keeps its value for kUnchanged.
struct RightRow {
  const char* key;
  int32_t product;
  TUserSecurity::TUserRight right;
  // Unused places are filled with a null `required`, which stops the search. A row with four
  // values, such as webReports, has no such end mark and stops at the end of the array, so a fifth
  // value needs a larger array.
  std::array<Attempt, 4> attempts;
  int16_t noneReached;
  AlsoRequired also = {};
};

// Order inside a row decides the result, as the first value reached wins: for webScheduleEdit
// "EditAll" is asked before "EditOwn", so a user who reaches both gets EditAll. A row that lists
// "No" tells a refusal from no answer: webResInfoEnabled gives 0 when "No" is reached, but 1 when
// neither value is. A right without a row here is neither read nor lowered and keeps its
// constructor value.
const RightRow kRightRows[] = {
    {"modDiary", 1000, TUserSecurity::urDiary, {{{"Full", 1}}}, kUnchanged},
    {"webSummary", 6000, TUserSecurity::urSummary, {{{"Yes", 1}}}, kUnchanged},
    {"webSummaryBRQ", 6000, TUserSecurity::urSummaryBRQ, {{{"Yes", 1}}}, kUnchanged},
    {"webScheduleEdit",
     6000,
     TUserSecurity::urScheduleEdit,
     {{{"EditAll", fnSchedEditAll},
       {"EditOwn", fnSchedEditOwn},
       {"EditOwnBkgRule", fnSchedEditOwnBkgRule}}},
     fnSchedEditNone},
    {"webScheduleView",
     6000,
     TUserSecurity::urScheduleView,
     {{{"ViewAll", fnSchedViewAll}, {"ViewOwn", fnSchedViewOwn}}},
     fnSchedViewNone},
    {"kvaBkgFrmCheckZero",
     1000,
     TUserSecurity::urBkgCheckZero,
     {{{"Error", fnError}, {"Warning", fnWarning}}},
     fnWENone},
    {"webShowBkgMoveConfirm", 6000, TUserSecurity::urShowBkgMoveConfirm, {{{"Yes", 1}}}, 0},
    {"webResInfoEnabled", 6000, TUserSecurity::urResInfoEnabled, {{{"Yes", 1}, {"No", 0}}}, 1},
    {"webJobInfoEnabled", 6000, TUserSecurity::urJobInfoEnabled, {{{"Yes", 1}, {"No", 0}}}, 1},
    {"webDetailsView",
     6000,
     TUserSecurity::urDetailsView,
     {{{"ViewAll", fndetViewAll}, {"ViewOwn", fnDetViewOwn}}},
     fnDetViewNone},
    {"webDetailsEdit",
     6000,
     TUserSecurity::urDetailsEdit,
     {{{"EditAll", fnDetEditAll}, {"EditOwn", fnDetEditOwn}}},
     fnDetEditNone},
    {"webSkillsEdit",
     6000,
     TUserSecurity::urSkillsEdit,
     {{{"EditAll", fnSkillEditAll}, {"EditOwn", fnSkillEditOwn}}},
     fnSkillEditNone},
    {"webSkillsView",
     6000,
     TUserSecurity::urSkillsView,
     {{{"ViewAll", fnSkillViewAll}, {"ViewOwn", fnSkillViewOwn}}},
     fnSkillViewNone},
    {"webCVEdit",
     6000,
     TUserSecurity::urCVEdit,
     {{{"EditAll", fnCVEditAll}, {"EditOwn", fnCVEditOwn}}},
     fnCVEditNone},
    {"webCVView",
     6000,
     TUserSecurity::urCVView,
     {{{"ViewAll", fnCVViewAll}, {"ViewOwn", fnCVViewOwn}}},
     fnCVViewNone},
    {"webOtherPref",
     6000,
     TUserSecurity::urOtherPref,
     {{{"editAll", fnPrefEditAll}, {"viewAll", fnPrefViewAll}}},
     fnPrefNone},
    {"webMyPref",
     6000,
     TUserSecurity::urMyPref,
     {{{"editAll", fnPrefEditAll}, {"viewAll", fnPrefViewAll}}},
     fnPrefNone},
    {"webViewHistBkg",
     6000,
     TUserSecurity::urViewHistBkg,
     {{{"viewAll", fnViewHistAll}}},
     fnViewHistOwn},
    {"webPlannerSelectAll",
     6000,
     TUserSecurity::urPlnAllowAllSelection,
     {{{"Yes", 1}, {"No", 0}}},
     kUnchanged},
    {"webAllowViewTemplates", 6000, TUserSecurity::urAllowViewTemplates, {{{"Yes", 1}}}, 0},
    {"webAllowSelections", 6000, TUserSecurity::urAllowSelections, {{{"Yes", 1}}}, 0},
    {"webEditSelections", 6000, TUserSecurity::urEditSelections, {{{"Yes", 1}}}, 0},
    {"webSeeFutureBKG", 6000, TUserSecurity::urSeeFutureBkg, {{{"Yes", 1}}}, 0},
    {"kvaRollForward", 1000, TUserSecurity::urRollForward, {{{"Yes", 1}}}, kUnchanged},
    {"webBkgDuplication", 6000, TUserSecurity::urBkgDuplicaton, {{{"Yes", 1}}}, kUnchanged},
    {"webJobs",
     6000,
     TUserSecurity::urJobs,
     {{{"Edit", fnMyJobsEdit}, {"View", fnMyJobsView}}},
     kUnchanged},
    {"webPeople",
     6000,
     TUserSecurity::urPeople,
     {{{"Edit", fnMyJobsEdit}, {"View", fnMyJobsView}}},
     kUnchanged},
    {"webEditJobs", 6000, TUserSecurity::urEditJob, {{{"Edit", 1}}}, kUnchanged},
    {"webEditRes", 6000, TUserSecurity::urEditRes, {{{"Edit", 1}}}, kUnchanged},
    {"webEditMasterRec", 6000, TUserSecurity::urEditMasterRec, {{{"Edit", 1}}}, kUnchanged},
    {"webAvailJobs",
     6000,
     TUserSecurity::urAvailJobs,
     {{{"Request", fnAvJobsRequest}, {"View", fnAvJobsView}}},
     fnAvJobsNone},
    {"webReportsDynamic",
     6000,
     TUserSecurity::urReportsDynamic,
     {{{"EditAll", fnRepDynEditAll}, {"EditOwn", fnRepDynEditOwn}, {"View", fnRepDynView}}},
     fnRepDynNone},
    {"webReportsPublishing",
     6000,
     TUserSecurity::urReportsPublishing,
     {{{"Global", fnRepPublishGlobal},
       {"Users", fnRepPublishToUsers},
       {"Resources", fnRepPublishToResources}}},
     fnRepPublishNone},
    {"webReportsAdmin", 6000, TUserSecurity::urReportsAdmin, {{{"Yes", 1}}}, 0},
    {"webReportsShowAllCalcFields",
     6000,
     TUserSecurity::urReportsShowAllCalcFields,
     {{{"Yes", 1}}},
     0},
    {"webReports",
     6000,
     TUserSecurity::urReports,
     {{{"r4", fn4}, {"r3", fn3}, {"r2", fn2}, {"r1", fn1}}},
     fnRepNone},
    {"webRepSelAll", 6000, TUserSecurity::urRepSelAll, {{{"Yes", 1}}}, 0},
    {"webRepRun", 6000, TUserSecurity::urRepRun, {{{"Yes", 1}}}, 0},
    {"webReportEmail",
     6000,
     TUserSecurity::urReportEmail,
     {{{"Yes", fnRepEmailYes}}},
     fnRepEmailNo},
    {"webSearch", 6000, TUserSecurity::urSearch, {{{"Yes", fnSearchYes}}}, fnSearchNo},
    {"webEditSelFavs",
     6000,
     TUserSecurity::urEditSelFavs,
     {{{"EditAll", fnSharedSelAll}, {"EditOwn", fnSharedSelOwn}}},
     fnSharedSelNo},
    {"webTeamTemplateVisibility",
     -1,
     TUserSecurity::urTeamTemplateVisibility,
     {{{"All", fnSharedSelAll}, {"Own", fnSharedSelOwn}}},
     fnSharedSelOwn},
    {"webKovaniClient", 6000, TUserSecurity::urKovaniClient, {{{"Yes", fnKvaCYes}}}, fnKvaCNo},
    {"webForecastResView",
     6000,
     TUserSecurity::urForecResView,
     {{{"ViewAll", fnFRViewAll}, {"ViewOwn", fnFRViewOwn}}},
     fnFRVNone},
    {"webForecastResEdit",
     6000,
     TUserSecurity::urForecResEdit,
     {{{"EditAll", fnFREditAll}, {"EditOwn", fnFREditOwn}}},
     fnFRENone},
    {"webForecastJobView",
     6000,
     TUserSecurity::urForecJobView,
     {{{"ViewAll", fnFJViewAll}, {"ViewOwn", fnFJViewOwn}}},
     fnFJVNone},
    {"webForecastJobEdit",
     6000,
     TUserSecurity::urForecJobEdit,
     {{{"EditAll", fnFJEditAll}, {"EditOwn", fnFJEditOwn}}},
     fnFJENone},
    {"webForecastPlannedBkg",
     6000,
     TUserSecurity::urForecPlannedBkg,
     {{{"Edit", fnEdit}, {"View", fnView}}},
     fnNone},
    {"webForecastEditMonth", 6000, TUserSecurity::urForecastEditMonth, {{{"Yes", 1}}}, 0},
    {"webForecastEditWeek", 6000, TUserSecurity::urForecastEditWeek, {{{"Yes", 1}}}, 0},
    {"webForecastEditDay", 6000, TUserSecurity::urForecastEditDay, {{{"Yes", 1}}}, 0},
    {"webExcelImport",
     6000,
     TUserSecurity::urExcelImport,
     {{{"Yes", 1}}},
     kUnchanged,
     {"modExcelImport", "Full", 1000}},
    {"webEditHistBkg",
     6000,
     TUserSecurity::urEditHistBkg,
     {{{"Yes", fnEditHistYes}}},
     fnEditHistNo},
    {"webEditFutureTimesheets",
     6000,
     TUserSecurity::urEditFutureTimesheets,
     {{{"Yes", 1}}},
     kUnchanged},
    {"webTeamJobCombo", 6000, TUserSecurity::urTeamJobCombo, {{{"Yes", 1}}}, 0},
    {"webTeamTemplateGroups",
     6000,
     TUserSecurity::urTeamTemplateGroups,
     {{{"Edit", fnEdit}, {"View", fnView}}},
     fnNone},
    {"teamRequestor",
     6000,
     TUserSecurity::urTeamRequestor,
     {{{"Request", fnTeamRequestorRequest},
       {"RequestAndApprove", fnTeamRequestorRequestAndApprove}}},
     kUnchanged},
    {"teamDeleteDiscussion",
     6000,
     TUserSecurity::urTeamDeleteDiscussion,
     {{{"Yes", 1}}},
     kUnchanged},
    {"BKRQDeleteDiscussion",
     6000,
     TUserSecurity::urBRQDeleteDiscussion,
     {{{"Yes", 1}}},
     kUnchanged},
    {"BKRQAdministerRequests", 6000, TUserSecurity::urAdminBrq, {{{"Yes", 1}}}, 0},
    {"kvaBookingRequest", 6000, TUserSecurity::urKvaBrq, {{{"Yes", 1}}}, 0},
    {"kvaGhostBookings",
     1000,
     TUserSecurity::urGhostBkg,
     {{{"Edit", fnEdit}, {"View", fnView}}},
     kUnchanged},
    {"BKRQRequestResources",
     1002,
     TUserSecurity::urBrq,
     {{{"All", fnBrqAll}, {"Self", fnBrqSelf}}},
     kUnchanged},
    {"webDetImage", 6000, TUserSecurity::urDetailImage, {{{"Yes", 1}}}, 0},
    {"webAspDoc", 6000, TUserSecurity::urAspDocument, {{{"Yes", 1}}}, 0},
    {"webPrefNotes", 6000, TUserSecurity::urPrefNotes, {{{"Yes", 1}}}, 0},
    {"modHistoryFieldDefaults",
     1000,
     TUserSecurity::urHistoryFieldDefaults,
     {{{"Full", 1}}},
     kUnchanged},
    {"webMarketplace", 1000, TUserSecurity::urMarketplace, {{{"Yes", 1}}}, kUnchanged},
    {"webBulletinBoard", 1000, TUserSecurity::urBulletinBoard, {{{"Yes", 1}}}, kUnchanged},
    {"delegateUserAccess", 1000, TUserSecurity::urDelegation, {{{"Yes", 1}}}, kUnchanged},
    {"teamShortlist", 1000, TUserSecurity::urAllowShortlisting, {{{"Yes", 1}}}, kUnchanged},
    {"webSkillsAllowAchievements",
     1000,
     TUserSecurity::urAllowAchievementSkills,
     {{{"Yes", 1}}},
     kUnchanged},
    {"webSkillsAllowDelegatesDelete",
     1000,
     TUserSecurity::urAllowDelegatesDeletePendingSkills,
     {{{"Yes", 1}}},
     0},
    {"webPlannerExportToExcel", 1000, TUserSecurity::urPlannerExportToExcel, {{{"Yes", 1}}}, 0},
    {"webReportsAllowExcelExport",
     -1,
     TUserSecurity::urAllowReportExportToExcel,
     {{{"Yes", 1}}},
     0},
};

}  // namespace

// Reads the rows in order through the session; on a failure the rows not yet
// read fall to their lowest level.
struct UserRightsReader {
  // `next` is the caller's variable and serves as the loop counter, so if the session throws it
  // still names the row being read. That row's right has not been written yet, because the
  // assignment comes after the queries. After a full pass it equals the number of rows and nothing
  // is left to lower.
  static void Read(TUserSecurity& sec, IFunctionalAccess& db, size_t& next) {
    for (next = 0; next < std::size(kRightRows); ++next) {
      const RightRow& row = kRightRows[next];
      bool reached = false;
      for (const Attempt& attempt : row.attempts) {
        if (attempt.required == nullptr) break;
        if (!db.HasRequiredFunctionalAccess(row.key, attempt.required, row.product, false))
          continue;
        // A miss on the further key counts as a miss of this attempt, and the next value is tried.
        // For webExcelImport the right becomes 1 only if "Yes" is reached there and "Full" is
        // reached for modExcelImport; otherwise the row leaves it as it was.
        if (row.also.key != nullptr &&
            !db.HasRequiredFunctionalAccess(row.also.key, row.also.required, row.also.product,
                                            false))
          continue;
        sec.fRights[row.right] = attempt.value;
        reached = true;
        break;
      }
      // With kUnchanged the right keeps what it held, either from the constructor or from an
      // earlier read on the same object.
      if (!reached && row.noneReached != kUnchanged)
        sec.fRights[row.right] = static_cast<uint8_t>(row.noneReached);
      // Copies the report level as a number, so reaching "r3" sets both to 3. With no level
      // reached FReportFnNumber is left alone and not reset.
      if (row.right == TUserSecurity::urReports && sec.fRights[row.right] != fnRepNone)
        sec.FReportFnNumber = sec.fRights[row.right];
    }
  }

  // Takes the failed row and those after it down to 0, including rights whose starting level is
  // higher. If the session fails on row 2, rows 0 and 1 keep what was read. From row 0 the whole
  // table falls, so even urMyPref, which starts at EditAll, ends at None.
  static void LowerUnread(TUserSecurity& sec, size_t from) {
    for (size_t i = from; i < std::size(kRightRows); ++i) sec.fRights[kRightRows[i].right] = 0;
  }
};

// These levels hold until SetFuncAccess runs, and afterwards for rows marked kUnchanged that reach
// no value. Most start at 0; the exceptions are schedule edit and view, own preferences, week and
// day forecast editing, planner selection and template visibility. A new right needs a starting
// level here as well as a row in the table.
TUserSecurity::TUserSecurity(int32_t ResID) : FResID(ResID) {
  fRights[urScheduleEdit] = fnSchedEditOwn;
  fRights[urScheduleView] = fnSchedViewAll;
  fRights[urDetailsEdit] = fnDetEditNone;
  fRights[urDetailsView] = fnDetViewNone;
  fRights[urSkillsEdit] = fnSkillEditNone;
  fRights[urSkillsView] = fnSkillViewNone;
  fRights[urCVEdit] = fnCVEditNone;
  fRights[urCVView] = fnCVViewNone;
  fRights[urOtherPref] = fnPrefNone;
  fRights[urMyPref] = fnPrefEditAll;
  fRights[urViewHistBkg] = fnViewHistOwn;
  fRights[urForecResView] = fnFRVNone;
  fRights[urForecResEdit] = fnFRENone;
  fRights[urForecJobView] = fnFJVNone;
  fRights[urForecJobEdit] = fnFJENone;
  fRights[urForecPlannedBkg] = fnNone;
  fRights[urExcelImport] = 0;
  fRights[urForecastEditMonth] = 0;
  fRights[urForecastEditWeek] = 1;
  fRights[urForecastEditDay] = 1;
  fRights[urAllowSelections] = 0;
  fRights[urEditSelections] = 0;
  fRights[urAllowViewTemplates] = 0;
  // The one nonzero start that can outlast a full read: its row is kUnchanged, so the right stays
  // 1 unless "No" is reached. The other nonzero starts belong to rows that set a level in either
  // case.
  fRights[urPlnAllowAllSelection] = 1;
  fRights[urRollForward] = 0;
  fRights[urBkgDuplicaton] = 0;
  fRights[urSeeFutureBkg] = 0;
  fRights[urSummary] = 0;
  fRights[urSummaryBRQ] = 0;
  fRights[urJobs] = fnMyJobsNone;
  fRights[urPeople] = fnMyJobsNone;
  fRights[urEditJob] = 0;
  fRights[urEditRes] = 0;
  fRights[urEditMasterRec] = 0;
  fRights[urAvailJobs] = fnAvJobsNone;
  fRights[urReports] = fnRepNone;
  fRights[urReportsDynamic] = fnRepDynNone;
  fRights[urReportsAdmin] = 0;
  fRights[urReportsPublishing] = fnRepPublishNone;
  fRights[urReportsShowAllCalcFields] = 0;
  fRights[urReportEmail] = fnRepEmailNo;
  fRights[urSearch] = fnSearchNo;
  fRights[urEditSelFavs] = fnSharedSelNo;
  fRights[urKovaniClient] = fnKvaCNo;
  fRights[urEditHistBkg] = fnEditHistNo;
  fRights[urEditFutureTimesheets] = 0;
  fRights[urTeamJobCombo] = 0;
  fRights[urTeamRequestor] = fnTeamRequestorNone;
  fRights[urTeamTemplateGroups] = fnNone;
  fRights[urTeamTemplateVisibility] = fnSharedSelOwn;
  fRights[urTeamDeleteDiscussion] = 0;
  fRights[urBRQDeleteDiscussion] = 0;
  fRights[urGhostBkg] = fnNone;
  fRights[urAdminBrq] = 0;
  fRights[urKvaBrq] = 0;
  fRights[urBrq] = fnBrqNone;
  fRights[urRepSelAll] = 0;
  fRights[urRepRun] = 0;
  fRights[urDiary] = 0;
  fRights[urBkgCheckZero] = fnWENone;
  fRights[urShowBkgMoveConfirm] = 0;
  // Starts at 0, although a completed read that reaches neither "Yes" nor "No" raises it to 1; the
  // same goes for urJobInfoEnabled.
  fRights[urResInfoEnabled] = 0;
  fRights[urJobInfoEnabled] = 0;
  fRights[urDetailImage] = 0;
  fRights[urAspDocument] = 0;
  fRights[urPrefNotes] = 0;
  fRights[urHistoryFieldDefaults] = 0;
  fRights[urMarketplace] = 0;
  fRights[urBulletinBoard] = 0;
  fRights[urDelegation] = 0;
  fRights[urAllowShortlisting] = 0;
  fRights[urAllowAchievementSkills] = 0;
  fRights[urAllowDelegatesDeletePendingSkills] = 0;
  fRights[urAllowReportExportToExcel] = 0;
  fRights[urPlannerExportToExcel] = 0;
}

// Stored upper-cased because IsMemberOf compares with plain equality against an upper-cased name;
// an entry added in another form would not be found. Adding a name twice keeps both entries
// without changing any answer.
void TUserSecurity::AddGroup(const std::string& Name) {
  FSecGroups.push_back(core::UpperAscii(Name));
}

void TUserSecurity::AddRole(const std::string& Name) {
  FSecRoles.push_back(core::UpperAscii(Name));
}

// Groups, the user's own name and roles are tried in turn, so the result does not tell which of
// them matched. The user name is compared through SameText with the name as given, not with the
// folded copy.
bool TUserSecurity::IsMemberOf(const std::string& Name) const {
  const std::string upper = core::UpperAscii(Name);
  if (std::find(FSecGroups.begin(), FSecGroups.end(), upper) != FSecGroups.end()) return true;
  if (core::SameText(Name, FSecUser)) return true;
  return std::find(FSecRoles.begin(), FSecRoles.end(), upper) != FSecRoles.end();
}

// Failures of the read are not passed on to the caller: they show only as lowered rights and a
// message through LogError. The session pointer is kept for later queries, so the session must
// outlive its use by this object. It stays set even when the read fails, so direct queries still
// go to it.
void TUserSecurity::SetFuncAccess(IFunctionalAccess* Database,
                                  const Callback<void(const std::string&)>& LogError) {
  FDatabase = Database;
  size_t next = 0;
  try {
    // Throwing here sends a missing session down the same path as a failed read; `next` is still
    // 0, so every right in the table is lowered.
    if (Database == nullptr) throw Exception("no database session");
    UserRightsReader::Read(*this, *Database, next);
  } catch (const std::exception& e) {
    // Lowering comes before logging, so the rights are already down if the log callback itself
    // throws.
    UserRightsReader::LowerUnread(*this, next);
    InvokeIfSet(LogError, std::string("Getting func access: ") + e.what());
  }
}

// Asks the session afresh instead of reading fRights, so the answer can differ from the stored
// levels. Without a session it is false; an exception from the session reaches the caller, unlike
// in SetFuncAccess.
bool TUserSecurity::HasFunctionalAccess(const std::string& Key, const std::string& Required) const {
  return FDatabase != nullptr &&
         FDatabase->HasRequiredFunctionalAccess(Key, Required, kWebProduct, false);
}

// "Edit" is asked first, so a user who reaches both values gets "edit". No level is stored for
// notebooks, which means each call queries the session again.
std::string TUserSecurity::NotebookAsString() const {
  if (FDatabase == nullptr) return "none";
  if (FDatabase->HasRequiredFunctionalAccess("notebooks", "Edit", -1, false)) return "edit";
  if (FDatabase->HasRequiredFunctionalAccess("notebooks", "View", -1, false)) return "view";
  return "none";
}

// Works like NotebookAsString, with "Public" taking precedence over "Shared".
std::string TUserSecurity::NotebookAdminAsString() const {
  if (FDatabase == nullptr) return "none";
  if (FDatabase->HasRequiredFunctionalAccess("notebooksAdmin", "Public", -1, false))
    return "public";
  if (FDatabase->HasRequiredFunctionalAccess("notebooksAdmin", "Shared", -1, false))
    return "shared";
  return "none";
}

// ---------------------------------------------------------------- text forms

namespace {

// The names must stand in the order of the enum's ordinals. With three names, ordinal 2 gives the
// last one and ordinal 3 falls back to "none", so a level added to an enum without a name here
// would read as no right at all.
std::string Pick(int ordinal, std::initializer_list<const char*> names) {
  if (ordinal < 0 || ordinal >= static_cast<int>(names.size())) return "none";
  return *(names.begin() + ordinal);
}

}  // namespace

std::string TUserSecurity::GetNVEAsString(TfnNVE Value) {
  return Pick(Value, {"none", "view", "edit"});
}

std::string TUserSecurity::GetYNFnvAsStr(bool Value) { return Value ? "yes" : "no"; }

std::string TUserSecurity::GetSkillEditFnvAsString(TfnSkillsEdit Value) {
  return Pick(Value, {"none", "editown", "editall"});
}

// Four names for four levels: ordinal 1 is the rule-bound form, 2 is plain "editown" and 3 is
// "editall".
std::string TUserSecurity::FuncScheduleEditStr() const {
  return Pick(FuncScheduleEdit(), {"none", "editown_bkgrule", "editown", "editall"});
}

// The ordinals stand for the severity of a check, not for a degree of access: 1 gives "fnvwarning"
// and 2 gives "fnverror".
std::string TUserSecurity::FuncBkgCheckZeroStr() const {
  return Pick(FuncBkgCheckZero(), {"none", "fnvwarning", "fnverror"});
}

// The slot holds a bare byte, so it is cast back to TfnNVE, the enum whose levels its table row
// stores.
std::string TUserSecurity::FuncForecPlannedBkgStr() const {
  return GetNVEAsString(static_cast<TfnNVE>(fRights[urForecPlannedBkg]));
}

std::string TUserSecurity::FuncForecResViewStr() const {
  return Pick(FuncForecResView(), {"none", "viewown", "viewall"});
}

std::string TUserSecurity::FuncForecJobViewStr() const {
  return Pick(FuncForecJobView(), {"none", "viewown", "viewall"});
}

std::string TUserSecurity::FuncForecResEditStr() const {
  return Pick(FuncForecResEdit(), {"none", "editown", "editall"});
}

std::string TUserSecurity::FuncForecJobEditStr() const {
  return Pick(FuncForecJobEdit(), {"none", "editown", "editall"});
}

// Uses the edit wording for request levels: fnBrqSelf becomes "editown" and fnBrqAll becomes
// "editall".
std::string TUserSecurity::FuncCreateBrqStr() const {
  return Pick(FuncCreateBrq(), {"none", "editown", "editall"});
}

// ---------------------------------------------------------------- composites

bool TUserSecurity::ShowDetails() const {
  // Comparing with the None levels lets any own or all level count, so one right out of the six is
  // enough.
  return FuncDetailsEdit() != fnDetEditNone || FuncDetailsView() != fnDetViewNone ||
         FuncSkillsView() != fnSkillViewNone || FuncSkillsEdit() != fnSkillEditNone ||
         FuncCVView() != fnCVViewNone || FuncCVEdit() != fnCVEditNone;
}

// Viewing all is enough; editing all also counts by itself, even when the view right is None.
bool TUserSecurity::AllowAllDetails() const {
  return FuncDetailsEdit() == fnDetEditAll || FuncDetailsView() == fndetViewAll;
}

// Includes the wider right, so a user with edit None and view ViewAll passes here too. The skills
// and CV checks below are built the same way.
bool TUserSecurity::AllowMyDetails() const {
  return FuncDetailsEdit() == fnDetEditOwn || FuncDetailsView() == fnDetViewOwn ||
         AllowAllDetails();
}

bool TUserSecurity::AllowAllSkills() const {
  return FuncSkillsEdit() == fnSkillEditAll || FuncSkillsView() == fnSkillViewAll;
}

bool TUserSecurity::AllowMySkills() const {
  return FuncSkillsEdit() == fnSkillEditOwn || FuncSkillsView() == fnSkillViewOwn ||
         AllowAllSkills();
}

bool TUserSecurity::AllowAllCV() const {
  return FuncCVEdit() == fnCVEditAll || FuncCVView() == fnCVViewAll;
}

bool TUserSecurity::AllowMyCV() const {
  return FuncCVEdit() == fnCVEditOwn || FuncCVView() == fnCVViewOwn || AllowAllCV();
}

// TfnResPref has no own level, so any level above None on this right already covers all, and
// ViewAll is enough.
bool TUserSecurity::AllowAllPrefs() const { return FuncOtherPref() != fnPrefNone; }

bool TUserSecurity::AllowMyPrefs() const { return FuncMyPref() != fnPrefNone; }

// Compares with All because the lowest level of this right is Own and not None.
bool TUserSecurity::AllowAllBkgHist() const { return FuncViewHistBkg() == fnViewHistAll; }

// One area open for everybody's data is enough, so a true answer does not say which; callers must
// still ask the check of the area itself.
bool TUserSecurity::DetailsAnyAllowAll() const {
  return AllowAllDetails() || AllowAllSkills() || AllowAllCV() || AllowAllPrefs() ||
         AllowAllBkgHist();
}

// True as well when only a right over all data is held. AllowMyPrefs takes no part, so a right to
// one's own preferences alone gives false.
bool TUserSecurity::DetailsAnyAllowMe() const {
  return AllowMyDetails() || AllowMySkills() || AllowMyCV() || DetailsAnyAllowAll();
}

// Matches the two own levels, ordinals 1 and 2, and is false for EditAll. A caller that wants "at
// least own" has to test for fnSchedEditAll as well.
bool TUserSecurity::SchedEditOwn() const {
  return FuncScheduleEdit() == fnSchedEditOwnBkgRule || FuncScheduleEdit() == fnSchedEditOwn;
}

// Two separate rights must both be held: a request level of Self or All, and the booking request
// right itself. With urBrq at All but urKvaBrq at 0 the answer is false.
bool TUserSecurity::AllowBrqRequester() const {
  return FuncCreateBrq() != fnBrqNone && FuncKvaBrq();
}

// Depends on the same urKvaBrq right as AllowBrqRequester, but not on the request level, so an
// administrator need not be a requester.
bool TUserSecurity::AllowBrqAdmin() const { return FuncAdminBrq() && FuncKvaBrq(); }

// Either requestor level opens teams; the right to approve is not needed.
bool TUserSecurity::AllowTeams() const { return FuncTeamRequestor() != fnTeamRequestorNone; }

}  // namespace kov::security
