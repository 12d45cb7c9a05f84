// JSON queries read into SQL objects and run through the stand-in server over
// the demonstration database, against the sqlite3 CLI on the same file.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "sql/sql_object.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql_demo_fixture.h"
#include "structsql_query_support.h"

namespace kov::structsql {
namespace {

using testing::BuildQuery;
using testing::Lines;
using testing::RunRows;
using testing::Sorted;

// Turns JSON queries into SQL objects and checks them against SELECT statements written by hand
// for the sqlite3 tool. BuildQuery returns the SQL object together with its metadata; the tests
// look at the condition text, the metadata and the rows that RunRows reads. Rows are sorted on
// both sides before they are compared, so row order needs a check of its own. The last test covers
// queries that must fail while being built. This constant is the query of the first test and
// combines a join, a given id, a nested filter, a sort and a limit.
constexpr const char* kExample =
    R"({"select": {"table": "RES", "fields": ["RES_DESCR", {"field": "RES_ID", "id": "res"}],
        "tables": [{"table": "BKG", "joinField": "RES_ID", "joinField2": "BKG_RES_ID",
                    "join": "inner", "fields": ["BKG_START", "BKG_END"]}]},
        "filter": {"and": [{"id": "res", "operator": "in", "value": [4, 7]},
                           {"table": "BKG", "field": "BKG_END", "operator": "not blank"}]},
        "sort": [{"table": "RES", "field": "RES_DESCR", "order": "desc"}], "limit": 100})";

// Empty on purpose: it only names the suite that the tests and their instantiation share.
class JsonQueryDemoTest : public testing::RestoringStructSqlDemoTest {};

TEST_P(JsonQueryDemoTest, TheExampleQueryAnswersTheRowsOfSqlite) {
  database::TQ3Database& db = LogOn();
  testing::BuiltQuery built = BuildQuery(db, kExample);
  const std::vector<std::string> rows = RunRows(db, *built.sql);
  // SQLite's strftime reads a plain number as a Julian day, so 2415018.5 is added to the stored
  // day number first. The format must match the date text that RunRows gives, since whole rows are
  // compared as text.
  const std::vector<std::string> expected = Lines(Sqlite3(
      "SELECT RES_DESCR, RES_ID, strftime('%Y-%m-%dT%H:%M:%SZ', BKG_START + 2415018.5), "
      "strftime('%Y-%m-%dT%H:%M:%SZ', BKG_END + 2415018.5) FROM RES JOIN BKG ON "
      "BKG_RES_ID = RES_ID WHERE RES_ID IN (4, 7) AND BKG_END IS NOT NULL "
      "ORDER BY RES_DESCR DESC LIMIT 100;"));
  // Without this, two empty results would compare equal and the test would prove nothing.
  ASSERT_FALSE(expected.empty());
  // Bookings of one resource tie in the sort and may come in either order, so the rows are
  // compared without regard to order.
  EXPECT_EQ(Sorted(rows), Sorted(expected));
  // The order of the descriptions, which ties leave free within one resource.
  std::vector<std::string> names;
  // The description is the first selected column, so it is the text before the first separator.
  for (const std::string& row : rows) names.push_back(row.substr(0, row.find('|')));
  // Walking backwards in ascending order means descending from the front, and equal neighbours are
  // allowed: C, B, B read backwards is B, B, C.
  EXPECT_TRUE(std::is_sorted(names.rbegin(), names.rend()));
  EXPECT_EQ(built.sql->MaxRows(), 100);
  // The two values of the list become :q1 and :q2, while "not blank" needs no parameter. The field
  // with a given id is named by that id, with JSONID_ put before it.
  EXPECT_EQ(built.sql->Condition(), "(_ALIASEDFIELD(JSONID_res) in (:q1,:q2)) and (BKG_END is not null)");

  // The metadata: RES with BKG below it, and the id given by the query.
  ASSERT_EQ(built.metadata->TableCount(), 2);
  // Compares pointers: the parent must be the very table object at index 0, not merely one with
  // the same name.
  EXPECT_EQ(built.metadata->GetTable(1)->ParentTable(), built.metadata->GetTable(0));
  ASSERT_NE(built.metadata->FindFieldByID("JSONID_res"), nullptr);
  // RES_ID was selected under the id "res", so the table's id field must be known by that id too.
  EXPECT_EQ(built.metadata->GetTable(0)->IDFieldID(), "JSONID_res");
}

TEST_P(JsonQueryDemoTest, ConditionsNestAndBindEveryValue) {
  database::TQ3Database& db = LogOn();
  const std::string select = R"("select": {"table": "RES", "fields": ["RES_ID", "RES_DESCR"]})";
  // These three fragments are combined below. The last gives its value as the string "1" for an
  // integer field, which is accepted, unlike "four" in the refused queries.
  const std::string a = R"({"table": "RES", "field": "RES_ID", "operator": ">", "value": 2})";
  const std::string b = R"({"table": "RES", "field": "RES_DESCR", "operator": "LIKE", "value": "o"})";
  const std::string c = R"({"table": "RES", "field": "RES_ID", "operator": "=", "value": "1"})";
  struct Case {
    std::string filter;
    // Parameter numbers are part of the expected text. In the macro case the compared value is :q1
    // and the nullVal parameter :q2, although :q2 stands first in the condition. The second
    // "NullVal" there adds no further wrapper and raises no error for its missing parameter.
    std::string condition;
    // The same condition written by hand with literal values. LIKE needs its percent signs here,
    // because the engine matches "o" anywhere in the text.
    std::string sqlite;
  } cases[] = {
      {"{\"or\": [{\"and\": [" + a + "," + b + "]}," + c + "]}",
       "((RES_ID > :q1) and (RES_DESCR LIKE :q2)) or (RES_ID = :q3)",
       "(RES_ID > 2 AND RES_DESCR LIKE '%o%') OR RES_ID = 1"},
      {"{\"not\": " + a + "}", "not(RES_ID > :q1)", "NOT (RES_ID > 2)"},
      {"{\"and\": [" + a + ", {\"not\": " + b + "}]}", "(RES_ID > :q1) and (not(RES_DESCR LIKE :q2))",
       "RES_ID > 2 AND NOT RES_DESCR LIKE '%o%'"},
      {a, "RES_ID > :q1", "RES_ID > 2"},
      {R"({"table": "RES", "field": "RES_DESCR", "operator": "=", "value": "x' OR '1'='1"})",
       "RES_DESCR = :q1", "RES_DESCR = 'x'' OR ''1''=''1'"},
      {R"({"table": "RES", "field": "RES_EMAIL", "operator": "blank", "value": "ignored"})",
       "RES_EMAIL is null", "RES_EMAIL IS NULL"},
      {R"({"table": "RES", "field": "RES_DESCR", "operator": "=", "value": "O'BRIEN",
           "macros": ["upper", {"macro": "nullVal", "parameters": ["none"]}, "NullVal"]})",
       "_NULLVAL(_UPPER(RES_DESCR),:q2) = :q1", "COALESCE(UPPER(RES_DESCR), 'none') = 'O''BRIEN'"},
  };
  for (const Case& c : cases) {
    testing::BuiltQuery built = BuildQuery(db, "{" + select + ", \"filter\": " + c.filter + "}");
    // The text shows how conditions nest and that values stay out of the SQL: the one with quotes
    // and OR inside appears only as :q1.
    EXPECT_EQ(built.sql->Condition(), c.condition) << c.filter;
    // No check for empty rows here, since a filter such as the quoted text may match nothing; the
    // condition text above is still compared.
    EXPECT_EQ(Sorted(RunRows(db, *built.sql)),
              Sorted(Lines(Sqlite3("SELECT RES_ID, RES_DESCR FROM RES WHERE " + c.sqlite + ";"))))
        << c.filter;
  }
}

// dateTruncate compares the day of a date-time: a booking that starts at
// some time of a day equals that day.
TEST_P(JsonQueryDemoTest, DateTruncateComparesTheDayOfADateTime) {
  database::TQ3Database& db = LogOn();
  // Picks a booking whose start has a fraction, so it lies after midnight: 100.25 is greater than
  // its integer part 100. With a start at midnight the comparison would hold even without
  // dateTruncate.
  std::string day = Sqlite3(
      "SELECT date(BKG_START + 2415018.5) FROM BKG WHERE BKG_START > CAST(BKG_START AS INTEGER) "
      "ORDER BY BKG_ID LIMIT 1;");
  while (!day.empty() && day.back() == '\n') day.pop_back();
  // The day is pasted into both the JSON and the SQL below, so the test stops here if no such
  // booking exists.
  ASSERT_FALSE(day.empty());
  testing::BuiltQuery built =
      BuildQuery(db, R"({"select": {"table": "BKG", "fields": ["BKG_ID"]},
                         "filter": {"table": "BKG", "field": "BKG_START", "operator": "=",
                                    "value": ")" + day + R"(", "macros": ["dateTruncate"]}})");
  // The macro wraps the column, while the day itself stays a bound value.
  EXPECT_EQ(built.sql->Condition(), "_TruncDBDate2(BKG_START) = :q1");
  const std::vector<std::string> expected = Lines(Sqlite3(
      "SELECT BKG_ID FROM BKG WHERE date(BKG_START + 2415018.5) = '" + day + "';"));
  // At least the booking that supplied the day must be found; otherwise the comparison could pass
  // on two empty lists.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Sorted(RunRows(db, *built.sql)), Sorted(expected));
}

TEST_P(JsonQueryDemoTest, ShortenerAndAbsoluteStrategiesNameTheColumns) {
  database::TQ3Database& db = LogOn();
  // Two strategies are passed: the tables and ids come out short, while the column aliases are
  // built from field names. The sort entry uses "f1", an id that the query does not give itself
  // but that is generated for BKG_ID.
  testing::BuiltQuery built = BuildQuery(
      db,
      R"({"select": {"table": "BKG", "fields": ["BKG_ID", {"field": "BKG_START", "id": "s"}],
          "tables": [{"table": "RES", "joinField": "BKG_RES_ID", "joinField2": "RES_ID",
                      "fields": ["RES_DESCR"]}]},
          "filter": {"id": "s", "operator": ">", "value": "2026-11-20"},
          "sort": [{"id": "f1"}]})",
      std::make_shared<TShortenerAliasStrategy>(), std::make_shared<TAbsoluteAliasStrategy>());
  std::vector<std::string> ids, aliases, tables;
  for (int32_t i = 0; i < built.metadata->FieldCount(); ++i) {
    ids.push_back(built.metadata->GetField(i)->GetID());
    aliases.push_back(built.metadata->GetField(i)->GetAlias());
  }
  for (int32_t i = 0; i < built.metadata->TableCount(); ++i) {
    tables.push_back(built.metadata->GetTable(i)->GetAlias());
  }
  EXPECT_EQ(tables, (std::vector<std::string>{"t1", "t2"}));
  // A field with its own id uses up no number, so the third field is f2 and not f3.
  EXPECT_EQ(ids, (std::vector<std::string>{"f1", "JSONID_s", "f2"}));
  // Without link discovery the joined table keeps the one-to-many default,
  // so its path is its own join field.
  EXPECT_EQ(aliases, (std::vector<std::string>{"BKG_ID", "BKG_START", "RES_ID_DESCR"}));
  EXPECT_EQ(built.sql->Condition(), "_ALIASEDFIELD(JSONID_s) > :q1");
  const std::vector<std::string> rows = RunRows(db, *built.sql);
  // julianday gives a Julian day, so 2415018.5 is subtracted to reach the scale of BKG_START. The
  // query names no kind of join, and LEFT JOIN is its counterpart here: bookings without a
  // resource stay in the result.
  EXPECT_EQ(Sorted(rows),
            Sorted(Lines(Sqlite3("SELECT BKG_ID, strftime('%Y-%m-%dT%H:%M:%SZ', BKG_START + "
                                 "2415018.5), RES_DESCR FROM BKG LEFT JOIN RES ON RES_ID = "
                                 "BKG_RES_ID WHERE BKG_START > julianday('2026-11-20') - "
                                 "2415018.5;"))));
}

TEST_P(JsonQueryDemoTest, ALinkFieldBringsItsMasterDescription) {
  database::TQ3Database& db = LogOn();
  testing::BuiltQuery built =
      BuildQuery(db, R"({"select": {"table": "BKG", "fields": ["BKG_ID", "BKG_RES_ID"]},
                         "filter": {"table": "BKG", "field": "BKG_ID", "operator": "<=", "value": 3}})");
  // The query never asks for this field; it is added because BKG_RES_ID links to RES, and its id
  // is the link field's id with _DESCR at the end.
  const TMetadataField* description = built.metadata->FindFieldByID("BKG_RES_ID_DESCR");
  // Must be an ASSERT, because the next lines use the pointer.
  ASSERT_NE(description, nullptr);
  EXPECT_TRUE(description->IsDetailField());
  EXPECT_EQ(description->MasterTableName(), "RES");
  // The added description is a third column in each row, so the SQL for sqlite3 selects RES_DESCR
  // as well.
  EXPECT_EQ(Sorted(RunRows(db, *built.sql)),
            Sorted(Lines(Sqlite3("SELECT BKG_ID, BKG_RES_ID, RES_DESCR FROM BKG LEFT JOIN RES "
                                 "ON RES_ID = BKG_RES_ID WHERE BKG_ID <= 3;"))));
}

// Each refused query gives the engine's error and its text.
TEST_P(JsonQueryDemoTest, RefusedQueriesSayWhy) {
  database::TQ3Database& db = LogOn();
  // RES is both the root and a table below BKG, so a filter that names only RES could mean either.
  // The text ends after a comma so that the case can append its filter.
  const std::string twice =
      R"({"select": {"table": "RES", "fields": ["RES_ID"], "tables": [{"table": "BKG",
          "joinField": "RES_ID", "joinField2": "BKG_RES_ID", "tables": [{"table": "RES",
          "joinField": "BKG_RES_ID", "joinField2": "RES_ID"}]}]}, )";
  struct Case {
    std::string query;
    std::string name;
    // Some messages quote the filter back as compact JSON without spaces, so they depend on how it
    // is written out and not on the spacing of the query. In the last case the error names RES_ID,
    // the field listed twice, and not the id "a" that two fields share.
    std::string message;
  } cases[] = {
      {twice + R"("filter": {"table": "RES", "field": "RES_ID", "operator": "=", "value": 1}})",
       "InvalidSQLQueryDuplicatedTableException", "Duplicated table alias: RES"},
      {R"({"select": {"table": "RES", "fields": ["RES_ID"]}, "filter": {}})",
       "InvalidSQLQueryTableNotSpecified", "No table specified for filter: {}"},
      {R"({"select": {"table": "RES", "fields": ["RES_ID"]}, "filter": {"table": "RES"}})",
       "InvalidSQLQueryFieldNotSpecified", "No field specified for filter: {\"table\":\"RES\"}"},
      {R"({"select": {"table": "RES", "fields": ["RES_ID"]}, "sort": [{"table": "BKG", "field": "BKG_ID"}]})",
       "InvalidSQLQueryTableNotFoundInQueryException", "Table: BKG has not been added to query"},
      {R"({"select": {"table": "RES", "fields": ["RES_ID"]}, "sort": [{"id": "nope"}]})",
       "InvalidSQLQueryAliasException", "nope"},
      {R"({"select": {"table": "RES", "fields": ["RES_ID"]}, "filter": {"table": "RES",
          "field": "RES_ID", "operator": "in", "value": 4}})",
       "InvalidSQLQueryOperatorException", "Operator: in used with value: 4"},
      {R"({"select": {"table": "RES", "fields": ["RES_ID"]}, "filter": {"table": "RES",
          "field": "RES_ID", "operator": "=", "value": [4]}})",
       "InvalidSQLQueryOperatorException", "Operator: = used with array value"},
      {R"({"select": {"table": "RES", "fields": ["RES_ID"]}, "filter": {"table": "RES",
          "field": "RES_ACTIVE_BIT", "operator": ">", "value": 0}})",
       "InvalidSQLQueryOperatorException", "Operator: > used with a boolean value"},
      {R"({"select": {"table": "RES", "fields": ["RES_ID"]}, "filter": {"table": "RES",
          "field": "RES_ID", "operator": "=", "value": "four"}})",
       "InvalidSQLQueryTypeException", "four is an invalid value for type ftInteger"},
      {R"({"select": {"table": "RES", "fields": ["RES_ID"]}, "filter": {"table": "RES",
          "field": "RES_ID", "operator": "=", "value": 1, "macros": ["nullVal"]}})",
       "InvalidSQLQueryParamentersMacroException", "Invalid number of parameters for NULLVAL macro"},
      {R"({"select": {"table": "RES", "fields": [{"field": "RES_ID", "id": "a"},
          {"field": "RES_DESCR", "id": "a"}, "RES_ID", "RES_ID"]}})",
       "InvalidSQLQueryFieldAlreadyAddedException",
       "Field with alias: RES_ID has been added twice to query"},
  };
  for (const Case& c : cases) {
    try {
      // Only building is tested: the result is dropped and no rows are read, so the error has to
      // come from this call.
      BuildQuery(db, c.query);
      ADD_FAILURE() << c.query;
    } catch (const InvalidSQLQueryException& e) {
      // The base class is caught, so the name must be compared to tell the kinds of refusal apart.
      EXPECT_STREQ(e.Name(), c.name.c_str()) << c.query;
      EXPECT_EQ(e.Message(), c.message) << c.query;
    }
  }
}

// Runs every test of the suite once for each of the two transports, so the expected texts and rows
// must be the same over both.
INSTANTIATE_TEST_SUITE_P(Transports, JsonQueryDemoTest,
                         ::testing::Values(testing::Transport::InProcess, testing::Transport::Tcp));

}  // namespace
}  // namespace kov::structsql
