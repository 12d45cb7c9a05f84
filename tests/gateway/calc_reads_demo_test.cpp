// The gateway's calculated-field reads over the stand-in server and a
// demonstration database of the test's own, in process and over TCP;
// sqlite3 is the oracle of the values.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/time/date_time.h"
#include "gateway/get_db_data.h"
#include "gateway_demo_fixture.h"
#include "platform/exception.h"

namespace kov::gateway {
namespace calc_reads_demo_test {

using namespace gateway_demo_fixture;

// Compares what the gateway calculates with what sqlite3 answers on the same demonstration data.
// Each test connects a gateway as the ordinary user, makes it current and then reads; the Columns
// helper turns a returned query into column names and, on request, rows. The tests also fix how
// bad names are met: some calls throw, some answer -1 and some leave the column out.
class CalcReadsDemoTest : public GatewayDemoFixture {
 protected:
  CalcReadsDemoTest() : GatewayDemoFixture("calc_reads") {}

  static std::vector<std::string> Columns(std::unique_ptr<sql::Tq3Query> query,
                                          std::vector<Row>* rows = nullptr) {
    // Declared before the read, so the guard outlives ReadRows and its destructor runs even if the
    // read throws.
    sql::TQueryReturn giveBack(query);
    std::vector<std::string> columns;
    std::vector<Row> read = ReadRows(*query, &columns);
    // Assigns rather than appends, so a vector used for several calls holds only the latest rows.
    if (rows != nullptr) *rows = read;
    return columns;
  }
};

TEST_P(CalcReadsDemoTest, ResourceValuesPerWindowAndPeriod) {
  TGetDbData gateway;
  Connect(gateway, false);
  // Kept in a variable so that it lives until the test ends, spanning the gateway calls below.
  auto current = gateway.MakeCurrent();
  const core::TDateTime monday = core::EncodeDate(2025, 1, 6);
  // One column comes back per whole window, numbered from 0. Monday to Monday + 13 is 14 days
  // counting both ends, hence two weeks; Monday + 12 is 13 days, and the incomplete second week
  // gets no column. The 28 days from 31 January to 27 February count as one month.
  struct Case {
    TViewType view;
    core::TDateTime start, end;
    std::vector<std::string> columns;
  } const cases[] = {
      {wtWeek, monday, monday + 13, {"DGAvail0", "DGAvail1"}},
      {wtWeek, monday, monday + 12, {"DGAvail0"}},
      {wtDay, monday, monday + 1, {"DGAvail0", "DGAvail1"}},
      {wtMonth, core::EncodeDate(2025, 1, 31), core::EncodeDate(2025, 2, 27), {"DGAvail0"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> columns =
        Columns(gateway.GetDoubleCalcFields({"DGAvail"}, 2, c.view, c.start, c.end));
    EXPECT_EQ(columns, c.columns);
  }
  std::vector<Row> rows;
  // A field asked for twice yields one column. The hundred-year period is meant to take in every
  // booking, because the sqlite3 count below has no date limit.
  EXPECT_EQ(Columns(gateway.GetCalcFields({"ResourceBookingCount", "ResourceBookingCount"}, 2,
                                          core::EncodeDate(1990, 1, 1), core::EncodeDate(2090, 1, 1)),
                    &rows)
                .size(),
            1u);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].begin()->second,
            Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_RES_ID = 2 AND BKG_STATUS = 'P'"));
  try {
    gateway.GetCalcFields({"NoSuchField"}, 2, 0, 0);
    // Reached only if the call did not throw; without it a missing error would pass unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Attempting to use invalid calculated field");
  }
  EXPECT_EQ(gateway.GetResOverallocationThreshold(2),
            Sqlite3("SELECT CDE_VAL FROM CDE WHERE CDE_CAT = 'ALC' AND CDE_CODE = 'THRESHOLD'"));
  // Here a name that is no calculated field answers -1, where GetCalcFields above throws.
  EXPECT_EQ(gateway.GetDoubleCalcField("RES_DESCR FROM RES --", 2, 0, 0), -1);
  // The same count read through a row condition instead of an id must agree with the list read.
  EXPECT_EQ(gateway.GetCalcFieldValueAsString("RES", "ResourceBookingCount",
                                              core::EncodeDate(1990, 1, 1),
                                              core::EncodeDate(2090, 1, 1), "", "RES.RES_ID = 2"),
            rows[0].begin()->second);
}

TEST_P(CalcReadsDemoTest, ResourceRowsAndCalculatedTables) {
  TGetDbData gateway;
  Connect(gateway, false);
  auto current = gateway.MakeCurrent();
  std::vector<Row> rows;
  const std::vector<RForecastDateRange> ranges = {{core::EncodeDate(2025, 1, 6), core::EncodeDate(2025, 1, 12)}};
  // The ids go in as 3, 2, but the rows are expected in order of description.
  EXPECT_EQ(Columns(gateway.GetDoubleCalcFieldsIDs({"DGAvail"}, {3, 2}, ranges), &rows),
            (std::vector<std::string>{"RES_DESCR", "DGAvail0"}));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("RES_DESCR") + "\n" + rows[1].at("RES_DESCR"),
            Sqlite3("SELECT RES_DESCR FROM RES WHERE RES_ID IN (2, 3) ORDER BY RES_DESCR"));
  // An empty id list means no rows, not all resources.
  Columns(gateway.GetDoubleCalcFieldsIDs({"DGAvail"}, {}, ranges), &rows);
  EXPECT_TRUE(rows.empty());
  try {
    gateway.GetCalcTable("", "", "", nullptr);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "There is no table defined");
  }
  EXPECT_THROW(gateway.GetCalcTable("RES; DROP TABLE RES", "", "", nullptr), Exception);
  // Only RES_DESCR survives: the blank name, the unknown one and RES_EMAIL, which this user may
  // not read, are left out without an error.
  const std::vector<std::string> fields = {"RES_DESCR", "", "NOPE", "RES_EMAIL"};
  EXPECT_EQ(Columns(gateway.GetCalcTable("RES", "RES_DESCR", "", &fields), &rows),
            (std::vector<std::string>{"RES_DESCR"}));
  // Every name here ends in a line break, while the sqlite3 answer has none after its last line,
  // so one is added before comparing.
  std::string names;
  for (const Row& row : rows) names += row.at("RES_DESCR") + "\n";
  EXPECT_EQ(names, Sqlite3("SELECT RES_DESCR FROM RES ORDER BY RES_DESCR") + "\n");
}

// Runs each TEST_P above twice, once per transport, with the same expectations.
INSTANTIATE_TEST_SUITE_P(Transports, CalcReadsDemoTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace calc_reads_demo_test
}  // namespace kov::gateway
