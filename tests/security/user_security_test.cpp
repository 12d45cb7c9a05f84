/*
 * Checks how a user's rights are derived from a session's access keys. A test prepares a
 * FakeFunctionalAccess with grants, full access or a failing key, then builds a ReadRights, whose
 * constructor reads the rights at once, and looks at the resulting levels, flags and text forms.
 * Grants therefore have to be in place before ReadRights is built. The notebook levels and
 * HasFunctionalAccess are the exception, as they ask the session at each call. The fake also
 * records its calls, which lets tests check what was asked and in which order.
 */
#include "security/user_security.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "functional_access_double.h"

namespace kov::security {
namespace {

using test::FakeFunctionalAccess;

// Reads the rights through the session and keeps the log lines.
struct ReadRights {
  TUserSecurity sec{42};
  std::vector<std::string> log;
  // Reading happens in the constructor body, when both members already exist, so lines reported
  // during the read can be stored in log. The callback holds this, so the object should stay where
  // it was built. A null session is allowed and ends in a log line.
  explicit ReadRights(IFunctionalAccess* session) {
    sec.SetFuncAccess(session, [this](const std::string& line) { log.push_back(line); });
  }
};

// These values hold before SetFuncAccess is called. Several of them grant something, such as
// editing one's own schedule, so the tests below check that a read replaces them.
TEST(UserSecurity, CreationDefaults) {
  TUserSecurity sec(42);
  EXPECT_EQ(sec.ResID(), 42);
  EXPECT_EQ(sec.FuncScheduleEdit(), fnSchedEditOwn);
  EXPECT_EQ(sec.FuncScheduleView(), fnSchedViewAll);
  EXPECT_EQ(sec.FuncMyPref(), fnPrefEditAll);
  EXPECT_EQ(sec.FuncOtherPref(), fnPrefNone);
  EXPECT_TRUE(sec.FuncForecastEditWeek());
  EXPECT_TRUE(sec.FuncForecastEditDay());
  EXPECT_FALSE(sec.FuncForecastEditMonth());
  EXPECT_TRUE(sec.FuncPlnAllowAllSelection());
  EXPECT_EQ(sec.FuncTeamTemplateVisibility(), fnSharedSelOwn);
  EXPECT_EQ(sec.FuncReports(), fnRepNone);
  EXPECT_EQ(sec.ReportFnNumber(), 1);
  EXPECT_EQ(sec.FuncTimesheet(), fnNone);
  EXPECT_TRUE(sec.FuncKovani());
  EXPECT_TRUE(sec.FuncKovaniEdit());
  EXPECT_FALSE(sec.FuncResInfoEnabled());
  EXPECT_EQ(sec.BkgEditRuleHours(), 0);
  EXPECT_EQ(sec.SecUser(), "");
}

// A read without any grants lowers a right only where its row has a value for "none". Schedule
// editing drops from fnSchedEditOwn to fnSchedEditNone, while the planner's select-all stays true
// and template visibility stays at fnSharedSelOwn.
TEST(UserSecurity, NoKeysLeaveDefaultsExceptRowsWithANoneValue) {
  FakeFunctionalAccess session;
  ReadRights r(&session);
  const TUserSecurity& sec = r.sec;
  EXPECT_EQ(sec.FuncScheduleEdit(), fnSchedEditNone);
  EXPECT_EQ(sec.FuncScheduleView(), fnSchedViewNone);
  EXPECT_EQ(sec.FuncMyPref(), fnPrefNone);
  // The info flags go the other way: they are false at creation and become true after a read that
  // finds no key for them.
  EXPECT_TRUE(sec.FuncResInfoEnabled());
  EXPECT_TRUE(sec.FuncJobInfoEnabled());
  EXPECT_TRUE(sec.FuncPlnAllowAllSelection());
  EXPECT_EQ(sec.FuncTeamTemplateVisibility(), fnSharedSelOwn);
  EXPECT_EQ(sec.FuncReports(), fnRepNone);
  EXPECT_EQ(sec.ReportFnNumber(), 1);
  EXPECT_FALSE(sec.FuncForecastEditWeek());
  EXPECT_EQ(sec.FuncViewHistBkg(), fnViewHistOwn);
  EXPECT_EQ(sec.FuncEditHistBkg(), fnEditHistNo);
  EXPECT_EQ(sec.FuncCreateBrq(), fnBrqNone);
  EXPECT_TRUE(r.log.empty());
}

// With allAccess each check succeeds, so a right takes whichever value is asked for first. That is
// usually the highest level, but the team requestor ends at fnTeamRequestorRequest because Request
// is asked before RequestAndApprove.
TEST(UserSecurity, AllAccessGivesTheFirstValueOfEveryRow) {
  FakeFunctionalAccess session;
  session.allAccess = true;
  ReadRights r(&session);
  const TUserSecurity& sec = r.sec;
  EXPECT_EQ(sec.FuncScheduleEdit(), fnSchedEditAll);
  EXPECT_EQ(sec.FuncScheduleView(), fnSchedViewAll);
  EXPECT_EQ(sec.FuncReports(), fn4);
  // The report number follows the level, so fn4 gives 4.
  EXPECT_EQ(sec.ReportFnNumber(), 4);
  EXPECT_EQ(sec.FuncTeamRequestor(), fnTeamRequestorRequest);
  EXPECT_EQ(sec.FuncCreateBrq(), fnBrqAll);
  EXPECT_EQ(sec.FuncBkgCheckZero(), fnError);
  EXPECT_EQ(sec.FuncReportsPublishing(), fnRepPublishGlobal);
  EXPECT_EQ(sec.FuncReportsDynamic(), fnRepDynEditAll);
  EXPECT_EQ(sec.FuncAvailJobs(), fnAvJobsRequest);
  EXPECT_EQ(sec.FuncGhostBkg(), fnEdit);
  EXPECT_EQ(sec.FuncForecPlannedBkgStr(), "edit");
  EXPECT_EQ(sec.FuncTeamTemplateVisibility(), fnSharedSelAll);
  EXPECT_TRUE(sec.FuncExcelImport());
  EXPECT_TRUE(sec.FuncResInfoEnabled());
  EXPECT_TRUE(sec.AllowMarketplace());
  EXPECT_TRUE(sec.AllowReportExportToExcel());
  EXPECT_TRUE(sec.PlannerExportToExcel());
  EXPECT_TRUE(sec.FuncAllowDelegatesDeletePendingSkills());
  EXPECT_TRUE(sec.AllowBrqRequester());
  EXPECT_TRUE(sec.AllowBrqAdmin());
  EXPECT_TRUE(sec.DetailsAnyAllowAll());
  // Being allowed to edit all schedules does not count as editing one's own. This flag is for the
  // own levels, as the booking rule case below shows.
  EXPECT_FALSE(sec.SchedEditOwn());
}

// One row of the grant table: the keys to set up in a new session and a predicate that the rights
// read from it must satisfy.
struct GrantCase {
  const char* label;
  // Only the presence of a fourth string disables a key; its text is not looked at.
  std::vector<std::vector<std::string>> grants;  // key, acceptable, value[, "disabled"]
  std::function<bool(const TUserSecurity&)> holds;
};

TEST(UserSecurity, EachKeyGivesTheHighestLevelReached) {
  const GrantCase cases[] = {
      {"own booking rule",
       {{"webScheduleEdit", "None,EditOwnBkgRule,EditOwn,EditAll", "EditOwnBkgRule"}},
       [](const TUserSecurity& s) {
         // The booking rule level lies between none and own. It has a text form of its own, yet
         // SchedEditOwn still answers true for it.
         return s.FuncScheduleEdit() == fnSchedEditOwnBkgRule &&
                s.FuncScheduleEditStr() == "editown_bkgrule" && s.SchedEditOwn();
       }},
      {"reports level sets the report number",
       {{"webReports", "r0,r1,r2,r3,r4", "r2"}},
       [](const TUserSecurity& s) { return s.FuncReports() == fn2 && s.ReportFnNumber() == 2; }},
      {"info turned off only by a present No",
       {{"webResInfoEnabled", "No,Yes", "No"}, {"webJobInfoEnabled", "No,Yes", "No", "disabled"}},
       [](const TUserSecurity& s) { return !s.FuncResInfoEnabled() && s.FuncJobInfoEnabled(); }},
      {"planner select-all off",
       {{"webPlannerSelectAll", "No,Yes", "No"}},
       [](const TUserSecurity& s) { return !s.FuncPlnAllowAllSelection(); }},
      {"a disabled key reaches nothing",
       {{"webScheduleView", "None,ViewOwn,ViewAll", "ViewAll", "disabled"}},
       [](const TUserSecurity& s) { return s.FuncScheduleView() == fnSchedViewNone; }},
      {"a mod key at Full reaches any value",
       {{"modDiary", "None,Read", "full"}, {"modHistoryFieldDefaults", "Read,Write", "Full"}},
       [](const TUserSecurity& s) { return s.FuncDiary() && s.AllowHistoryFieldDefaults(); }},
      {"excel import needs both keys",
       {{"webExcelImport", "No,Yes", "Yes"}},
       [](const TUserSecurity& s) { return !s.FuncExcelImport(); }},
      {"excel import with both keys",
       {{"webExcelImport", "No,Yes", "Yes"}, {"modExcelImport", "None,Full", "Full"}},
       [](const TUserSecurity& s) { return s.FuncExcelImport(); }},
      {"request is tried before request-and-approve",
       {{"teamRequestor", "None,Request,RequestAndApprove", "RequestAndApprove"}},
       [](const TUserSecurity& s) {
         // A grant of RequestAndApprove also reaches the lower Request, which is tried first, so
         // the right stops there. Swapping the order of the checks would change this result.
         return s.FuncTeamRequestor() == fnTeamRequestorRequest && s.AllowTeams();
       }},
      {"value letter case is ignored",
       {{"webMyPref", "none,viewall,editall", "VIEWALL"}},
       [](const TUserSecurity& s) {
         // The granted "VIEWALL" matches "viewall" in the list of acceptable values. View-all
         // opens the preferences but not the right to all of them.
         return s.FuncMyPref() == fnPrefViewAll && s.AllowMyPrefs() && !s.AllowAllPrefs();
       }},
      {"booking requests for self with the request module",
       {{"BKRQRequestResources", "None,Self,All", "Self"}, {"kvaBookingRequest", "No,Yes", "Yes"}},
       [](const TUserSecurity& s) {
         // The level Self reads as "editown" in text form, and it makes the user a requester
         // without making him an administrator.
         return s.FuncCreateBrq() == fnBrqSelf && s.FuncCreateBrqStr() == "editown" &&
                s.AllowBrqRequester() && !s.AllowBrqAdmin();
       }},
      {"own details make the details page show",
       {{"webDetailsView", "None,ViewOwn,ViewAll", "ViewOwn"}},
       [](const TUserSecurity& s) {
         // ViewOwn is enough to show the page, but the checks for all details stay false.
         return s.ShowDetails() && s.AllowMyDetails() && !s.AllowAllDetails() &&
                s.DetailsAnyAllowMe() && !s.DetailsAnyAllowAll();
       }},
  };
  for (const GrantCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets a new session, so no grant carries over into the next one.
    FakeFunctionalAccess session;
    for (const auto& g : c.grants) session.Grant(g[0], g[1], g[2], g.size() > 3);
    // This has to follow the grants, since the rights are read here and not again.
    ReadRights r(&session);
    EXPECT_TRUE(c.holds(r.sec));
  }
}

// The fake writes each check as key=value@number. The test has no grants, so every check fails and
// the lower values get asked for too, such as Self for booking requests.
TEST(UserSecurity, ChecksCarryTheirProductNumbers) {
  FakeFunctionalAccess session;
  ReadRights r(&session);
  // Compares the whole string, so a different letter case or number counts as not asked.
  const auto asked = [&](const std::string& call) {
    return std::find(session.calls.begin(), session.calls.end(), call) != session.calls.end();
  };
  EXPECT_TRUE(asked("modDiary=Full@1000"));
  EXPECT_TRUE(asked("webSummary=Yes@6000"));
  EXPECT_TRUE(asked("BKRQRequestResources=Self@1002"));
  EXPECT_TRUE(asked("webTeamTemplateVisibility=Own@-1"));
  EXPECT_TRUE(asked("webReportsAllowExcelExport=Yes@-1"));
  EXPECT_FALSE(asked("modExcelImport=Full@1000"));  // only asked once the web key is reached
}

// The session fails partway through the read. Rights read before the failing key keep their
// values, and the rest must fall to their lowest level, not back to the creation defaults.
TEST(UserSecurity, AFailedReadLeavesUnreadRightsAtTheirLowestLevel) {
  FakeFunctionalAccess session;
  session.allAccess = true;
  session.failOnKey = "webDetailsView";
  ReadRights r(&session);
  const TUserSecurity& sec = r.sec;
  // Read before the failure.
  EXPECT_EQ(sec.FuncScheduleEdit(), fnSchedEditAll);
  EXPECT_TRUE(sec.FuncResInfoEnabled());
  // Not read: nothing the creation defaults would grant.
  EXPECT_EQ(sec.FuncDetailsView(), fnDetViewNone);
  // The creation default here is fnPrefEditAll, so this would show a default that survived the
  // failure.
  EXPECT_EQ(sec.FuncMyPref(), fnPrefNone);
  EXPECT_FALSE(sec.FuncForecastEditWeek());
  EXPECT_FALSE(sec.FuncForecastEditDay());
  EXPECT_FALSE(sec.FuncPlnAllowAllSelection());
  // Lower than the fnSharedSelOwn that a complete read without keys gives.
  EXPECT_EQ(sec.FuncTeamTemplateVisibility(), fnSharedSelNo);
  EXPECT_EQ(sec.FuncReports(), fnRepNone);
  EXPECT_EQ(sec.ReportFnNumber(), 1);
  // The failure does not leave SetFuncAccess as an exception; it arrives as a single log line.
  EXPECT_EQ(r.log, std::vector<std::string>{"Getting func access: connection lost"});
}

// A missing session behaves like a failed read: one log line and the lowest levels.
TEST(UserSecurity, WithoutASessionNothingIsGranted) {
  ReadRights r(nullptr);
  const TUserSecurity& sec = r.sec;
  EXPECT_EQ(sec.FuncScheduleEdit(), fnSchedEditNone);
  EXPECT_EQ(sec.FuncScheduleView(), fnSchedViewNone);
  EXPECT_EQ(sec.FuncMyPref(), fnPrefNone);
  // An empty session would give true here, because a missing key leaves the info on. Without a
  // session there is no answer to rely on, so it stays off.
  EXPECT_FALSE(sec.FuncResInfoEnabled());
  EXPECT_FALSE(sec.HasFunctionalAccess("webSummary", "Yes"));
  EXPECT_EQ(sec.NotebookAsString(), "none");
  EXPECT_EQ(sec.NotebookAdminAsString(), "none");
  EXPECT_EQ(r.log, std::vector<std::string>{"Getting func access: no database session"});
  // Never set up at all.
  TUserSecurity fresh(1);
  // The live check has to cope with an object on which SetFuncAccess was never called.
  EXPECT_FALSE(fresh.HasFunctionalAccess("webSummary", "Yes"));
}

TEST(UserSecurity, LiveChecksAskTheSessionEachTime) {
  FakeFunctionalAccess session;
  session.Grant("notebooks", "None,View,Edit", "View");
  session.Grant("notebooksAdmin", "None,Shared,Public", "Public");
  session.Grant("webHomeBox", "No,Yes", "Yes");
  ReadRights r(&session);
  // Drops the calls made while the rights were read, so the list below holds only the live checks.
  session.calls.clear();
  EXPECT_EQ(r.sec.NotebookAsString(), "view");
  EXPECT_EQ(r.sec.NotebookAdminAsString(), "public");
  EXPECT_TRUE(r.sec.HasFunctionalAccess("webHomeBox", "Yes"));
  EXPECT_FALSE(r.sec.HasFunctionalAccess("webOtherBox", "Yes"));
  // The order shows the search from the highest level down. Edit is asked and refused, then View
  // is reached; for the administrator key the first question, Public, already succeeds and nothing
  // more is asked.
  EXPECT_EQ(session.calls, (std::vector<std::string>{
                               "notebooks=Edit@-1", "notebooks=View@-1", "notebooksAdmin=Public@-1",
                               "webHomeBox=Yes@6000", "webOtherBox=Yes@6000"}));
  // Changes the grant behind the existing object. The next call answers "edit" without a new read,
  // which shows that the level is not cached.
  session.list->SetAccessValue("notebooks", "Edit");
  EXPECT_EQ(r.sec.NotebookAsString(), "edit");
}

// Groups, roles and the user's own name are all compared without regard to letter case, and a
// match in any one of them is enough.
TEST(UserSecurity, MembershipByGroupOwnNameOrRole) {
  TUserSecurity sec(7);
  sec.SetSecUser("Jane Smith");
  sec.AddGroup("Planners");
  sec.AddRole("approver");
  EXPECT_TRUE(sec.IsMemberOf("planners"));
  EXPECT_TRUE(sec.IsMemberOf("JANE SMITH"));
  EXPECT_TRUE(sec.IsMemberOf("Approver"));
  EXPECT_FALSE(sec.IsMemberOf("admins"));
  EXPECT_FALSE(sec.IsMemberOf(""));
}

TEST(UserSecurity, TextFormsOfLevels) {
  EXPECT_EQ(TUserSecurity::GetNVEAsString(fnNone), "none");
  EXPECT_EQ(TUserSecurity::GetNVEAsString(fnView), "view");
  EXPECT_EQ(TUserSecurity::GetNVEAsString(fnEdit), "edit");
  // A value outside the enumeration falls back to "none", the form that grants least.
  EXPECT_EQ(TUserSecurity::GetNVEAsString(static_cast<TfnNVE>(9)), "none");
  EXPECT_EQ(TUserSecurity::GetYNFnvAsStr(true), "yes");
  EXPECT_EQ(TUserSecurity::GetYNFnvAsStr(false), "no");
  EXPECT_EQ(TUserSecurity::GetSkillEditFnvAsString(fnSkillEditAll), "editall");
  FakeFunctionalAccess session;
  // Resource and job forecasts have separate keys for viewing and editing. Granting resource view
  // and job edit must leave job view and resource edit at "none".
  session.Grant("kvaBkgFrmCheckZero", "None,Warning,Error", "Warning");
  session.Grant("webForecastResView", "None,ViewOwn,ViewAll", "ViewAll");
  session.Grant("webForecastJobEdit", "None,EditOwn,EditAll", "EditOwn");
  ReadRights r(&session);
  // This text form carries the prefix "fnv", which the other level texts here do not have.
  EXPECT_EQ(r.sec.FuncBkgCheckZeroStr(), "fnvwarning");
  EXPECT_EQ(r.sec.FuncForecResViewStr(), "viewall");
  EXPECT_EQ(r.sec.FuncForecJobViewStr(), "none");
  EXPECT_EQ(r.sec.FuncForecJobEditStr(), "editown");
  EXPECT_EQ(r.sec.FuncForecResEditStr(), "none");
  EXPECT_EQ(r.sec.FuncScheduleEditStr(), "none");
  EXPECT_EQ(r.sec.FuncTimeSheetStr(), "none");
}

}  // namespace
}  // namespace kov::security
