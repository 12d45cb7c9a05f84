/*
 * Answers questions about a user's rights that arrive as text, by matching a name against fixed
 * tables. One table pairs each property name with a getter on TUserSecurity and, for levels, with
 * a list of level names; the lists turn an ordinal into a name and, in the other direction, a bare
 * name into an ordinal. A logic text can thus compare a property with a level name, since both
 * sides come out as numbers from the same lists. The lists are filled during static
 * initialisation, so neither lookup may be called from another file's static initialisers.
 */
#include "security/user_security_properties.h"

#include <vector>

#include "core/text/ascii_case.h"
#include "security/user_security.h"

namespace kov::security {

namespace {

// The level names of each level type, by ordinal.
using TLevelNames = std::vector<const char*>;
// Position is the ordinal: False is 0 and True is 1, matching what KOV_YES_NO produces. These
// names are the ones that make a yes/no right answer as a boolean instead of a number.
const TLevelNames kBoolean = {"False", "True"};
// The order must follow the enumerators' values, because the getter's enum is cast to a number and
// used as the index here. The own-booking-rule level (1) sits below plain own (2), so a logic text
// that compares ordinals depends on this order too.
const TLevelNames kScheduleEdit = {"fnSchedEditNone", "fnSchedEditOwnBkgRule", "fnSchedEditOwn",
                                   "fnSchedEditAll"};
const TLevelNames kScheduleView = {"fnSchedViewNone", "fnSchedViewOwn", "fnSchedViewAll"};
const TLevelNames kDetailsEdit = {"fnDetEditNone", "fnDetEditOwn", "fnDetEditAll"};
const TLevelNames kDetailsView = {"fnDetViewNone", "fnDetViewOwn", "fndetViewAll"};
const TLevelNames kSkillsEdit = {"fnSkillEditNone", "fnSkillEditOwn", "fnSkillEditAll"};
const TLevelNames kSkillsView = {"fnSkillViewNone", "fnSkillViewOwn", "fnSkillViewAll"};
const TLevelNames kCVEdit = {"fnCVEditNone", "fnCVEditOwn", "fnCVEditAll"};
const TLevelNames kCVView = {"fnCVViewNone", "fnCVViewOwn", "fnCVViewAll"};
// Shared by FuncOtherPref and FuncMyPref, so a change here alters the answers for both.
const TLevelNames kResPref = {"fnPrefNone", "fnPrefViewAll", "fnPrefEditAll"};
// Has no "none" level: ordinal 0 already means own, so zero must not be read as "no right" for
// this type.
const TLevelNames kViewHistBkg = {"fnViewHistOwn", "fnViewHistAll"};
const TLevelNames kForecResView = {"fnFRVNone", "fnFRViewOwn", "fnFRViewAll"};
const TLevelNames kForecResEdit = {"fnFRENone", "fnFREditOwn", "fnFREditAll"};
const TLevelNames kForecJobView = {"fnFJVNone", "fnFJViewOwn", "fnFJViewAll"};
const TLevelNames kForecJobEdit = {"fnFJENone", "fnFJEditOwn", "fnFJEditAll"};
const TLevelNames kMyJobs = {"fnMyJobsNone", "fnMyJobsView", "fnMyJobsEdit"};
const TLevelNames kAvailJobs = {"fnAvJobsNone", "fnAvJobsView", "fnAvJobsRequest"};
const TLevelNames kReports = {"fnRepNone", "fn1", "fn2", "fn3", "fn4"};
const TLevelNames kReportsDynamic = {"fnRepDynNone", "fnRepDynView", "fnRepDynEditOwn",
                                     "fnRepDynEditAll"};
const TLevelNames kReportsPublishing = {"fnRepPublishNone", "fnRepPublishToResources",
                                        "fnRepPublishToUsers", "fnRepPublishGlobal"};
// Two levels, yet not a yes/no right: the names are compared whole, so "fnRepEmailYes" is not
// taken as a yes and FuncReportEmail answers 1, not true.
const TLevelNames kReportEmail = {"fnRepEmailNo", "fnRepEmailYes"};
const TLevelNames kSearch = {"fnSearchNo", "fnSearchYes"};
const TLevelNames kSharedSel = {"fnSharedSelNo", "fnSharedSelOwn", "fnSharedSelAll"};
const TLevelNames kKovaniClient = {"fnKvaCNo", "fnKvaCYes"};
const TLevelNames kEditHistBkg = {"fnEditHistNo", "fnEditHistYes"};
const TLevelNames kTeamRequestor = {"fnTeamRequestorNone", "fnTeamRequestorRequest",
                                    "fnTeamRequestorRequestAndApprove"};
const TLevelNames kNVE = {"fnNone", "fnView", "fnEdit"};
const TLevelNames kBrq = {"fnBrqNone", "fnBrqSelf", "fnBrqAll"};
const TLevelNames kWarningError = {"fnWENone", "fnWarning", "fnError"};

// Every level type a property has, in the order a bare name is looked up.
const TLevelNames* const kLevelTypes[] = {
    &kBoolean,     &kScheduleEdit,   &kScheduleView,      &kDetailsEdit,   &kDetailsView,
    &kSkillsEdit,  &kSkillsView,     &kCVEdit,            &kCVView,        &kResPref,
    &kViewHistBkg, &kForecResView,   &kForecResEdit,      &kForecJobView,  &kForecJobEdit,
    &kMyJobs,      &kAvailJobs,      &kReports,           &kReportsDynamic, &kReportsPublishing,
    &kReportEmail, &kSearch,         &kSharedSel,         &kKovaniClient,  &kEditHistBkg,
    &kTeamRequestor, &kNVE,          &kBrq,               &kWarningError};

// One readable property. The getter is a plain function pointer, so the lambdas in the rows must
// not capture anything.
struct TRightsProperty {
  const char* name;
  const TLevelNames* levels;  // null: the value answers as it is
  core::Variant (*get)(const TUserSecurity&);
};

// The # operator makes the property name from the getter's own name, so renaming a method in
// TUserSecurity also renames the property that logic texts must use.
#define KOV_LEVEL(Name, Levels) \
  {#Name, &Levels, [](const TUserSecurity& s) { return core::Variant(int32_t(s.Name())); }}
// Goes through 0 or 1 and kBoolean so that yes/no rights take the same path as levels and are
// turned into a boolean at the end.
#define KOV_YES_NO(Name) \
  {#Name, &kBoolean, [](const TUserSecurity& s) { return core::Variant(int32_t(s.Name() ? 1 : 0)); }}
// The null level list makes the lookup return the getter's result at once, which texts need
// because they have no ordinal.
#define KOV_VALUE(Name) \
  {#Name, nullptr, [](const TUserSecurity& s) { return core::Variant(s.Name()); }}

// Only getters with a row here can be read by name; ShowDetails, for example, has none and raises
// the unknown-property error. A new level getter needs a row with the list of its own enum type,
// and a new list also belongs in kLevelTypes or its bare names are not found.
const TRightsProperty kProperties[] = {
    KOV_VALUE(ResID),
    KOV_VALUE(SecUser),
    KOV_VALUE(BkgEditRuleHours),
    KOV_LEVEL(FuncScheduleEdit, kScheduleEdit),
    KOV_VALUE(FuncScheduleEditStr),
    KOV_LEVEL(FuncScheduleView, kScheduleView),
    KOV_LEVEL(FuncDetailsEdit, kDetailsEdit),
    KOV_LEVEL(FuncDetailsView, kDetailsView),
    KOV_LEVEL(FuncSkillsEdit, kSkillsEdit),
    KOV_LEVEL(FuncSkillsView, kSkillsView),
    KOV_LEVEL(FuncCVEdit, kCVEdit),
    KOV_LEVEL(FuncCVView, kCVView),
    KOV_LEVEL(FuncOtherPref, kResPref),
    KOV_LEVEL(FuncMyPref, kResPref),
    KOV_LEVEL(FuncViewHistBkg, kViewHistBkg),
    KOV_LEVEL(FuncForecResView, kForecResView),
    KOV_VALUE(FuncForecResViewStr),
    KOV_LEVEL(FuncForecResEdit, kForecResEdit),
    KOV_VALUE(FuncForecResEditStr),
    KOV_LEVEL(FuncForecJobView, kForecJobView),
    KOV_VALUE(FuncForecJobViewStr),
    KOV_LEVEL(FuncForecJobEdit, kForecJobEdit),
    KOV_VALUE(FuncForecJobEditStr),
    KOV_VALUE(FuncForecPlannedBkgStr),
    KOV_YES_NO(FuncExcelImport),
    KOV_YES_NO(FuncForecastEditMonth),
    KOV_YES_NO(FuncForecastEditWeek),
    KOV_YES_NO(FuncForecastEditDay),
    KOV_YES_NO(FuncAllowSelections),
    KOV_YES_NO(FuncEditSelections),
    KOV_YES_NO(FuncAllowViewTemplates),
    KOV_YES_NO(FuncPlnAllowAllSelection),
    KOV_YES_NO(FuncRollForward),
    KOV_YES_NO(FuncBkgDuplicaton),
    KOV_YES_NO(FuncSeeFutureBkg),
    KOV_YES_NO(FuncSummary),
    KOV_YES_NO(FuncSummaryBRQ),
    KOV_LEVEL(FuncJobs, kMyJobs),
    KOV_LEVEL(FuncPeople, kMyJobs),
    KOV_YES_NO(FuncEditJob),
    KOV_YES_NO(FuncEditRes),
    KOV_YES_NO(FuncEditMasterRec),
    KOV_LEVEL(FuncAvailJobs, kAvailJobs),
    KOV_LEVEL(FuncReports, kReports),
    KOV_LEVEL(FuncReportsDynamic, kReportsDynamic),
    KOV_YES_NO(FuncReportsAdmin),
    KOV_LEVEL(FuncReportsPublishing, kReportsPublishing),
    KOV_YES_NO(FuncReportsShowAllCalcFields),
    KOV_LEVEL(FuncReportEmail, kReportEmail),
    KOV_LEVEL(FuncSearch, kSearch),
    KOV_LEVEL(FuncEditSelFavs, kSharedSel),
    KOV_LEVEL(FuncKovaniClient, kKovaniClient),
    KOV_LEVEL(FuncEditHistBkg, kEditHistBkg),
    KOV_YES_NO(FuncEditFutureTimesheets),
    KOV_YES_NO(FuncTeamJobCombo),
    KOV_LEVEL(FuncTeamRequestor, kTeamRequestor),
    KOV_LEVEL(FuncTeamTemplateGroups, kNVE),
    KOV_LEVEL(FuncTeamTemplateVisibility, kSharedSel),
    KOV_YES_NO(FuncTeamDeleteDiscussion),
    KOV_YES_NO(FuncBRQDeleteDiscussion),
    KOV_LEVEL(FuncGhostBkg, kNVE),
    KOV_YES_NO(FuncAdminBrq),
    KOV_YES_NO(FuncKvaBrq),
    KOV_LEVEL(FuncCreateBrq, kBrq),
    KOV_VALUE(FuncCreateBrqStr),
    KOV_LEVEL(FuncTimesheet, kNVE),
    KOV_VALUE(FuncTimeSheetStr),
    KOV_YES_NO(FuncKovani),
    KOV_YES_NO(FuncKovaniEdit),
    KOV_VALUE(ReportFnNumber),
    KOV_YES_NO(FuncRepSelAll),
    KOV_YES_NO(FuncRepRun),
    KOV_YES_NO(FuncDiary),
    KOV_LEVEL(FuncBkgCheckZero, kWarningError),
    KOV_VALUE(FuncBkgCheckZeroStr),
    KOV_YES_NO(FuncShowBkgMoveConfirm),
    KOV_YES_NO(FuncResInfoEnabled),
    KOV_YES_NO(FuncJobInfoEnabled),
    KOV_YES_NO(FuncDetailImage),
    KOV_YES_NO(FuncAspDocument),
    KOV_YES_NO(FuncPrefNotes),
    KOV_YES_NO(AllowHistoryFieldDefaults),
    KOV_YES_NO(AllowMarketplace),
    KOV_YES_NO(AllowBulletinBoard),
    KOV_YES_NO(FuncDelegation),
    KOV_YES_NO(AllowShortlisting),
    KOV_YES_NO(FuncAllowAchievementSkills),
    KOV_YES_NO(FuncAllowDelegatesDeletePendingSkills),
    KOV_YES_NO(AllowReportExportToExcel),
    KOV_YES_NO(PlannerExportToExcel),
};

#undef KOV_LEVEL
#undef KOV_YES_NO
#undef KOV_VALUE

}  // namespace

// Scans the rows in order and runs only the matching getter, so the answer reflects the rights as
// they stand at the call.
core::Variant UserSecurityProperty(const TUserSecurity& Rights, const std::string& Name) {
  for (const TRightsProperty& p : kProperties) {
    if (!core::SameText(p.name, Name)) continue;
    core::Variant value = p.get(Rights);
    if (p.levels == nullptr) return value;
    const int32_t ordinal = value.AsInteger();
    // The range check keeps an ordinal beyond the list from indexing past its end.
    const std::string level =
        ordinal >= 0 && size_t(ordinal) < p.levels->size() ? (*p.levels)[ordinal] : "";
    if (core::SameText(level, "True") || core::SameText(level, "fnYes")) return true;
    if (core::SameText(level, "False") || core::SameText(level, "fnNo")) return false;
    // Example: FuncScheduleEdit at own gives ordinal 2, whose name is "fnSchedEditOwn", so the
    // answer is 2, the number UserRightsLevelOrdinal gives for that name.
    return int64_t{ordinal};
  }
  throw EUnknownRightsProperty("Unknown rights property: " + Name);
}

// Searches each list in turn and returns the position of the first match: "fnRepDynEditOwn" gives
// 2 and "True" gives 1. The ordinal does not say which type it came from, so a level name added to
// two lists would resolve to the earlier list in kLevelTypes.
int32_t UserRightsLevelOrdinal(const std::string& LevelName) {
  for (const TLevelNames* levels : kLevelTypes)
    for (size_t i = 0; i < levels->size(); ++i)
      if (core::SameText((*levels)[i], LevelName)) return int32_t(i);
  // Unlike an unknown property, an unknown level does not raise; callers must test for -1 before
  // using the result as a level.
  return -1;
}

}  // namespace kov::security
