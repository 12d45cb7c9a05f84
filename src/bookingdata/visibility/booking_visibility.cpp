/*
 * Builds the SQL text that decides which BKG rows a read returns, from the kinds asked for and the
 * user's rights. GetBkgStatusCondition is the entry the gateway reaches through the hook set at
 * start-up, and it takes one of two routes by the UseOrInBkgStatus setting. With the setting on,
 * the booking test and the request-line test are built separately and joined with OR; with it off,
 * GetBkgStatusCond writes both in one go. Both routes take the request limit from
 * RequestRightsLimit, so a change to request rights belongs there. The functions keep no state,
 * and the rights are read afresh on each call.
 */
#include "bookingdata/visibility/booking_visibility.h"

#include <string>
#include <vector>

#include "core/text/sql_text.h"
#include "gateway/booking_condition_hook.h"
#include "gateway/gateway_constants.h"
#include "gateway/get_db_data.h"
#include "gateway/sql_assembly.h"
#include "security/user_security.h"
#include "server/settings/server_globals.h"

namespace kov::bookingdata {

namespace {

// A real condition and not an empty string, so it can be joined to others without a special case:
// under OR it adds no rows, under AND it removes all of them.
constexpr const char* kNothing = "(1=0)";

// 'P','T': each letter quoted, joined by a comma.
std::string LetterList(const std::vector<char>& ALetters) {
  // An empty vector gives an empty string, so callers test for that before writing "in (...)".
  // Repeated letters are kept and do not change what the list matches.
  std::string out;
  for (char letter : ALetters) {
    if (!out.empty()) out += ',';
    out += core::QuotedStr(std::string(1, letter));
  }
  return out;
}

// Governs only the mark 'G'; rows marked 'D' are listed without this right.
bool MaySeeGhosts(const security::TUserSecurity& AUserSec) {
  return AUserSec.FuncGhostBkg() == security::fnView || AUserSec.FuncGhostBkg() == security::fnEdit;
}

bool MayRaiseRequests(const security::TUserSecurity& AUserSec) {
  return AUserSec.FuncCreateBrq() == security::fnBrqAll ||
         AUserSec.FuncCreateBrq() == security::fnBrqSelf;
}

// A request line: a line of a submitted, ghosted or rejected request, as a
// request line itself or as a ghost placed for one.
std::string RequestLineText() {
  // The OR is enclosed in its own parentheses, so callers can append further "AND" tests to this
  // text as it stands.
  return "BRQ_STATUS in (" + core::QuotedStr("S") + ", " + core::QuotedStr("G") + ", " +
         core::QuotedStr("R") + ") AND (BKG_STATUS = " + core::QuotedStr("R") +
         " OR BKG_GHOST in (" + core::QuotedStr("G") + ", " + core::QuotedStr("D") + "))";
}

std::string CalcFieldIsY(const std::string& AName) {
  return "_FN(" + gateway::GetCalcFieldName(AName) + ", BRQ, BRQ) = " + core::QuotedStr("Y");
}

// The requests the user may see the lines of: administered ones, and (with
// a right to raise requests) the user's own by the originator test; none
// when neither applies.
std::string RequestRightsLimit(const security::TUserSecurity& AUserSec,
                               const std::string& AOriginatorTest) {
  // With both rights the result is "((admin) OR (originator))". The outer parentheses are needed
  // because callers put "... AND " in front, and AND binds tighter than OR.
  std::string limit;
  if (AUserSec.FuncAdminBrq()) limit = CalcFieldIsY(gateway::IS_MY_BRQ_ADMIN_VIEW);
  if (MayRaiseRequests(AUserSec))
    limit = limit.empty() ? AOriginatorTest : "((" + limit + ") OR (" + AOriginatorTest + "))";
  return limit.empty() ? kNothing : limit;
}

// The user's own requests: by the calculated field when BRQ has it, else
// by the originator column.
std::string OriginatorTest(gateway::TGetDbData& ADbData, int32_t AResId) {
  const std::string name = gateway::GetCalcFieldName(gateway::IS_BRQ_ORIGINATOR);
  return ADbData.FieldExists("BRQ", name)
             ? "_FN(" + name + ", BRQ, BRQ) = " + core::QuotedStr("Y")
             : "BRQ_ORIGINATOR_RES_ID = " + std::to_string(AResId);
}

bool UseOrInBkgStatus() {
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  // Missing settings count as on.
  return globals == nullptr || globals->FUseOrInBkgStatus;
}

}  // namespace

// The status and ghost lists grow side by side. ShowBkg alone gives BKG_STATUS in ('P') AND
// BKG_GHOST in ('C','D'). ShowGhost alone adds no status, so only the ghost test is returned. With
// no kind chosen both lists are empty and "(1=0)" remains.
std::string GetGhostBkgCond(const security::TUserSecurity& AUserSec,
                            const gateway::RBkgVisibility& ABkgVisibility) {
  std::vector<char> statuses;
  std::vector<char> ghosts;
  if (ABkgVisibility.ShowBkg) {
    statuses.push_back('P');
    ghosts.push_back('C');
  }
  if (ABkgVisibility.ShowTimesheet) {
    statuses.push_back('T');
    ghosts.push_back('C');
  }
  if (ABkgVisibility.ShowBkg || ABkgVisibility.ShowGhost) {
    ghosts.push_back('D');
    if (ABkgVisibility.ShowGhost && MaySeeGhosts(AUserSec)) ghosts.push_back('G');
  }
  std::string result = kNothing;
  if (!statuses.empty()) result = "BKG_STATUS in (" + LetterList(statuses) + ")";
  if (ghosts.empty()) return result;
  const std::string ghostTest = "BKG_GHOST in (" + LetterList(ghosts) + ")";
  return statuses.empty() ? ghostTest : result + " AND " + ghostTest;
}

std::string GetVisibleBrqCond(gateway::TGetDbData& ADbData,
                              const security::TUserSecurity& AUserSec, int32_t AResId) {
  // The schema is asked only when the user may raise requests; otherwise the empty text is passed
  // on but never used, as RequestRightsLimit checks the same right.
  const std::string originator =
      MayRaiseRequests(AUserSec) ? OriginatorTest(ADbData, AResId) : std::string();
  return RequestRightsLimit(AUserSec, originator);
}

std::string GetStatusBrqCond(gateway::TGetDbData& ADbData, bool AShowBrq,
                             const security::TUserSecurity& AUserSec, int32_t AResId) {
  if (!AShowBrq) return kNothing;
  return RequestLineText() + " AND " + GetVisibleBrqCond(ADbData, AUserSec, AResId);
}

std::string GetBrqActionCond(gateway::TGetDbData& ADbData, const security::TUserSecurity& AUserSec,
                             int32_t AResId, bool AAdministering) {
  // An administering user without the right gets nothing here, even for requests of their own; the
  // originator test belongs to the other branch.
  if (AAdministering)
    return AUserSec.FuncAdminBrq() ? CalcFieldIsY(gateway::IS_MY_BRQ_ADMIN_VIEW) : kNothing;
  return GetVisibleBrqCond(ADbData, AUserSec, AResId);
}

// Builds two alternatives, rows outside requests and request lines, and joins them with OR when
// both are wanted. Unlike GetGhostBkgCond, it keeps the status test 'P' even when only ghosts are
// asked for.
std::string GetBkgStatusCond(const gateway::RBkgVisibility& ABkgVisibility,
                             const security::TUserSecurity& AUserSec, int32_t AResId) {
  const bool bookingsOrGhosts = ABkgVisibility.ShowBkg || ABkgVisibility.ShowGhost;
  std::vector<char> statuses;
  std::vector<char> ghosts;
  std::string requestLink = "(1=1)";
  if (bookingsOrGhosts) {
    statuses.push_back('P');
    ghosts.push_back('D');
    if (ABkgVisibility.ShowBkg) ghosts.push_back('C');
    if (ABkgVisibility.ShowGhost && MaySeeGhosts(AUserSec)) ghosts.push_back('G');
    // Keeps rows tied to a request out of the bookings part: a ghost with BKG_BRQ_ID 12 can then
    // appear only through the request part, where the user's rights are tested.
    requestLink = "(BKG_BRQ_ID = 0 OR BKG_BRQ_ID IS NULL)";
  }
  // Timesheets add no ghost mark. Asked for alone they get no ghost test and "(1=1)" as the link;
  // together with bookings or ghosts they fall under the same ghost list and request link as
  // those.
  if (ABkgVisibility.ShowTimesheet) statuses.push_back('T');

  // The rows that belong to no request; a list left empty tests nothing
  // rather than writing "in ()".
  std::string bookings;
  if (!statuses.empty()) {
    bookings = "((BKG_STATUS in (" + LetterList(statuses) + ")";
    if (!ghosts.empty()) bookings += " AND BKG_GHOST in (" + LetterList(ghosts) + ")";
    bookings += " AND " + requestLink + "))";
  }
  if (!ABkgVisibility.ShowBrq) return bookings.empty() ? kNothing : bookings + " AND " + requestLink;

  // Request lines only of the requests the user's rights let the user see.
  const std::string requests =
      "(" + RequestLineText() + " AND " +
      RequestRightsLimit(AUserSec, "BRQ_ORIGINATOR_RES_ID = " + std::to_string(AResId)) + ")";
  return bookings.empty() ? requests : "(" + bookings + " OR " + requests + ")";
}

std::string GetBkgStatusCondition(gateway::TGetDbData& ADbData,
                                  const security::TUserSecurity& AUserSec,
                                  const gateway::RBkgVisibility& ABkgVisibility) {
  if (!UseOrInBkgStatus()) return GetBkgStatusCond(ABkgVisibility, AUserSec, ADbData.GetResID());
  const std::string bookings = GetGhostBkgCond(AUserSec, ABkgVisibility);
  if (!ABkgVisibility.ShowBrq) return bookings;
  // The outer parentheses keep the OR together when the reader appends this to its own condition.
  return "((" + bookings + ") OR (" +
         GetStatusBrqCond(ADbData, true, AUserSec, ADbData.GetResID()) + "))";
}

void RegisterBookingVisibility() {
  gateway::SetBkgStatusConditionHook(
      [](gateway::TGetDbData& AGateway, const gateway::RBkgVisibility& AVisibility) {
        // The rights are dereferenced on each read, so a gateway must have its user rights in
        // place before it asks for this condition.
        return GetBkgStatusCondition(AGateway, *AGateway.UserSec(), AVisibility);
      });
}

}  // namespace kov::bookingdata
