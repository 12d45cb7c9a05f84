// SQL objects asked of the factory with chosen alias and link strategies,
// run through the stand-in server against the sqlite3 CLI.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "sql/sql_object.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/factory/sql_output_factory.h"
#include "structsql/metadata/sql_metadata.h"
#include "structsql_demo_fixture.h"
#include "structsql_query_support.h"

namespace kov::structsql {
namespace {

// Bookings with their resource, the join left to link discovery.
constexpr const char* kBookings =
    R"({"select": {"table": "BKG", "fields": ["BKG_ID"], "tables": [{"table": "RES",
        "fields": ["RES_DESCR"]}]}, "filter": {"table": "RES", "field": "RES_ID", "operator": "<=", "value": 3}})";

// Splits the CLI output into lines and sorts them, because the queries compared here fix no row
// order. A final newline adds no empty line: "b\na\n" gives a, b.
std::vector<std::string> SortedCliRows(std::string text) {
  std::vector<std::string> lines;
  // The loop steps by moving start one past each newline. Without a final newline, end becomes the
  // text size and start goes beyond it, which ends the loop.
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A class of its own gives these tests a suite name to instantiate over the transports.
class SqlOutputFactoryDemoTest : public testing::RestoringStructSqlDemoTest {};

TEST_P(SqlOutputFactoryDemoTest, LinkDiscoveryFindsTheJoinAndTheStrategiesNameIt) {
  database::TQ3Database& db = LogOn();
  std::shared_ptr<ISqlMetadata> metadata;
  // The query names no join fields and no aliases, so all the names checked below come from the
  // link and alias strategies passed here. The metadata pointer is an output: it starts null and
  // is filled by the call.
  std::unique_ptr<sql::Tq3SQL> object = TSQLOutputFactory::GenerateSqlObject(
      kBookings, JSON, SQL_OBJECT, asShortener, asAbsolute, {ldNamingConvetnion, ldTableLink}, &db,
      metadata);
  // Asserted, not just expected, because table 1 is dereferenced next.
  ASSERT_EQ(metadata->TableCount(), 2);
  const TMetadataTable* res = metadata->GetTable(1);
  // JoinField is the column on the parent side, BKG, and JoinField2 the column on the joined
  // table. Many bookings can name one resource, hence many to one.
  EXPECT_EQ(res->JoinField(), "BKG_RES_ID");
  EXPECT_EQ(res->JoinField2(), "RES_ID");
  EXPECT_EQ(res->LinkType(), schema::ltManyToOne);
  // The link property is the linking column followed by the joined table: BKG_RES_ID and RES give
  // BKG_RES_ID_RES.
  EXPECT_EQ(res->LinkProperty(), "BKG_RES_ID_RES");
  EXPECT_EQ(res->GetAlias(), "t2");
  EXPECT_EQ(metadata->GetField(1)->GetID(), "f2");
  // The description of the joined master is named after the column that links to it, not after its
  // own column RES_DESCR.
  EXPECT_EQ(metadata->GetField(1)->GetAlias(), "BKG_RES_ID_DESCR");
  std::vector<std::string> rows = testing::RunRows(db, *object);
  std::sort(rows.begin(), rows.end());
  // The filter on RES_ID also drops bookings without a resource, since a null id does not satisfy
  // the comparison, although the join itself is a left one.
  EXPECT_EQ(rows, SortedCliRows(Sqlite3("SELECT BKG_ID, RES_DESCR FROM BKG LEFT JOIN RES ON RES_ID = "
                                      "BKG_RES_ID WHERE RES_ID <= 3;")));
}

TEST_P(SqlOutputFactoryDemoTest, WithoutStrategiesTheQueryKeepsItsOwnNames) {
  database::TQ3Database& db = LogOn();
  std::shared_ptr<ISqlMetadata> metadata;
  // With an empty strategy list nothing looks for a join, so the query states both join columns
  // itself.
  std::unique_ptr<sql::Tq3SQL> object = TSQLOutputFactory::GenerateSqlObject(
      R"({"select": {"table": "RES", "fields": ["RES_ID"], "tables": [{"table": "BKG",
          "joinField": "RES_ID", "joinField2": "BKG_RES_ID", "fields": ["BKG_ID"]}]}})",
      JSON, SQL_OBJECT, asNone, asNone, {}, &db, metadata);
  const TMetadataTable* bkg = metadata->GetTable(1);
  EXPECT_EQ(bkg->GetAlias(), "BKG");
  // The link type is filled in even without link strategies, but the link property stays empty.
  EXPECT_EQ(bkg->LinkType(), schema::ltOneToMany);
  EXPECT_EQ(bkg->LinkProperty(), "");
  EXPECT_EQ(metadata->GetField(1)->GetID(), "BKG_ID");
  EXPECT_EQ(metadata->GetField(1)->GetAlias(), "BKG_ID");
  // Row counts are enough to check the join: a resource with two bookings gives two rows, and one
  // with none still gives one row because the join is a left one.
  EXPECT_EQ(testing::RunRows(db, *object).size(),
            SortedCliRows(Sqlite3("SELECT RES_ID, BKG_ID FROM RES LEFT JOIN BKG ON BKG_RES_ID = RES_ID;")).size());
}

TEST_P(SqlOutputFactoryDemoTest, FailuresPassThroughAndLeaveNoObject) {
  database::TQ3Database& db = LogOn();
  struct Case {
    std::string query;
    TObjType type;
    // Each case picks its own link strategies, because the failure depends on them. With the
    // naming convention alone no column is found between RES and DGP, and the message shows an
    // empty field name, hence its two spaces in a row.
    TLinkDiscoverStrategyTypes links;
    std::string name;
    std::string message;
  } cases[] = {
      {R"({"select": {"table": "RES", "tables": [{"table": "BKG", "joinField": "RES_DESCR"}]}})",
       SQL_OBJECT, {ldNamingConvetnion, ldTableLink}, "InvalidSQLQueryFieldNotFoundInDBException",
       "BKG does not have defined link to table RES and field RES_DESCR"},
      {R"({"select": {"table": "RES", "tables": [{"table": "DGP"}]}})", SQL_OBJECT,
       {ldNamingConvetnion}, "InvalidSQLQueryFieldNotFoundInDBException",
       "Field  for table RES not found in DB Schema"},
      {R"({"select": {"table": "RES", "fields": ["RES_ID"]}})", static_cast<TObjType>(9), {},
       "InvalidSQLQueryException", "No SQL object builder for object type 9"},
      {"select", SQL_OBJECT, {}, "InvalidSQLQueryWrongFormat", "The query is not a JSON object"},
  };
  for (const Case& c : cases) {
    // Declared outside the try block so that it can be looked at after the failure. A call that
    // throws never reaches the assignment, so the pointer must still be null.
    std::unique_ptr<sql::Tq3SQL> object;
    try {
      // The metadata output is left out here; the call can be made without it.
      object = TSQLOutputFactory::GenerateSqlObject(c.query, JSON, c.type, asShortener, asNone,
                                                    c.links, &db);
      ADD_FAILURE() << c.query;
    } catch (const InvalidSQLQueryException& e) {
      // The catch takes the whole query family, so the name pins down the exact class thrown.
      EXPECT_STREQ(e.Name(), c.name.c_str()) << c.query;
      EXPECT_EQ(e.Message(), c.message) << c.query;
    }
    EXPECT_EQ(object, nullptr);
  }
}

// Each kind of SQL object is built by its own builder: the id list selects
// the record id and change count, the grouping object the record id first,
// and the object without a filter leaves the conditions to its caller.
TEST_P(SqlOutputFactoryDemoTest, EachObjectTypeIsBuiltByItsBuilder) {
  database::TQ3Database& db = LogOn();
  // One query serves all four object types, so any difference in columns or condition comes from
  // the type alone.
  const std::string query = R"({"select": {"table": "RES", "fields": ["RES_ID", "RES_DESCR"]},
      "filter": {"table": "RES", "field": "RES_ID", "operator": "<", "value": 3}})";
  struct Case {
    TObjType type;
    std::vector<std::string> aliases;
    // Whether the condition should mention RES_ID, the column the filter compares.
    bool filtered;
  } cases[] = {
      {SQL_OBJECT, {"RES_ID", "RES_DESCR"}, true},
      {SQL_OBJECT_LISTID, {"RecCount", "RES_CHANGE_COUNT"}, true},
      {SQL_OBJECT_FOR_GROUPING, {"RecCount", "RES_ID", "RES_DESCR"}, true},
      {SQL_OBJECT_NO_FILTER, {"RES_ID", "RES_DESCR"}, false},
  };
  for (const Case& c : cases) {
    // No alias or link strategies are used, so the selected fields keep their own names next to
    // the columns a builder adds.
    std::unique_ptr<sql::Tq3SQL> object =
        TSQLOutputFactory::GenerateSqlObject(query, JSON, c.type, asNone, asNone, {}, &db);
    std::vector<std::string> aliases;
    for (uint16_t i = 0; i < object->FieldCount(); ++i) aliases.push_back(object->GetField(i).Alias);
    EXPECT_EQ(aliases, c.aliases) << static_cast<int>(c.type);
    // The exact condition text is left open; what matters is whether the filter's column appears
    // in it. The text is printed on failure.
    EXPECT_EQ(object->Condition().find("RES_ID") != std::string::npos, c.filtered)
        << static_cast<int>(c.type) << ": " << object->Condition();
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, SqlOutputFactoryDemoTest,
                         ::testing::Values(testing::Transport::InProcess, testing::Transport::Tcp));

}  // namespace
}  // namespace kov::structsql
