// The planner's booking visibility condition.
//
// Live bookings of the demonstration data and of bookings written before
// ghosting existed carry no ghost mark at all: a missing mark counts as the
// plain "C" of a live booking.

#include "bookingdata/wall_chart/bar_visibility.h"

#include "database/session.h"
#include "gateway/get_db_data.h"
#include "gateway/sql_assembly.h"
#include "security/session_rights.h"
#include "security/user_security.h"
#include "server/settings/server_globals.h"

namespace kov::bookingdata {

namespace {

// Returns the list with one more quoted letter; the comma is written only when the list already
// holds something.
std::string QuotedList(const std::string& AList, char ALetter) {
  return AList + (AList.empty() ? "" : ",") + "'" + ALetter + "'";
}

// ShowBkg alone gives BKG_STATUS in ('P') AND (BKG_GHOST in ('C','D') OR BKG_GHOST IS NULL).
// ShowGhost alone gives a ghost test with no status test.
std::string GhostAndStatusCondition(const security::TUserSecurity& AUserSec,
                                    const gateway::RBkgVisibility& AVis) {
  std::string statuses, ghosts;
  bool plain = false;
  // The comma operator puts both assignments under the one "if", so status and ghost mark are
  // added together.
  if (AVis.ShowBkg) statuses = QuotedList(statuses, 'P'), ghosts = QuotedList(ghosts, 'C');
  if (AVis.ShowTimesheet) statuses = QuotedList(statuses, 'T'), ghosts = QuotedList(ghosts, 'C');
  plain = AVis.ShowBkg || AVis.ShowTimesheet;
  if (AVis.ShowBkg || AVis.ShowGhost) {
    ghosts = QuotedList(ghosts, 'D');
    if (AVis.ShowGhost && AUserSec.FuncGhostBkg() != security::fnNone)
      ghosts = QuotedList(ghosts, 'G');
  }
  std::string result = "(1=0)";
  if (!statuses.empty()) result = "BKG_STATUS in (" + statuses + ")";
  if (ghosts.empty()) return result;
  std::string ghostTest = "BKG_GHOST in (" + ghosts + ")";
  // Missing marks are accepted only when live or timesheet bookings are asked for; a read of
  // ghosts alone must not pick up unmarked rows.
  if (plain) ghostTest = "(" + ghostTest + " OR BKG_GHOST IS NULL)";
  return statuses.empty() ? ghostTest : result + " AND " + ghostTest;
}

// The text names BRQ columns, so the query it goes into needs BRQ joined.
std::string RequestLineCondition(gateway::TGetDbData& AGateway,
                                 const security::TUserSecurity& AUserSec, bool AShowBrq) {
  if (!AShowBrq) return "(1=0)";
  const std::string base =
      "BRQ_STATUS in ('S', 'G', 'R') AND (BKG_STATUS = 'R' OR BKG_GHOST in ('G', 'D'))";
  std::string limit;
  if (AUserSec.FuncAdminBrq())
    limit = "_FN(" + gateway::GetCalcFieldName("IsMyBRQAdminView") + ", BRQ, BRQ) = 'Y'";
  const security::TfnBrq create = AUserSec.FuncCreateBrq();
  if (create == security::fnBrqAll || create == security::fnBrqSelf) {
    const std::string originator = gateway::GetCalcFieldName("IsBrqOriginator");
    const std::string test =
        AGateway.Database()->FieldExists("BRQ", originator)
            ? "_FN(" + originator + ", BRQ, BRQ) = 'Y'"
            : "BRQ_ORIGINATOR_RES_ID = " + std::to_string(AGateway.GetResID());
    // The parentheses hold the OR together behind the "AND" that joins it to the base test. A user
    // with neither right ends with "(1=0)".
    limit = limit.empty() ? test : "((" + limit + ") OR (" + test + "))";
  }
  if (limit.empty()) limit = "(1=0)";
  return base + " AND " + limit;
}

}  // namespace

// Rights passed in are only pointed to, so they must outlive this object; otherwise it builds and
// owns a set.
TReadRights::TReadRights(gateway::TGetDbData& AGateway, const security::TUserSecurity* AGiven)
    : fRights(AGiven) {
  if (fRights != nullptr) return;
  fOwn = AGateway.GetUserSecurity();
  fAccess = std::make_unique<security::TSessionRightsAccess>(AGateway.Database()->FunctionalAccess());
  // The rights receive a plain pointer to fAccess. fAccess is declared before fOwn and so
  // destroyed after it; keep that order.
  fOwn->SetFuncAccess(fAccess.get(), [](const std::string& text) { server::LogErrorLine(text); });
  fRights = fOwn.get();
}

// Defined here because the header only forward-declares the types its unique_ptr members hold.
TReadRights::~TReadRights() = default;

std::string PlannerVisibilityCondition(gateway::TGetDbData& AGateway,
                                       const security::TUserSecurity& AUserSec,
                                       const gateway::RBkgVisibility& AVisibility,
                                       bool AUseOrInBkgStatus) {
  // Both settings give the same rows here: live, ghost and timesheet
  // bookings by their marks, or a request line the user may see.
  (void)AUseOrInBkgStatus;
  const std::string ghost = GhostAndStatusCondition(AUserSec, AVisibility);
  if (!AVisibility.ShowBrq) return ghost;
  // There are no parentheses around the whole, so a caller that appends this with "AND" has to add
  // them.
  return "(" + ghost + ") OR (" + RequestLineCondition(AGateway, AUserSec, true) + ")";
}

}  // namespace kov::bookingdata
