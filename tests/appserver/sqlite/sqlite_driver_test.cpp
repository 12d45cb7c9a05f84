#include "appserver/sqlite/sqlite_driver.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_dialect.h"
#include "core/time/date_time.h"
#include "database/driver_registry.h"
#include "sql/query.h"
#include "support/configured_id_lock.h"
#include "support/error_of.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace kov::appserver {
namespace {

using test_support::ErrorOf;

class SqliteDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterSqliteDriver();
    session = database::GenericCreateDatabase("sqlite");
    session->SetDatabaseName(file);
    session->SetConnected(true);
    Exec("CREATE TABLE PEOPLE (ID INTEGER, NAME VARCHAR(20), BORN DATE)");
  }

  std::unique_ptr<sql::Tq3Query> Query(const std::string& text) {
    std::unique_ptr<sql::Tq3Query> query = session->CreateQuery();
    query->SQL().Add(text);
    return query;
  }
  int32_t Exec(const std::string& text) { return Query(text)->ExecSQL(); }

  int32_t Insert(int32_t id, const std::string& name, core::TDateTime born) {
    auto query = Query("INSERT INTO PEOPLE (ID, NAME, BORN) VALUES (:ID, :NAME, :BORN)");
    query->Params().CreateParam(core::ftInteger, "ID", core::ptInput).SetAsInteger(id);
    query->Params().CreateParam(core::ftString, "NAME", core::ptInput).SetAsString(name);
    query->Params().CreateParam(core::ftDateTime, "BORN", core::ptInput).SetAsDateTime(born);
    return query->ExecSQL();
  }

  // What the sqlite3 command line answers for the statement on the file.
  std::string Cli(const std::string& statement) {
    return test_support::RunCommand("sqlite3 '" + file + "' \"" + statement + "\"");
  }

  int32_t Count() {
    auto query = Query("SELECT COUNT(*) FROM PEOPLE");
    query->Open();
    return query->DS().FieldValue(0).AsInteger();
  }

  test_support::TempFolder folder{"sqlite_driver"};
  std::string file = folder / "server.db";
  std::unique_ptr<database::TQ3Database> session;
};

TEST_F(SqliteDriverTest, SessionOfTheCodeSpeaksTheServerDialect) {
  EXPECT_EQ(session->DriverCode(), "SQLITE");
  EXPECT_TRUE(session->GetConnected());
  EXPECT_NE(dynamic_cast<SqliteServerSQL*>(session->GetSQLObject().get()), nullptr);
}

TEST_F(SqliteDriverTest, EmptyPathIsRefused) {
  std::unique_ptr<database::TQ3Database> other = database::GenericCreateDatabase("SQLITE");
  EXPECT_EQ(ErrorOf([&] { other->SetConnected(true); }),
            "No SQLite database file is set for the session");
  EXPECT_FALSE(other->GetConnected());
}

TEST_F(SqliteDriverTest, BoundRowsComeBackWithTheirColumnTypes) {
  struct Row {
    int32_t id;
    std::string name;
    int year, month, day;
  };
  const std::vector<Row> rows = {
      {1, "Ada", 1815, 12, 10}, {2, "O'Brien", 1899, 12, 30}, {3, "", 2026, 3, 15}};
  for (const Row& row : rows)
    EXPECT_EQ(Insert(row.id, row.name, core::EncodeDate(row.year, row.month, row.day)), 1);

  auto query = Query("SELECT ID, NAME, BORN FROM PEOPLE ORDER BY ID");
  query->Open();
  core::TDataSet& ds = query->DS();
  ASSERT_EQ(ds.FieldCount(), 3);
  EXPECT_EQ(ds.FieldDataType(0), core::ftInteger);
  EXPECT_EQ(ds.FieldDataType(1), core::ftString);
  EXPECT_EQ(ds.FieldDataType(2), core::ftDateTime);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    ASSERT_FALSE(ds.Eof());
    EXPECT_EQ(ds.FieldValue(0).VarType(), core::varInteger);
    EXPECT_EQ(ds.FieldValue(0).AsInteger(), row.id);
    // The empty text is stored as null.
    if (row.name.empty())
      EXPECT_TRUE(ds.FieldValue(1).IsNull());
    else
      EXPECT_EQ(ds.FieldValue(1).AsString(), row.name);
    EXPECT_EQ(ds.FieldValue(2).VarType(), core::varDate);
    EXPECT_EQ(ds.FieldValue(2).AsDate(), core::EncodeDate(row.year, row.month, row.day));
    // The file holds day numbers since 1899-12-30, as SQLite's own calendar
    // counts them.
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", row.year, row.month, row.day);
    EXPECT_EQ(Cli("SELECT BORN = julianday('" + std::string(date) +
                  "') - julianday('1899-12-30') FROM PEOPLE WHERE ID = " +
                  std::to_string(row.id)),
              "1\n");
    ds.Next();
  }
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(Cli("SELECT COUNT(*) FROM PEOPLE WHERE NAME IS NULL"), "1\n");
}

TEST_F(SqliteDriverTest, ExecAnswersTheRowsItChanged) {
  for (int32_t id = 1; id <= 3; ++id) Insert(id, "P" + std::to_string(id), 1.0);
  EXPECT_EQ(Exec("UPDATE PEOPLE SET NAME = 'X' WHERE ID >= 2"), 2);
  // A statement that changes no rows answers none, not the last update's.
  EXPECT_EQ(Exec("CREATE TABLE OTHER (A INTEGER)"), 0);
  EXPECT_EQ(Exec("DELETE FROM PEOPLE WHERE ID = 99"), 0);
  EXPECT_EQ(session->Execute("DELETE FROM PEOPLE"), 3);
}

TEST_F(SqliteDriverTest, RollbackUndoesAndCommitKeeps) {
  session->StartTransaction(false);
  EXPECT_TRUE(session->GetInTransaction());
  Insert(1, "Gone", 1.0);
  EXPECT_EQ(Count(), 1);
  session->Rollback();
  EXPECT_FALSE(session->GetInTransaction());
  EXPECT_EQ(Count(), 0);

  session->StartTransaction(false);
  Insert(2, "Kept", 1.0);
  session->Commit();
  EXPECT_FALSE(session->GetInTransaction());
  EXPECT_EQ(Cli("SELECT ID || ':' || NAME FROM PEOPLE"), "2:Kept\n");
}

// The counts a transaction noted of its rows: asked by table (any case),
// row and count; a row next to a noted one, or the same row of another
// table, was not written; nothing is noted outside a transaction, and a
// transaction's end forgets its notes.
TEST_F(SqliteDriverTest, OwnCountsAreThoseTheOpenTransactionNotedOfEachRow) {
  auto& sqlite = dynamic_cast<TSqliteDatabase&>(*session);
  sqlite.NoteOwnCount("BKG", 7, 1);
  EXPECT_FALSE(sqlite.WroteRow("BKG", 7));

  session->StartTransaction(false);
  sqlite.NoteOwnCount("bkg", 7, 3);
  sqlite.NoteOwnCount("BKG", 7, 4);
  sqlite.NoteOwnCount("BKG", 9, 1);
  sqlite.NoteOwnCount("BRQ", 8, 2);
  struct Case {
    const char* table;
    int32_t id;
    int32_t count;
    bool own;
    bool wrote;
  };
  const Case cases[] = {
      {"BKG", 7, 3, true, true},  {"Bkg", 7, 4, true, true},    {"BKG", 7, 1, false, true},
      {"BKG", 9, 1, true, true},  {"BKG", 8, 2, false, false},  {"BKG", 6, 3, false, false},
      {"BKG", 10, 1, false, false}, {"BRQ", 8, 2, true, true},  {"BRQ", 7, 3, false, false},
      {"RES", 7, 3, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " " + std::to_string(c.id) + " " + std::to_string(c.count));
    EXPECT_EQ(sqlite.OwnCount(c.table, c.id, c.count), c.own);
    EXPECT_EQ(sqlite.WroteRow(c.table, c.id), c.wrote);
  }
  session->Commit();
  EXPECT_FALSE(sqlite.OwnCount("BKG", 7, 3));
  EXPECT_FALSE(sqlite.WroteRow("BKG", 7));
  session->StartTransaction(false);
  EXPECT_FALSE(sqlite.WroteRow("BKG", 9));
  session->Rollback();
}

// Whoever writes, the tables a transaction wrote are recorded: rows a
// trigger writes, a table emptied by one DELETE (which SQLite may do without
// reporting rows); not a temporary table, the server's bookkeeping, or a
// write before the transaction.
TEST_F(SqliteDriverTest, EveryTableATransactionWritesIsRecordedButTheServersBookkeeping) {
  Exec("CREATE TABLE AUDIT (WHAT VARCHAR(20))");
  Exec("CREATE TRIGGER PEOPLE_AUDIT AFTER INSERT ON PEOPLE BEGIN "
       "INSERT INTO AUDIT (WHAT) VALUES (NEW.NAME); END");
  Exec("CREATE TABLE EMPTIED (ID INTEGER)");
  Exec("INSERT INTO EMPTIED (ID) VALUES (1), (2)");
  Exec("CREATE TABLE KEPT (ID INTEGER)");
  Exec("CREATE TEMP TABLE SCRATCH (ID INTEGER)");
  auto& sqlite = dynamic_cast<TSqliteDatabase&>(*session);

  session->StartTransaction(true);
  Insert(1, "Ada", core::EncodeDate(1815, 12, 10));
  Exec("DELETE FROM EMPTIED");
  Exec("INSERT INTO SCRATCH (ID) VALUES (1)");
  {
    const TSqliteDatabase::BookkeepingScope bookkeeping(sqlite);
    Exec("INSERT INTO KEPT (ID) VALUES (1)");
  }
  session->Commit();
  EXPECT_EQ(session->TransactionTouchedTables().CommaText(), "AUDIT,EMPTIED,PEOPLE");
  EXPECT_FALSE(sqlite.TouchedTablesIncomplete());

  // The next transaction starts afresh.
  session->StartTransaction(true);
  Exec("INSERT INTO KEPT (ID) VALUES (2)");
  session->Rollback();
  EXPECT_EQ(session->TransactionTouchedTables().CommaText(), "KEPT");
}

TEST_F(SqliteDriverTest, ClosingRollsBackAnOpenTransaction) {
  session->StartTransaction(false);
  Insert(1, "Gone", 1.0);
  session->SetConnected(false);
  EXPECT_FALSE(session->GetInTransaction());
  EXPECT_EQ(Cli("SELECT COUNT(*) FROM PEOPLE"), "0\n");
}

TEST_F(SqliteDriverTest, PreparedQueryOpensWithEachOpensParameters) {
  Insert(1, "One", 1.0);
  Insert(2, "Two", 1.0);
  auto query = Query("SELECT NAME FROM PEOPLE WHERE ID = :ID");
  core::TParam& id = query->Params().CreateParam(core::ftInteger, "ID", core::ptInput);
  query->Prepare();
  for (const auto& [key, name] : std::vector<std::pair<int32_t, std::string>>{{2, "Two"},
                                                                              {1, "One"}}) {
    id.SetAsInteger(key);
    query->Open();
    ASSERT_FALSE(query->DS().Eof());
    EXPECT_EQ(query->DS().FieldValue(0).AsString(), name);
  }
}

TEST_F(SqliteDriverTest, UnknownColumnRaisesSqlitesMessage) {
  auto query = Query("SELECT NOPE FROM PEOPLE");
  const std::string error = ErrorOf([&] { query->Open(); });
  EXPECT_NE(error.find("no such column: NOPE"), std::string::npos) << error;
}

TEST_F(SqliteDriverTest, TableNamesListTheFilesTables) {
  Exec("CREATE TABLE ABC (A INTEGER)");
  core::TStringList names;
  session->GetTableNames(names);
  EXPECT_EQ(names.ToStringArray(), (std::vector<std::string>{"ABC", "PEOPLE"}));
}

// The other session's wait for the file's write lock: the first call
// tells the test it is waiting; it keeps waiting until the test's session
// has committed, and gives up (the busy error ends its reservation) when
// that session is stuck and has not committed after a bounded number of
// waits.
struct BusyWait {
  std::atomic<bool> waited{false};
  std::atomic<bool> committed{false};
  std::atomic<int32_t> calls{0};
  static constexpr int32_t kMaxCalls = 2000;

  static int Handler(void* data, int) {
    auto* wait = static_cast<BusyWait*>(data);
    wait->waited = true;
    if (wait->committed) return 1;
    if (++wait->calls > kMaxCalls) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return 1;
  }
};

// A session inside its transaction reserves IDs while another session's
// reservation, holding the process's ID lock, waits for the file's write
// lock: the first is served at once and the second as soon as the first
// commits, whatever kind of ID lock is configured.
TEST_F(SqliteDriverTest, TwoSessionsReservingAtOnceAreBothServed) {
  Exec("CREATE TABLE IDC (IDC_TABLE VARCHAR(30), IDC_IDCOUNT INTEGER)");
  for (const char* kind : {"DMY", "CS", "MTX", "FBM"}) {
    SCOPED_TRACE(kind);
    const test_support::ConfiguredIdLock idLock(kind);
    Exec("DELETE FROM IDC");
    Exec("INSERT INTO IDC VALUES ('RES', 100)");
    std::unique_ptr<database::TQ3Database> other = database::GenericCreateDatabase("SQLITE");
    other->SetDatabaseName(file);
    other->SetConnected(true);
    BusyWait wait;
    sqlite3_busy_handler(dynamic_cast<TSqliteDatabase&>(*other).Connection().Handle(),
                         &BusyWait::Handler, &wait);

    session->StartTransaction(true);
    Exec("INSERT INTO PEOPLE (ID) VALUES (1)");
    int32_t otherLow = 0, otherHigh = 0;
    std::string otherFailure;
    std::thread reserving([&] {
      otherFailure = ErrorOf([&] { other->ReserveIdRange("RES", 5, otherLow, otherHigh); });
    });
    while (!wait.waited) std::this_thread::yield();
    int32_t low = 0, high = 0;
    const std::string failure = ErrorOf([&] { session->ReserveIdRange("res", 3, low, high); });
    session->Commit();
    wait.committed = true;
    reserving.join();
    EXPECT_EQ(failure, "no error");
    EXPECT_EQ(otherFailure, "no error");
    EXPECT_LE(wait.calls, BusyWait::kMaxCalls) << "the other session gave up waiting";
    EXPECT_EQ(std::make_pair(low, high), std::make_pair(101, 103));
    EXPECT_EQ(std::make_pair(otherLow, otherHigh), std::make_pair(104, 108));
    EXPECT_EQ(Cli("SELECT IDC_TABLE || '=' || IDC_IDCOUNT FROM IDC"), "RES=108\n");
  }
}

}  // namespace
}  // namespace kov::appserver
