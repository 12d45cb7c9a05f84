// Queries written to attack or exhaust the engine: each is refused with the
// engine's error before anything runs, and the database is left as it was.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sql/sql_object.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/settings/engine_limits.h"
#include "structsql_demo_fixture.h"
#include "structsql_query_support.h"

namespace kov::structsql {
namespace {

using testing::BuildQuery;

// Composes JSON query text, hands it to BuildQuery and compares the exception that comes back with
// an expected text. The helpers work on plain strings: one wraps a filter in a small query on RES,
// the others make a condition, nest it or repeat it until a limit is passed. The first test takes
// the limits as they stand and compares a fingerprint of RES from before and after all the cases.
// The second lowers six limits, then checks queries just above them and queries that exactly meet
// them.
std::string Select(const std::string& filter) {
  return R"({"select": {"table": "RES", "fields": ["RES_ID"]}, "filter": )" + filter + "}";
}

// The value goes in as raw JSON, so a string must bring its own quotes: Term("1") compares with
// the number 1, while the "SQL in a value" case passes a quoted text.
std::string Term(const std::string& value = "1") {
  return R"({"table": "RES", "field": "RES_ID", "operator": "=", "value": )" + value + "}";
}

// Wraps from the inside out: Repeat("[", "1", "]", 2) gives [[1]], and times 0 gives inner
// unchanged. Open and close must balance, or the query would be refused as bad JSON and not for
// its depth.
std::string Repeat(const std::string& open, const std::string& inner, const std::string& close,
                   int times) {
  std::string text = inner;
  for (int i = 0; i < times; ++i) text = open + text + close;
  return text;
}

// count copies of item, separated by commas.
std::string List(const std::string& item, int count) {
  std::string text;
  // The comma goes before every item but the first, so List("1", 3) gives 1,1,1 and a count of 0
  // gives an empty text. The caller adds the brackets.
  for (int i = 0; i < count; ++i) text += (i ? "," : "") + item;
  return text;
}

// Unlike List, this gives each condition its own value, 0 up to count - 1, so no two terms are the
// same.
std::string ManyTerms(int count) {
  std::string terms;
  for (int i = 0; i < count; ++i) terms += (i ? "," : "") + Term(std::to_string(i));
  return R"({"or": [)" + terms + "]}";
}

// Adds nothing to its base; it gives the parameterized tests below a suite name of their own.
class HostileQueryDemoTest : public testing::RestoringStructSqlDemoTest {};

TEST_P(HostileQueryDemoTest, EachIsRefusedWithAClearError) {
  database::TQ3Database& db = LogOn();
  // The count shows rows added or removed, and the sum shows ids that changed while the count
  // stayed the same. It is read after LogOn, so whatever logging on does is already included.
  const std::string before = Sqlite3("SELECT COUNT(*), SUM(RES_ID) FROM RES;");
  // Sizes are chosen to pass one limit clearly: 40 levels against 32, 600 against 512. The short
  // lists hold 12 values each, but 900 of them make 10,800, which shows that the limit of 10,000
  // counts values over the whole filter and not for each list.
  struct Case {
    // Labels a failure in place of the query, whose text can hold 70,000 entries.
    const char* what;
    std::string query;
    std::string name;
    // Compared in full, so a change to the wording of an engine error must be made here too.
    std::string message;
  } cases[] = {
      {"SQL as a table", R"({"select": {"table": "RES; DELETE FROM RES", "fields": ["RES_ID"]}})",
       "InvalidSQLQueryTableNotFoundInDBException", "Table RES; DELETE FROM RES not found in the DB"},
      {"unknown table", R"({"select": {"table": "XYZ"}})", "InvalidSQLQueryTableNotFoundInDBException",
       "Table XYZ not found in the DB"},
      {"SQL as a field",
       Select(R"({"table": "RES", "field": "RES_ID=1 OR 1", "operator": "=", "value": 1})"),
       "InvalidSQLQueryFieldNotFoundInDBException",
       "Field RES_ID=1 OR 1 for table RES not found in DB Schema"},
      {"unknown field in a filter",
       Select(R"({"table": "RES", "field": "RES_NOPE", "operator": "=", "value": 1})"),
       "InvalidSQLQueryFieldNotFoundInDBException",
       "Field RES_NOPE for table RES not found in DB Schema"},
      {"SQL as an operator",
       Select(R"({"table": "RES", "field": "RES_ID", "operator": "= 1 OR 1 =", "value": 1})"),
       "InvalidSQLQueryOperatorException", "Operator: = 1 OR 1 = is not a valid one"},
      {"SQL as an id", R"({"select": {"table": "RES", "fields": [{"field": "RES_ID",
          "id": "x FROM RES; --"}]}})",
       "InvalidSQLQueryAliasException", "Alias JSONID_x FROM RES; -- is not a valid one"},
      {"SQL as a join field", R"({"select": {"table": "RES", "tables": [{"table": "BKG",
          "joinField": "RES_ID OR 1=1", "joinField2": "BKG_RES_ID"}]}})",
       "InvalidSQLQueryFieldNotFoundInDBException",
       "Field RES_ID OR 1=1 for table RES not found in DB Schema"},
      {"SQL in a value", Select(Term(R"("1; DELETE FROM RES")")), "InvalidSQLQueryTypeException",
       "1; DELETE FROM RES is an invalid value for type ftInteger"},
      {"SQL as a group word", Select(R"({"and": 5})"), "InvalidSQLQueryWrongFormat",
       "The filter's \"and\" is not a JSON array"},
      {"deep filter", Select(Repeat(R"({"not": )", Term(), "}", 40)),
       "InvalidSQLQueryLimitException", "The query's filter nests deeper than 32 levels"},
      {"deep text", Select(Repeat("[", "1", "]", 600)), "InvalidSQLQueryLimitException",
       "The query nests deeper than 512 levels"},
      {"10,000 filter terms", Select(ManyTerms(10000)), "InvalidSQLQueryLimitException",
       "The query's filter has more than 1000 terms"},
      {"deep joins",
       R"({"select": )" + Repeat(R"({"table": "RES", "joinField": "RES_ID", "joinField2": "RES_ID", "tables": [)",
                               R"({"table": "RES"})", "]}", 40) + "}",
       "InvalidSQLQueryLimitException", "The query joins tables deeper than 32 levels"},
      {"70,000 fields",
       R"({"select": {"table": "RES", "fields": [)" + List(R"("RES_ID")", 70000) + "]}}",
       "InvalidSQLQueryLimitException", "The query has more than 1000 fields"},
      {"70,000 sort entries",
       R"({"select": {"table": "RES", "fields": ["RES_ID"]}, "sort": [)" +
           List(R"({"table": "RES", "field": "RES_ID"})", 70000) + "]}",
       "InvalidSQLQueryLimitException", "The query has more than 64 sort and group entries"},
      {"70,000 values in one list",
       Select(R"({"table": "RES", "field": "RES_ID", "operator": "in", "value": [)" +
              List("1", 70000) + "]}"),
       "InvalidSQLQueryLimitException", "The query's filter lists more than 10000 values"},
      {"10,800 values in short lists",
       Select(R"({"or": [)" +
              List(R"({"table": "RES", "field": "RES_ID", "operator": "in", "value": [)" +
                       List("1", 12) + "]}",
                   900) +
              "]}"),
       "InvalidSQLQueryLimitException", "The query's filter lists more than 10000 values"},
      {"20,000 macros in one condition",
       Select(R"({"table": "RES", "field": "RES_DESCR", "operator": "=", "value": "A", "macros": [)" +
              List(R"("upper")", 20000) + "]}"),
       "InvalidSQLQueryLimitException", "A filter condition has more than 16 macros"},
      {"no known field", R"({"select": {"table": "RES", "fields": ["RES_NOPE", "NOPE"]}})",
       "InvalidSQLQueryFieldNotFoundInDBException", "The query selects no field found in DB Schema"},
      {"no field at all", R"({"select": {"table": "RES"}, "filter": {"table": "RES",
          "field": "RES_ID", "operator": "=", "value": 1}})",
       "InvalidSQLQueryFieldNotFoundInDBException", "The query selects no field found in DB Schema"},
      {"too many rows", R"({"select": {"table": "RES", "fields": ["RES_ID"]}, "limit": 1000000})",
       "InvalidSQLQueryLimitException", "The query asks for 1000000 rows; at most 100000 are allowed"},
      {"not an object", "[1, 2]", "InvalidSQLQueryWrongFormat", "The query is not a JSON object"},
      {"not JSON", "{'select': ", "InvalidSQLQueryWrongFormat", "The query is not a JSON object"},
  };
  for (const Case& c : cases) {
    // The try block sits inside the loop so that one refusal does not end the run and the
    // remaining cases are still checked.
    try {
      // Short generated aliases, so that one table may be joined many times.
      BuildQuery(db, c.query, std::make_shared<TShortenerAliasStrategy>());
      // Reached only if the query was accepted. ADD_FAILURE records this without leaving the test,
      // so the next case still runs.
      ADD_FAILURE() << c.what;
    } catch (const InvalidSQLQueryException& e) {
      // The handler catches the common base class, so the name is what tells one kind of refusal
      // from another. STREQ compares the characters; EXPECT_EQ on two C strings would compare
      // pointers.
      EXPECT_STREQ(e.Name(), c.name.c_str()) << c.what;
      EXPECT_EQ(e.Message(), c.message) << c.what;
    }
  }
  // Checked once after the loop, so a difference shows that some case changed RES but not which
  // one.
  EXPECT_EQ(Sqlite3("SELECT COUNT(*), SUM(RES_ID) FROM RES;"), before);
}

TEST_P(HostileQueryDemoTest, TheLimitsComeFromTheSettings) {
  database::TQ3Database& db = LogOn();
  // Starts from a copy of the current limits, so those not set below, such as the nesting depths,
  // keep their values.
  TEngineLimits tight = EngineLimits();
  tight.maxJoins = 1;
  // Not tested by the refusals in the table; the row counts and RowCap checks at the end depend on
  // it.
  tight.maxRows = 3;
  tight.maxFields = 2;
  // Sort and group entries share this limit: one of each makes 2, which is refused although
  // neither list is longer than 1.
  tight.maxSortEntries = 1;
  // The refused filter has lists of 2 and 1 values, 3 together, so it fails although each list
  // alone would fit.
  tight.maxInValues = 2;
  tight.maxMacros = 1;
  // Must be a named object so that it lives until the test ends; a temporary would be destroyed at
  // the semicolon, before any query is built.
  testing::ScopedEngineLimits scope(tight);
  struct Case {
    std::string query;
    std::string message;
  } cases[] = {
      {R"({"select": {"table": "RES", "fields": ["RES_ID"], "tables": [
          {"table": "BKG", "joinField": "RES_ID", "joinField2": "BKG_RES_ID"},
          {"table": "JOB", "joinField": "RES_ID", "joinField2": "JOB_ID"}]}})",
       "The query joins more than 1 tables"},
      // The description of the link field counts as a field.
      {R"({"select": {"table": "BKG", "fields": ["BKG_ID", "BKG_RES_ID"]}})",
       "The query has more than 2 fields"},
      {R"({"select": {"table": "RES", "fields": ["RES_ID"]}, "group": [{"table": "RES",
          "field": "RES_ID"}], "sort": [{"table": "RES", "field": "RES_ID"}]})",
       "The query has more than 1 sort and group entries"},
      {Select(R"({"or": [{"table": "RES", "field": "RES_ID", "operator": "in", "value": [1, 2]},
                        {"table": "RES", "field": "RES_ID", "operator": "not in", "value": [3]}]})"),
       "The query's filter lists more than 2 values"},
      {Select(R"({"table": "RES", "field": "RES_DESCR", "operator": "=", "value": "A",
                 "macros": ["upper", {"macro": "nullVal", "parameters": ["B"]}]})"),
       "A filter condition has more than 1 macros"},
  };
  for (const Case& c : cases) {
    try {
      BuildQuery(db, c.query);
      ADD_FAILURE() << c.query;
    } catch (const InvalidSQLQueryLimitException& e) {
      // Only the limit exception is caught, so a query refused for another reason escapes the loop
      // and fails the test.
      EXPECT_EQ(e.Message(), c.message) << c.query;
    }
  }
  // At the limits the queries run; one without a limit of its own reads one
  // row past the allowed rows, which the outputters refuse (the row bound's
  // own test: output/change_counts_and_row_bound_demo_test.cpp).
  testing::BuiltQuery built = BuildQuery(
      db, Select(R"({"table": "RES", "field": "RES_ID", "operator": "in", "value": [1, 2]})"));
  // Two values exactly meet maxInValues, so the limit itself is still allowed.
  EXPECT_EQ(testing::RunRows(db, *built.sql).size(), 2u);
  built = BuildQuery(db, Select(R"({"table": "RES", "field": "RES_DESCR", "operator": "not blank",
                                   "macros": ["upper"]})"));
  // 3 allowed rows plus the extra one make 4, so RES needs at least four rows with a description
  // for this to hold.
  EXPECT_EQ(testing::RunRows(db, *built.sql).size(), 4u);
  // The cap holds the allowed 3, not the 4 rows read, so a reader of the rows can tell that there
  // were too many.
  EXPECT_EQ(built.metadata->RowCap(), 3);
  // A limit equal to maxRows is accepted, and no extra row is read for it.
  built = BuildQuery(db, R"({"select": {"table": "RES", "fields": ["RES_ID"]}, "limit": 3})");
  EXPECT_EQ(testing::RunRows(db, *built.sql).size(), 3u);
  EXPECT_EQ(built.metadata->RowCap(), 0) << "a limit of its own is answered, never refused";
}

// TEST_P bodies run only once they are instantiated; this runs both tests once in process and once
// over TCP.
INSTANTIATE_TEST_SUITE_P(Transports, HostileQueryDemoTest,
                         ::testing::Values(testing::Transport::InProcess, testing::Transport::Tcp));

}  // namespace
}  // namespace kov::structsql
