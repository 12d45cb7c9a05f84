/*
 * Defines the levels that user_security.cpp stores as single bytes, one per right. The enums are
 * unscoped, so a level converts to its byte without a cast, and their names must stay unique
 * across the namespace. Zero has to remain the lowest level, because a failed read of the rights
 * writes plain 0. The text forms pick a name by ordinal, so a level inserted in the middle shifts
 * the names after it.
 */
#pragma once

// The access levels of a portal user's rights, lowest first. The ordinals
// are what the page settings and the logic see.

#include <cstdint>

namespace kov::security {

enum TfnScheduleEdit : uint8_t {
  // EditOwnBkgRule is 1 and EditOwn is 2, so the rule-bound form ranks below the plain one.
  fnSchedEditNone,
  fnSchedEditOwnBkgRule,
  fnSchedEditOwn,
  fnSchedEditAll
};
enum TfnScheduleView : uint8_t { fnSchedViewNone, fnSchedViewOwn, fnSchedViewAll };
enum TfnDetailsEdit : uint8_t { fnDetEditNone, fnDetEditOwn, fnDetEditAll };
enum TfnDetailsView : uint8_t { fnDetViewNone, fnDetViewOwn, fndetViewAll };
enum TfnSkillsEdit : uint8_t { fnSkillEditNone, fnSkillEditOwn, fnSkillEditAll };
enum TfnSkillsView : uint8_t { fnSkillViewNone, fnSkillViewOwn, fnSkillViewAll };
enum TfnCVEdit : uint8_t { fnCVEditNone, fnCVEditOwn, fnCVEditAll };
enum TfnCVView : uint8_t { fnCVViewNone, fnCVViewOwn, fnCVViewAll };
enum TfnForecastResView : uint8_t { fnFRVNone, fnFRViewOwn, fnFRViewAll };
enum TfnForecastResEdit : uint8_t { fnFRENone, fnFREditOwn, fnFREditAll };
enum TfnForecastJobView : uint8_t { fnFJVNone, fnFJViewOwn, fnFJViewAll };
enum TfnForecastJobEdit : uint8_t { fnFJENone, fnFJEditOwn, fnFJEditAll };
enum TfnMyJobs : uint8_t { fnMyJobsNone, fnMyJobsView, fnMyJobsEdit };
enum TfnAvailJobs : uint8_t { fnAvJobsNone, fnAvJobsView, fnAvJobsRequest };
// The ordinal equals the digit of the required value: "r3" gives fn3, which is 3.
enum TfnReports : uint8_t { fnRepNone, fn1, fn2, fn3, fn4 };
enum TfnReportsDynamic : uint8_t { fnRepDynNone, fnRepDynView, fnRepDynEditOwn, fnRepDynEditAll };
enum TfnReportsPublishing : uint8_t {
  fnRepPublishNone,
  fnRepPublishToResources,
  fnRepPublishToUsers,
  fnRepPublishGlobal
};
enum TfnReportEmail : uint8_t { fnRepEmailNo, fnRepEmailYes };
enum TfnSharedSel : uint8_t { fnSharedSelNo, fnSharedSelOwn, fnSharedSelAll };
enum TfnSearch : uint8_t { fnSearchNo, fnSearchYes };
enum TfnKovaniClient : uint8_t { fnKvaCNo, fnKvaCYes };
enum TfnEditHistBkg : uint8_t { fnEditHistNo, fnEditHistYes };
// Has no level for none: its zero already means own.
enum TfnViewHistBkg : uint8_t { fnViewHistOwn, fnViewHistAll };
enum TfnResPref : uint8_t { fnPrefNone, fnPrefViewAll, fnPrefEditAll };
enum TfnTeamRequestor : uint8_t {
  fnTeamRequestorNone,
  fnTeamRequestorRequest,
  fnTeamRequestorRequestAndApprove
};
enum TfnBrq : uint8_t { fnBrqNone, fnBrqSelf, fnBrqAll };
// Shared by several rights, among them planned forecast bookings, team template groups and ghost
// bookings.
enum TfnNVE : uint8_t { fnNone, fnView, fnEdit };
enum TfnWarningError : uint8_t { fnWENone, fnWarning, fnError };

}  // namespace kov::security
