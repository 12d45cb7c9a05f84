// Joins found by the naming convention and the declared table links over the
// demonstration schema, run against the sqlite3 CLI.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "structsql/errors/engine_exceptions.h"
#include "structsql/linkdiscovery/link_discover_strategies.h"
#include "structsql_demo_fixture.h"
#include "structsql_query_support.h"

namespace kov::structsql {
namespace {

class LinkDiscoveryDemoTest : public testing::RestoringStructSqlDemoTest {
 protected:
  // The naming convention comes first in the list and the declared links second. Both strategies
  // work on the session passed in, which must outlive the query build.
  TSqlLinkDiscoverStrategies Strategies(database::TQ3Database& db) {
    return {std::make_shared<TNamingConventionLinkDiscoverStrategy>(&db),
            std::make_shared<TTableLinkDiscoverStrategy>(&db)};
  }
  // Gives a query these link strategies together with the alias strategies, so that both the join
  // found and the names derived from it can be checked.
  testing::BuiltQuery Build(database::TQ3Database& db, const std::string& json) {
    return testing::BuildQuery(db, json, std::make_shared<TShortenerAliasStrategy>(),
                               std::make_shared<TAbsoluteAliasStrategy>(), EngineLimits(),
                               Strategies(db));
  }
};

// The joins below have no sort, so both sides are put in text order before they are compared.
std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    // Skips the newline. After a last line without one, start is past the text size and the loop
    // ends.
    start = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST_P(LinkDiscoveryDemoTest, TheBookingsResourceIsFoundByItsName) {
  database::TQ3Database& db = LogOn();
  // The RES entry gives no join columns; they have to be discovered.
  testing::BuiltQuery built = Build(db, R"({"select": {"table": "BKG", "fields": ["BKG_ID"],
      "tables": [{"table": "RES", "fields": ["RES_DESCR"]}]}})");
  const TMetadataTable* res = built.metadata->GetTable(1);
  EXPECT_EQ(res->JoinField(), "BKG_RES_ID");
  EXPECT_EQ(res->JoinField2(), "RES_ID");
  EXPECT_EQ(res->LinkType(), schema::ltManyToOne);
  EXPECT_EQ(res->LinkProperty(), "BKG_RES_ID_RES");
  // The second selected field has the id f2. Its alias joins the linking column and _DESCR,
  // although the column read is RES_DESCR.
  EXPECT_EQ(built.metadata->FindFieldByID("f2")->GetAlias(), "BKG_RES_ID_DESCR");
  std::vector<std::string> rows = testing::RunRows(db, *built.sql);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, SortedLines(Sqlite3(
                      "SELECT BKG_ID, RES_DESCR FROM BKG LEFT JOIN RES ON RES_ID = BKG_RES_ID;")));
}

TEST_P(LinkDiscoveryDemoTest, AResourcesBookingsAreFoundTheOtherWay) {
  database::TQ3Database& db = LogOn();
  // The same link seen from the master's side: RES is now the parent, so RES_ID becomes JoinField
  // and the linking column BKG_RES_ID becomes JoinField2. The inner join leaves out resources
  // without bookings, as the plain JOIN of the CLI does.
  testing::BuiltQuery built = Build(db, R"({"select": {"table": "RES", "fields": ["RES_ID"],
      "tables": [{"table": "BKG", "join": "inner", "fields": ["BKG_ID"]}]}})");
  const TMetadataTable* bkg = built.metadata->GetTable(1);
  EXPECT_EQ(bkg->JoinField(), "RES_ID");
  EXPECT_EQ(bkg->JoinField2(), "BKG_RES_ID");
  EXPECT_EQ(bkg->LinkType(), schema::ltOneToMany);
  // Still the linking column first and the joined table last, so only the ending differs from the
  // other direction.
  EXPECT_EQ(bkg->LinkProperty(), "BKG_RES_ID_BKG");
  std::vector<std::string> rows = testing::RunRows(db, *built.sql);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, SortedLines(Sqlite3("SELECT RES_ID, BKG_ID FROM RES JOIN BKG ON "
                                      "BKG_RES_ID = RES_ID;")));
}

TEST_P(LinkDiscoveryDemoTest, AJoinThatLinksNothingIsRefused) {
  database::TQ3Database& db = LogOn();
  // Three ways for a join to fail: a column the parent table does not have, a pair of columns that
  // do not link to each other, and an existing column given alone for which no link to the joined
  // table is defined.
  struct Case {
    std::string joined;
    std::string message;
  } cases[] = {
      {R"({"table": "RES", "joinField": "BKG_NOPE"})", "Field BKG_NOPE for table BKG not found in DB Schema"},
      {R"({"table": "RES", "joinField": "BKG_JOB_ID", "joinField2": "RES_DESCR"})",
       "Field BKG_JOB_ID for table BKG is not a valid link to table RES and field RES_DESCR"},
      {R"({"table": "RES", "joinField": "BKG_ID"})",
       "RES does not have defined link to table BKG and field BKG_ID"},
  };
  for (const Case& c : cases) {
    try {
      // The query selects no fields, so the refusal can come only from the join.
      Build(db, R"({"select": {"table": "BKG", "tables": [)" + c.joined + "]}}");
      ADD_FAILURE() << c.joined;
    } catch (const InvalidSQLQueryFieldNotFoundInDBException& e) {
      // The narrower class is caught here; another kind of exception would escape and fail the
      // test.
      EXPECT_EQ(e.Message(), c.message) << c.joined;
    }
  }
}

// Runs in process only.
INSTANTIATE_TEST_SUITE_P(InProcess, LinkDiscoveryDemoTest,
                         ::testing::Values(testing::Transport::InProcess));

}  // namespace
}  // namespace kov::structsql
