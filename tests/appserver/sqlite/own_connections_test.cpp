#include "appserver/sqlite/own_connections.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <barrier>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../demo/demo_support.h"
#include "appserver/sqlite/kept_statement.h"
#include "appserver/sqlite/statement_cache.h"
#include "support/temp_folder.h"

namespace kov::appserver {
namespace {

class OwnConnectionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SqliteConnection(file).Exec(
        "CREATE TABLE PEOPLE (ID INTEGER, NAME TEXT); INSERT INTO PEOPLE VALUES (1, 'Ann')");
  }
  // The name of the person, read through the connection's kept statement.
  static std::optional<std::string> NameOf(SqliteConnection& connection, int id) {
    SqliteKeptStatement read(connection, "SELECT NAME FROM PEOPLE WHERE ID = ?");
    read->BindInteger(1, id);
    if (!read->Step()) return std::nullopt;
    return read->ColumnText(0);
  }

  test_support::TempFolder folder{"own_connections"};
  std::string file = folder / "server.db";
  SqliteOwnConnections own{file};
};

// A connection comes back with its statement compiled, and that statement
// reads the file as every kind of writer left it: another connection of
// this process, the sqlite3 program, a change of the table's definition.
TEST_F(OwnConnectionsTest, AKeptStatementReadsWhatEveryWriterCommittedSinceItsLastUse) {
  struct Case {
    const char* what;
    void (*change)(const std::string& file);
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"as stored", [](const std::string&) {}, "Ann"},
      {"another connection",
       [](const std::string& f) { SqliteConnection(f).Exec("UPDATE PEOPLE SET NAME = 'Bo'"); },
       "Bo"},
      {"the sqlite3 program",
       [](const std::string& f) { demo_test::Sqlite3Write(f, "UPDATE PEOPLE SET NAME = 'Cy'"); },
       "Cy"},
      {"the row deleted",
       [](const std::string& f) { demo_test::Sqlite3Write(f, "DELETE FROM PEOPLE"); },
       std::nullopt},
      {"the table made again with its columns swapped",
       [](const std::string& f) {
         demo_test::Sqlite3Write(f,
                                 "DROP TABLE PEOPLE; CREATE TABLE PEOPLE (NAME TEXT, ID INTEGER); "
                                 "INSERT INTO PEOPLE VALUES ('Di', 1)");
       },
       "Di"},
  };
  SqliteConnection* first = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change(file);
    std::unique_ptr<SqliteConnection> connection = own.Take();
    if (!first) first = connection.get();
    EXPECT_EQ(connection.get(), first);
    EXPECT_EQ(NameOf(*connection, 1), c.name);
    EXPECT_EQ(connection->Statements().Size(), 1u);
    own.GiveBack(std::move(connection));
    EXPECT_EQ(own.IdleCount(), 1u);
  }
}

// A taker gets a connection at rest: one given back inside a transaction or
// with a statement still stepping is closed, and what the transaction did is
// never committed.
TEST_F(OwnConnectionsTest, AConnectionNotAtRestIsClosedNotKept) {
  struct Case {
    const char* what;
    // What the connection is left with; a statement returned is finalized
    // only after the connection is given back.
    std::optional<SqliteStatement> (*leave)(SqliteConnection&);
    size_t kept;
  };
  const Case cases[] = {
      {"at rest",
       [](SqliteConnection& c) -> std::optional<SqliteStatement> {
         NameOf(c, 1);
         return c.Prepare("SELECT NAME FROM PEOPLE");
       },
       1},
      {"in a transaction",
       [](SqliteConnection& c) -> std::optional<SqliteStatement> {
         c.Exec("BEGIN; INSERT INTO PEOPLE VALUES (2, 'Bo')");
         return std::nullopt;
       },
       0},
      {"a statement stepping",
       [](SqliteConnection& c) -> std::optional<SqliteStatement> {
         SqliteStatement reader = c.Prepare("SELECT NAME FROM PEOPLE");
         EXPECT_TRUE(reader.Step());
         return reader;
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SqliteOwnConnections pool(file);
    std::unique_ptr<SqliteConnection> connection = pool.Take();
    std::optional<SqliteStatement> left = c.leave(*connection);
    pool.GiveBack(std::move(connection));
    EXPECT_EQ(pool.IdleCount(), c.kept);
  }
  EXPECT_EQ(demo_test::Sqlite3(file, "SELECT COUNT(*) FROM PEOPLE"), "1");
}

// More takers at once than the connections kept: each gets a connection of
// its own (none waits for another's), every one reads the file, and past the
// bound the connections given back are closed.
TEST_F(OwnConnectionsTest, TakersBeyondTheBoundGetConnectionsOfTheirOwnAndOnlyTheBoundIsKept) {
  constexpr size_t kBound = 4;
  SqliteOwnConnections bounded(file, kBound);
  constexpr int kTakers = 3 * kBound;
  // Held by every taker at once before any gives its connection back.
  std::barrier together(kTakers);
  std::vector<std::optional<std::string>> names(kTakers);
  std::vector<SqliteConnection*> taken(kTakers);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::thread> takers;
    for (int t = 0; t < kTakers; ++t)
      takers.emplace_back([&, t] {
        std::unique_ptr<SqliteConnection> connection = bounded.Take();
        taken[t] = connection.get();
        names[t] = NameOf(*connection, 1);
        together.arrive_and_wait();
        bounded.GiveBack(std::move(connection));
      });
    for (std::thread& taker : takers) taker.join();
    for (const std::optional<std::string>& name : names) EXPECT_EQ(name, "Ann");
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(std::unique(taken.begin(), taken.end()), taken.end()) << "a connection taken twice";
    EXPECT_EQ(bounded.IdleCount(), kBound);
  }
}

}  // namespace
}  // namespace kov::appserver
