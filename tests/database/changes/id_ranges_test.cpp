// ID ranges on a real SQLite database: counters in IDC, the set-up run over
// the schema's tables, the multiplier and addition from CDE, and many
// sessions reserving at once from one database file.

#include "database/changes/id_ranges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "core/text/string_list.h"
#include "schema/tables/table_structure.h"
#include "small_schema.h"
#include "sql/data_layer_settings.h"
#include "sqlite_rows.h"
#include "sqlite_session.h"
#include "support/configured_id_lock.h"
#include "support/error_of.h"
#include "support/temp_folder.h"

namespace kov::database {
namespace {

using Lines = std::vector<std::string>;
using test_support::ErrorOf;
using testing::FieldSpec;

// The generic SQL object, with SQLite's remainder operator and the table's
// CDE columns for AddSQLTableandFields.
class IdSQL : public testing::PlainSQL {
 public:
  // The first operand and the whole expression are parenthesised, so a compound such as X - 3 is
  // taken as one value and the result can stand inside a larger condition. The second operand is
  // inserted bare and therefore has to be a single term, such as a number.
  std::string modSQL(const std::string& a, const std::string& b) override {
    return "((" + a + ") % " + b + ")";
  }
  // Only the name and alias are used. The three CDE columns are added whatever table is named, so
  // this object suits queries over CDE and no other table.
  void AddSQLTableandFields(const std::string& Name, const std::string& Alias, bool,
                            const std::string&, bool, const std::string&,
                            const std::string&) override {
    AddSQLTable(Name, Alias);
    for (const char* f : {"CDE_CAT", "CDE_CODE", "CDE_VAL"}) AddSQLField(Alias, f);
  }
};

// Hands out a fresh IdSQL on each call, so the code under test composes its statements with the
// overrides above. The inherited constructors allow a session without arguments as well as one on
// a named database file.
class IdDb : public testing::SqliteSession {
 public:
  using SqliteSession::SqliteSession;
  std::unique_ptr<sql::Tq3SQL> GetSQLObject() override { return std::make_unique<IdSQL>(); }
};

// A session's side of the ID ranges: real SQLite transactions, and a record
// of the transaction and isolation calls.
class RangeHost : public TIdRangeHost {
 public:
  // The row reader is built on the same session, so it also sees changes the open transaction has
  // not committed yet. Only a reference to the session is kept, so the session must outlive this
  // host.
  explicit RangeHost(IdDb& session) : session_(session), rows_(session) {}

  sql::TQ3Database& IdSession() override { return session_; }
  TRowReader& IdRows() override { return rows_; }
  const schema::TTableStructure* IdStructure() override { return structure; }
  void GetTableNames(core::TStringList& List) override {
    for (const std::string& t : tableNames) List.Add(t);
  }
  bool GetInTransaction() override { return inTransaction_; }
  // The hook runs before BEGIN, so what it writes lies outside the new transaction and survives a
  // rollback, like the work of another session. The flag is set last, so it stays false if BEGIN
  // raises.
  void StartTransaction(bool AllowBottleneck) override {
    calls.push_back(AllowBottleneck ? "start(gate)" : "start");
    if (onStart) onStart();
    session_.Exec("BEGIN");
    inTransaction_ = true;
  }
  void Commit() override {
    calls.push_back("commit");
    session_.Exec("COMMIT");
    inTransaction_ = false;
  }
  void Rollback() override {
    calls.push_back("rollback");
    session_.Exec("ROLLBACK");
    inTransaction_ = false;
  }
  // The isolation calls are recorded and change nothing in SQLite. The tests can therefore check
  // their place in the order of calls, but not their effect.
  void BeginDirtyReadIsolation() override { calls.push_back("dirty read"); }
  void RestoreIsolation() override { calls.push_back("restore isolation"); }

  // A borrowed pointer, null until a test sets it. While it is null the counter alone decides a
  // range, which lets the plain IdRanges tests reserve for RES and JOB without creating those
  // tables.
  const schema::TTableStructure* structure = nullptr;
  Lines tableNames;
  Lines calls;
  std::function<void()> onStart;  // runs before each transaction begins

 private:
  IdDb& session_;
  testing::SqliteRows rows_;
  bool inTransaction_ = false;
};

class IdRanges : public ::testing::Test {
 protected:
  // IDC has no unique key, so a second row for one table would be accepted by the database and has
  // to be caught by Stored. SQLite does not enforce the length of VARCHAR(3), so a longer table
  // code can be stored too.
  IdRanges() { db.Exec("CREATE TABLE IDC (IDC_TABLE VARCHAR(3), IDC_IDCOUNT INTEGER)"); }

  // Answers nullopt when there is no row, which differs from a row without a value: that one reads
  // as the text NULL. The table code is pasted into the literal as it is, so a caller has to
  // double the apostrophes in it.
  std::optional<std::string> Stored(const std::string& table) {
    const Lines v = db.Column("SELECT IDC_IDCOUNT FROM IDC WHERE IDC_TABLE = '" + table + "'");
    EXPECT_LE(v.size(), 1u) << "one counter row per table";
    return v.empty() ? std::nullopt : std::optional<std::string>(v.front());
  }
  // Both bounds start at -7, which no test expects, so a bound that was left unset shows up in the
  // comparison.
  std::pair<int32_t, int32_t> Reserve(const std::string& table, int32_t n) {
    int32_t low = -7, high = -7;
    ids.ReserveIdRange(table, n, low, high);
    return {low, high};
  }

  // The order of these three members matters: the host refers to the session and the ranges refer
  // to the host, so each must be built after the one it uses and destroyed before it.
  IdDb db;
  RangeHost host{db};
  TSessionIdRanges ids{host};
};

// A range starts one above the counter, and its upper end becomes the new counter: 100 with ten
// reserved gives 101 to 110 and stores 110. Reserving none gives an empty range whose upper bound
// is one below the lower, 101 and 100, and creates no row where there was none.
TEST_F(IdRanges, ReservationsRaiseTheCounterAndAnswerTheRangeBelowIt) {
  struct Case {
    const char* name;
    std::optional<int> stored;
    int32_t reserve;
    int32_t low, high;
    std::optional<std::string> after;
  } cases[] = {
      {"ten of a hundred", 100, 10, 101, 110, "110"},
      {"one", 100, 1, 101, 101, "101"},
      {"none of a hundred", 100, 0, 101, 100, "100"},
      {"ten without a counter", std::nullopt, 10, 1, 10, "10"},
      {"none without a counter", std::nullopt, 0, 1, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the row of the previous case, so that the cases without a stored counter really
    // start without one.
    db.Exec("DELETE FROM IDC");
    if (c.stored) db.Exec("INSERT INTO IDC VALUES ('RES', " + std::to_string(*c.stored) + ")");
    EXPECT_EQ(Reserve("RES", c.reserve), std::make_pair(c.low, c.high));
    EXPECT_EQ(Stored("RES"), c.after);
  }
}

// Single IDs and ranges draw on the same counter: RES goes from 100 to 110 and then to 111. JOB
// goes to 5, 10 and 11, which works only if the first reservation stores a row that the second one
// reads.
TEST_F(IdRanges, SuccessiveReservationsFollowOnWithoutGapsOrRepeats) {
  db.Exec("INSERT INTO IDC VALUES ('RES', 100)");
  EXPECT_EQ(Reserve("RES", 10), std::make_pair(101, 110));
  EXPECT_EQ(ids.ReserveSingleTableID("RES"), 111);
  // A table without a counter is counted from 1 on, not handed 1.. again.
  EXPECT_EQ(Reserve("JOB", 5), std::make_pair(1, 5));
  EXPECT_EQ(Reserve("JOB", 5), std::make_pair(6, 10));
  EXPECT_EQ(ids.ReserveSingleTableID("JOB"), 11);
  EXPECT_EQ(Stored("RES"), "111");
}

TEST_F(IdRanges, AReservationOfItsOwnRunsInADirtyReadTransactionThatItCommits) {
  db.Exec("INSERT INTO IDC VALUES ('RES', 100)");
  Reserve("RES", 10);
  // The isolation change encloses the whole transaction: it is switched before the start and
  // restored after the commit. A plain "start" instead of "start(gate)" shows that AllowBottleneck
  // was false.
  EXPECT_EQ(host.calls, (Lines{"dirty read", "start", "commit", "restore isolation"}))
      << "the reservation does not wait at the transaction gate";
  EXPECT_FALSE(host.GetInTransaction());
}

TEST_F(IdRanges, InsideTheCallersTransactionNothingIsStartedCommittedOrSwitched) {
  db.Exec("INSERT INTO IDC VALUES ('RES', 100)");
  host.StartTransaction(true);
  // Drops the record of the test's own start, so that an empty list afterwards speaks for the
  // reservation alone.
  host.calls.clear();
  EXPECT_EQ(Reserve("RES", 10), std::make_pair(101, 110));
  EXPECT_TRUE(host.calls.empty());
  EXPECT_TRUE(host.GetInTransaction());
  // The counter goes back to 100 with the caller's transaction, so 101 to 110 can be handed out
  // again. A caller that rolls back must not keep using the IDs it reserved.
  host.Rollback();
  EXPECT_EQ(Stored("RES"), "100") << "the caller's rollback takes the reservation back";
}

TEST_F(IdRanges, AFailingCounterStatementRollsBackItsOwnTransactionAndReachesTheCaller) {
  // Without IDC the first counter statement fails after the transaction has begun. The error must
  // still name IDC, which shows that the rollback did not replace it with a failure of its own.
  db.Exec("DROP TABLE IDC");
  int32_t low = 0, high = 0;
  EXPECT_NE(ErrorOf([&] { ids.ReserveIdRange("RES", 1, low, high); }).find("IDC"),
            std::string::npos);
  EXPECT_EQ(host.calls, (Lines{"dirty read", "start", "rollback", "restore isolation"}));
  EXPECT_FALSE(host.GetInTransaction());
}

TEST_F(IdRanges, AFailureInsideTheCallersTransactionIsLeftToTheCaller) {
  db.Exec("DROP TABLE IDC");
  host.StartTransaction(true);
  host.calls.clear();
  int32_t low = 0, high = 0;
  EXPECT_THROW(ids.ReserveIdRange("RES", 1, low, high), Exception);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_TRUE(host.GetInTransaction());
  // SQLite refuses a ROLLBACK when no transaction is open, so this call also confirms that the
  // failed reservation left the caller's transaction in place.
  host.Rollback();
}

// Each refusal protects IDs already given out. Taking -5 from 100 would lower the counter to 95
// and offer 96 to 100 again. From 2147483640 only seven more IDs fit below the 32-bit limit, so
// ten would overflow. A counter row holding NULL gives no starting point at all.
TEST_F(IdRanges, RequestsThatWouldHandOutAnIdTwiceAreRefusedAndChangeNothing) {
  struct Case {
    const char* name;
    // Kept as text because it is pasted into the INSERT, which allows NULL as a case. The same
    // text is what Stored answers when the row is unchanged.
    std::string stored;
    int32_t reserve;
    std::string error;
  } cases[] = {
      {"negative count", "100", -5, "Cannot reserve -5 IDs for table RES"},
      {"past the 32-bit range", "2147483640", 10,
       "The ID counter of table RES cannot give 10 more IDs: it would pass 2147483647"},
      {"counter without a value", "NULL", 1, "The ID counter of table RES holds no value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db.Exec("DELETE FROM IDC; INSERT INTO IDC VALUES ('RES', " + c.stored + ")");
    int32_t low = 0, high = 0;
    EXPECT_EQ(ErrorOf([&] { ids.ReserveIdRange("RES", c.reserve, low, high); }), c.error);
    EXPECT_EQ(Stored("RES"), c.stored);
  }
}

// Written without quoting, this code would make the condition true for every row and raise the
// counter of RES. Quoted, it is merely an unknown table that gets its own row and the range 1 to
// 3.
TEST_F(IdRanges, TableCodesAreWrittenAsQuotedLiterals) {
  db.Exec("INSERT INTO IDC VALUES ('RES', 100)");
  EXPECT_EQ(Reserve("X' OR '1'='1", 3), std::make_pair(1, 3));
  EXPECT_EQ(Stored("RES"), "100");
  // The apostrophes are doubled here because Stored puts its argument into the literal unchanged.
  EXPECT_EQ(Stored("X'' OR ''1''=''1"), "3");
}

class IdSetup : public IdRanges {
 protected:
  IdSetup() { host.structure = &structure; }
  // Registers a table in the three places the set-up consults: the schema, the host's list of
  // names and the database itself. The last argument is a list of SQL value tuples, and empty text
  // leaves the table without rows. Inside this helper that parameter hides the fixture member of
  // the same name.
  void Table(const std::string& code, const std::string& idColumn, const std::string& ids) {
    testing::AddTable(structure, code, code, {FieldSpec{idColumn, idColumn}});
    host.tableNames.push_back(code);
    db.Exec("CREATE TABLE \"" + code + "\" (" + idColumn + " INTEGER)");
    if (!ids.empty()) db.Exec("INSERT INTO \"" + code + "\" VALUES " + ids);
  }
  schema::TTableStructure structure;
};

// With a schema present, the higher of the counter and the largest ID in the table decides: 10
// against 50 gives 51 to 55. The code in lower case then continues from 55 with 56 and 57.
TEST_F(IdSetup, ReservationsNeverHandOutAnIdInUseWhateverTheCodesCase) {
  Table("RES", "RES_ID", "(1), (2), (50)");
  db.Exec("INSERT INTO IDC VALUES ('RES', 10)");
  // The counter lies behind the rows: the range starts above them.
  EXPECT_EQ(Reserve("RES", 5), std::make_pair(51, 55));
  EXPECT_EQ(Stored("RES"), "55");
  // Another letter case is the same table and its one counter.
  EXPECT_EQ(Reserve("res", 2), std::make_pair(56, 57));
  EXPECT_EQ(ids.ReserveSingleTableID("Res"), 58);
  EXPECT_EQ(Stored("RES"), "58");
  // SQLite compares text by letter case, so a counter stored under the code as typed would be a
  // second row and would be found here.
  EXPECT_EQ(Stored("res"), std::nullopt);
}

// The stored result is the larger of the counter and the highest ID, so 60 stays above 57 while 40
// is raised to 57. A table without rows gets the counter 1. The ID column may be named after the
// table code or plainly ID.
TEST_F(IdSetup, CountersAreCreatedOrRaisedToTheHighestIdInUse) {
  struct Case {
    const char* name;
    std::string idColumn;
    std::string ids;
    std::optional<int> stored;
    std::string after;
  } cases[] = {
      {"missing counter", "RES_ID", "(1),(57),(3)", std::nullopt, "57"},
      {"counter above", "RES_ID", "(1),(57)", 60, "60"},
      {"counter below", "RES_ID", "(1),(57)", 40, "57"},
      {"empty table", "RES_ID", "", std::nullopt, "1"},
      {"column ID", "ID", "(9),(12)", std::nullopt, "12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own database and schema, because the tables differ in their ID column and
    // could not be created twice in the fixture's session.
    IdDb session;
    session.Exec("CREATE TABLE IDC (IDC_TABLE VARCHAR(3), IDC_IDCOUNT INTEGER)");
    RangeHost h(session);
    schema::TTableStructure s;
    testing::AddTable(s, "RES", "Resources", {FieldSpec{c.idColumn, c.idColumn}});
    h.structure = &s;
    h.tableNames = {"RES"};
    session.Exec("CREATE TABLE RES (" + c.idColumn + " INTEGER)");
    if (!c.ids.empty()) session.Exec("INSERT INTO RES VALUES " + c.ids);
    if (c.stored) session.Exec("INSERT INTO IDC VALUES ('RES', " + std::to_string(*c.stored) + ")");
    TSessionIdRanges r(h);
    r.SetupIdTable();
    EXPECT_EQ(session.Column("SELECT IDC_IDCOUNT FROM IDC WHERE IDC_TABLE = 'RES'"),
              Lines{c.after});
  }
}

TEST_F(IdSetup, ATableWithoutACounterContinuesAboveItsHighestId) {
  Table("RES", "RES_ID", "(1),(57),(3)");
  Table("JOB", "JOB_ID", "");
  // The empty range already reflects the rows: the highest ID is 57, so the bounds are 58 and 57.
  // Since nothing was stored, the next request starts at 58 again.
  EXPECT_EQ(Reserve("RES", 0), std::make_pair(58, 57));
  EXPECT_EQ(Stored("RES"), std::nullopt) << "reserving nothing stores nothing";
  EXPECT_EQ(Reserve("RES", 5), std::make_pair(58, 62));
  EXPECT_EQ(Stored("RES"), "62");
  EXPECT_EQ(Reserve("RES", 1), std::make_pair(63, 63));
  EXPECT_EQ(Reserve("JOB", 2), std::make_pair(1, 2));
  EXPECT_EQ(Stored("JOB"), "2");
}

// The set-up stores 1 for an empty table, and a reservation starts one above the counter. Without
// the set-up the same table starts at 1, as the test above shows for JOB.
TEST_F(IdSetup, AnEmptyTablesFirstReservedIdIsTwo) {
  Table("JOB", "JOB_ID", "");
  ids.SetupIdTable();
  EXPECT_EQ(ids.ReserveSingleTableID("JOB"), 2);
}

// With multiplier 10 and addition 3, an ID counts only if it leaves the remainder 3. So 13 stands
// for counter 1 and 23 for counter 2, while 47 is passed over although it is the highest.
TEST_F(IdSetup, OnlyIdsOfTheInstallationsRemainderCount) {
  db.Exec(
      "CREATE TABLE CDE (CDE_CAT TEXT, CDE_CODE TEXT, CDE_VAL TEXT);"
      "INSERT INTO CDE VALUES ('IDC', 'MULTIPLY', '10'), ('IDC', 'ADD', '3')");
  testing::AddTable(structure, "CDE", "Codes");
  Table("RES", "RES_ID", "(13),(23),(47)");
  // Has to come before the set-up. With the defaults of 1 and 0 every ID would count and the
  // stored counter would be 47.
  ids.GetIDMultiplierAndAddition();
  ids.SetupIdTable();
  EXPECT_EQ(Stored("RES"), "2") << "(23 - 3) / 10; 47 leaves the remainder 7";
}

// The multiplier is also a divisor, and in SQLite a remainder by zero is NULL and would match no
// row. For 0, -3 and 1 alike the highest ID, 47, is therefore stored undivided.
TEST_F(IdSetup, AMultiplierBelowTwoCountsEveryId) {
  for (const int32_t multiplier : {0, -3, 1}) {
    SCOPED_TRACE(multiplier);
    IdDb session;
    session.Exec(
        "CREATE TABLE IDC (IDC_TABLE VARCHAR(3), IDC_IDCOUNT INTEGER);"
        "CREATE TABLE RES (RES_ID INTEGER); INSERT INTO RES VALUES (13), (47)");
    RangeHost h(session);
    schema::TTableStructure s;
    h.structure = &s;
    h.tableNames = {"RES"};
    testing::AddTable(s, "RES", "RES", {FieldSpec{"RES_ID", "RES_ID"}});
    TSessionIdRanges r(h);
    r.SetIDMultiplier(multiplier);
    r.SetupIdTable();
    EXPECT_EQ(session.Column("SELECT IDC_IDCOUNT FROM IDC"), Lines{"47"});
  }
}

// The check runs outside a transaction, and one is started only when a counter has to change. Here
// the counter and the highest ID are both 5.
TEST_F(IdSetup, ACounterIsUpToDateWhenTheTableIsAlready) {
  Table("RES", "RES_ID", "(5)");
  db.Exec("INSERT INTO IDC VALUES ('RES', 5)");
  ids.SetupIdTable();
  EXPECT_TRUE(host.calls.empty()) << "nothing to change, no transaction";
}

TEST_F(IdSetup, AReservationMadeWhileTheCounterIsRaisedIsNeverUndone) {
  Table("RES", "RES_ID", "(1),(57)");
  db.Exec("INSERT INTO IDC VALUES ('RES', 40)");
  // Another session reserves 30 IDs between the check and the change.
  host.onStart = [&] { db.Exec("UPDATE IDC SET IDC_IDCOUNT = IDC_IDCOUNT + 30"); };
  // The check sees 40 against the highest ID 57 and decides to raise the counter. By the time the
  // transaction begins the counter is 70, so the change must look at the current value again. The
  // result also proves that the hook ran, as otherwise 57 would be stored.
  ids.SetupIdTable();
  EXPECT_EQ(Stored("RES"), "70") << "lowering it to 57 would hand out 58..70 again";
}

TEST_F(IdSetup, OneTablesFailureIsSkippedAndTheOthersAreSetUp) {
  Table("AAA", "AAA_ID", "(4)");
  // In the schema, but not in the database.
  testing::AddTable(structure, "BBB", "BBB", {FieldSpec{"BBB_ID", "BBB_ID"}});
  // A table name that is no plain SQL name is never written into a statement.
  testing::AddTable(structure, "C;DROP TABLE IDC", "C", {FieldSpec{"C;DROP TABLE IDC_ID", "x"}});
  // No ID column: nothing to count.
  testing::AddTable(structure, "DDD", "DDD", {FieldSpec{"DDD_NAME", "Name"}});
  Table("EEE", "EEE_ID", "(8)");
  // Replaces the list because Table entered only AAA and EEE. With a good table before and after
  // the bad ones, the result shows that the loop goes on after each failure.
  host.tableNames = {"AAA", "BBB", "C;DROP TABLE IDC", "DDD", "EEE"};
  ids.SetupIdTable();
  EXPECT_EQ(db.Column("SELECT IDC_TABLE || '=' || IDC_IDCOUNT FROM IDC ORDER BY 1"),
            (Lines{"AAA=4", "EEE=8"}));
  // The log holds the statements run through queries, so this checks that the odd name was
  // rejected before it reached any statement, and not merely that IDC survived.
  for (const std::string& statement : db.log)
    EXPECT_EQ(statement.find("DROP"), std::string::npos) << statement;
}

// Values the rows do not supply keep the defaults, 1 for the multiplier and 0 for the addition. A
// value that is no number, such as "three", gives 0, and the code is matched without regard to
// letter case.
TEST_F(IdRanges, MultiplierAndAdditionComeFromTheCodeTable) {
  struct Case {
    const char* name;
    std::string rows;
    int32_t multiplier, addition;
  } cases[] = {
      {"both", "('IDC','MULTIPLY','10'),('IDC','ADD','3')", 10, 3},
      {"lower-case code, word value", "('IDC','multiply','5'),('IDC','ADD','three')", 5, 0},
      {"other categories and codes", "('IDX','MULTIPLY','7'),('IDC','OTHER','9')", 1, 0},
      {"last row wins", "('IDC','ADD','3'),('IDC','ADD','4')", 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IdDb session;
    session.Exec(
        "CREATE TABLE CDE (CDE_CAT TEXT, CDE_CODE TEXT, CDE_VAL TEXT);"
        "INSERT INTO CDE VALUES " +
        c.rows);
    schema::TTableStructure s;
    testing::AddTable(s, "CDE", "Codes");
    RangeHost h(session);
    h.structure = &s;
    TSessionIdRanges r(h);
    r.GetIDMultiplierAndAddition();
    EXPECT_EQ(r.IDMultiplier(), c.multiplier);
    EXPECT_EQ(r.IDAddition(), c.addition);
  }
}

TEST_F(IdRanges, WithoutTheCodeTableInTheSchemaNothingIsRead) {
  schema::TTableStructure s;
  host.structure = &s;
  ids.GetIDMultiplierAndAddition();
  // The fixture created IDC through Exec, which leaves no entry in this log, so an empty log means
  // that no query was run.
  EXPECT_TRUE(db.log.empty());
  EXPECT_EQ(ids.IDMultiplier(), 1);
  EXPECT_EQ(ids.IDAddition(), 0);
}

// Sessions on their own threads and connections share one database file;
// between them they must hand out every ID exactly once, each range a run
// of consecutive values, for a table with a counter and for one without.
TEST(IdRangesConcurrency, ManySessionsNeverShareAnId) {
  test_support::TempFolder folder("idranges");
  const std::string file = folder / "ids.db";
  {
    IdDb setup(file);
    setup.Exec(
        "CREATE TABLE IDC (IDC_TABLE VARCHAR(3), IDC_IDCOUNT INTEGER);"
        "INSERT INTO IDC VALUES ('RES', 1000)");
  }
  constexpr int kThreads = 4;
  constexpr int kRounds = 40;
  struct Range {
    std::string table;
    int32_t low, high, reserved;
  };
  // One slot per thread, sized before any thread starts. Each thread writes only to its own slot,
  // so no lock is needed as long as the outer vectors do not grow.
  std::vector<std::vector<Range>> got(kThreads);
  std::vector<std::string> errors(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop variable moves on. The rest is
    // captured by reference, which holds because all threads are joined before those objects go
    // out of scope.
    threads.emplace_back([&, t] {
      // An exception leaving a thread function would end the whole process, so its text is kept
      // for the main thread to report.
      try {
        IdDb session(file);
        session.Exec("PRAGMA synchronous = OFF");  // locking stays; only the flushes go
        RangeHost h(session);
        TSessionIdRanges r(h);
        for (int i = 0; i < kRounds; ++i) {
          const std::string table = i % 2 ? "RES" : "NEW";
          // Sizes run from 1 to 4 and differ between threads in the same round. Over all threads
          // this comes to 200 IDs for each table, so RES ends at 1200 and NEW at 200.
          const int32_t n = 1 + (i + t) % 4;
          int32_t low = 0, high = 0;
          r.ReserveIdRange(table, n, low, high);
          got[t].push_back({table, low, high, n});
        }
      } catch (const std::exception& e) {
        errors[t] = e.what();
      }
    });
  }
  for (std::thread& th : threads) th.join();
  // Stops the test here, since a thread that failed leaves ranges missing and the checks below
  // would only report gaps that follow from it.
  for (const std::string& e : errors) ASSERT_EQ(e, "");

  std::map<std::string, std::vector<std::pair<int32_t, int32_t>>> byTable;
  std::map<std::string, int64_t> total;
  for (const auto& ranges : got)
    for (const Range& r : ranges) {
      EXPECT_EQ(r.high - r.low + 1, r.reserved);
      byTable[r.table].push_back({r.low, r.high});
      total[r.table] += r.reserved;
    }
  IdDb check(file);
  for (auto& [table, ranges] : byTable) {
    SCOPED_TRACE(table);
    // Sorted by lower bound, the ranges must join end to end: each starts at the value after the
    // previous upper bound, beginning with 1001 for RES and 1 for NEW. A shared ID or a gap breaks
    // the chain.
    std::sort(ranges.begin(), ranges.end());
    int64_t next = table == "RES" ? 1001 : 1;
    for (const auto& [low, high] : ranges) {
      EXPECT_EQ(low, next) << "no gap and no overlap";
      // Widened before adding, so that an upper bound at the 32-bit limit could not overflow.
      next = int64_t{high} + 1;
    }
    EXPECT_EQ(check.Column("SELECT IDC_IDCOUNT FROM IDC WHERE IDC_TABLE = '" + table + "'"),
              Lines{std::to_string(next - 1)});
    EXPECT_EQ(next - 1 - (table == "RES" ? 1000 : 0), total[table]);
  }
}

using test_support::ConfiguredIdLock;

TEST_F(IdRanges, AReservationWaitsForTheIdLock) {
  const ConfiguredIdLock lock("CS");
  test_support::TempFolder folder("idlock");
  const std::string file = folder / "ids.db";
  IdDb(file).Exec(
      "CREATE TABLE IDC (IDC_TABLE VARCHAR(3), IDC_IDCOUNT INTEGER);"
      "INSERT INTO IDC VALUES ('RES', 100)");
  // Taken before the thread exists, so the other session cannot get its reservation in first.
  LockIDAllocation();
  int32_t got = 0;
  std::thread other([&] {
    IdDb session(file);
    RangeHost h(session);
    TSessionIdRanges r(h);
    got = r.ReserveSingleTableID("RES");
  });
  // Gives the other thread time to arrive at the lock. On a slow machine it may not have got that
  // far, in which case the check below still holds, so the delay cannot cause a false failure.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(IdDb(file).Column("SELECT IDC_IDCOUNT FROM IDC"), Lines{"100"})
      << "nothing reserved while another holds the lock";
  // Must come before the join, because the other thread finishes only once it gets the lock. The
  // check above is an EXPECT so that a mismatch still reaches this line.
  UnlockIDAllocation();
  other.join();
  // Reading the plain integer is in order only after the join, which makes the other thread's
  // write visible.
  EXPECT_EQ(got, 101);
}

}  // namespace
}  // namespace kov::database
