// The wall chart's booking bars through the stand-in server over the
// demonstration database, in process and over TCP, as jsmith and as
// Administrator: the bars of a page of resources or jobs in the caller's
// order, each group counted, the request lines with their request's status,
// the editability, colour and times of a bar, the booking copies of a roll
// forward, and the table names a caller's condition joins. sqlite3 is the
// oracle of the rows, xmllint of the tree's XML.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "bookingdata/wall_chart/wall_chart_bars.h"
#include "planner_reads_fixture.h"
#include "gateway/get_db_data.h"
#include "gateway/outputter/structured_outputter.h"
#include "gateway/records/booking_data.h"
#include "platform/exception.h"
#include "support/sqlite_local_now.h"

namespace kov::bookingdata::testing {
namespace {

// The values of a "bkg" node by element name ("groups" and "extbfs" as
// their children's count).
std::map<std::string, std::string> BarValues(const gateway::RNode& bkg) {
  std::map<std::string, std::string> values;
  for (const gateway::RNode& child : bkg.Children) {
    // These two elements hold lists, so the number of their children stands for them. Any other
    // null value becomes empty text, which keeps an element that is present but null apart from
    // one that is absent: count() gives 1 for the first and 0 for the second.
    if (child.NodeName == "groups" || child.NodeName == "extbfs")
      values[child.NodeName] = std::to_string(child.Children.size());
    else
      values[child.NodeName] = child.value.IsNull() ? "" : core::VarToStr(child.value);
  }
  return values;
}

// Picks out the bars and skips their siblings, such as the "projpos" and "projcount" totals. The
// pointers point into the given tree, so it must outlive the result; the tests that go on to read
// the bars keep the tree in a local variable.
std::vector<const gateway::RNode*> Bars(const gateway::RNode& bkgs) {
  std::vector<const gateway::RNode*> bars;
  for (const gateway::RNode& child : bkgs.Children)
    if (child.NodeName == "bkg") bars.push_back(&child);
  return bars;
}

std::string Tail(const gateway::RNode& bkgs, const std::string& name) {
  for (const gateway::RNode& child : bkgs.Children)
    if (child.NodeName == name) return core::VarToStr(child.value);
  // No element has this text as its count, so a missing total fails the comparison and shows up in
  // the test's message.
  return "?";
}

// Writes the tree through the gateway's own XML outputter, so that xmllint judges the text it
// produces. Each call takes a fresh outputter, and no earlier node gets into the text.
std::string XmlOf(const gateway::RNode& node) {
  auto xml = gateway::GetStructuredOutputterForFormat("xml");
  xml->AddNode(node);
  return xml->GetData(true);
}

// Sets one date window before each test and uses it on both sides: Request() hands it to the read,
// and the oracle's SQL compares against the same two fields. A test that needs other dates changes
// its own request and leaves the fields alone.
class WallChartBarsTest : public PlannerReadsTest {
 protected:
  // The window of the tests: from the first day of the seed's bookings on,
  // 120 days.
  void SetUp() override {
    // The cast drops the time of day, so the window opens at the start of a whole day. With no
    // booking of status 'P' the query gives no number and std::stod throws, which fails the test
    // before its body runs.
    start_ = std::stod(Sqlite3("SELECT CAST(MIN(BKG_START) AS INTEGER) FROM BKG WHERE BKG_STATUS = 'P'"));
    // A start of 46357 gives an end of 46477. The oracle compares with <= and >=, so a booking
    // that starts on day 46477 itself still belongs to the window.
    end_ = start_ + 120;
  }

  // The plain request the tests start from: bookings are switched on and request lines are not
  // mentioned. Tests get their own copy and change single fields of it, so a new default here
  // reaches every test of the suite.
  RWallChartBkgsRequest Request(std::vector<int32_t> ids, const std::string& table = "RES") const {
    RWallChartBkgsRequest r;
    r.AIds = std::move(ids);
    r.ANameTable = table;
    r.ASDate = start_;
    r.AEDate = end_;
    r.ABkgVisibility.ShowBkg = true;
    // The colour test looks up its expected colours by BKG_BTY_ID, so it depends on this scheme.
    r.AColScheme = "Booking Type";
    return r;
  }

  // The oracle's "id|rid|jid" of the live bookings of the resources in
  // that order, then by job name and start, that the user may read.
  std::vector<std::string> LiveBars(const std::string& decode, const std::string& ids,
                                    bool admin) const {
    // A booking belongs here if its days overlap the window, even when it runs past the end. The
    // decode text is an SQL expression that ranks the resources in the caller's order. For jsmith
    // the rows narrow to resource 2, whatever ids are asked for.
    return OracleRows(
        "SELECT BKG_ID || '|' || BKG_RES_ID || '|' || BKG_JOB_ID FROM BKG JOIN RES ON RES_ID = "
        "BKG_RES_ID JOIN JOB ON JOB_ID = BKG_JOB_ID WHERE CAST(BKG_START AS INTEGER) <= " +
        std::to_string(static_cast<int>(end_)) + " AND CAST(BKG_END AS INTEGER) >= " +
        std::to_string(static_cast<int>(start_)) + " AND BKG_RES_ID IN (" + ids +
        ") AND BKG_STATUS = 'P' AND BKG_GHOST IN ('C', 'D')" +
        (admin ? "" : " AND BKG_RES_ID = 2") + " ORDER BY " + decode +
        ", JOB_DESCR, BKG_START");
  }

  // Whole serial days held as doubles. The SQL texts cast them to int first, because
  // std::to_string of a double would write 46357.000000.
  double start_ = 0;
  double end_ = 0;
};

// Keeps the document's order and does not sort, so comparing the result with the oracle's list
// checks the order as well as the rows. An element the bar lacks leaves its column empty.
std::vector<std::string> IdTriples(const gateway::RNode& bkgs) {
  std::vector<std::string> rows;
  for (const gateway::RNode* bar : Bars(bkgs)) {
    auto v = BarValues(*bar);
    rows.push_back(v["id"] + "|" + v["rid"] + "|" + v["jid"]);
  }
  return rows;
}

TEST_P(WallChartBarsTest, BarsComeInTheCallersResourceOrderThenByJobAndStart) {
  AsEachUser([&](gateway::TGetDbData& gw, bool admin) {
    // The ids run downwards so that an answer in plain id order would fail. The CASE below ranks 3
    // as 0, 2 as 1 and 1 as 2.
    const gateway::RNode bkgs = GetWallChartGroupBkgsAsXml(gw, Request({3, 2, 1}));
    EXPECT_EQ(IdTriples(bkgs),
              LiveBars("CASE BKG_RES_ID WHEN 3 THEN 0 WHEN 2 THEN 1 ELSE 2 END", "3,2,1", admin));
    // Two empty lists would also compare equal, so this makes sure that there was something to
    // compare.
    EXPECT_FALSE(Bars(bkgs).empty());
    EXPECT_TRUE(XmlLintParses(XmlOf(bkgs)));
    EXPECT_EQ(Tail(bkgs, "projpos"), "0");
  });
}

TEST_P(WallChartBarsTest, JobRowsComeInTheCallersJobOrderThenByResourceName) {
  AsEachUser([&](gateway::TGetDbData& gw, bool admin) {
    // With "JOB" as the table the ids are job ids. The user's limit is still by resource: jsmith
    // gets the bookings of resource 2 on these jobs.
    const gateway::RNode bkgs = GetWallChartGroupBkgsAsXml(gw, Request({6, 1}, "JOB"));
    EXPECT_EQ(IdTriples(bkgs),
              OracleRows("SELECT BKG_ID || '|' || BKG_RES_ID || '|' || BKG_JOB_ID FROM BKG JOIN "
                         "RES ON RES_ID = BKG_RES_ID WHERE CAST(BKG_START AS INTEGER) <= " +
                         std::to_string(static_cast<int>(end_)) +
                         " AND CAST(BKG_END AS INTEGER) >= " +
                         std::to_string(static_cast<int>(start_)) +
                         " AND BKG_JOB_ID IN (6, 1) AND BKG_STATUS = 'P' AND "
                         "BKG_GHOST IN ('C', 'D')" +
                         (admin ? "" : " AND BKG_RES_ID = 2") +
                         " ORDER BY CASE BKG_JOB_ID WHEN 6 THEN 0 ELSE 1 END, RES_DESCR, "
                         "BKG_START"));
  });
}

TEST_P(WallChartBarsTest, EmptyIdsGiveOnlyTheCounts) {
  AsEachUser([&](gateway::TGetDbData& gw, bool) {
    const gateway::RNode bkgs = GetWallChartGroupBkgsAsXml(gw, Request({}));
    // Exactly two children leaves no room for a bar beside the two totals checked next. It is an
    // ASSERT because the totals say little if the shape is wrong.
    ASSERT_EQ(bkgs.Children.size(), 2u);
    EXPECT_EQ(Tail(bkgs, "projpos"), "0");
    EXPECT_EQ(Tail(bkgs, "projcount"), "0");
  });
}

// Resource 3 has one booking on each of two jobs in the fortnight from
// booking 19's start to booking 20's end: two groups.
TEST_P(WallChartBarsTest, EachJobOfAResourceIsOneGroupAndThePageTakesItsGroups) {
  // Resource 3 lies outside what jsmith reads, so this test runs as Administrator alone. The
  // pointer owns the gateway that gw refers to and has to stay in scope.
  std::unique_ptr<TUserGateway> admin = Admin();
  gateway::TGetDbData& gw = **admin;
  RWallChartBkgsRequest r = Request({3});
  r.ASDate = std::stod(Sqlite3("SELECT CAST(BKG_START AS INTEGER) FROM BKG WHERE BKG_ID = 19"));
  r.AEDate = std::stod(Sqlite3("SELECT CAST(BKG_END AS INTEGER) FROM BKG WHERE BKG_ID = 20"));
  // The oracle decides which of the two bookings has the job that sorts first, so the test does
  // not depend on the job names in the seed.
  const std::vector<std::string> byJob = OracleRows(
      "SELECT BKG_ID FROM BKG JOIN JOB ON JOB_ID = BKG_JOB_ID WHERE BKG_ID IN (19, 20) ORDER BY "
      "JOB_DESCR");
  ASSERT_EQ(byJob.size(), 2u);
  gateway::RNode all = GetWallChartGroupBkgsAsXml(gw, r);
  EXPECT_EQ(Tail(all, "projcount"), "2");
  ASSERT_EQ(Bars(all).size(), 2u);
  // The position counts from 1 while byJob counts from 0: position 2 is the second and last group,
  // byJob[1]. One bar is expected, and "projpos" gives the position back.
  r.AIsProjView = true;
  r.AProjPos = 2;
  r.AMaxRes = 0;
  const gateway::RNode page = GetWallChartGroupBkgsAsXml(gw, r);
  ASSERT_EQ(Bars(page).size(), 1u);
  EXPECT_EQ(BarValues(*Bars(page)[0])["id"], byJob[1]);
  EXPECT_EQ(Tail(page, "projpos"), "2");
}

// Request lines come with their request's status and deleted mark; the
// user sees the lines of the requests his rights show him, of bookings his
// record rights let him read.
TEST_P(WallChartBarsTest, RequestLinesCarryTheirRequestsStatusAndDeletedMark) {
  AsEachUser([&](gateway::TGetDbData& gw, bool admin) {
    RWallChartBkgsRequest r = Request({2, 3});
    r.ABkgVisibility.ShowBrq = true;
    const gateway::RNode bkgs = GetWallChartGroupBkgsAsXml(gw, r);
    std::vector<std::string> lines;
    for (const gateway::RNode* bar : Bars(bkgs)) {
      auto v = BarValues(*bar);
      if (v["isbr"] == "1") {
        lines.push_back(v["id"] + "|" + v["brqs"] + "|" + v["brqd"]);
      } else {
        // Uses count() because v["brqs"] would add the missing key and could not tell an absent
        // element from an empty one.
        EXPECT_EQ(v.count("brqs"), 0u);
        EXPECT_EQ(v.count("brqd"), 0u);
      }
    }
    // Both sides sort as text, since the oracle orders by the joined string. Ids therefore do not
    // come in number order: "10|..." goes before "2|..." in both lists.
    std::sort(lines.begin(), lines.end());
    // The text spliced in for jsmith closes the id list and opens a new bracket, giving IN (2) AND
    // (BRQ_USR_ID = 3); the bracket that follows closes whichever one is open. A null BKG_DELETED
    // counts as 0.
    EXPECT_EQ(lines,
              OracleRows("SELECT BKG_ID || '|' || BRQ_STATUS || '|' || IFNULL(BKG_DELETED, 0) FROM BKG JOIN "
                         "BRQ ON BRQ_ID = BKG_BRQ_ID WHERE BKG_STATUS = 'R' AND BRQ_STATUS IN "
                         "('S', 'G', 'R') AND BKG_RES_ID IN (" +
                         std::string(admin ? "2, 3" : "2) AND (BRQ_USR_ID = 3") +
                         ") AND CAST(BKG_START AS INTEGER) <= " +
                         std::to_string(static_cast<int>(end_)) + " ORDER BY 1"));
    EXPECT_FALSE(lines.empty());
    EXPECT_TRUE(XmlLintParses(XmlOf(bkgs)));
  });
}

TEST_P(WallChartBarsTest, BarsCarryTimesColourAndTheUsersEditRight) {
  AsEachUser([&](gateway::TGetDbData& gw, bool admin) {
    RWallChartBkgsRequest r = Request({2});
    r.AIncTimes = true;
    const gateway::RNode bkgs = GetWallChartGroupBkgsAsXml(gw, r);
    // Adding 2415018.5 turns a serial day into the Julian day strftime expects. Hours and minutes
    // are cast to integers, so 09:05 reads 9|5 without padding. The colour's lowest byte is red: a
    // CLR_COLOUR of 255 becomes #FF0000. The last column is 1 when the booking has already ended.
    const std::vector<std::string> oracle = OracleRows(
        "SELECT BKG_ID || '|' || CAST(strftime('%H', BKG_START + 2415018.5) AS INTEGER) || '|' || "
        "CAST(strftime('%M', BKG_START + 2415018.5) AS INTEGER) || '|' || "
        "CAST(strftime('%H', BKG_END + 2415018.5) AS INTEGER) || '|' || "
        "CAST(strftime('%M', BKG_END + 2415018.5) AS INTEGER) || '|' || printf('#%02X%02X%02X', "
        "CLR_COLOUR & 255, (CLR_COLOUR >> 8) & 255, (CLR_COLOUR >> 16) & 255) || '|' || "
        "(BKG_END < julianday(" + test_support::SqliteLocalNowArguments() +
        ") - 2415018.5) FROM BKG JOIN CLR ON CLR_FLD_VAL = "
        "CAST(BKG_BTY_ID AS TEXT) WHERE BKG_RES_ID = 2 AND BKG_STATUS = 'P' AND BKG_ID IN (" +
        [&] {
          // Asks the oracle about the bars that came back, so this test is about their values;
          // which bars belong in the answer is checked by the order tests.
          std::string ids;
          for (const gateway::RNode* bar : Bars(bkgs))
            ids += (ids.empty() ? "" : ",") + BarValues(*bar)["id"];
          return ids;
        }() + ")");
    std::map<std::string, std::string> expected;
    for (const std::string& row : oracle) expected[row.substr(0, row.find('|'))] = row;
    // Has to stop the test on a mismatch: the lookup below would insert an empty row for an
    // unknown id, and calling back() on an empty string is undefined.
    ASSERT_EQ(expected.size(), Bars(bkgs).size());
    for (const gateway::RNode* bar : Bars(bkgs)) {
      auto v = BarValues(*bar);
      const std::string& row = expected[v["id"]];
      SCOPED_TRACE(row);
      const bool past = row.back() == '1';
      // The past flag is taken from the row itself and merely completes the text, so this compares
      // id, times and colour. The flag does its work in the check of "edit" that follows.
      EXPECT_EQ(v["id"] + "|" + v["stimeh"] + "|" + v["stimem"] + "|" + v["etimeh"] + "|" +
                    v["etimem"] + "|" + v["color"] + "|" + (past ? "1" : "0"),
                row);
      // Administrator may change past bookings; jsmith only later ones.
      EXPECT_EQ(v["edit"], admin || !past ? "1" : "0");
    }
  });
}

// The roll forward's copies come from a read that shows no request lines,
// whose query then has no request table to take a status from.
TEST_P(WallChartBarsTest, BookingCopiesCarryTheCreatableValuesOnly) {
  AsEachUser([&](gateway::TGetDbData& gw, bool admin) {
    const BookingArray copies = GetWallChartGroupBkgsAsBookingArray(gw, Request({2, 3}));
    // A null company or time reads as 0, to match the numbers the copy's getters return. The order
    // is the bars' own: resource rank, job name, start.
    const std::vector<std::string> oracle = OracleRows(
        "SELECT BKG_RES_ID || '|' || BKG_JOB_ID || '|' || IFNULL(BKG_CMP_ID, 0) || '|' || BKG_BTY_ID || '|' "
        "|| IFNULL(BKG_TIME, 0) || '|' || CAST(BKG_LOADING AS INTEGER) FROM BKG JOIN JOB ON JOB_ID = "
        "BKG_JOB_ID WHERE CAST(BKG_START AS INTEGER) <= " +
        std::to_string(static_cast<int>(end_)) + " AND CAST(BKG_END AS INTEGER) >= " +
        std::to_string(static_cast<int>(start_)) +
        " AND BKG_STATUS = 'P' AND BKG_GHOST IN ('C', 'D') AND BKG_RES_ID IN (" +
        (admin ? "2, 3" : "2") +
        ") ORDER BY CASE BKG_RES_ID WHEN 2 THEN 0 ELSE 1 END, JOB_DESCR, BKG_START");
    // The loop indexes the oracle by the copies' positions, so differing sizes must end the test
    // here.
    ASSERT_EQ(copies.size(), oracle.size());
    for (size_t i = 0; i < copies.size(); ++i) {
      const gateway::TBookingData& c = *copies[i];
      EXPECT_EQ(std::to_string(c.getResID()) + "|" + std::to_string(c.getJobID()) + "|" +
                    std::to_string(c.getCompID()) + "|" + std::to_string(c.getBTYID()) + "|" +
                    std::to_string(static_cast<int>(c.getBookTime())) + "|" +
                    std::to_string(static_cast<int>(c.Loading)),
                oracle[i]);
      // With no id and no status, a copy cannot be mistaken for the booking it was taken from.
      EXPECT_EQ(c.getID(), 0) << "ids are not copied";
      EXPECT_TRUE(c.Status.empty());
    }
  });
}

TEST_P(WallChartBarsTest, TheCallersConditionJoinsSchemaTablesOnly) {
  std::unique_ptr<TUserGateway> admin = Admin();
  gateway::TGetDbData& gw = **admin;
  RWallChartBkgsRequest r = Request({2, 3});
  // Names the table that the condition in ABkgQuery refers to, so that the read joins it.
  r.ABkgSelTables = {"BTY"};
  r.ABkgQuery = "BTY.BTY_ID = 2";
  const gateway::RNode provisional = GetWallChartGroupBkgsAsXml(gw, r);
  std::vector<std::string> ids;
  for (const gateway::RNode* bar : Bars(provisional)) ids.push_back(BarValues(*bar)["id"]);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, OracleRows("SELECT BKG_ID FROM BKG WHERE BKG_BTY_ID = 2 AND BKG_STATUS = 'P' AND "
                            "BKG_RES_ID IN (2, 3) AND CAST(BKG_START AS INTEGER) <= " +
                            std::to_string(static_cast<int>(end_)) + " ORDER BY 1"));
  EXPECT_FALSE(ids.empty());
  // A table list with an alias, an unknown table and a known one in lower case are each refused by
  // an exception, so the name must match the schema exactly. The condition is still set, which is
  // what brings the names into play.
  for (const char* name : {"BTY BTY, USR", "NOSUCH", "bty"}) {
    SCOPED_TRACE(name);
    r.ABkgSelTables = {name};
    EXPECT_THROW(GetWallChartGroupBkgsAsXml(gw, r), Exception);
  }
  // Without a condition no table is joined at all.
  r.ABkgQuery.clear();
  // The request still holds "bty", which was refused a moment ago. With the condition gone it is
  // not looked at, and the bar count equals that of a plain request.
  EXPECT_EQ(Bars(GetWallChartGroupBkgsAsXml(gw, r)).size(),
            Bars(GetWallChartGroupBkgsAsXml(gw, Request({2, 3}))).size());
}

TEST_P(WallChartBarsTest, GroupFieldsGiveEachBarItsGroupValues) {
  AsEachUser([&](gateway::TGetDbData& gw, bool admin) {
    RWallChartBkgsRequest r = Request({2, 3});
    // Three kinds of field: a link, which shows the linked row's description (BTY_DESCR), a plain
    // column, and a name the table lacks, which reads N/A.
    r.AFieldTableArray = {{"BKG_BTY_ID", "BKG"}, {"RES_OFFICE", "RES"}, {"NO_SUCH", "RES"}};
    const gateway::RNode bkgs = GetWallChartGroupBkgsAsXml(gw, r);
    std::vector<std::string> rows;
    for (const gateway::RNode* bar : Bars(*&bkgs)) {
      auto v = BarValues(*bar);
      std::string row = v["id"];
      // BarValues keeps just the number of groups, so their values are read from the node. The
      // second child of a group entry holds its text, giving rows of the form id|type|office|N/A.
      for (const gateway::RNode& child : bar->Children)
        if (child.NodeName == "groups")
          for (const gateway::RNode& val : child.Children)
            row.append("|").append(core::VarToStr(val.Children[1].value));
      rows.push_back(row);
    }
    // Group fields sort between the resource's rank and the job: bars of one resource go by type
    // and office first, then by job name and start.
    EXPECT_EQ(rows,
              OracleRows("SELECT BKG_ID || '|' || BTY_DESCR || '|' || RES_OFFICE || '|N/A' FROM "
                         "BKG JOIN BTY ON BTY_ID = BKG_BTY_ID JOIN RES ON RES_ID = BKG_RES_ID JOIN "
                         "JOB ON JOB_ID = BKG_JOB_ID WHERE CAST(BKG_START AS INTEGER) <= " +
                         std::to_string(static_cast<int>(end_)) +
                         " AND CAST(BKG_END AS INTEGER) >= " +
                         std::to_string(static_cast<int>(start_)) +
                         " AND BKG_STATUS = 'P' AND BKG_GHOST IN ('C', 'D') AND "
                         "BKG_RES_ID IN (" + (admin ? "2, 3" : "2") +
                         ") ORDER BY CASE BKG_RES_ID WHEN 2 THEN 0 ELSE 1 END, BTY_DESCR, "
                         "RES_OFFICE, JOB_DESCR, BKG_START"));
  });
}

// A group field the user may not read reads N/A (jsmith's RES_EMAIL;
// Administrator reads it) and one the table lacks too; a name that cannot
// be a column alias gives no group value at all and reaches no SQL. A
// group table bookings do not link to, or one the schema lacks, is
// refused.
TEST_P(WallChartBarsTest, GroupFieldsTheBarsCannotShowAreNA) {
  AsEachUser([&](gateway::TGetDbData& gw, bool admin) {
    RWallChartBkgsRequest r = Request({2, 3});
    // GRD is a table of the schema, but bookings do not link to it; NOPE is unknown and "res" has
    // the wrong case. The valid first entry shows that one bad table refuses the whole request.
    for (const char* table : {"GRD", "NOPE", "res"}) {
      SCOPED_TRACE(table);
      r.AFieldTableArray = {{"RES_OFFICE", "RES"}, {"X_DESCR", table}};
      EXPECT_THROW(GetWallChartGroupBkgsAsXml(gw, r), Exception);
    }
    // Three fields go in but two values come out per bar: the last name holds a quote and a
    // comment mark, so it is dropped without even an N/A.
    r.AFieldTableArray = {
        {"RES_EMAIL", "RES"}, {"NO_SUCH", "RES"}, {"X\" AS y FROM USR --", "RES"}};
    const gateway::RNode bkgs = GetWallChartGroupBkgsAsXml(gw, r);
    EXPECT_TRUE(XmlLintParses(XmlOf(bkgs)));
    std::vector<std::string> rows;
    // Here the first child of a group entry, its id, is compared too. For fields of RES that is
    // the resource's id, and it stays in place when the text beside it is N/A.
    for (const gateway::RNode* bar : Bars(*&bkgs)) {
      std::string row = BarValues(*bar)["id"];
      for (const gateway::RNode& child : bar->Children)
        if (child.NodeName == "groups")
          for (const gateway::RNode& val : child.Children)
            row.append("|")
                .append(core::VarToStr(val.Children[0].value))
                .append(":")
                .append(core::VarToStr(val.Children[1].value));
      rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows,
              OracleRows("SELECT BKG_ID || '|' || RES_ID || ':' || " +
                         std::string(admin ? "RES_EMAIL" : "'N/A'") +
                         " || '|' || RES_ID || ':N/A' FROM BKG JOIN RES ON RES_ID = BKG_RES_ID WHERE "
                         "CAST(BKG_START AS INTEGER) <= " +
                         std::to_string(static_cast<int>(end_)) +
                         " AND CAST(BKG_END AS INTEGER) >= " +
                         std::to_string(static_cast<int>(start_)) +
                         " AND BKG_STATUS = 'P' AND BKG_GHOST IN ('C', 'D') AND BKG_RES_ID IN (" +
                         (admin ? "2, 3" : "2") + ") ORDER BY 1"));
    EXPECT_FALSE(rows.empty());
  });
}

}  // namespace

// TEST_P bodies run only for the parameters an instantiation supplies, so without this line none
// of the tests above would run. The class sits in an unnamed namespace, which makes its name
// usable here but not in other source files.
KOV_BOOKINGDATA_TRANSPORTS(WallChartBarsTest);

}  // namespace kov::bookingdata::testing
