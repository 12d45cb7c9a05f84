// What a client of the JSON entry points reads through the engine, over the
// stand-in server and the demonstration database, in process and over TCP:
// the change count of every row it may read (asked for by name or through
// "all"), which it sends back with its changes, while the columns its rights
// keep from it stay out; and a query without a limit of its own whose rows
// go past the engine's bound is refused whole instead of answered cut short.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/executor/json_executor.h"
#include "structsql/settings/engine_limits.h"
#include "structsql/update/structured_updaters.h"
#include "structsql_demo_fixture.h"
#include "structsql_query_support.h"

namespace kov::structsql {
namespace {

class ChangeCountsAndRowBoundTest : public testing::RestoringStructSqlDemoTest {
 protected:
  // The rows the query answers through a fresh JSON executor.
  core::Json Select(const std::string& query, TDataFormat format = dfDataSet) {
    TStructuredSQLJSONExecutor executor;
    executor.SetDB(session_.get());
    executor.SetData(query);
    executor.SetDataFormat(format);
    executor.SetOutputMetadata(false);
    executor.ExecuteSelect();
    return core::Json::parse(executor.GetOutput());
  }

  // "id|change count" of each row, as the answer gives them and as the
  // sqlite3 program reads them.
  static std::string IdsAndCounts(const core::Json& rows, const std::string& table) {
    std::string text;
    for (const core::Json& row : rows) {
      const core::Json& values = row.at(table);
      if (!values.contains(table + "_CHANGE_COUNT")) return "no " + table + "_CHANGE_COUNT";
      text += std::to_string(values.at(table + "_ID").get<int>()) + "|" +
              std::to_string(values.at(table + "_CHANGE_COUNT").get<int>()) + "\n";
    }
    return text;
  }
  std::string StoredIdsAndCounts(const std::string& table, const std::string& where = "1") {
    const std::string out = Sqlite3("SELECT " + table + "_ID, " + table + "_CHANGE_COUNT FROM " +
                                    table + " WHERE " + where + " ORDER BY 1;");
    return out.empty() ? out : out + "\n";
  }
};

TEST_P(ChangeCountsAndRowBoundTest, EachReadableRowCarriesItsChangeCountAndNoHiddenColumn) {
  struct Case {
    const char* user;
    const char* password;
    const char* table;
    std::string query;
    // The rows the user reads, as sqlite3 selects them.
    std::string where;
  };
  const std::vector<Case> cases = {
      {"Administrator", testing::kAdminPassword, "RES",
       R"({"select": {"table": "RES", "all": true}, "sort": [{"table": "RES", "field": "RES_ID"}]})",
       "1"},
      {"jsmith", testing::kUserPassword, "RES",
       R"({"select": {"table": "RES", "all": true}, "sort": [{"table": "RES", "field": "RES_ID"}]})",
       "1"},
      {"jsmith", testing::kUserPassword, "USR",
       R"({"select": {"table": "USR", "all": true}, "sort": [{"table": "USR", "field": "USR_ID"}]})",
       "1"},
      // Asked for by name, of the rows row security lets jsmith read.
      {"jsmith", testing::kUserPassword, "BKG",
       R"({"select": {"table": "BKG", "fields": ["BKG_ID", "BKG_CHANGE_COUNT"]},
           "sort": [{"table": "BKG", "field": "BKG_ID"}]})",
       "BKG_RES_ID = 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " " + c.query);
    LogOn(c.user, c.password);
    const core::Json rows = Select(c.query);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(IdsAndCounts(rows, c.table), StoredIdsAndCounts(c.table, c.where));
    for (const core::Json& row : rows) {
      EXPECT_FALSE(row.at(c.table).contains("USR_PASSWORD"));
      if (std::string(c.user) == "jsmith") {
        EXPECT_FALSE(row.at(c.table).contains("RES_EMAIL"));
      }
    }
  }
}

// The count read is the one to send back: a change that carries it is
// written, and one that carries it again once the row moved on is refused.
TEST_P(ChangeCountsAndRowBoundTest, TheChangeCountReadIsTheVersionAChangeSendsBack) {
  LogOn("jsmith", testing::kUserPassword);
  const int id = std::stoi(Sqlite3("SELECT MIN(BKG_ID) FROM BKG WHERE BKG_RES_ID = 2;"));
  const core::Json select = core::Json::parse(
      R"({"table": "BKG", "fields": ["BKG_ID", "BKG_CHANGE_COUNT", "BKG_NOTES"]})");
  const core::Json rows = Select(core::Json{{"select", select},
                                            {"filter", {{"table", "BKG"},
                                                        {"field", "BKG_ID"},
                                                        {"operator", "="},
                                                        {"value", id}}}}
                                     .dump());
  ASSERT_EQ(rows.size(), 1u);
  core::Json change = rows[0];
  change["BKG"]["BKG_NOTES"] = "sent back with its version";
  TStructuredSQLUpdater updater(true);
  RunChange(session_.get(), updater, select, core::Json::array({change}));
  EXPECT_EQ(Sqlite3("SELECT BKG_NOTES FROM BKG WHERE BKG_ID = " + std::to_string(id) + ";"),
            "sent back with its version");
  change["BKG"]["BKG_NOTES"] = "sent with the version it had before";
  TStructuredSQLUpdater again(true);
  EXPECT_THROW(RunChange(session_.get(), again, select, core::Json::array({change})),
               InvalidSQLQueryEntityNotUpToDate);
  EXPECT_EQ(Sqlite3("SELECT BKG_NOTES FROM BKG WHERE BKG_ID = " + std::to_string(id) + ";"),
            "sent back with its version");
}

TEST_P(ChangeCountsAndRowBoundTest, AQueryWithoutALimitPastTheBoundIsRefusedWhole) {
  LogOn();
  const int resources = std::stoi(Sqlite3("SELECT COUNT(*) FROM RES;"));
  ASSERT_GT(resources, 3);
  TEngineLimits limits = EngineLimits();
  const std::string all = R"({"select": {"table": "RES", "fields": ["RES_ID", "RES_DESCR"]})";
  const std::string refused = "The query answers more than " + std::to_string(resources - 1) +
                              " rows; at most " + std::to_string(resources - 1) +
                              " are allowed: narrow its filter or give it a \"limit\"";
  struct Case {
    const char* what;
    int32_t maxRows;
    std::string query;
    TDataFormat format;
    // The rows answered, or the refusal's message.
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no limit, rows", resources - 1, all + "}", dfDataSet, refused},
      {"no limit, entities", resources - 1, all + "}", dfEntities, refused},
      {"a limit of 0", resources - 1, all + R"(, "limit": 0})", dfDataSet, refused},
      {"a negative limit", resources - 1, all + R"(, "limit": -5})", dfDataSet, refused},
      {"no limit, as many rows as the bound", resources, all + "}", dfDataSet,
       std::to_string(resources)},
      {"a limit of its own at the bound", resources - 1,
       all + R"(, "limit": )" + std::to_string(resources - 1) + "}", dfDataSet,
       std::to_string(resources - 1)},
      {"no limit, filtered below the bound", resources - 1,
       all + R"(, "filter": {"table": "RES", "field": "RES_ID", "operator": "<", "value": 3}})",
       dfDataSet, Sqlite3("SELECT COUNT(*) FROM RES WHERE RES_ID < 3;")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    limits.maxRows = c.maxRows;
    testing::ScopedEngineLimits scope(limits);
    std::string answered;
    try {
      answered = std::to_string(Select(c.query, c.format).size());
    } catch (const InvalidSQLQueryLimitException& e) {
      answered = e.Message();
    }
    EXPECT_EQ(answered, c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, ChangeCountsAndRowBoundTest,
                         ::testing::Values(testing::Transport::InProcess,
                                           testing::Transport::Tcp));

}  // namespace
}  // namespace kov::structsql
