// The SQL object builders over the demonstration database through the
// stand-in server, against the sqlite3 CLI on the same file: sorting on a
// linked description, empty filter groups, and the id-list, grouping and
// no-filter builders.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/sql_object.h"
#include "structsql/builder/grouping_builder.h"
#include "structsql/builder/list_id_builder.h"
#include "structsql/builder/no_filter_builder.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql_demo_fixture.h"
#include "structsql_query_support.h"

namespace kov::structsql {
namespace {

using testing::BuildQuery;
using testing::Lines;
using testing::MakeBuilder;
using testing::RunRows;
using testing::Sorted;

// The column aliases of the SQL object's select fields, in order.
std::vector<std::string> SelectAliases(const sql::Tq3SQL& object) {
  std::vector<std::string> aliases;
  for (uint16_t i = 0; i < object.FieldCount(); ++i) aliases.push_back(object.GetField(i).Alias);
  return aliases;
}

using ObjectBuildersDemoTest = testing::RestoringStructSqlDemoTest;

TEST_P(ObjectBuildersDemoTest, ALinkedDescriptionSortsWhetherOrNotItsLinkIsSelected) {
  database::TQ3Database& db = LogOn();
  struct Case {
    std::string query;
    std::string sqlite;
  } cases[] = {
      // The link field is not selected: its master is joined for the sort.
      {R"({"select": {"table": "BKG", "fields": ["BKG_ID"]},
          "sort": [{"table": "BKG", "field": "BKG_RES_ID_DESCR", "order": "desc"},
                   {"table": "BKG", "field": "BKG_ID"}], "limit": 40})",
       "SELECT BKG_ID FROM BKG LEFT JOIN RES ON RES_ID = BKG_RES_ID "
       "ORDER BY RES_DESCR DESC, BKG_ID LIMIT 40;"},
      {R"({"select": {"table": "BKG", "fields": ["BKG_ID", "BKG_RES_ID"]},
          "sort": [{"table": "BKG", "field": "BKG_RES_ID_DESCR", "order": "desc"},
                   {"table": "BKG", "field": "BKG_ID"}], "limit": 40})",
       "SELECT BKG_ID, BKG_RES_ID, RES_DESCR FROM BKG LEFT JOIN RES ON RES_ID = BKG_RES_ID "
       "ORDER BY RES_DESCR DESC, BKG_ID LIMIT 40;"},
      // A link to the users sorts by their full names.
      {R"({"select": {"table": "RES", "fields": ["RES_ID"]},
          "sort": [{"table": "RES", "field": "RES_USR_ID_DESCR"}, {"table": "RES", "field": "RES_ID"}]})",
       "SELECT RES_ID FROM RES LEFT JOIN USR ON USR_ID = RES_USR_ID ORDER BY USR_FULLNAME, RES_ID;"},
  };
  for (const Case& c : cases) {
    testing::BuiltQuery built = BuildQuery(db, c.query);
    const std::vector<std::string> expected = Lines(Sqlite3(c.sqlite));
    ASSERT_FALSE(expected.empty()) << c.sqlite;
    EXPECT_EQ(RunRows(db, *built.sql), expected) << c.query;
  }
  // A master without a description column has nothing to sort by.
  try {
    BuildQuery(db, R"({"select": {"table": "BKG", "fields": ["BKG_ID"]},
                       "sort": [{"table": "BKG", "field": "BKG_BRQ_ID_DESCR"}]})");
    ADD_FAILURE();
  } catch (const InvalidSQLQueryFieldNotFoundInDBException& e) {
    EXPECT_EQ(e.Message(),
              "Sort/Group block: Field BKG_BRQ_ID_DESCR for table BKG not found in DB Schema");
  }
}

TEST_P(ObjectBuildersDemoTest, EmptyFilterGroupsWriteTheirTruthValue) {
  database::TQ3Database& db = LogOn();
  const std::string a = R"({"table": "RES", "field": "RES_ID", "operator": ">", "value": 2})";
  struct Case {
    std::string filter;
    std::string condition;
    std::string sqlite;
  } cases[] = {
      {R"({"and": [{"or": []}, )" + a + "]}", "(1=0) and (RES_ID > :q1)", "0"},
      {R"({"or": [{"and": []}, )" + a + "]}", "(1=1) or (RES_ID > :q1)", "1"},
      {R"({"or": [{"not": {"and": []}}, )" + a + "]}", "(not(1=1)) or (RES_ID > :q1)", "RES_ID > 2"},
      {R"({"not": {"or": []}})", "not(1=0)", "1"},
      {R"({"and": [{"or": [{"and": []}]}]})", "((1=1))", "1"},
      // An empty outermost group writes no condition.
      {R"({"or": []})", "", "1"},
  };
  for (const Case& c : cases) {
    testing::BuiltQuery built =
        BuildQuery(db, R"({"select": {"table": "RES", "fields": ["RES_ID"]}, "filter": )" +
                           c.filter + "}");
    EXPECT_EQ(built.sql->Condition(), c.condition) << c.filter;
    EXPECT_EQ(Sorted(RunRows(db, *built.sql)),
              Sorted(Lines(Sqlite3("SELECT RES_ID FROM RES WHERE " + c.sqlite + ";"))))
        << c.filter;
  }
}

TEST_P(ObjectBuildersDemoTest, TheListIdBuilderSelectsIdsChangeCountsAndNamedFields) {
  database::TQ3Database& db = LogOn();
  struct Case {
    std::string fields;
    std::vector<std::string> aliases;
    std::string sqlite;
  } cases[] = {
      {R"(["RES_ID"])", {"RecCount", "RES_CHANGE_COUNT"}, "RES_ID, RES_CHANGE_COUNT"},
      // The first field gives way to the two leading columns; later fields
      // come only under an id of their own.
      {R"(["RES_DESCR", {"field": "RES_EMAIL", "id": "mail"}, "RES_ID"])",
       {"RecCount", "RES_CHANGE_COUNT", "JSONID_mail"}, "RES_ID, RES_CHANGE_COUNT, RES_EMAIL"},
  };
  for (const Case& c : cases) {
    testing::BuiltQuery built = BuildQuery(
        db,
        R"({"select": {"table": "RES", "fields": )" + c.fields +
            R"(}, "filter": {"table": "RES", "field": "RES_ID", "operator": "<", "value": 6},
               "sort": [{"table": "RES", "field": "RES_DESCR", "order": "desc"}]})",
        nullptr, nullptr, EngineLimits(), {}, MakeBuilder<TSQLListIdObjBuilder>());
    EXPECT_EQ(SelectAliases(*built.sql), c.aliases) << c.fields;
    // Sort entries are left out.
    EXPECT_EQ(built.sql->SortFieldCount(), 0) << c.fields;
    EXPECT_EQ(Sorted(RunRows(db, *built.sql)),
              Sorted(Lines(Sqlite3("SELECT " + c.sqlite + " FROM RES WHERE RES_ID < 6;"))))
        << c.fields;
  }
}

TEST_P(ObjectBuildersDemoTest, TheGroupingBuilderLeadsWithARecordId) {
  database::TQ3Database& db = LogOn();
  testing::BuiltQuery built = BuildQuery(
      db,
      R"({"select": {"table": "BKG", "fields": ["BKG_RES_ID"]},
          "group": [{"table": "BKG", "field": "BKG_RES_ID"}],
          "sort": [{"table": "BKG", "field": "BKG_ID"}]})",
      nullptr, nullptr, EngineLimits(), {}, MakeBuilder<TSQLForGroupingObjBuilder>());
  EXPECT_EQ(SelectAliases(*built.sql),
            (std::vector<std::string>{"RecCount", "BKG_RES_ID", "BKG_RES_ID_DESCR"}));
  EXPECT_EQ(built.sql->SortType(), sql::ssGroup);
  // The record id of a group is any of its rows': compare the groups.
  std::vector<std::string> groups;
  for (const std::string& row : RunRows(db, *built.sql)) groups.push_back(row.substr(row.find('|') + 1));
  EXPECT_EQ(Sorted(groups), Sorted(Lines(Sqlite3(
                                "SELECT BKG_RES_ID, RES_DESCR FROM BKG LEFT JOIN RES ON "
                                "RES_ID = BKG_RES_ID GROUP BY BKG_RES_ID, RES_DESCR;"))));
}

TEST_P(ObjectBuildersDemoTest, TheNoFilterBuilderLeavesTheConditionsOut) {
  database::TQ3Database& db = LogOn();
  // Not even checked: the caller puts its own condition in their place.
  testing::BuiltQuery built = BuildQuery(
      db,
      R"({"select": {"table": "RES", "fields": ["RES_ID"]},
          "filter": {"and": [{"table": "RES", "field": "RES_NOPE", "operator": "=", "value": 1},
                             {"table": "RES", "field": "RES_ID", "operator": "=", "value": "x"}]}})",
      nullptr, nullptr, EngineLimits(), {}, MakeBuilder<TSQLNoFilterObjBuilder>());
  EXPECT_EQ(built.sql->Condition(), "");
  EXPECT_EQ(built.sql->Params().Count(), 0);
  EXPECT_EQ(Sorted(RunRows(db, *built.sql)), Sorted(Lines(Sqlite3("SELECT RES_ID FROM RES;"))));
}

INSTANTIATE_TEST_SUITE_P(Transports, ObjectBuildersDemoTest,
                         ::testing::Values(testing::Transport::InProcess, testing::Transport::Tcp));

}  // namespace
}  // namespace kov::structsql
