#include "appserver/db/read_only_select.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../servants/data_servant_fixture.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_rows.h"
#include "appserver/sqlite/statement_cache.h"
#include "appserver/sqlite/statement_limits.h"
#include "appserver/db/secured_id_select.h"
#include "appserver/db/table_rows.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "core/db/params.h"
#include "schema/tables/table_info.h"
#include "settings_guard.h"
#include "sql/data_layer_settings.h"

namespace kov::appserver::testing {
namespace {

constexpr const char* kAboveMinimum =
    "SELECT ACT_ID FROM ACT WHERE ACT_HOURS > :MINH ORDER BY ACT_ID";

class ReadOnlySelect : public DataServantTest {
 protected:
  void SetUp() override {
    DataServantTest::SetUp();
    Sqlite3Write(std::string(kCreateActivities) +
                 "INSERT INTO ACT VALUES (1, 'Alpha', 'A', 1.5, 3), (2, 'Beta', 'B', 2.5, 7), "
                 "(3, 'Gamma', 'A', 4.0, 12);");
  }

  static TSqliteDatabase& Sqlite(TestClient& client) {
    return dynamic_cast<TSqliteDatabase&>(*client.session);
  }

  // The first column of every row, one per line, as the command line shows
  // it.
  static std::string Run(TestClient& client, const std::string& sql,
                         const core::TParams& params = {}) {
    TSqliteDataSet rows;
    RunReadOnlySelect(Sqlite(client), sql, params, rows);
    std::string out;
    for (size_t r = 0; r < rows.RowCount(); ++r) out += rows.Value(r, 0).AsString() + "\n";
    return out;
  }

  static core::TParams Minimum(double value) {
    core::TParams params;
    params.CreateParam(core::ftFloat, "MINH", core::ptInput).SetAsFloat(value);
    return params;
  }

  // Activities 4 to last besides the first three, named "x" and their ID,
  // of the department the SQL expression of i gives.
  void AddActivitiesUpTo(int32_t last, const std::string& department) {
    Sqlite3Write("WITH RECURSIVE n(i) AS (SELECT 4 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                 std::to_string(last) + ") INSERT INTO ACT SELECT i, 'x' || i, " + department +
                 ", i, 1 FROM n;");
  }

  static std::vector<int32_t> SortedIds(TSqliteDataSet& rows) {
    std::vector<int32_t> read;
    for (size_t r = 0; r < rows.RowCount(); ++r)
      read.push_back(rows.AsInteger(r, ColumnOf(rows, "ACT_ID")));
    std::sort(read.begin(), read.end());
    return read;
  }

  static std::string Refusal(TestClient& client, const std::string& sql) {
    try {
      Run(client, sql);
    } catch (const ERefusedStatement& e) {
      return e.what();
    }
    return "";
  }
};

// A statement run again is the kept one, yet it reads the rows as they are
// now and only the values bound for this run.
TEST_F(ReadOnlySelect, AKeptStatementReadsCurrentRowsWithTheNewBindings) {
  auto client = Logon();
  EXPECT_EQ(Run(*client, kAboveMinimum, Minimum(1)), "1\n2\n3\n");
  SqliteStatementCache& kept = Sqlite(*client).Connection().Statements();
  EXPECT_EQ(kept.Size(), 1u);

  Sqlite3Write(
      "INSERT INTO ACT VALUES (4, 'Delta', 'A', 9.0, 1); DELETE FROM ACT WHERE ACT_ID = 2;");
  EXPECT_EQ(Run(*client, kAboveMinimum, Minimum(1)),
            Cli("SELECT ACT_ID FROM ACT WHERE ACT_HOURS > 1 ORDER BY ACT_ID"));
  EXPECT_EQ(Run(*client, kAboveMinimum, Minimum(3)), "3\n4\n");
  // Without a value the parameter is null again, as in a fresh statement:
  // nothing is greater than null.
  EXPECT_EQ(Run(*client, kAboveMinimum), "");
  EXPECT_EQ(kept.Size(), 1u);
  // Kept means compiled once: nothing since (the authorizer, say) made
  // SQLite compile it again.
  std::optional<SqliteStatement> statement = kept.Take(kAboveMinimum);
  ASSERT_TRUE(statement);
  EXPECT_EQ(statement->CompileCount(), 0);
}

TEST_F(ReadOnlySelect, ASchemaChangeCompilesAKeptStatementAgain) {
  auto client = Logon();
  TSqliteDataSet rows;
  RunReadOnlySelect(Sqlite(*client), "SELECT * FROM ACT", {}, rows);
  EXPECT_EQ(rows.FieldCount(), 5);
  Sqlite3Write(
      "ALTER TABLE ACT ADD COLUMN ACT_NOTE VARCHAR(20); UPDATE ACT SET ACT_NOTE = 'n' || ACT_ID;");
  RunReadOnlySelect(Sqlite(*client), "SELECT * FROM ACT", {}, rows);
  ASSERT_EQ(rows.FieldCount(), 6);
  EXPECT_EQ(rows.FieldName(5), "ACT_NOTE");
  ASSERT_EQ(rows.RowCount(), 3u);
  EXPECT_EQ(rows.Value(2, 5).AsString(), "n3");
}

TEST_F(ReadOnlySelect, ARefusedStatementIsRefusedEveryTime) {
  auto client = Logon();  // its schema has no SECRET
  Sqlite3Write("CREATE TABLE SECRET (S_VALUE VARCHAR(10)); INSERT INTO SECRET VALUES ('hidden');");
  const std::string sql = "SELECT ACT_NAME FROM ACT WHERE ACT_NAME IN (SELECT S_VALUE FROM SECRET)";
  for (int attempt = 0; attempt < 2; ++attempt)
    EXPECT_EQ(Refusal(*client, sql), "The query may not read SECRET.S_VALUE: " + sql) << attempt;
  EXPECT_EQ(Sqlite(*client).Connection().Statements().Size(), 0u);
}

// A query plan would show how the statement reads, the names of the
// connection's secured views included.
TEST_F(ReadOnlySelect, AnExplainedStatementIsRefused) {
  auto client = Logon();
  for (const std::string sql : {"EXPLAIN SELECT ACT_NAME FROM ACT",
                                "EXPLAIN QUERY PLAN SELECT ACT_NAME FROM ACT"})
    EXPECT_EQ(Refusal(*client, sql), "The query may only read: " + sql);
}

// Each session keeps its own statements, admitted under its own schema; a
// session given another schema compiles (and checks) its statements anew.
TEST_F(ReadOnlySelect, StatementsAreKeptPerSessionAndPerSchema) {
  auto refused = Logon(2);  // its schema has no SECRET
  Sqlite3Write("CREATE TABLE SECRET (S_VALUE VARCHAR(10)); INSERT INTO SECRET VALUES ('hidden');");
  auto allowed = Logon(1);
  const std::string sql = "SELECT S_VALUE FROM SECRET";
  EXPECT_EQ(Run(*allowed, sql), "hidden\n");
  EXPECT_EQ(Refusal(*refused, sql), "The query may not read SECRET.S_VALUE: " + sql);
  EXPECT_EQ(Run(*allowed, sql), "hidden\n");

  allowed->session->SetStructure(refused->structure);
  EXPECT_EQ(Refusal(*allowed, sql), "The query may not read SECRET.S_VALUE: " + sql);
  EXPECT_EQ(Sqlite(*allowed).Connection().Statements().Size(), 0u);
}

// ---------------------------------------------------------------- the cache

std::vector<std::string> Column(SqliteStatement& statement) {
  std::vector<std::string> values;
  while (statement.Step()) values.push_back(statement.ColumnText(0).value_or("<null>"));
  return values;
}

// ID lists rendered as json_each: the first use of the JSON table on a
// fresh connection is no write, and the rows come back.
TEST_F(ReadOnlySelect, RowsByAnIdListFunctionAreReadOnAFreshConnection) {
  sql::TDataLayerSettings settings = sql::DataLayerSettings();
  settings.UseOracleIDListFN = true;
  settings.OracleLTDPaddedIDListBV = false;
  const sql::testing::ScopedDataLayerSettings scoped(settings);
  auto client = Logon();
  TSqliteDataSet rows;
  SelectSecuredRows(Sqlite(*client), *client->structure->GetTableInfo("ACT"), {1, 3},
                    {core::scRead}, rows);
  ASSERT_EQ(rows.RowCount(), 2u);
  EXPECT_EQ(rows.Value(0, 0).AsInteger() + rows.Value(1, 0).AsInteger(), 4);
}

// A refresh by IDs renders its statement once per table, columns, rights
// and slot count of the padded list, and binds only the IDs afterwards: the
// kept statement reads the rows of other IDs, and a session given another
// schema renders afresh.
TEST_F(ReadOnlySelect, ARefreshByIdsIsRenderedOncePerSlotCountAndSchema) {
  auto client = Logon();
  TSqliteDatabase& session = Sqlite(*client);
  const auto ids = [&](schema::TTableInfo& table, const std::vector<int32_t>& wanted) {
    TSqliteDataSet rows;
    SelectSecuredRows(session, table, wanted, {core::scRead}, rows);
    std::vector<int32_t> read;
    for (size_t r = 0; r < rows.RowCount(); ++r)
      read.push_back(rows.AsInteger(r, ColumnOf(rows, "ACT_ID")));
    std::sort(read.begin(), read.end());
    return read;
  };
  schema::TTableInfo& act = *client->structure->GetTableInfo("ACT");
  using Ids = std::vector<int32_t>;
  EXPECT_EQ(ids(act, {1, 3}), (Ids{1, 3}));
  EXPECT_EQ(session.RenderedSelects().Size(), 1u);
  // Two IDs and three take four slots; one takes two.
  EXPECT_EQ(ids(act, {3, 2}), (Ids{2, 3}));
  EXPECT_EQ(ids(act, {1, 2, 3}), (Ids{1, 2, 3}));
  EXPECT_EQ(ids(act, {4, 1}), (Ids{1}));
  EXPECT_EQ(session.RenderedSelects().Size(), 1u);
  EXPECT_EQ(ids(act, {2}), (Ids{2}));
  EXPECT_EQ(session.RenderedSelects().Size(), 2u);

  // Another schema, in which department B is hidden.
  auto secured = Logon();
  schema::TTableInfo& securedAct = *secured->structure->GetTableInfo("ACT");
  securedAct.SetSecurityType(schema::stLogic);
  securedAct.SetReadSecurityLogic("ACT_DEPT = 'A'");
  client->session->SetStructure(secured->structure);
  EXPECT_EQ(ids(securedAct, {3, 2}), (Ids{3}));
  EXPECT_EQ(ids(securedAct, {1, 2}), (Ids{1}));
  // And back to the first schema.
  client->session->SetStructure(client->structure);
  EXPECT_EQ(ids(act, {1, 2}), (Ids{1, 2}));
  // A closed session keeps none.
  client->session->SetConnected(false);
  EXPECT_EQ(session.RenderedSelects().Size(), 0u);
}

// More IDs than one padded list binds are read in lists of the most it
// binds, or as ranges where they run on: every row the security passes
// comes back once, and the rows of all the lists or ranges together are
// held to the session's row limit as one statement's are.
TEST_F(ReadOnlySelect, MoreIdsThanOnePaddedListAreReadInLists) {
  AddActivitiesUpTo(6000, "CASE WHEN i % 3 = 0 THEN 'B' ELSE 'A' END");
  auto client = Logon();
  TSqliteDatabase& session = Sqlite(*client);
  schema::TTableInfo& act = *client->structure->GetTableInfo("ACT");
  act.SetSecurityType(schema::stLogic);
  act.SetReadSecurityLogic("ACT_DEPT = 'A'");
  // Every stored ID up to 2,600 (ranges), or every other one up to 5,200
  // (lists), from the top down, every 700th left out, and one that is not
  // stored.
  for (const int32_t step : {1, 2}) {
    SCOPED_TRACE(step == 1 ? "ranges" : "lists");
    session.SetLimits({});
    std::vector<int32_t> wanted;
    for (int32_t id = 2600 * step; id >= 1; id -= step) {
      if (id % 700 != 0) wanted.push_back(id);
    }
    wanted.push_back(9000);
    TSqliteDataSet rows;
    SelectSecuredRows(session, act, wanted, {core::scRead}, rows);
    const std::vector<int32_t> read = SortedIds(rows);
    std::string listed;
    for (int32_t id : read) listed += std::to_string(id) + "\n";
    EXPECT_EQ(listed, Cli("SELECT ACT_ID FROM ACT WHERE ACT_DEPT = 'A' AND ACT_ID <= " +
                          std::to_string(2600 * step) + " AND ACT_ID % " + std::to_string(step) +
                          " = 0 AND ACT_ID % 700 <> 0 ORDER BY ACT_ID"));
    // Each row's texts are its own, whichever list read it.
    for (size_t r = 0; r < rows.RowCount(); ++r) {
      const int32_t id = rows.AsInteger(r, ColumnOf(rows, "ACT_ID"));
      if (id >= 4) {
        EXPECT_EQ(rows.Value(r, ColumnOf(rows, "ACT_NAME")).AsString(), "x" + std::to_string(id));
      }
    }
    // Rows of department B are among the first 1,500.
    EXPECT_FALSE(
        SecuredRowsExist(session, act, {wanted.begin(), wanted.begin() + 1500}, {core::scRead}));

    // No list or range alone reaches the limit; all of them together do.
    StatementLimits limits;
    limits.maxRows = static_cast<int64_t>(read.size()) - 1;
    session.SetLimits(limits);
    EXPECT_THROW(SelectSecuredRows(session, act, wanted, {core::scRead}, rows), EStatementLimit);
    limits.maxRows = static_cast<int64_t>(read.size());
    session.SetLimits(limits);
    SelectSecuredRows(session, act, wanted, {core::scRead}, rows);
    EXPECT_EQ(rows.RowCount(), read.size());
  }
}

// IDs given twice, in lists of their own, still come back once each.
TEST_F(ReadOnlySelect, IdsRepeatedAcrossListsComeBackOnce) {
  AddActivitiesUpTo(6000, "'A'");
  auto client = Logon();
  TSqliteDatabase& session = Sqlite(*client);
  schema::TTableInfo& act = *client->structure->GetTableInfo("ACT");
  // 2,600 IDs, then again the first 1,100 of them (the last list read them
  // first) and 600 of the middle ones: 4,300 IDs of 2,600 rows; each ID in
  // a row with the next (ranges) or every other one (lists).
  TSqliteDataSet rows;
  for (const int32_t step : {1, 2}) {
    SCOPED_TRACE(step == 1 ? "ranges" : "lists");
    std::vector<int32_t> wanted;
    for (int32_t id = 2600; id >= 1; --id) wanted.push_back(id * step);
    for (int32_t id = 1; id <= 1100; ++id) wanted.push_back(id * step);
    for (int32_t id = 1200; id < 1800; ++id) wanted.push_back(id * step);
    SelectSecuredRows(session, act, wanted, {core::scRead}, rows);
    std::vector<int32_t> expected;
    for (int32_t id = 1; id <= 2600; ++id) expected.push_back(id * step);
    EXPECT_EQ(SortedIds(rows), expected);
  }
  // So, too, when the IDs left once each fit one list (or one range).
  for (const int32_t step : {1, 2}) {
    std::vector<int32_t> twice;
    for (int32_t round = 0; round < 2; ++round)
      for (int32_t id = 1; id <= 900; ++id) twice.push_back(id * step);
    SelectSecuredRows(session, act, twice, {core::scRead}, rows);
    EXPECT_EQ(rows.RowCount(), 900u) << "every " << step;
  }
}

// The lists or ranges of one read share one statement time limit: a read
// whose lists (or ranges) each end well within the limit, but not all of
// them together, is stopped. The clock moves a millisecond at each look, so
// the looks a read takes are its time.
TEST_F(ReadOnlySelect, TheListsOfOneReadShareOneTimeLimit) {
  AddActivitiesUpTo(9000, "'A'");
  auto client = Logon();
  TSqliteDatabase& session = Sqlite(*client);
  schema::TTableInfo& act = *client->structure->GetTableInfo("ACT");
  // 4,096 IDs: every other one (five lists), or five runs of consecutive
  // ones, every 820th ID left out (five ranges).
  struct Shape {
    const char* what;
    std::vector<int32_t> ids;
  };
  Shape shapes[] = {{"lists", {}}, {"ranges", {}}};
  for (int32_t id = 1; shapes[0].ids.size() < 4096; id += 2) shapes[0].ids.push_back(id);
  for (int32_t id = 1; shapes[1].ids.size() < 4096; ++id) {
    if (id % 820 != 0) shapes[1].ids.push_back(id);
  }
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    const std::vector<int32_t>& wanted = shape.ids;
    int64_t looks = 0;
    StatementLimits limits;
    limits.timeLimitMs = 1000000000;
    limits.clock = [&] {
      ++looks;
      return std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(looks);
    };
    session.SetLimits(limits);
    TSqliteDataSet rows;
    // Once to render and compile the lists' text, then counted.
    SelectSecuredRows(session, act, wanted, {core::scRead}, rows);
    looks = 0;
    SelectSecuredRows(session, act, wanted, {core::scRead}, rows);
    ASSERT_EQ(rows.RowCount(), 4096u);
    const int64_t whole = looks;
    ASSERT_GT(whole, 8);
    // Half the read's time: each of its five lists takes less.
    limits.timeLimitMs = static_cast<int32_t>(whole / 2);
    session.SetLimits(limits);
    looks = 0;
    EXPECT_THROW(SelectSecuredRows(session, act, wanted, {core::scRead}, rows), EStatementLimit);
    // Time for all of them: read whole.
    limits.timeLimitMs = static_cast<int32_t>(whole + 1);
    session.SetLimits(limits);
    looks = 0;
    SelectSecuredRows(session, act, wanted, {core::scRead}, rows);
    EXPECT_EQ(rows.RowCount(), 4096u);
  }
}

// Security texts are kept rendered only when every macro they call renders
// alike at each run within the session.
TEST(SecuredIdSelect, KeepsOnlyTextsWhoseMacrosRenderAlike) {
  struct Case {
    const char* text;
    bool alike;
  };
  const Case cases[] = {
      {"ACT.ACT_ID in ( :IDELEMENT0 , :IDELEMENT1 )", true},
      {"ACT_DEPT = 'A' and ACT.ACT_RES_ID = 2", true},
      {"ACT.ACT_ID = _OwnLine(Res.RES_GRD_ID)", true},
      {"_NullVal(ACT_HOURS, 0) > 1 and _Upper (ACT_NAME) = 'X'", true},
      {"ACT.ACT_DATE < _Now()", false},
      {"ACT.ACT_DATE < _RunAt()", false},
      {"ACT.ACT_ID = _CachedOwnLine(Res.RES_GRD_ID)", false},
      {"ACT.ACT_NAME = _Logon()", false},
      {"ACT.ACT_ID in (_FilterTbl(ACT))", false},
      {"ACT.ACT_NAME = _MyOwnMacro(1)", false},
      {"x = 1 or (_Mod(ACT_ID, 2) = 0 and _InputParam() = 1)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(RendersAlike({"1=1", c.text}), c.alike) << c.text;
}

TEST(SqliteStatementCache, KeepsTheMostRecentlyKeptUpToItsCapacity) {
  SqliteConnection connection(":memory:");
  SqliteStatementCache cache(3);
  const auto authority = std::make_shared<int>(1);
  cache.UseAuthority(authority);
  for (const char* sql : {"SELECT 1", "SELECT 2", "SELECT 3"}) cache.Keep(sql, connection.Prepare(sql));
  // Taken and kept again, "SELECT 1" is the most recent: "SELECT 2" goes.
  std::optional<SqliteStatement> one = cache.Take("SELECT 1");
  ASSERT_TRUE(one);
  EXPECT_FALSE(cache.Take("SELECT 1").has_value()) << "a taken statement is the taker's alone";
  cache.Keep("SELECT 1", std::move(*one));
  cache.Keep("SELECT 4", connection.Prepare("SELECT 4"));
  EXPECT_EQ(cache.Size(), 3u);
  struct Case {
    const char* sql;
    bool kept;
  };
  for (const Case& c : {Case{"SELECT 2", false}, Case{"SELECT 1", true}, Case{"SELECT 3", true},
                        Case{"SELECT 4", true}, Case{"select 4", false}}) {
    std::optional<SqliteStatement> taken = cache.Take(c.sql);
    EXPECT_EQ(taken.has_value(), c.kept) << c.sql;
    if (taken) {
      EXPECT_EQ(Column(*taken), std::vector<std::string>{std::string(c.sql).substr(7)});
    }
  }
  EXPECT_EQ(cache.Size(), 0u);
}

TEST(SqliteStatementCache, AKeptStatementStartsOverWithoutBindings) {
  SqliteConnection connection(":memory:");
  connection.Exec("CREATE TABLE T (V INTEGER); INSERT INTO T VALUES (1), (2), (3);");
  SqliteStatementCache cache;
  cache.UseAuthority(std::make_shared<int>(1));
  const std::string sql = "SELECT V FROM T WHERE V >= ?1 OR ?1 IS NULL ORDER BY V";
  SqliteStatement statement = connection.Prepare(sql);
  statement.BindInteger(1, 2);
  ASSERT_TRUE(statement.Step());  // left in the middle of its rows
  cache.Keep(sql, std::move(statement));
  std::optional<SqliteStatement> again = cache.Take(sql);
  ASSERT_TRUE(again);
  EXPECT_EQ(Column(*again), (std::vector<std::string>{"1", "2", "3"}));
}

TEST(SqliteStatementCache, AnotherAuthorityFindsNothingKept) {
  SqliteConnection connection(":memory:");
  SqliteStatementCache cache;
  auto first = std::make_shared<int>(1);
  cache.UseAuthority(first);
  cache.Keep("SELECT 1", connection.Prepare("SELECT 1"));
  cache.UseAuthority(first);
  EXPECT_EQ(cache.Size(), 1u);
  cache.UseAuthority(std::make_shared<int>(1));
  EXPECT_EQ(cache.Size(), 0u);
  cache.Keep("SELECT 1", connection.Prepare("SELECT 1"));
  cache.UseAuthority(nullptr);
  EXPECT_EQ(cache.Size(), 0u);
}

// The connection finalizes what it keeps before it closes (the leak checker
// of the sanitizer build reports a connection left open by a statement).
TEST(SqliteStatementCache, AConnectionClosesWithItsKeptStatements) {
  auto connection = std::make_unique<SqliteConnection>(":memory:");
  SqliteStatementCache& cache = connection->Statements();
  cache.UseAuthority(std::make_shared<int>(1));
  for (int i = 0; i < 5; ++i) {
    const std::string sql = "SELECT " + std::to_string(i);
    cache.Keep(sql, connection->Prepare(sql));
  }
  EXPECT_EQ(cache.Size(), 5u);
  connection.reset();
}

}  // namespace
}  // namespace kov::appserver::testing
