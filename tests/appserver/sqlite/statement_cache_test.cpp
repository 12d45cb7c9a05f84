// A connection's kept statements: handed out again only for their own
// text, together with the text they were kept under; kept reset, and
// without their bindings unless their user binds every parameter at each
// use.

#include "appserver/sqlite/statement_cache.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <utility>

#include "appserver/sqlite/kept_statement.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "support/temp_folder.h"

namespace kov::appserver {
namespace {

class StatementCacheTest : public ::testing::Test {
 protected:
  // The statement's first row, its columns as sqlite3 prints them.
  static std::string FirstRow(SqliteStatement& statement) {
    if (!statement.Step()) return "no row";
    std::string row;
    for (int c = 0; c < statement.ColumnCount(); ++c) {
      if (c) row += '|';
      row += statement.ColumnType(c) == SQLITE_NULL ? "null"
                                                    : statement.ColumnText(c).value_or("");
    }
    return row;
  }

  test_support::TempFolder folder{"statement_cache"};
  SqliteConnection connection{folder / "cache.db"};
  SqliteStatementCache cache{4};
  const std::string text = "SELECT ?1, ?2 UNION ALL SELECT 3, 4";
};

TEST_F(StatementCacheTest, AStatementComesBackForItsOwnTextResetAndUnboundUnlessItsUserRebinds) {
  SqliteStatement statement = connection.Prepare(text);
  statement.BindInteger(1, 1);
  statement.BindInteger(2, 2);
  ASSERT_EQ(FirstRow(statement), "1|2");
  cache.Keep(text, std::move(statement));

  EXPECT_FALSE(cache.Take("SELECT ?1, ?2").has_value()) << "another text";
  std::string kept;
  std::optional<SqliteStatement> again = cache.Take(text, &kept);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(kept, text);
  EXPECT_EQ(cache.Size(), 0u) << "a taken statement is its taker's";
  // Reset (its first row again, not the second) and unbound.
  EXPECT_EQ(FirstRow(*again), "null|null");

  // Kept with its bindings: the next use that binds only the first reads
  // the second as the last use left it.
  again->Reset();
  again->BindInteger(1, 5);
  again->BindInteger(2, 6);
  ASSERT_EQ(FirstRow(*again), "5|6");
  cache.Keep(std::move(kept), std::move(*again), false);
  again = cache.Take(text);
  ASSERT_TRUE(again.has_value());
  again->BindInteger(1, 7);
  EXPECT_EQ(FirstRow(*again), "7|6");
}

TEST_F(StatementCacheTest, AKeptStatementsUseTakesItAndGivesItBackUnderItsText) {
  std::string copy = text;
  {
    SqliteKeptStatement first(connection, cache, copy, SqliteKeptStatement::Keep::AfterCleanRun);
    first.BindsEveryUse();
    first->BindInteger(1, 1);
    first->BindInteger(2, 2);
    ASSERT_EQ(FirstRow(*first), "1|2");
    first.Ran();
  }
  ASSERT_EQ(cache.Size(), 1u);
  // The caller's text may go; the kept statement keeps its own.
  copy.assign(copy.size(), 'x');
  {
    SqliteKeptStatement second(connection, cache, text, SqliteKeptStatement::Keep::AfterCleanRun);
    EXPECT_EQ(cache.Size(), 0u) << "the kept statement was taken, not compiled again";
    second->BindInteger(1, 3);
    EXPECT_EQ(FirstRow(*second), "3|2") << "kept with its bindings";
    // Not Ran(): a use that failed is finalized, not kept.
  }
  EXPECT_EQ(cache.Size(), 0u);
  {
    SqliteKeptStatement third(connection, cache, text, SqliteKeptStatement::Keep::Always);
    EXPECT_EQ(FirstRow(*third), "null|null") << "compiled afresh";
  }
  ASSERT_EQ(cache.Size(), 1u);
  EXPECT_TRUE(cache.Take(text).has_value()) << "kept under its own text";
}

}  // namespace
}  // namespace kov::appserver
