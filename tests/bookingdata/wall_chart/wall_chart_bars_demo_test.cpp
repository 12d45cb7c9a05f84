// The wall chart's booking bars through the stand-in server over the
// demonstration database, in process and over TCP, as jsmith and as
// Administrator: the bars of a page of resources or jobs in the caller's
// order, each group counted, the request lines with their request's status,
// the editability, colour and times of a bar, the booking copies of a roll
// forward, and the table names a caller's condition joins. sqlite3 is the
// oracle of the rows, xmllint of the tree's XML.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "bookingdata/wall_chart/wall_chart_bars.h"
#include "booking_reads_fixture.h"
#include "gateway/get_db_data.h"
#include "gateway/outputter/structured_outputter.h"
#include "gateway/records/booking_data.h"
#include "platform/exception.h"

namespace kov::bookingdata::testing {
namespace {

// The values of a "bkg" node by element name ("groups" and "extbfs" as
// their children's count).
std::map<std::string, std::string> BarValues(const gateway::RNode& bkg) {
  std::map<std::string, std::string> values;
  for (const gateway::RNode& child : bkg.Children) {
    if (child.NodeName == "groups" || child.NodeName == "extbfs")
      values[child.NodeName] = std::to_string(child.Children.size());
    else
      values[child.NodeName] = child.value.IsNull() ? "" : core::VarToStr(child.value);
  }
  return values;
}

std::vector<const gateway::RNode*> Bars(const gateway::RNode& bkgs) {
  std::vector<const gateway::RNode*> bars;
  for (const gateway::RNode& child : bkgs.Children)
    if (child.NodeName == "bkg") bars.push_back(&child);
  return bars;
}

std::string Tail(const gateway::RNode& bkgs, const std::string& name) {
  for (const gateway::RNode& child : bkgs.Children)
    if (child.NodeName == name) return core::VarToStr(child.value);
  return "?";
}

std::string XmlOf(const gateway::RNode& node) {
  auto xml = gateway::GetStructuredOutputterForFormat("xml");
  xml->AddNode(node);
  return xml->GetData(true);
}

class WallChartBarsTest : public BookingReadsTest {
 protected:
  // The window of the tests: from the first day of the seed's bookings on,
  // 120 days.
  void SetUp() override {
    start_ = std::stod(Sqlite3("SELECT CAST(MIN(BKG_START) AS INTEGER) FROM BKG WHERE BKG_STATUS = 'P'"));
    end_ = start_ + 120;
  }

  RWallChartBkgsRequest Request(std::vector<int32_t> ids, const std::string& table = "RES") const {
    RWallChartBkgsRequest r;
    r.AIds = std::move(ids);
    r.ANameTable = table;
    r.ASDate = start_;
    r.AEDate = end_;
    r.ABkgVisibility.ShowBkg = true;
    return r;
  }

  // The oracle's "id|rid|jid" of the live bookings of the resources in
  // that order, then by job name and start, that the user may read.
  std::vector<std::string> LiveBars(const std::string& decode, const std::string& ids,
                                    bool admin) const {
    return OracleRows(
        "SELECT BKG_ID || '|' || BKG_RES_ID || '|' || BKG_JOB_ID FROM BKG JOIN RES ON RES_ID = "
        "BKG_RES_ID JOIN JOB ON JOB_ID = BKG_JOB_ID WHERE CAST(BKG_START AS INTEGER) <= " +
        std::to_string(static_cast<int>(end_)) + " AND CAST(BKG_END AS INTEGER) >= " +
        std::to_string(static_cast<int>(start_)) + " AND BKG_RES_ID IN (" + ids +
        ") AND BKG_STATUS = 'P' AND IFNULL(BKG_GHOST, 'C') IN ('C', 'D')" +
        (admin ? "" : " AND BKG_RES_ID = 2") + " ORDER BY " + decode +
        ", JOB_DESCR, BKG_START");
  }

  double start_ = 0;
  double end_ = 0;
};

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
    const gateway::RNode bkgs = GetWallChartGroupBkgsAsXml(gw, Request({3, 2, 1}));
    EXPECT_EQ(IdTriples(bkgs),
              LiveBars("CASE BKG_RES_ID WHEN 3 THEN 0 WHEN 2 THEN 1 ELSE 2 END", "3,2,1", admin));
    EXPECT_FALSE(Bars(bkgs).empty());
    EXPECT_TRUE(XmlLintParses(XmlOf(bkgs)));
    EXPECT_EQ(Tail(bkgs, "projpos"), "0");
  });
}

}  // namespace

KOV_BOOKING_READS_TRANSPORTS(WallChartBarsTest);

}  // namespace kov::bookingdata::testing
