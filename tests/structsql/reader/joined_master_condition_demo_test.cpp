// A query that joins a master table which its root also links to by a
// described link field: conditions and sort entries on the joined master's
// columns name the joined table, whatever the description join adds. The
// rows are compared with those the sqlite3 command-line tool reads.

#include <gtest/gtest.h>

#include <string>

#include "core/json/json.h"
#include "structsql/factory/sql_output_factory.h"
#include "structsql/output/json_outputters.h"
#include "structsql_demo_fixture.h"
#include "structsql_output_support.h"

namespace kov::structsql {
namespace {

class JoinedMasterConditionDemoTest : public testing::RestoringStructSqlDemoTest {};

TEST_P(JoinedMasterConditionDemoTest, ConditionsOnAJoinedMasterAnswerItsRows) {
  LogOn();
  const std::string select =
      R"("select": {"table": "BKG", "fields": ["BKG_ID", "BKG_RES_ID"],
          "tables": [{"table": "RES", "linkProperty": "resource", "joinField": "BKG_RES_ID",
                      "joinField2": "RES_ID", "fields": ["RES_ID", "RES_DESCR"]}]},
         "sort": [{"table": "BKG", "field": "BKG_ID"}])";
  struct Case {
    const char* what;
    std::string query;
    std::string sql;
  } cases[] = {
      {"filter on the joined master",
       "{" + select + R"(, "filter": {"table": "RES", "field": "RES_DESCR", "operator": "like", "value": "Patel"}})",
       "SELECT BKG_ID FROM BKG JOIN RES ON BKG_RES_ID = RES_ID WHERE RES_DESCR LIKE '%Patel%' ORDER BY BKG_ID;"},
      {"filter on the joined master's id",
       "{" + select + R"(, "filter": {"table": "RES", "field": "RES_ID", "operator": "=", "value": 3}})",
       "SELECT BKG_ID FROM BKG WHERE BKG_RES_ID = 3 ORDER BY BKG_ID;"},
  };
  for (const Case& c : cases) {
    std::string answered;
    try {
      const core::Json rows =
          testing::RunToOutput(*session_, core::Json::parse(c.query), dfDataSet)->GetOutputAsInterface();
      for (const core::Json& row : rows) {
        answered += (answered.empty() ? "" : "\n") + std::to_string(row["BKG"]["BKG_ID"].get<int>());
      }
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.what << ": " << e.what();
      continue;
    }
    std::string expected = Sqlite3(c.sql);
    while (!expected.empty() && expected.back() == '\n') expected.pop_back();
    ASSERT_FALSE(expected.empty()) << c.what;
    EXPECT_EQ(answered, expected) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, JoinedMasterConditionDemoTest,
                         ::testing::Values(testing::Transport::InProcess, testing::Transport::Tcp));

}  // namespace
}  // namespace kov::structsql
