// JSON queries made by the factory, run through the stand-in server over the
// demonstration database and written by the outputters; Python reads every
// text and compares it with the rows its own sqlite3 reads from the file.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "database/session.h"
#include "entity/json/json_writer.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/query.h"
#include "sql/sql_object.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/factory/sql_output_factory.h"
#include "structsql/metadata/sql_metadata.h"
#include "structsql/output/json_outputters.h"
#include "structsql_demo_fixture.h"
#include "structsql_output_support.h"
#include "support/run_command.h"

namespace kov::structsql {
namespace {

// Resources with their bookings and each booking's job, links found by the
// naming convention.
constexpr const char* kNestedRequest =
    R"({"select": {"table": "RES", "fields": ["RES_ID", {"field": "RES_DESCR", "alias": "name"}],
        "tables": [{"table": "BKG", "linkProperty": "bookings", "fields": ["BKG_ID", "BKG_START"],
                    "tables": [{"table": "JOB", "linkProperty": "job",
                                "fields": ["JOB_ID", "JOB_DESCR"]}]}]},
        "sort": [{"table": "RES", "field": "RES_ID"}, {"table": "BKG", "field": "BKG_ID"}]})";

// Strategies that Output uses unless a test passes its own. kNestedRequest names no join fields,
// so its links depend on this set; one case in ShapesTheOutputCannotTakeSayWhy passes an empty set
// and spells out its join fields instead.
const TLinkDiscoverStrategyTypes kLinks{ldNamingConvetnion, ldTableLink};

// Brings two independent readings of one database together: Output answers through the engine,
// while Oracle and Sqlite3 read the file without it. A test must log on before it calls Output,
// which works on the current session.
class JsonOutputDemoTest : public testing::RestoringStructSqlDemoTest {
 protected:
  // Hands back the outputter and not its text, so a test can choose between GetOutputAsInterface
  // and GetOutputAsString. With single set, the answer is one record instead of an array of them.
  std::unique_ptr<IStructuredSQLOutputter> Output(const std::string& json, TDataFormat format,
                                                  bool allowNulls = true, bool single = false,
                                                  const TLinkDiscoverStrategyTypes& links = kLinks) {
    return testing::RunToOutput(*session_, core::Json::parse(json), format, allowNulls, single, links);
  }

  // The JSON goes through the shell to the script's standard input, so it has to be quoted.
  // Standard error is folded into the result, which makes a Python traceback appear in the failed
  // comparison.
  std::string Oracle(const std::string& text, const std::string& form) const {
    return test_support::RunCommand(
        "echo " + test_support::ShellQuoted(text) + " | /usr/bin/python3 " KOV_SOURCE_DIR
        "/tests/structsql/output/json_output_oracle.py " + DatabasePath() + " " + form +
        " 2>&1");
  }
};

TEST_P(JsonOutputDemoTest, RowsAndEntitiesHoldWhatTheDatabaseHolds) {
  LogOn();
  const core::Json rows = Output(kNestedRequest, dfDataSet)->GetOutputAsInterface();
  // The newline belongs to the script's output, which RunCommand leaves in place; Sqlite3, by
  // contrast, returns its text without the last one.
  EXPECT_EQ(Oracle(entity::WriteJsonText(rows), "rows"), "same\n");
  const core::Json entities = Output(kNestedRequest, dfEntities)->GetOutputAsInterface();
  EXPECT_EQ(Oracle(entity::WriteJsonText(entities), "entities"), "same\n");
  // The rows of one resource fold into one entity.
  EXPECT_EQ(std::to_string(entities.size()), Sqlite3("SELECT COUNT(*) FROM RES;"));
  // A resource with three bookings gives three rows but one entity. The strict comparison makes
  // sure the data really holds such a resource, since otherwise the folding would go untested.
  EXPECT_LT(entities.size(), rows.size());
}

TEST_P(JsonOutputDemoTest, ASingleRecordIsTheElementNullOrAnError) {
  LogOn();
  // Left open after the comma on purpose: each use appends a limit or a filter together with the
  // closing brace.
  const std::string one =
      R"({"select": {"table": "RES", "fields": ["RES_ID", "RES_DESCR"]}, "sort": [{"table": "RES", "field": "RES_ID"}], )";
  const core::Json first = Output(one + R"("limit": 1})", dfEntities, true, true)->GetOutputAsInterface();
  EXPECT_EQ(first["RES"]["RES_DESCR"].get<std::string>(),
            Sqlite3("SELECT RES_DESCR FROM RES ORDER BY RES_ID LIMIT 1;"));
  // No id lies below 0, so the query finds no row, and in single mode that is null and not an
  // error.
  EXPECT_TRUE(Output(one + R"("filter": {"table": "RES", "field": "RES_ID", "operator": "<", "value": 0}})",
                     dfDataSet, true, true)
                  ->GetOutputAsInterface()
                  .is_null());
  // The same empty result without single mode is an empty array, so null is tied to asking for one
  // record.
  EXPECT_EQ(Output(one + R"("filter": {"table": "RES", "field": "RES_ID", "operator": "<", "value": 0}})",
                   dfDataSet)
                ->GetOutputAsString(),
            "[]");
  try {
    // Two rows are the smallest result that breaks the single record rule. The engine must raise
    // instead of quietly answering the first.
    Output(one + R"("limit": 2})", dfDataSet, true, true)->GetOutputAsInterface();
    ADD_FAILURE();
  } catch (const InvalidSQLQueryNoSingleRecordResult& e) {
    EXPECT_EQ(e.Message(),
              "More than single record returned from dataset while using signle record output");
  }
  // Built directly, with no query run through it, so there is nothing to give out. That state has
  // its own exception and is not mistaken for an empty answer.
  TMappedDataSetJSONOutputter unbuilt(session_.get(), true);
  EXPECT_THROW(unbuilt.GetOutputAsString(), InvalidSQLQueryNoOutputGenerated);
}

TEST_P(JsonOutputDemoTest, NullsAreNullOrTheirTypesEmptyValue) {
  LogOn();
  // The filter asks for rows where both columns are blank, so the query depends on the update
  // below to be sure of finding one.
  const std::string query =
      R"({"select": {"table": "BKG", "fields": ["BKG_ID", "BKG_END", "BKG_CUR_CODE1", "BKG_JOB_ID"]},
          "filter": {"and": [{"table": "BKG", "field": "BKG_END", "operator": "blank"},
                             {"table": "BKG", "field": "BKG_CUR_CODE1", "operator": "blank"}]}, "limit": 1})";
  Sqlite3Write(
      "UPDATE BKG SET BKG_END = NULL, BKG_CUR_CODE1 = NULL, BKG_JOB_ID = NULL WHERE BKG_ID = "
      "(SELECT MIN(BKG_ID) FROM BKG);");
  const core::Json withNulls = Output(query, dfDataSet, true, true)->GetOutputAsInterface();
  // Single mode answers null when no row matches. Stopping here reports that plainly, before the
  // lines below index into the value.
  ASSERT_TRUE(withNulls.is_object()) << withNulls.dump();
  EXPECT_TRUE(withNulls["BKG"]["BKG_END"].is_null());
  EXPECT_TRUE(withNulls["BKG"]["BKG_CUR_CODE1"].is_null());
  // Only allowNulls differs from the call above, so the changed values come from that switch
  // alone.
  const core::Json empty = Output(query, dfDataSet, false, true)->GetOutputAsInterface();
  // A date counts days from 30 December 1899, so the empty value 0 is written as that day at
  // midnight.
  EXPECT_EQ(empty["BKG"]["BKG_END"], "1899-12-30T00:00:00");
  EXPECT_EQ(empty["BKG"]["BKG_CUR_CODE1"], "");
  EXPECT_EQ(empty["BKG"]["BKG_JOB_ID"], 0);
}

// A stored date no calendar holds reaches the answer as null; the other
// rows keep their dates.
TEST_P(JsonOutputDemoTest, ADateOutsideTheCalendarIsAnsweredAsNull) {
  LogOn();
  // The value is a count of days, far below what a year, month and day can express. The lowest id
  // is changed so that the damaged row sorts first and is rows[0] below.
  Sqlite3Write("UPDATE BKG SET BKG_START = -1e300 WHERE BKG_ID = (SELECT MIN(BKG_ID) FROM BKG);");
  const core::Json rows =
      Output(R"({"select": {"table": "BKG", "fields": ["BKG_ID", "BKG_START"]},
                 "sort": [{"table": "BKG", "field": "BKG_ID"}], "limit": 2})",
             dfDataSet)
          ->GetOutputAsInterface();
  // Both rows must be present before they are indexed; a load that dropped the damaged row or
  // failed because of it would show here.
  ASSERT_EQ(rows.size(), 2u) << rows.dump();
  EXPECT_EQ(std::to_string(rows[0]["BKG"]["BKG_ID"].get<int>()), Sqlite3("SELECT MIN(BKG_ID) FROM BKG;"));
  EXPECT_TRUE(rows[0]["BKG"]["BKG_START"].is_null()) << rows.dump();
  EXPECT_TRUE(rows[1]["BKG"]["BKG_START"].is_string()) << rows.dump();
}

// A query whose rows cannot be loaded raises; once the rows can be loaded
// again the next query of the session answers them, not the empty rows the
// failed load left.
TEST_P(JsonOutputDemoTest, AFailedLoadIsRetriedByTheNextQuery) {
  LogOn();
  const std::string query =
      R"({"select": {"table": "JOB", "fields": ["JOB_ID", "JOB_DESCR"]},
          "sort": [{"table": "JOB", "field": "JOB_ID"}]})";
  // One "id|description" line for each job, without a newline at the end. The loop below therefore
  // puts its newline in front of every row but the first.
  const std::string expected = Sqlite3("SELECT JOB_ID || '|' || JOB_DESCR FROM JOB ORDER BY JOB_ID;");
  // A text where the server reads a whole number: its refresh of the rows fails.
  const std::string kept = Sqlite3("SELECT JOB_CLT_ID FROM JOB WHERE JOB_ID = (SELECT MIN(JOB_ID) FROM JOB);");
  // SQLite's column types do not stop a text from being stored where whole numbers are declared,
  // so this write succeeds and the trouble starts only when the server reads the row.
  Sqlite3Write(
      "UPDATE JOB SET JOB_CLT_ID = 'not a number' WHERE JOB_ID = (SELECT MIN(JOB_ID) FROM JOB);");
  // The query does not select JOB_CLT_ID and fails all the same, because the refresh reads that
  // column too. The kind of exception does not matter here.
  EXPECT_ANY_THROW(Output(query, dfDataSet));
  // Sqlite3 returns an empty text for a NULL, and pasting that in would leave the statement
  // without a value, so NULL is written out by name.
  Sqlite3Write("UPDATE JOB SET JOB_CLT_ID = " + (kept.empty() ? std::string("NULL") : kept) +
               " WHERE JOB_ID = (SELECT MIN(JOB_ID) FROM JOB);");
  // There is no new logon in between: the point is that the same session recovers.
  const core::Json rows = Output(query, dfDataSet)->GetOutputAsInterface();
  std::string answered;
  for (const core::Json& row : rows) {
    answered += (answered.empty() ? "" : "\n") + std::to_string(row["JOB"]["JOB_ID"].get<int>()) +
                "|" + (row["JOB"]["JOB_DESCR"].is_string() ? row["JOB"]["JOB_DESCR"].get<std::string>() : "null");
  }
  EXPECT_EQ(answered, expected);
}

// Whether the key is a member of some object inside the value.
bool HoldsKey(const core::Json& value, const std::string& key) {
  // The object test comes first because only an object has keys to look up.
  if (value.is_object() && value.contains(key)) return true;
  // Numbers, texts, booleans and null hold nothing further, which ends the recursion.
  if (!value.is_structured()) return false;
  // For an object this walks the member values, for an array its elements, so one loop reaches a
  // key at whatever depth a shape puts it.
  for (const core::Json& inner : value) {
    if (HoldsKey(inner, key)) return true;
  }
  return false;
}

// A column the user may not read (jsmith's RES_EMAIL) is left out of every
// shape, not answered as null.
TEST_P(JsonOutputDemoTest, AColumnTheUserMayNotReadIsLeftOut) {
  // The column is asked for once on the root table and once on a linked one, since its removal has
  // to work in both places.
  const std::string queries[] = {
      R"({"select": {"table": "RES", "fields": ["RES_ID", "RES_EMAIL", "RES_DESCR"]}})",
      R"({"select": {"table": "BKG", "fields": ["BKG_ID"], "tables": [{"table": "RES",
          "linkProperty": "resource", "joinField": "BKG_RES_ID", "joinField2": "RES_ID",
          "fields": ["RES_ID", "RES_EMAIL"]}]}})",
  };
  for (const std::string& query : queries) {
    for (TDataFormat format : {dfDataSet, dfEntities}) {
      // The pass before ended as jsmith, so the default user has to log on again each time.
      LogOn();
      const core::Json all = Output(query, format)->GetOutputAsInterface();
      ASSERT_FALSE(all.empty()) << query;
      // Shows that the column is there for a user who may read it. Without this, its absence for
      // jsmith could simply mean that the query never returns it.
      EXPECT_TRUE(HoldsKey(all, "RES_EMAIL")) << all.dump();
      LogOn("jsmith", testing::kUserPassword);
      const core::Json own = Output(query, format)->GetOutputAsInterface();
      ASSERT_FALSE(own.empty()) << query;
      EXPECT_FALSE(HoldsKey(own, "RES_EMAIL")) << own.dump();
      EXPECT_TRUE(HoldsKey(own, "RES_ID")) << own.dump();
    }
  }
}

TEST_P(JsonOutputDemoTest, ShapesTheOutputCannotTakeSayWhy) {
  LogOn();
  // The second case gives its join fields, so the tables are linked and only the property name is
  // lacking. The third uses alias x in two different tables, which shows that aliases must be
  // unique over the whole output and not just within a table.
  struct Case {
    std::string query;
    TDataFormat format;
    TLinkDiscoverStrategyTypes links;
    std::string name;
    std::string message;
  } cases[] = {
      {R"({"select": {"table": "RES", "fields": ["RES_ID"], "tables": [{"table": "BKG",
          "linkProperty": "b", "fields": ["BKG_START"]}]}})",
       dfEntities, kLinks, "InvalidSQLQueryMissingIdField",
       "Missing _ID field for table: BKG with alias: BKG from query."},
      {R"({"select": {"table": "RES", "fields": ["RES_ID"], "tables": [{"table": "BKG",
          "joinField": "RES_ID", "joinField2": "BKG_RES_ID", "fields": ["BKG_ID"]}]}})",
       dfEntities, {}, "InvalidSQLQueryNoLinkPropertySpecified",
       "No link property specified for table: BKG with alias: BKG"},
      {R"({"select": {"table": "RES", "fields": [{"field": "RES_ID", "alias": "x"}], "tables": [{"table": "BKG",
          "fields": [{"field": "BKG_ID", "alias": "x"}]}]}})",
       dfDataSet, kLinks, "InvalidSQLQueryDuplicatedFieldAlias",
       "Field with alias: JSONALIAS_x already added to output"},
  };
  for (const Case& c : cases) {
    try {
      // Nothing is read from the outputter: the refusal must come while the output is being made.
      Output(c.query, c.format, true, false, c.links);
      ADD_FAILURE() << c.query;
    } catch (const InvalidSQLQueryException& e) {
      // One handler for the base class serves all the cases, so the name is what tells the
      // exceptions apart.
      EXPECT_STREQ(e.Name(), c.name.c_str()) << c.query;
      EXPECT_EQ(e.Message(), c.message) << c.query;
    }
  }
}

// A history field is an array of its entries, each with the linked record's
// fields from the record cache.
TEST_P(JsonOutputDemoTest, AHistoryFieldIsAnArrayOfItsEntries) {
  LogOn();
  // Calls the helper directly because Output has no parameter for the last argument, asShortener.
  const core::Json rows = testing::RunToOutput(
      *session_, core::Json::parse(R"({"select": {"table": "RES", "fields": ["RES_ID",
          {"field": "Diary Group", "alias": "diary"}]}, "sort": [{"table": "RES", "field": "RES_ID"}]})"),
      dfDataSet, true, false, kLinks, asShortener)->GetOutputAsInterface();
  std::string answered;
  for (const core::Json& row : rows) {
    // An alias comes out with the prefix JSONALIAS_. A resource with an empty history adds no
    // line, which matches the inner join in the statement below.
    for (const core::Json& entry : row["RES"]["JSONALIAS_diary"]) {
      answered += std::to_string(row["RES"]["RES_ID"].get<int>()) + "|" +
                  std::to_string(entry["LinkedID"].get<int>()) + "|" +
                  entry["HistoryStart"].get<std::string>() + "|" +
                  entry["DGP_DESCR"].get<std::string>() + "\n";
      EXPECT_EQ(entry["HistoryID"], entry["LinkedID"]);
    }
  }
  // Adding 2415018.5 turns a stored day count into SQLite's Julian day, so 0 becomes
  // 1899-12-30T00:00:00. The ordering also requires each history to be listed by its start.
  EXPECT_EQ(answered, Sqlite3("SELECT RSD_RES_ID, RSD_DGP_ID, strftime('%Y-%m-%dT%H:%M:%S', "
                              "RSD_START + 2415018.5), DGP_DESCR FROM RSD JOIN DGP ON DGP_ID = "
                              "RSD_DGP_ID ORDER BY RSD_RES_ID, RSD_START;") + "\n");
}

// Runs every test above twice, once for each transport; parameterised tests do not run without
// such a line.
INSTANTIATE_TEST_SUITE_P(Transports, JsonOutputDemoTest,
                         ::testing::Values(testing::Transport::InProcess, testing::Transport::Tcp));

}  // namespace
}  // namespace kov::structsql
