// The statement time limit on a bare connection, measured by a clock the
// test moves: a statement is stopped once the clock passes the limit, and
// one that finishes within it is untouched.

#include "appserver/sqlite/statement_limits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_error.h"

namespace kov::appserver {
namespace {

// Counts 2 million rows: far more virtual-machine steps than the limit's
// looks at the clock allow below.
constexpr const char* kLongCount =
    "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 2000000) "
    "SELECT count(*) FROM n";

struct SteppedClock {
  std::chrono::steady_clock::time_point now{};
  // Each look moves the clock on by a second.
  std::chrono::steady_clock::time_point Look() { return now += std::chrono::seconds(1); }
};

// Steps the statement; answers its first column, or the failure's message.
std::string StepFirst(SqliteConnection& connection, const StatementLimits& limits, const char* sql,
                int64_t* checks = nullptr) {
  const StatementTimeLimit limit(connection, limits);
  try {
    SqliteStatement statement = connection.Prepare(sql);
    statement.Step();
    if (checks) *checks = limit.Checks();
    return statement.ColumnText(0).value_or("");
  } catch (const ESqliteError& e) {
    if (checks) *checks = limit.Checks();
    limit.RaiseIfStopped(e);
    throw;
  }
}

TEST(StatementTimeLimit, StopsAStatementOnceTheClockPassesTheLimit) {
  SqliteConnection connection(":memory:");
  SteppedClock clock;
  StatementLimits limits;
  limits.timeLimitMs = 5000;
  limits.clock = [&] { return clock.Look(); };
  int64_t checks = 0;
  try {
    StepFirst(connection, limits, kLongCount, &checks);
    FAIL() << "not stopped";
  } catch (const EStatementLimit& e) {
    EXPECT_STREQ(e.what(), "The statement ran longer than the server's limit of 5000 ms and was stopped");
  }
  // The deadline was taken at one look; the fifth look after it is past.
  EXPECT_EQ(checks, 5);
  // The limit is gone with its scope: the connection runs the same
  // statement to its end.
  StatementLimits none;
  none.timeLimitMs = 0;
  EXPECT_EQ(StepFirst(connection, none, kLongCount), "2000000");
}

TEST(StatementTimeLimit, LeavesAStatementWithinTheLimitAlone) {
  SqliteConnection connection(":memory:");
  SteppedClock clock;
  StatementLimits limits;
  limits.timeLimitMs = 1000000;
  limits.clock = [&] { return clock.Look(); };
  EXPECT_EQ(StepFirst(connection, limits, "SELECT count(*) FROM (SELECT 1 UNION SELECT 2)"), "2");
}

TEST(StatementTimeLimit, ALimitWithinAnotherLeavesTheOuterOneInForce) {
  SqliteConnection connection(":memory:");
  SteppedClock clock;
  StatementLimits outerLimits;
  outerLimits.timeLimitMs = 5000;
  outerLimits.clock = [&] { return clock.Look(); };
  // The inner limit's own clock stands still: it never stops anything.
  StatementLimits innerLimits;
  innerLimits.timeLimitMs = 1000;
  innerLimits.clock = [] { return std::chrono::steady_clock::time_point{}; };
  const StatementTimeLimit outer(connection, outerLimits);
  // The outer limit stops a statement run under the inner one too ...
  EXPECT_THROW(StepFirst(connection, innerLimits, kLongCount), ESqliteError);
  // ... and holds again once the inner one has ended.
  try {
    SqliteStatement statement = connection.Prepare(kLongCount);
    statement.Step();
    FAIL() << "not stopped";
  } catch (const ESqliteError& e) {
    EXPECT_THROW(outer.RaiseIfStopped(e), EStatementLimit);
  }
}

}  // namespace
}  // namespace kov::appserver
