// The booking visibility conditions: their texts for the rights that shape
// them, and the rows they keep when the gateway's session runs them over
// the demonstration database, as jsmith (who reads only his own bookings,
// may raise requests for himself, administers none and sees no ghosts) and
// as Administrator, in process and over TCP, sqlite3 the oracle.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bookingdata/visibility/booking_visibility.h"
#include "gateway/booking_condition_hook.h"
#include "gateway/get_db_data.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "security/user_security.h"
#include "session_fixture/booking_session.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::bookingdata::visibility_test {

using gateway::RBkgVisibility;
using testing::BookingDataTest;
using testing::TSettingsScope;

// Rights given by key: a key reaches exactly its listed value.
class TListedRights : public security::IFunctionalAccess {
 public:
  explicit TListedRights(std::map<std::string, std::string> AKeys) : keys_(std::move(AKeys)) {}
  // The product number and the default are ignored, so a key that is not listed is answered no
  // even when the caller's default is yes.
  bool HasRequiredFunctionalAccess(const std::string& Key, const std::string& Required, int32_t,
                                   bool) override {
    auto found = keys_.find(Key);
    // The match is on the exact value, with no ranking of rights: a key listed as "Edit" answers
    // no when asked for "View".
    return found != keys_.end() && found->second == Required;
  }

 private:
  std::map<std::string, std::string> keys_;
};

// The security object is handed a plain pointer to the access object, which this struct owns.
// Members are destroyed in reverse order, so access must stay declared before sec to outlive it.
// Moving the struct leaves both objects where they are on the heap, so the pointer holds when
// Rights returns.
struct TRights {
  std::unique_ptr<TListedRights> access;
  std::unique_ptr<security::TUserSecurity> sec;
};

// An empty string, or false for AAdmin, leaves the key out altogether, and TListedRights then
// answers no to it whatever value is asked for.
TRights Rights(const std::string& AGhost, bool AAdmin, const std::string& ACreate) {
  TRights r;
  std::map<std::string, std::string> keys;
  if (!AGhost.empty()) keys["kvaGhostBookings"] = AGhost;
  if (AAdmin) keys["BKRQAdministerRequests"] = "Yes";
  if (!ACreate.empty()) keys["BKRQRequestResources"] = ACreate;
  r.access = std::make_unique<TListedRights>(keys);
  r.sec = std::make_unique<security::TUserSecurity>(7);
  r.sec->SetFuncAccess(r.access.get());
  return r;
}

// The arguments go by position: live bookings, request lines, ghosts, timesheets. Flags(false,
// true, false, false) thus asks for request lines alone.
RBkgVisibility Flags(bool ABkg, bool ABrq, bool AGhost, bool ATimesheet) {
  RBkgVisibility v;
  v.ShowBkg = ABkg;
  v.ShowBrq = ABrq;
  v.ShowGhost = AGhost;
  v.ShowTimesheet = ATimesheet;
  return v;
}

// Compares the exact text of GetGhostBkgCond, so the order of the list values and their repetition
// count too, not just the rows the text would keep.
TEST(BookingVisibilityTexts, GhostCondition) {
  struct Case {
    const char* what;
    RBkgVisibility flags;
    const char* ghostRight;
    const char* text;
  };
  // Each kind asked for adds its values to the lists. Live bookings give status 'P' with ghosts
  // 'C' and 'D', timesheets give 'T' with 'C', and ghosts give 'D' and, with the right, 'G' but no
  // status. In the last row both live bookings and timesheets bring a 'C', hence 'C' twice, which
  // changes nothing in an SQL "in" list. Where no kind gives a value the text is (1=0), which
  // keeps no row.
  const Case cases[] = {
      {"nothing asked", Flags(false, false, false, false), "Edit", "(1=0)"},
      {"request lines are not its concern", Flags(false, true, false, false), "Edit", "(1=0)"},
      {"live bookings", Flags(true, false, false, false), "",
       "BKG_STATUS in ('P') AND BKG_GHOST in ('C','D')"},
      {"ghosts with a right to see them", Flags(false, false, true, false), "View",
       "BKG_GHOST in ('D','G')"},
      {"ghosts without it: never 'G'", Flags(false, false, true, false), "",
       "BKG_GHOST in ('D')"},
      {"timesheets", Flags(false, false, false, true), "", "BKG_STATUS in ('T') AND BKG_GHOST in ('C')"},
      {"all three", Flags(true, false, true, true), "Edit",
       "BKG_STATUS in ('P','T') AND BKG_GHOST in ('C','C','D','G')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The administering and requesting rights are the same for all rows, so the texts differ by
    // the flags and the ghost right alone.
    TRights r = Rights(c.ghostRight, true, "All");
    EXPECT_EQ(GetGhostBkgCond(*r.sec, c.flags), c.text);
  }
}

// The combined condition: a list left empty tests nothing (never "in ()"),
// and request lines only of the requests the rights limit admits, never
// every request's lines.
TEST(BookingVisibilityTexts, CombinedCondition) {
  // These fragments follow the spelling of the function under test, as the comparison is of text.
  // Note that GetBkgStatusCond lists the ghosts as 'D','C' where GetGhostBkgCond has 'C','D'.
  const std::string lines =
      "BRQ_STATUS in ('S', 'G', 'R') AND (BKG_STATUS = 'R' OR BKG_GHOST in ('G', 'D'))";
  const std::string admin = "_FN(IsMyBRQAdminView, BRQ, BRQ) = 'Y'";
  const std::string noRequest = "(BKG_BRQ_ID = 0 OR BKG_BRQ_ID IS NULL)";
  struct Case {
    const char* what;
    RBkgVisibility flags;
    bool admin;
    const char* create;
    std::string text;
  };
  // With live bookings alone the test for no request stands twice, inside the booking group and
  // again after the whole. Once request lines are asked for as well, the outer one must be gone,
  // as it would drop the very lines the second group admits. Timesheets alone have (1=1) in both
  // places. The administrator's test and the originator's are joined by OR when the user has both
  // rights, stand alone when he has one, and become (1=0) when he has neither.
  const Case cases[] = {
      {"nothing asked", Flags(false, false, false, false), true, "All", "(1=0)"},
      {"live bookings", Flags(true, false, false, false), false, "",
       "((BKG_STATUS in ('P') AND BKG_GHOST in ('D','C') AND " + noRequest + ")) AND " +
           noRequest},
      {"timesheets alone: no ghost test", Flags(false, false, false, true), false, "",
       "((BKG_STATUS in ('T') AND (1=1))) AND (1=1)"},
      {"request lines alone, administrator who may request",
       Flags(false, true, false, false), true, "All",
       "(" + lines + " AND ((" + admin + ") OR (BRQ_ORIGINATOR_RES_ID = 7)))"},
      {"request lines alone, own requests only", Flags(false, true, false, false), false, "Self",
       "(" + lines + " AND BRQ_ORIGINATOR_RES_ID = 7)"},
      {"request lines for a user who may neither", Flags(false, true, false, false), false, "",
       "(" + lines + " AND (1=0))"},
      {"everything, administrator", Flags(true, true, true, true), true, "",
       "(((BKG_STATUS in ('P','T') AND BKG_GHOST in ('D','C','G') AND " + noRequest +
           ")) OR (" + lines + " AND " + admin + "))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The ghost right is "Edit" throughout, so where 'G' is absent it is because ghosts were not
    // asked for, not for want of the right.
    TRights r = Rights("Edit", c.admin, c.create);
    EXPECT_EQ(GetBkgStatusCond(c.flags, *r.sec, 7), c.text);
  }
}

// Runs a condition twice over the same database: VisibleIds through the gateway with the session's
// rights, Oracle through sqlite3 with hand-written SQL. Both give the ids in the same order and
// form, so a test compares two strings.
class BookingVisibilityDemoTest : public BookingDataTest {
 protected:
  // The ids of BKG, with BRQ joined, that the gateway's session returns
  // under the gateway's visibility condition, in id order, one a line.
  static std::string VisibleIds(gateway::TGetDbData& AGateway, const RBkgVisibility& AFlags) {
    std::unique_ptr<sql::Tq3SQL> object = AGateway.Database()->GetSQLObject();
    object->AddSQLTable("BKG", "BKG");
    object->AddSQLTable("BRQ", "BRQ");
    // An outer join keeps the bookings that have no request; an inner one would lose them before
    // the condition was tested.
    object->AddSQLJoin("BKG", "BKG_BRQ_ID", "BRQ", "BRQ_ID", sql::sjLeftOuter);
    object->AddSQLField("BKG", "BKG_ID");
    object->AddSQLSortField("BKG", "BKG_ID", sql::q3oAsc);
    object->SetCondition("(" + AGateway.GetBkgStatusCondition(AFlags) + ")");
    std::unique_ptr<sql::Tq3Query> query = AGateway.Database()->GetQuery();
    // Declared after the query it is built on, so it is destroyed first, while the query still
    // exists.
    sql::TQueryReturn giveBack(query);
    query->GenerateSQLFromSqlObject(*object);
    query->Open();
    schema::TQ3DataSet& ds = gateway::TGetDbData::QueryDataset(*query);
    std::string ids;
    for (; !ds.Eof(); ds.Next()) {
      // The line feed goes between ids and not after the last, which is how the fixture's Sqlite3
      // gives its answer; no rows give an empty string on both sides.
      if (!ids.empty()) ids += '\n';
      ids += ds.FieldByName("BKG_ID").AsString();
    }
    return ids;
  }

  // For jsmith the oracle adds the limit to his own resource, 2, which the gateway's session
  // applies through his rights. The brackets round AWhere matter: in "A OR B AND limit" the limit
  // would bind to B alone, and the "everything" cases have such an OR.
  std::string Oracle(const std::string& AWhere, bool AAdmin) const {
    return Sqlite3("SELECT BKG_ID FROM BKG LEFT JOIN BRQ ON BKG_BRQ_ID = BRQ_ID WHERE (" + AWhere +
                   ")" + (AAdmin ? "" : " AND BKG_RES_ID = 2") + " ORDER BY BKG_ID");
  }
};

TEST_P(BookingVisibilityDemoTest, EachUserIsListedTheKindsAskedForThatTheRightsShow) {
  const std::string live = "BKG_STATUS = 'P' AND BKG_GHOST IN ('C', 'D')";
  // A booking without a request may hold either 0 or null here, and both count as none.
  const std::string noRequest = "IFNULL(BKG_BRQ_ID, 0) = 0";
  const std::string lines =
      "BRQ_STATUS IN ('S', 'G', 'R') AND (BKG_STATUS = 'R' OR BKG_GHOST IN ('G', 'D'))";
  // jsmith's own requests: raised by his resource (or his user).
  const std::string smithsLines =
      lines + " AND (BRQ_ORIGINATOR_RES_ID = 2 OR BRQ_USR_ID = 3)";
  struct Case {
    const char* what;
    RBkgVisibility flags;
    // The value of UseOrInBkgStatus under which the row holds.
    bool useOr;
    std::string admin;  // what Administrator is listed
    std::string smith;  // what jsmith is listed (of his own resource's rows)
  };
  // With the setting on, live bookings are listed whether or not they belong to a request; with it
  // off, those of a request are left out. Request lines come out the same either way. A condition
  // of "0" is false in SQLite, so nothing is expected. jsmith's texts differ from Administrator's
  // in two points: no 'G', and only the lines of his own requests.
  const Case cases[] = {
      {"nothing", Flags(false, false, false, false), true, "0", "0"},
      {"live bookings", Flags(true, false, false, false), true, live, live},
      {"live bookings, one condition", Flags(true, false, false, false), false,
       live + " AND " + noRequest, live + " AND " + noRequest},
      {"ghosts", Flags(false, false, true, false), true, "BKG_GHOST IN ('D', 'G')",
       "BKG_GHOST = 'D'"},
      {"request lines", Flags(false, true, false, false), true, lines, smithsLines},
      {"request lines, one condition", Flags(false, true, false, false), false, lines,
       smithsLines},
      {"timesheets, one condition", Flags(false, false, false, true), false,
       "BKG_STATUS = 'T'", "BKG_STATUS = 'T'"},
      {"everything", Flags(true, true, true, true), true,
       "(BKG_STATUS IN ('P', 'T') AND BKG_GHOST IN ('C', 'D', 'G')) OR (" + lines + ")",
       "(BKG_STATUS IN ('P', 'T') AND BKG_GHOST IN ('C', 'D')) OR (" + smithsLines + ")"},
      {"everything, one condition", Flags(true, true, true, true), false,
       "(BKG_STATUS IN ('P', 'T') AND BKG_GHOST IN ('C', 'D', 'G') AND " + noRequest +
           ") OR (" + lines + ")",
       "(BKG_STATUS IN ('P', 'T') AND BKG_GHOST IN ('C', 'D') AND " + noRequest + ") OR (" +
           smithsLines + ")"},
  };
  for (const bool useOr : {true, false}) {
    TSettingsScope settings(std::string("[Global]\nUseOrInBkgStatus=") + (useOr ? "1" : "0") +
                            "\n");
    // Had the setting not taken effect, both rounds would run the same way of combining and prove
    // nothing about the other.
    ASSERT_EQ(settings.Globals().FUseOrInBkgStatus, useOr);
    for (const bool admin : {false, true}) {
      auto gateway = admin ? Admin() : Smith();
      for (const Case& c : cases) {
        // The "nothing" row is marked for one setting but must give an empty list under both, so
        // it is let through in each round.
        if (c.useOr != useOr && std::string(c.what) != "nothing") continue;
        SCOPED_TRACE(std::string(c.what) + (admin ? ", Administrator" : ", jsmith"));
        EXPECT_EQ(VisibleIds(**gateway, c.flags), Oracle(admin ? c.admin : c.smith, admin));
      }
    }
  }
}

// Request 950 was raised by Administrator on jsmith's resource: jsmith
// reads its line's row, yet is never listed it, in either way of combining;
// the line of his own request 1 (67) he is.
TEST_P(BookingVisibilityDemoTest, ALineJsmithMayReadOfARequestNotHisIsNotListed) {
  // Pins the seed row the test rests on. Booking 962 is on resource 2, so jsmith's row limit lets
  // it through, and its absence from his list below must come from the visibility condition.
  ASSERT_EQ(Sqlite3("SELECT BKG_RES_ID, BKG_STATUS, BKG_BRQ_ID FROM BKG WHERE BKG_ID = 962"),
            "2|R|950");
  for (const bool useOr : {true, false}) {
    TSettingsScope settings(std::string("[Global]\nUseOrInBkgStatus=") + (useOr ? "1" : "0") +
                            "\n");
    auto smith = Smith();
    const std::string smithSees = VisibleIds(**smith, Flags(true, true, true, true));
    // Line feeds round both the list and the id make the search match whole lines, the first and
    // last included: 962 is not found in 1962 or 9620.
    EXPECT_EQ(("\n" + smithSees + "\n").find("\n962\n"), std::string::npos) << smithSees;
    EXPECT_NE(("\n" + smithSees + "\n").find("\n67\n"), std::string::npos) << smithSees;
    smith.reset();
    auto admin = Admin();
    const std::string adminSees = VisibleIds(**admin, Flags(false, true, false, false));
    // Administrator is listed the line, so it does meet the status tests for request lines; what
    // keeps it from jsmith is whose request it is.
    EXPECT_NE(("\n" + adminSees + "\n").find("\n962\n"), std::string::npos) << adminSees;
  }
}

// The originator test names the configured calculated field when BRQ has
// it, else compares BRQ_ORIGINATOR_RES_ID; a configured name replaces the
// administrator's field too.
TEST_P(BookingVisibilityDemoTest, ConfiguredCalculatedFieldNamesAndTheOriginatorFallback) {
  const std::string lines =
      "BRQ_STATUS in ('S', 'G', 'R') AND (BKG_STATUS = 'R' OR BKG_GHOST in ('G', 'D'))";
  // The session is opened before the settings below are changed, and the new names still show in
  // its texts, so they are looked up when the condition is built and not at login.
  auto admin = Admin();
  EXPECT_EQ(GetStatusBrqCond(**admin, true, admin->Rights(), 1),
            lines + " AND ((_FN(IsMyBRQAdminView, BRQ, BRQ) = 'Y') OR "
                    "(_FN(IsBrqOriginator, BRQ, BRQ) = 'Y'))");
  EXPECT_EQ(GetStatusBrqCond(**admin, false, admin->Rights(), 1), "(1=0)");
  TSettingsScope settings("[Global]\nUseOrInBkgStatus=1\n");
  // BRQ has no field of this name, which brings out the comparison with BRQ_ORIGINATOR_RES_ID,
  // using the last argument, 1.
  settings.Globals().FCalcFields.Add("IsBrqOriginator=NoSuchOriginatorField");
  settings.Globals().FCalcFields.Add("IsMyBRQAdminView=IsMyBRQAdmin");
  EXPECT_EQ(GetStatusBrqCond(**admin, true, admin->Rights(), 1),
            lines + " AND ((_FN(IsMyBRQAdmin, BRQ, BRQ) = 'Y') OR (BRQ_ORIGINATOR_RES_ID = 1))");
  // The texts run: Administrator administers every request.
  EXPECT_EQ(VisibleIds(**admin, Flags(false, true, false, false)),
            Oracle(lines, true));
}

// Two refusals are told apart: a gateway connected directly, without the fixture's set-up of
// rights, and a full session while no condition hook is installed.
TEST_P(BookingVisibilityDemoTest, TheGatewayRefusesWithoutItsUsersRightsOrTheCondition) {
  gateway::TGetDbData gateway;
  gateway.Connect("jsmith", testing::kUserPassword, server_->Group(), -1);
  auto current = gateway.MakeCurrent();
  EXPECT_THROW(gateway.GetBkgStatusCondition(Flags(true, false, false, false)), Exception);
  const gateway::TBkgStatusConditionHook previous = gateway::SetBkgStatusConditionHook({});
  auto smith = Smith();
  EXPECT_THROW((**smith).GetBkgStatusCondition(Flags(true, false, false, false)),
               gateway::EBkgStatusConditionMissing);
  // The hook is shared beyond this test, so the earlier one is put back. The session opened while
  // it was missing then answers, which shows that the hook is looked up at each call.
  gateway::SetBkgStatusConditionHook(previous);
  EXPECT_EQ((**smith).GetBkgStatusCondition(Flags(true, false, false, false)),
            "BKG_STATUS in ('P') AND BKG_GHOST in ('C','D')");
}

// The filtered id list: the resources with a booking of the kinds asked
// for that the user may see, in the Exists form and in the join form; the
// request lines join BRQ into the caller's table list, nothing else does.
TEST_P(BookingVisibilityDemoTest, FilteredIdListsKeepTheResourcesWithVisibleBookings) {
  const std::string live = "BKG_STATUS = 'P' AND BKG_GHOST IN ('C', 'D')";
  const std::string lines =
      "BRQ_STATUS IN ('S', 'G', 'R') AND (BKG_STATUS = 'R' OR BKG_GHOST IN ('G', 'D'))";
  const std::string smithsLines = lines + " AND (BRQ_ORIGINATOR_RES_ID = 2 OR BRQ_USR_ID = 3)";
  // EXISTS gives a resource once however many bookings match, and the order is by description and
  // then id, so the comparison below checks the gateway's order too.
  auto oracle = [&](const std::string& AWhere, bool AAdmin) {
    return Sqlite3(
        "SELECT RES_ID FROM RES WHERE EXISTS (SELECT 1 FROM BKG LEFT JOIN BRQ ON BKG_BRQ_ID = "
        "BRQ_ID WHERE BKG_RES_ID = RES_ID AND (" +
        AWhere + ")" + (AAdmin ? "" : " AND BKG_RES_ID = 2") + ") ORDER BY RES_DESCR, RES_ID");
  };
  struct Case {
    const char* what;
    RBkgVisibility flags;
    std::string bkgQuery;
    std::string admin, smith;
  };
  const Case cases[] = {
      {"live bookings", Flags(true, false, false, false), "", live, live},
      {"live bookings of jobs above 3", Flags(true, false, false, false), "BKG.BKG_JOB_ID > 3",
       "BKG_JOB_ID > 3 AND " + live, "BKG_JOB_ID > 3 AND " + live},
      {"request lines", Flags(false, true, false, false), "", lines, smithsLines},
  };
  for (const bool exists : {true, false}) {
    TSettingsScope settings("[Global]\nUseOrInBkgStatus=1\n");
    // Set on the globals directly, after the scope has put its own settings in place; it chooses
    // between the two forms of the query.
    settings.Globals().FPlnUseExistsForFilterResTask = exists;
    for (const bool admin : {false, true}) {
      auto gateway = admin ? Admin() : Smith();
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (exists ? ", Exists form" : ", join form") +
                     (admin ? ", Administrator" : ", jsmith"));
        // Starts empty for each call, because the call adds the tables it needs and the exact
        // content is checked below.
        std::vector<std::string> selTbls;
        std::unique_ptr<sql::Tq3Query> query = (**gateway).GetFilteredIdList(
            "RES", "", {}, {}, c.flags, 0, 0, "BKG", selTbls, c.bkgQuery);
        sql::TQueryReturn giveBack(query);
        schema::TQ3DataSet& ds = gateway::TGetDbData::QueryDataset(*query);
        std::string ids;
        for (; !ds.Eof(); ds.Next()) {
          if (!ids.empty()) ids += '\n';
          // The column is named RecCount but holds the resource's id, as the comparison with the
          // oracle's RES_ID values shows.
          ids += ds.FieldByName("RecCount").AsString();
        }
        EXPECT_EQ(ids, oracle(admin ? c.admin : c.smith, admin));
        EXPECT_EQ(selTbls, c.flags.ShowBrq ? std::vector<std::string>{"BRQ"}
                                           : std::vector<std::string>{});
      }
    }
  }
}

// Gives the TEST_P tests their transports; the BookingVisibilityTexts tests are plain ones that
// build their rights by hand and need no server.
KOV_BOOKINGDATA_TRANSPORTS(BookingVisibilityDemoTest);

}  // namespace kov::bookingdata::visibility_test
