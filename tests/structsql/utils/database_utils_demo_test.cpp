// The database utilities over the demonstration database through the
// stand-in server: settings from the code table, against the sqlite3 CLI,
// and the in-memory tables of the thread's session.

#include <gtest/gtest.h>

#include <string>

#include "platform/exception.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_info.h"
#include "structsql/utils/database_settings.h"
#include "structsql/utils/internal_tables.h"
#include "structsql_demo_fixture.h"

namespace kov::structsql {
namespace {

using DatabaseUtilsDemoTest = testing::RestoringStructSqlDemoTest;

TEST_P(DatabaseUtilsDemoTest, ASettingIsReadFromTheCodeTable) {
  database::TQ3Database& db = LogOn();
  struct Case {
    std::string category;
    std::string code;
  } cases[] = {
      {"CUR", "DEFAULT"},
      {"ALC", "THRESHOLD"},
      {"CUR", "NONE"},
      // Texts that would widen the condition if they were written into it.
      {"CUR' OR '1'='1", "DEFAULT"},
      {"X", "' OR CDE_CAT <> '"},
  };
  for (const Case& c : cases) {
    std::string quotedCategory, quotedCode;
    for (char ch : c.category) quotedCategory += ch == '\'' ? "''" : std::string(1, ch);
    for (char ch : c.code) quotedCode += ch == '\'' ? "''" : std::string(1, ch);
    std::string expected = Sqlite3("SELECT CDE_VAL FROM CDE WHERE CDE_CAT = '" + quotedCategory +
                                   "' AND CDE_CODE = '" + quotedCode + "';");
    if (!expected.empty() && expected.back() == '\n') expected.pop_back();
    EXPECT_EQ(getDatabaseSettings(db, c.category, c.code, false), expected) << c.category;
    if (expected.empty()) {
      try {
        getDatabaseSettings(db, c.category, c.code, true);
        ADD_FAILURE() << c.category;
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "getDatabaseSettings: no such elements in dataset");
      }
    }
  }
  EXPECT_EQ(getDatabaseSettings(db, "CUR", "DEFAULT", true), "GBP");

  // Two rows of one category and code are refused.
  Sqlite3Write(
      "DROP INDEX CDE_CAT_CODE; INSERT INTO CDE (CDE_ID, CDE_CAT, CDE_CODE, CDE_VAL) "
      "VALUES (90001, 'CUR', 'DEFAULT', 'EUR');");
  try {
    getDatabaseSettings(db, "CUR", "DEFAULT", false);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "getDatabaseSettings: query return more than 1 element");
  }
}

TEST_P(DatabaseUtilsDemoTest, TablesAreFoundByTheirExactCode) {
  database::TQ3Database& db = LogOn();
  (void)db;
  schema::TInternalTable* table = getInternalTable("RES");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->TableInfo().TableName(), "RES");
  for (const char* code : {"RES", "BKG", "CDE"}) EXPECT_TRUE(TableExist(code)) << code;
  for (const char* code : {"res", "XYZ", "", "RES; DROP TABLE RES"}) {
    EXPECT_EQ(getInternalTable(code), nullptr) << code;
    EXPECT_FALSE(TableExist(code)) << code;
  }
  // Without a session on the thread there is nothing to look in.
  current_.reset();
  EXPECT_FALSE(TableExist("RES"));
}

INSTANTIATE_TEST_SUITE_P(Transports, DatabaseUtilsDemoTest,
                         ::testing::Values(testing::Transport::InProcess, testing::Transport::Tcp));

}  // namespace
}  // namespace kov::structsql
