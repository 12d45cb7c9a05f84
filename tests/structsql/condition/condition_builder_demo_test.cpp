// A filter alone as the text of a condition on one table, and checked field
// lists, over the demonstration schema; the condition is run through the
// session against the sqlite3 CLI.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "sql/sql_object.h"
#include "structsql/condition/condition_builder.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql_demo_fixture.h"
#include "structsql_query_support.h"

namespace kov::structsql {
namespace {

using ConditionBuilderDemoTest = testing::RestoringStructSqlDemoTest;

// The expected text carries its values as _PRM(value, type) markers, here with s for the string
// and i for the numbers and the boolean. A like value is wrapped in percent signs and its quote
// doubled, so o'n becomes '%o''n%', and true becomes _PRM(1, i). The text is compared first and
// then run, so a case fails if it reads right but selects the wrong rows.
TEST_P(ConditionBuilderDemoTest, AFilterBecomesConditionTextWithItsValues) {
  database::TQ3Database& db = LogOn();
  TSqlConditionBuilder builder(&db);
  struct Case {
    const char* filter;
    const char* condition;
    // The same condition in plain SQLite terms. It is kept apart from the expected text because
    // the CLI is given plain values instead of _PRM, and because an empty text would leave WHERE
    // without an operand, so 1=1 stands there.
    const char* sqlite;
  } cases[] = {
      {R"({"and": [{"table": "RES", "field": "RES_DESCR", "operator": "like", "value": "o'n"},
                   {"table": "RES", "field": "RES_ID", "operator": "in", "value": [4, 7]}]})",
       "(RES_DESCR like _PRM('%o''n%', s)) and (RES_ID in (_PRM(4, i),_PRM(7, i)))",
       "RES_DESCR LIKE '%o''n%' AND RES_ID IN (4, 7)"},
      {R"({"table": "RES", "field": "RES_ACTIVE_BIT", "operator": "=", "value": true})",
       "RES_ACTIVE_BIT = _PRM(1, i)", "RES_ACTIVE_BIT = 1"},
      {R"({"and": []})", "", "1=1"},
      {R"({"or": [{"and": []}, {"table": "RES", "field": "RES_ID", "operator": "<", "value": 3}]})",
       "(1=1) or (RES_ID < _PRM(3, i))", "1=1"},
      {R"({"and": [{"not": {"or": []}}, {"table": "RES", "field": "RES_ID", "operator": "<", "value": 3}]})",
       "(not(1=0)) and (RES_ID < _PRM(3, i))", "RES_ID < 3"},
      // With no operator the field's expression alone is the condition.
      {R"({"table": "RES", "field": "RES_ID"})", "RES_ID", "RES_ID"},
      {R"({"and": [{"table": "RES", "field": "RES_ID"},
                   {"table": "RES", "field": "RES_ID", "operator": "<", "value": 3}]})",
       "(RES_ID) and (RES_ID < _PRM(3, i))", "RES_ID AND RES_ID < 3"},
  };
  for (const Case& c : cases) {
    // The second argument names the one table the condition is about; the filter is handed over
    // under a "filter" key, as in a whole query.
    const std::string condition =
        builder.GetConditionFromJson(core::Json::parse(std::string("{\"filter\": ") + c.filter + "}"), "RES");
    EXPECT_EQ(condition, c.condition) << c.filter;
    // The text runs as the condition of a query of the session.
    std::unique_ptr<sql::Tq3SQL> object = db.GetSQLObject();
    object->AddSQLTable("RES", "RES");
    // The id is the one selected column, so each result row is just the id as text.
    object->AddSQLField("RES", "RES_ID", "RES_ID");
    object->SetCondition(condition);
    std::vector<std::string> rows = testing::RunRows(db, *object);
    // Rows are sorted as strings, which is why the CLI orders by the id cast to text: both sides
    // then put 10 before 2.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, testing::Lines(Sqlite3(std::string("SELECT RES_ID FROM RES WHERE ") +
                                           c.sqlite + " ORDER BY CAST(RES_ID AS TEXT);")))
        << c.filter;
  }
  // Filters that must give no text at all: a table other than the one asked for, an id with no
  // field behind it, and values that are not integers for an integer column. The value 1) OR (1=1
  // would close the bracket and add its own term if it were copied into the condition.
  struct Refusal {
    const char* filter;
    const char* message;
  } refusals[] = {
      {R"({"table": "BKG", "field": "BKG_ID", "operator": "=", "value": 1})",
       "Table: BKG has not been added to query"},
      {R"({"id": "x", "operator": "=", "value": 1})", "x"},
      {R"({"table": "RES", "field": "RES_ID", "operator": "=", "value": "1) OR (1=1"})",
       "1) OR (1=1 is an invalid value for type ftInteger"},
      // An empty number is refused, never written as an empty operand.
      {R"({"table": "RES", "field": "RES_ID", "operator": "=", "value": ""})",
       " is an invalid value for type ftInteger"},
      {R"({"table": "RES", "field": "RES_ID", "operator": "=", "value": "1", "macros": [
          {"macro": "nullVal", "parameters": [""]}]})",
       " is an invalid value for type ftInteger"},
  };
  // The builder that served the accepted filters is used again, so nothing left over from them may
  // let one of these through.
  for (const Refusal& r : refusals) {
    try {
      builder.GetConditionFromJson(core::Json::parse(std::string("{\"filter\": ") + r.filter + "}"), "RES");
      ADD_FAILURE() << r.filter;
    } catch (const InvalidSQLQueryException& e) {
      // The base class is caught, so the message is what tells one reason from another.
      EXPECT_EQ(e.Message(), r.message);
    }
  }
}

TEST_P(ConditionBuilderDemoTest, FieldListsAreCheckedAgainstTheTable) {
  database::TQ3Database& db = LogOn();
  TSQLStringListBuilder builder(&db);
  // A missing "fields" key gives null, while the empty list below gives an empty result, so a
  // caller can tell no list from a list of nothing.
  EXPECT_EQ(builder.FieldsToStrings(core::Json::parse(R"({"table": "RES"})")), nullptr);
  EXPECT_TRUE(builder.FieldsToStrings(core::Json::parse(R"({"table": "RES", "fields": []})"))->empty());
  // Order and duplicates are kept: RES_ID comes back twice.
  EXPECT_EQ(*builder.FieldsToStrings(
                core::Json::parse(R"({"table": "RES", "fields": ["RES_ID", "RES_DESCR", "RES_ID"]})")),
            (std::vector<std::string>{"RES_ID", "RES_DESCR", "RES_ID"}));
  try {
    // One bad name refuses the whole list, even after the valid RES_ID before it.
    builder.FieldsToStrings(core::Json::parse(R"({"table": "RES", "fields": ["RES_ID", "BKG_ID"]})"));
    ADD_FAILURE();
  } catch (const InvalidSQLQueryFieldNotFoundInDBException& e) {
    EXPECT_EQ(e.Message(), "Field BKG_ID for table RES not found in DB Schema");
  }
  // The table is looked up even when there are no fields to check; otherwise an unknown table with
  // an empty list would pass.
  EXPECT_THROW(builder.FieldsToStrings(core::Json::parse(R"({"table": "NOP", "fields": []})")),
               InvalidSQLQueryTableNotFoundInDBException);
}

// Each test runs once per transport and must give the same result on both.
INSTANTIATE_TEST_SUITE_P(Transports, ConditionBuilderDemoTest,
                         ::testing::Values(testing::Transport::InProcess, testing::Transport::Tcp));

}  // namespace
}  // namespace kov::structsql
