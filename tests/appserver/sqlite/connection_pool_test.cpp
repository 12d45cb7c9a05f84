#include "appserver/sqlite/connection_pool.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "appserver/sqlite/kept_queries.h"
#include "appserver/sqlite/read_scope.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "appserver/sqlite/statement_cache.h"
#include "database/driver_registry.h"
#include "support/temp_folder.h"

namespace kov::appserver {
namespace {

int Deny(void*, int, const char*, const char*, const char*, const char*) { return SQLITE_DENY; }
int Stop(void*) { return 1; }

std::string TempObjects(SqliteConnection& connection) {
  SqliteStatement statement =
      connection.Prepare("SELECT group_concat(name, ',') FROM (SELECT name FROM "
                         "temp.sqlite_schema ORDER BY name)");
  return statement.Step() ? statement.ColumnText(0).value_or("") : "";
}

class ConnectionPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SqliteConnection(file).Exec("CREATE TABLE PEOPLE (ID INTEGER, NAME TEXT)");
  }
  test_support::TempFolder folder{"connection_pool"};
  std::string file = folder / "server.db";
  SqliteConnectionPool pool{file};
};

// What a session may leave on its connection, each cleared before the next
// session has it: the connection is handed out again as freshly opened.
TEST_F(ConnectionPoolTest, AKeptConnectionIsHandedOutAsFreshlyOpened) {
  struct Leftover {
    const char* what;
    void (*leave)(SqliteConnection&);
  };
  const Leftover leftovers[] = {
      {"temporary table, index and view",
       [](SqliteConnection& c) {
         c.Exec("CREATE TEMP TABLE SCRATCH (X); CREATE INDEX temp.SCRATCH_X ON SCRATCH (X); "
                "CREATE TEMP VIEW PEOPLE AS SELECT 1 AS ID, 'secret' AS NAME");
       }},
      {"temporary trigger on a stored table",
       [](SqliteConnection& c) {
         c.Exec("CREATE TEMP TRIGGER NOTE AFTER INSERT ON PEOPLE BEGIN SELECT 1; END");
       }},
      {"authorizer", [](SqliteConnection& c) { c.SetAuthorizer(&Deny, nullptr); }},
      {"progress handler", [](SqliteConnection& c) { c.SetProgressHandler({&Stop, nullptr, 1}); }},
      {"value bound", [](SqliteConnection& c) { sqlite3_limit(c.Handle(), SQLITE_LIMIT_LENGTH, 10); }},
      {"kept statement",
       [](SqliteConnection& c) { c.Statements().Keep("SELECT 1", c.Prepare("SELECT 1")); }},
      {"kept rendering",
       [](SqliteConnection& c) {
         c.PassedRenderings().Keep("request", {"SELECT 1", {}, std::make_shared<int>(1)});
       }},
      {"read scope", [](SqliteConnection& c) { c.ReadScope().shadowed.insert("PEOPLE"); }},
      {"last inserted row ID",
       [](SqliteConnection& c) { c.Exec("INSERT INTO PEOPLE VALUES (7, 'Bo'); DELETE FROM PEOPLE"); }},
  };
  for (const Leftover& leftover : leftovers) {
    SCOPED_TRACE(leftover.what);
    std::unique_ptr<SqliteConnection> connection = pool.Take();
    SqliteConnection* const address = connection.get();
    const int defaultLength = sqlite3_limit(connection->Handle(), SQLITE_LIMIT_LENGTH, -1);
    leftover.leave(*connection);
    pool.GiveBack(std::move(connection));
    ASSERT_EQ(pool.IdleCount(), 1u);
    connection = pool.Take();
    EXPECT_EQ(connection.get(), address);
    EXPECT_EQ(TempObjects(*connection), "DUAL");
    EXPECT_EQ(connection->CurrentAuthorizer(), nullptr);
    EXPECT_EQ(connection->CurrentProgressHandler().callback, nullptr);
    EXPECT_EQ(sqlite3_limit(connection->Handle(), SQLITE_LIMIT_LENGTH, -1), defaultLength);
    EXPECT_EQ(connection->Statements().Size(), 0u);
    EXPECT_EQ(connection->PassedRenderings().Size(), 0u);
    EXPECT_TRUE(connection->ReadScope().shadowed.empty());
    EXPECT_EQ(sqlite3_last_insert_rowid(connection->Handle()), 0);
    // The stored table is the one read, and written without the trigger.
    connection->Exec("INSERT INTO PEOPLE VALUES (1, 'Ann'); DELETE FROM PEOPLE");
    SqliteStatement read = connection->Prepare("SELECT COUNT(*), DUMMY FROM PEOPLE, DUAL");
    ASSERT_TRUE(read.Step());
    EXPECT_EQ(read.ColumnInteger(0), 0);
    pool.GiveBack(std::move(connection));
  }
}

TEST_F(ConnectionPoolTest, AConnectionInATransactionOrWithoutDualIsClosedNotKept) {
  std::unique_ptr<SqliteConnection> open = pool.Take();
  open->Exec("BEGIN; INSERT INTO PEOPLE VALUES (1, 'Ann')");
  pool.GiveBack(std::move(open));
  EXPECT_EQ(pool.IdleCount(), 0u);
  std::unique_ptr<SqliteConnection> noDual = pool.Take();
  noDual->Exec("DROP VIEW temp.DUAL");
  pool.GiveBack(std::move(noDual));
  EXPECT_EQ(pool.IdleCount(), 0u);
  // The transaction's row was never committed.
  SqliteConnection check(file);
  SqliteStatement rows = check.Prepare("SELECT COUNT(*) FROM PEOPLE");
  ASSERT_TRUE(rows.Step());
  EXPECT_EQ(rows.ColumnInteger(0), 0);
}

// A reader left stepping holds a read transaction autocommit does not show:
// its connection is closed; one run to its end or reset leaves it keepable.
TEST_F(ConnectionPoolTest, AConnectionWithAStatementStillSteppingIsClosedNotKept) {
  SqliteConnection(file).Exec("INSERT INTO PEOPLE VALUES (1, 'Ann'); "
                              "INSERT INTO PEOPLE VALUES (2, 'Bo')");
  struct Case {
    const char* what;
    void (*finish)(SqliteStatement&);
    size_t kept;
  };
  const Case cases[] = {
      {"left on its first row", [](SqliteStatement&) {}, 0},
      {"run to its end",
       [](SqliteStatement& s) {
         while (s.Step()) {
         }
       },
       1},
      {"reset", [](SqliteStatement& s) { s.Reset(); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SqliteConnectionPool own(file);
    std::unique_ptr<SqliteConnection> connection = own.Take();
    sqlite3* const handle = connection->Handle();
    // Finalized after the connection is given back (and perhaps closed).
    SqliteStatement reader = connection->Prepare("SELECT NAME FROM PEOPLE ORDER BY ID");
    ASSERT_TRUE(reader.Step());
    c.finish(reader);
    ASSERT_NE(sqlite3_get_autocommit(handle), 0);
    own.GiveBack(std::move(connection));
    EXPECT_EQ(own.IdleCount(), c.kept);
    connection = own.Take();
    EXPECT_EQ(connection->Handle() == handle, c.kept == 1);
    EXPECT_EQ(sqlite3_next_stmt(connection->Handle(), nullptr) != nullptr, c.kept == 1);
  }
}

// A kept connection reads the schema as it is now, not as when it was kept.
TEST_F(ConnectionPoolTest, AKeptConnectionSeesDefinitionsChangedWhileItWasIdle) {
  std::unique_ptr<SqliteConnection> connection = pool.Take();
  connection->Prepare("SELECT ID FROM PEOPLE");
  pool.GiveBack(std::move(connection));
  SqliteConnection(file).Exec("ALTER TABLE PEOPLE ADD COLUMN BORN REAL; CREATE TABLE PLACES (ID)");
  connection = pool.Take();
  EXPECT_NO_THROW(connection->Prepare("SELECT BORN FROM PEOPLE, PLACES"));
}

TEST_F(ConnectionPoolTest, KeepsNoMoreThanItsCapacity) {
  SqliteConnectionPool small(file, 2);
  std::unique_ptr<SqliteConnection> taken[3] = {small.Take(), small.Take(), small.Take()};
  for (auto& connection : taken) small.GiveBack(std::move(connection));
  EXPECT_EQ(small.IdleCount(), 2u);
}

// A session on the pool opens on a kept connection and gives it back when
// it closes, its transaction rolled back and its temporary tables gone; a
// read-only session or one of another file opens its own.
TEST_F(ConnectionPoolTest, ASessionTakesAndGivesBackThePoolsConnections) {
  RegisterSqliteDriver();
  auto shared = std::make_shared<SqliteConnectionPool>(file);
  const auto open = [&shared](const std::string& path, bool readOnly) {
    auto session = std::make_unique<TSqliteDatabase>();
    session->SetDatabaseName(path);
    session->SetReadOnly(readOnly);
    session->SetConnectionPool(shared);
    session->SetConnected(true);
    return session;
  };
  std::unique_ptr<TSqliteDatabase> session = open(file, false);
  SqliteConnection* const address = &session->Connection();
  session->Connection().Exec("CREATE TEMP TABLE SCRATCH (X)");
  session->StartTransaction(false);
  session->Connection().Exec("INSERT INTO PEOPLE VALUES (1, 'Ann')");
  session.reset();
  EXPECT_EQ(shared->IdleCount(), 1u);

  for (const bool readOnly : {true, false}) {
    SCOPED_TRACE(readOnly ? "read-only" : "another file");
    std::unique_ptr<TSqliteDatabase> own = open(readOnly ? file : folder / "other.db", readOnly);
    EXPECT_NE(&own->Connection(), address);
    own.reset();
    EXPECT_EQ(shared->IdleCount(), 1u);
  }

  session = open(file, false);
  EXPECT_EQ(&session->Connection(), address);
  EXPECT_EQ(TempObjects(session->Connection()), "DUAL");
  SqliteStatement rows = session->Connection().Prepare("SELECT COUNT(*) FROM PEOPLE");
  ASSERT_TRUE(rows.Step());
  EXPECT_EQ(rows.ColumnInteger(0), 0);
}

int64_t FileSchemaVersionOf(const std::string& file) {
  SqliteConnection connection(file);
  SqliteStatement statement = connection.Prepare("PRAGMA main.schema_version");
  return statement.Step() ? statement.ColumnInteger(0) : -1;
}

constexpr const char* kPeopleCount = "SELECT COUNT(*), MAX(NAME) FROM PEOPLE";

// Gives back a connection of the pool holding views made for the schema,
// as a session's secured views are (a shadowing view, its raw view and an
// empty table of hidden columns), with a scratch table and an authorizer
// besides.
void LeaveViews(SqliteConnectionPool& pool, const std::shared_ptr<const void>& schema) {
  std::unique_ptr<SqliteConnection> connection = pool.Take();
  SqliteReadScope& scope = connection->ReadScope();
  if (scope.rawPrefix.empty()) {
    scope.schema = schema;
    scope.rawPrefix = "kov_secret_";
    scope.shadowed = {"PEOPLE"};
    connection->Exec(
        "CREATE TEMP VIEW kov_secret_PEOPLE AS SELECT * FROM main.PEOPLE; "
        "CREATE TEMP TABLE kov_secret_0PEOPLE (NAME TEXT); "
        "CREATE TEMP VIEW PEOPLE AS SELECT ID, (SELECT NAME FROM temp.kov_secret_0PEOPLE) AS NAME "
        "FROM kov_secret_PEOPLE WHERE ID = 1");
  }
  // A user's statement, kept under the schema that admitted it.
  SqliteStatementCache& kept = connection->Statements();
  kept.UseAuthority(schema);
  kept.Keep(kPeopleCount, connection->Prepare(kPeopleCount));
  connection->PassedRenderings().Keep("request", {kPeopleCount, {}, schema});
  connection->Exec("CREATE TEMP TABLE SCRATCH (X)");
  connection->SetAuthorizer(&Deny, nullptr);
  pool.GiveBack(std::move(connection));
}

// A connection keeps the views of a schema, and the statements kept under
// that schema, only for a later session of that schema while the file's
// tables stay as they were; every other taker gets an empty temporary
// schema, no read scope and no kept statement.
TEST_F(ConnectionPoolTest, KeptViewsGoOnlyToSessionsOfTheirSchemaAndFileVersion) {
  SqliteConnection(file).Exec("INSERT INTO PEOPLE VALUES (1, 'Ann'); "
                              "INSERT INTO PEOPLE VALUES (2, 'Bo')");
  const auto schema = std::make_shared<int>(1);
  const auto other = std::make_shared<int>(2);
  const int64_t version = FileSchemaVersionOf(file);
  // One idle connection at most: a taker finding none of its own clears
  // another schema's views rather than opening one.
  SqliteConnectionPool one(file, 1);
  struct Case {
    const char* what;
    std::function<std::shared_ptr<SqliteConnectionPool>()> taker;
    bool kept;
  };
  const auto plain = std::shared_ptr<SqliteConnectionPool>(&one, [](SqliteConnectionPool*) {});
  const Case cases[] = {
      {"the same schema", [&] { return one.KeepingViewsOf(schema, version); }, true},
      {"no schema", [&] { return plain; }, false},
      {"another schema", [&] { return one.KeepingViewsOf(other, version); }, false},
      {"another file version", [&] { return one.KeepingViewsOf(schema, version + 1); }, false},
      {"the file's tables changed while it was idle",
       [&] {
         const int64_t before = FileSchemaVersionOf(file);
         SqliteConnection(file).Exec("CREATE TABLE PLACES (ID)");
         return one.KeepingViewsOf(schema, before);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::shared_ptr<SqliteConnectionPool> keeping =
        one.KeepingViewsOf(schema, FileSchemaVersionOf(file));
    LeaveViews(*keeping, schema);
    ASSERT_EQ(one.IdleCount(), 1u);
    const std::shared_ptr<SqliteConnectionPool> taker = c.taker();
    std::unique_ptr<SqliteConnection> connection = taker->Take();
    EXPECT_EQ(connection->CurrentAuthorizer(), nullptr);
    EXPECT_EQ(TempObjects(*connection),
              c.kept ? "DUAL,PEOPLE,kov_secret_0PEOPLE,kov_secret_PEOPLE" : "DUAL");
    EXPECT_EQ(connection->ReadScope().shadowed.size(), c.kept ? 1u : 0u);
    EXPECT_EQ(connection->ReadScope().rawPrefix.empty(), !c.kept);
    EXPECT_EQ(connection->Statements().Size(), c.kept ? 1u : 0u);
    EXPECT_EQ(connection->PassedRenderings().Size(), c.kept ? 1u : 0u);
    // The kept statement reads through the views it was compiled for.
    std::optional<SqliteStatement> keptRows;
    if (c.kept) {
      connection->Statements().UseAuthority(schema);
      keptRows = connection->Statements().Take(kPeopleCount);
      ASSERT_TRUE(keptRows);
    }
    SqliteStatement rows = keptRows ? std::move(*keptRows) : connection->Prepare(kPeopleCount);
    ASSERT_TRUE(rows.Step());
    EXPECT_EQ(rows.ColumnInteger(0), c.kept ? 1 : 2);
    EXPECT_EQ(rows.ColumnText(1).value_or("(null)"), c.kept ? "(null)" : "Bo");
    rows.Reset();
    connection->Statements().Keep(kPeopleCount, std::move(rows));
    taker->GiveBack(std::move(connection));
    if (!c.kept) continue;
    // Given back to a pool of another schema, the views and statements do
    // not stay.
    connection = one.KeepingViewsOf(schema, version)->Take();
    EXPECT_EQ(connection->Statements().Size(), 1u);
    one.KeepingViewsOf(other, version)->GiveBack(std::move(connection));
    connection = one.KeepingViewsOf(schema, version)->Take();
    EXPECT_EQ(TempObjects(*connection), "DUAL");
    EXPECT_EQ(connection->Statements().Size(), 0u);
    EXPECT_EQ(connection->PassedRenderings().Size(), 0u);
  }
}

// The file's tables changed while the session held its connection (by the
// session itself or by another): given back, the views made before the
// change reach no later session, neither one under the old version nor one
// under the new.
TEST_F(ConnectionPoolTest, ViewsOfTablesChangedDuringTheSessionAreNotHandedOn) {
  const auto schema = std::make_shared<int>(1);
  for (const bool bySession : {true, false}) {
    for (const bool newVersionTaker : {false, true}) {
      SCOPED_TRACE(std::string(bySession ? "changed by the session" : "changed by another") +
                   (newVersionTaker ? ", taken under the new version" : ", under the old"));
      SqliteConnectionPool one(file, 1);
      const int64_t before = FileSchemaVersionOf(file);
      const std::shared_ptr<SqliteConnectionPool> keeping = one.KeepingViewsOf(schema, before);
      LeaveViews(*keeping, schema);
      std::unique_ptr<SqliteConnection> connection = keeping->Take();
      ASSERT_EQ(TempObjects(*connection), "DUAL,PEOPLE,kov_secret_0PEOPLE,kov_secret_PEOPLE");
      const std::string change = "CREATE TABLE CHANGED_" + std::to_string(before) + " (ID)";
      if (bySession)
        connection->Exec(change);
      else
        SqliteConnection(file).Exec(change);
      keeping->GiveBack(std::move(connection));
      const int64_t after = FileSchemaVersionOf(file);
      ASSERT_NE(after, before);
      connection = one.KeepingViewsOf(schema, newVersionTaker ? after : before)->Take();
      EXPECT_EQ(TempObjects(*connection), "DUAL");
      EXPECT_TRUE(connection->ReadScope().rawPrefix.empty());
    }
  }
}

// Views a rollback took away, or a schema no session holds any more, leave
// nothing behind for the next session.
TEST_F(ConnectionPoolTest, ViewsThatAreGoneOrWhoseSchemaIsGoneAreNotKept) {
  const int64_t version = FileSchemaVersionOf(file);
  auto schema = std::make_shared<int>(1);
  const std::shared_ptr<SqliteConnectionPool> keeping = pool.KeepingViewsOf(schema, version);
  LeaveViews(*keeping, schema);
  std::unique_ptr<SqliteConnection> connection = keeping->Take();
  connection->Exec("DROP VIEW temp.kov_secret_PEOPLE");
  keeping->GiveBack(std::move(connection));
  connection = keeping->Take();
  EXPECT_EQ(TempObjects(*connection), "DUAL");
  EXPECT_TRUE(connection->ReadScope().rawPrefix.empty());
  keeping->GiveBack(std::move(connection));

  LeaveViews(*keeping, schema);
  schema.reset();
  connection = pool.KeepingViewsOf(std::make_shared<int>(1), version)->Take();
  EXPECT_EQ(TempObjects(*connection), "DUAL");
  EXPECT_TRUE(connection->ReadScope().rawPrefix.empty());
}

// Kept views are handed on whole or not at all: a table a session stood in
// for one of them under its name (the shadowing view or its raw view) takes
// the scope and every view with it, and the next session of the schema reads
// the stored rows only through views it makes anew.
TEST_F(ConnectionPoolTest, ATableStandingInForAKeptViewTakesTheScopeAway) {
  SqliteConnection(file).Exec("INSERT INTO PEOPLE VALUES (1, 'Ann'); "
                              "INSERT INTO PEOPLE VALUES (2, 'Bo')");
  const auto schema = std::make_shared<int>(1);
  const std::shared_ptr<SqliteConnectionPool> keeping =
      pool.KeepingViewsOf(schema, FileSchemaVersionOf(file));
  const char* const standIns[] = {
      "DROP VIEW temp.PEOPLE; CREATE TEMP TABLE PEOPLE AS SELECT * FROM main.PEOPLE",
      "DROP VIEW temp.PEOPLE; DROP TABLE temp.kov_secret_0PEOPLE; "
      "CREATE TEMP TABLE PEOPLE AS SELECT * FROM main.PEOPLE",
      "DROP VIEW temp.PEOPLE; DROP VIEW temp.kov_secret_PEOPLE; "
      "CREATE TEMP TABLE kov_secret_PEOPLE AS SELECT * FROM main.PEOPLE; "
      "CREATE TEMP VIEW PEOPLE AS SELECT * FROM kov_secret_PEOPLE",
  };
  for (const char* standIn : standIns) {
    SCOPED_TRACE(standIn);
    LeaveViews(*keeping, schema);
    std::unique_ptr<SqliteConnection> connection = keeping->Take();
    ASSERT_FALSE(connection->ReadScope().rawPrefix.empty());
    connection->Exec(standIn);
    keeping->GiveBack(std::move(connection));
    connection = keeping->Take();
    EXPECT_EQ(TempObjects(*connection), "DUAL");
    EXPECT_TRUE(connection->ReadScope().rawPrefix.empty());
    EXPECT_TRUE(connection->ReadScope().shadowed.empty());
    keeping->GiveBack(std::move(connection));
  }
}

}  // namespace
}  // namespace kov::appserver
