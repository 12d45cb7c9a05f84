// The session's own operations over the in-memory driver: transactions with
// their on-commit triggers and data events, ID ranges under the driver's
// isolation, rights read through the session's queries, code values and
// error translation.

#include <gtest/gtest.h>

#include "core/fn_access.h"
#include "database/changes/data_event.h"
#include "database/thread_state.h"
#include "memory_driver.h"
#include "schema/records/current_session.h"
#include "small_schema.h"
#include "support/error_of.h"

namespace kov::database {
namespace {

using Lines = std::vector<std::string>;
using test_support::ErrorOf;
using testing::AddTable;
using testing::MemoryDriver;

// Goes to the driver's store directly, not through the session's queries. Only column 0 of each
// row is kept, as text and in row order, so the statement's ORDER BY fixes the order the Lines
// comparisons see.
Lines Column(MemoryDriver& db, const std::string& sql) {
  Lines values;
  for (const auto& row : db.store.Rows(sql)) values.push_back(core::VarToStr(row.at(0)));
  return values;
}

// LOG is the witness for the triggers: each one inserts a text there, so its rows show which
// triggers ran and in what order. BKG takes a test's own write, to show whether it survives the
// end of the transaction.
class SessionTransactions : public ::testing::Test {
 protected:
  SessionTransactions() {
    db.store.Exec("CREATE TABLE LOG (WHAT TEXT)");
    db.store.Exec("CREATE TABLE BKG (BKG_ID INTEGER)");
    db.Open();
  }
  void Trigger(const std::string& table, const std::string& text) {
    db.structure->AddOnCommitTrigger(table, text);
  }
  Lines Logged() { return Column(db, "SELECT WHAT FROM LOG ORDER BY ROWID"); }

  MemoryDriver db;
};

TEST_F(SessionTransactions, TouchedTablesRunTheirTriggersOnceBeforeTheDriverCommits) {
  // The quoted semicolon in 'a;b' must arrive whole, so a trigger's text cannot simply be cut at
  // each semicolon.
  Trigger("BKG", "INSERT INTO LOG VALUES ('bkg 1'); INSERT INTO LOG VALUES ('a;b')");
  // No test touches RES before a commit, so 'res' must stay out of LOG.
  Trigger("RES", "INSERT INTO LOG VALUES ('res')");
  // The lower-case name adds a second trigger to BKG's rather than starting another table; it runs
  // after the first.
  Trigger("bkg", "INSERT INTO LOG VALUES ('bkg 2')");
  db.StartTransaction(true);
  EXPECT_TRUE(db.GetInTransaction());
  // Two spellings of one table count as a single touch: the list at commit holds BKG once and each
  // trigger logs once.
  db.TransactionTouchTable("bkg");
  db.TransactionTouchTable("BKG");
  db.addDataEvent(TKODataEvent("Booking made", "booking_made", "{}"));
  db.Commit();
  EXPECT_EQ(Logged(), (Lines{"bkg 1", "a;b", "bkg 2"}));
  EXPECT_EQ(db.txCalls, (Lines{"begin", "commit"}));
  EXPECT_EQ(db.eventsAtCommit, 1);
  EXPECT_EQ(db.touchedAtCommit, Lines{"BKG"});
  EXPECT_EQ(db.DataEvents(), nullptr);
  // One start and one commit leave the ticker at 2; two starts and two rollbacks, further down,
  // leave it at 4.
  EXPECT_EQ(db.TransactionTicker(), 2);
}

TEST_F(SessionTransactions, AServerThatRunsTheTriggersGetsTheTouchedTablesInstead) {
  Trigger("BKG", "INSERT INTO LOG VALUES ('bkg')");
  // With this flag set the session leaves the trigger text unrun, so LOG stays empty, and the
  // touched list still reaches the driver's commit.
  db.serverRunsTriggers = true;
  db.StartTransaction(true);
  db.TransactionTouchTable("BKG");
  db.Commit();
  EXPECT_TRUE(Logged().empty());
  EXPECT_EQ(db.touchedAtCommit, Lines{"BKG"});
}

TEST_F(SessionTransactions, AFailingTriggerRollsEverythingBack) {
  // The first statement works and the second names a table that does not exist, so the failure
  // comes when there is already something to undo: the 'first' row as well as the 7 written below.
  Trigger("BKG", "INSERT INTO LOG VALUES ('first'); INSERT INTO NOWHERE VALUES (1)");
  db.StartTransaction(true);
  db.store.Exec("INSERT INTO BKG VALUES (7)");
  db.TransactionTouchTable("BKG");
  db.addDataEvent(TKODataEvent("w", "t", "{}"));
  EXPECT_NE(ErrorOf([&] { db.Commit(); }).find("NOWHERE"), std::string::npos);
  // The test never calls Rollback, so the "rollback" comes from Commit itself, before the driver
  // was asked to commit. The error still reaches the caller.
  EXPECT_EQ(db.txCalls, (Lines{"begin", "rollback"}));
  EXPECT_EQ(db.DataEvents(), nullptr);
  EXPECT_TRUE(Logged().empty());
  EXPECT_TRUE(Column(db, "SELECT BKG_ID FROM BKG").empty());
  EXPECT_FALSE(db.GetInTransaction());
}

TEST_F(SessionTransactions, StartingEmptiesTheTouchedTablesAndTheFailure) {
  db.StartTransaction(true);
  db.TransactionTouchTable("RES");
  db.Rollback();
  // The touched tables stay readable after the transaction has ended; it is the next start that
  // empties them.
  EXPECT_EQ(db.TransactionTouchedTables().ToStringArray(), Lines{"RES"});
  db.StartTransaction(false);
  EXPECT_EQ(db.TransactionTouchedTables().Count(), 0);
  db.Rollback();
  EXPECT_EQ(db.TransactionTicker(), 4);
}

// IDC_IDCOUNT holds the last ID given out, not the next one: a count of 100 means that 101 comes
// next.
class SessionIdRanges : public ::testing::Test {
 protected:
  SessionIdRanges() {
    db.store.Exec("CREATE TABLE IDC (IDC_TABLE TEXT, IDC_IDCOUNT INTEGER)");
    db.store.Exec("INSERT INTO IDC VALUES ('RES', 100)");
    // Multiplier 1 and addition 0 leave the counter's own values as the IDs.
    db.fOnGetIDMultiplierAddition = [](int32_t& multiplier, int32_t& addition) {
      multiplier = 1;
      addition = 0;
      return true;
    };
    db.Open();
    // The lists compared in the tests then hold only calls made after Open.
    db.txCalls.clear();
  }
  MemoryDriver db;
};

TEST_F(SessionIdRanges, AReservationOfItsOwnRunsUnderDirtyReadsAndCommits) {
  db.isolation = tiRepeatableRead;
  int32_t low = 0;
  int32_t high = 0;
  // From 100, ten IDs are 101 to 110 with both ends included; the counter then stands at 110, so
  // the single ID after it is 111.
  db.ReserveIdRange("RES", 10, low, high);
  EXPECT_EQ(low, 101);
  EXPECT_EQ(high, 110);
  EXPECT_EQ(db.ReserveSingleTableID("RES"), 111);
  EXPECT_EQ(Column(db, "SELECT IDC_IDCOUNT FROM IDC WHERE IDC_TABLE = 'RES'"), Lines{"111"});
  const std::string dirty = "isolation " + std::to_string(tiDirtyRead);
  const std::string back = "isolation " + std::to_string(tiRepeatableRead);
  // Each reservation makes its own round of four calls. The isolation is changed before the
  // transaction begins and put back after it has committed, so two reservations give the same four
  // twice.
  EXPECT_EQ(db.txCalls, (Lines{dirty, "begin", "commit", back, dirty, "begin", "commit", back}));
  EXPECT_EQ(db.isolation, tiRepeatableRead);
  EXPECT_FALSE(db.GetInTransaction());
}

TEST_F(SessionIdRanges, InsideTheCallersTransactionNothingElseChanges) {
  db.StartTransaction(true);
  // Drops the caller's own "begin", so an empty list proves that the reservation added no
  // transaction and no isolation change.
  db.txCalls.clear();
  EXPECT_EQ(db.ReserveSingleTableID("RES"), 101);
  EXPECT_TRUE(db.txCalls.empty());
  EXPECT_TRUE(db.GetInTransaction());
  db.Rollback();
  // The reservation was part of the caller's transaction, so the rollback takes the counter from
  // 101 back to 100, and the ID 101 is no longer reserved.
  EXPECT_EQ(Column(db, "SELECT IDC_IDCOUNT FROM IDC"), Lines{"100"}) << "the caller rolled back";
}

TEST_F(SessionIdRanges, SetupRaisesCountersOverTheSchemasTablesLessTheHiddenOnes) {
  AddTable(*db.structure, "BKG", "Bookings", {{"BKG_ID", "ID"}});
  AddTable(*db.structure, "PWH", "Password history", {{"PWH_ID", "ID"}});
  db.store.Exec("CREATE TABLE BKG (BKG_ID INTEGER)");
  db.store.Exec("CREATE TABLE PWH (PWH_ID INTEGER)");
  db.store.Exec("INSERT INTO BKG VALUES (57)");
  db.store.Exec("INSERT INTO PWH VALUES (9)");
  // Both names are offered, but PWH is held back from the list and gets no counter; otherwise
  // PWH=9 would show up below. BKG gets a new row at its highest ID, 57, and RES keeps its 100
  // although it is not among the names.
  db.tableNames = {"BKG", "PWH"};
  core::TStringList list;
  db.GetTableNames(list);
  EXPECT_EQ(list.ToStringArray(), Lines{"BKG"});
  db.SetupIdTable();
  EXPECT_EQ(Column(db, "SELECT IDC_TABLE || '=' || IDC_IDCOUNT FROM IDC ORDER BY IDC_TABLE"),
            (Lines{"BKG=57", "RES=100"}));
}

// FNV defines the rights; the user 5 holds a role directly, and the default
// user lends another.
class SessionRights : public ::testing::Test {
 protected:
  SessionRights() {
    for (const char* table : {"FNV", "FNA", "URL", "USR"}) AddTable(*db.structure, table, table);
    // User 9 and role 3 must have no effect: if another user's role were taken in, Reports could
    // come out as Full instead of None for user 5.
    db.store.Exec(
        "CREATE TABLE FNV (FNV_FUNCTION TEXT, FNV_ACCESS_VALS TEXT, FNV_DEFAULT TEXT);"
        "INSERT INTO FNV VALUES ('Reports', 'None,Read,Full', 'Read');"
        "INSERT INTO FNV VALUES ('Rates', 'None,View,Write', 'None');"
        "CREATE TABLE FNA (FNA_ROL_ID INTEGER, FNA_FUNCTION TEXT, FNA_ACCESS TEXT);"
        "INSERT INTO FNA VALUES (1, 'Reports', 'None');"
        "INSERT INTO FNA VALUES (2, 'Rates', 'View');"
        "INSERT INTO FNA VALUES (3, 'Reports', 'Full');"
        "CREATE TABLE URL (URL_USR_ID INTEGER, URL_ROL_ID INTEGER);"
        "INSERT INTO URL VALUES (5, 1); INSERT INTO URL VALUES (6, 2);"
        "INSERT INTO URL VALUES (9, 3);"
        "CREATE TABLE USR (USR_ID INTEGER, USR_LOGON TEXT);"
        "INSERT INTO USR VALUES (5, 'jo'); INSERT INTO USR VALUES (6, 'Default');"
        "INSERT INTO USR VALUES (9, 'boss');");
    db.lookedUpUser = 5;
  }
  MemoryDriver db;
};

TEST_F(SessionRights, RightsAreReadThroughTheSessionsQueries) {
  db.Open();
  // Set only after Open, because this handler dereferences the access list without a check and
  // Open has no list yet.
  db.fOnModifyFunctionalAccess = [](TQ3Database& s) {
    s.GetFunctionalAccess(*s.FunctionalAccessList());
    s.ModifyFunctionalAccess();
  };
  db.RecreateFunctionalAccess();
  // A role's value wins even when it is lower than the default: None over Read.
  EXPECT_EQ(db.GetFunctionalAccessString("Reports", -1), "None") << "the role replaces the default";
  EXPECT_EQ(db.GetFunctionalAccessString("Rates", -1), "View") << "lent by the default user";
  EXPECT_TRUE(db.HasRequiredFunctionalAccess("Rates", "View", -1, false));
  EXPECT_FALSE(db.HasRequiredFunctionalAccess("Rates", "Write", -1, true));
  EXPECT_FALSE(db.HasRequiredFunctionalAccess("Unknown", "Read", -1, false));
  EXPECT_TRUE(db.FunctionalAccessExists("Reports"));
  EXPECT_FALSE(db.FunctionalAccessExists("Unknown"));
  EXPECT_FALSE(db.HasAllFunctionalAccess());
  // Several reads were made, yet one query is in the cache, so it was returned and used again each
  // time.
  EXPECT_EQ(db.NoQueriesInCache(), 1) << "the reader gives its query back";
}

TEST_F(SessionRights, WithoutFNVTheSessionHasAllAccess) {
  // The store still has its FNV rows; only the schema lacks the table, and that alone decides for
  // full access.
  db.structure = std::make_shared<schema::TTableStructure>();
  db.Open();
  db.SetFunctionalAccessList(core::TFunctionalAccessList::Create());
  db.GetFunctionalAccess(*db.FunctionalAccessList());
  EXPECT_TRUE(db.HasAllFunctionalAccess());
  // This function is defined nowhere, and it passes here, while an unknown one is refused once FNV
  // exists.
  EXPECT_TRUE(db.HasRequiredFunctionalAccess("Anything", "Full", -1, false));
}

TEST_F(SessionRights, ARowReaderFailureReachesTheCallerAndGivesTheQueryBack) {
  db.Open();
  std::unique_ptr<sql::Tq3SQL> sqlObject = db.GetSQLObject();
  // Naming a missing table raises nothing yet; the error comes when the statement runs inside
  // ForEachRow.
  sqlObject->AddSQLTable("NOWHERE", "NOWHERE");
  EXPECT_NE(ErrorOf([&] { db.ForEachRow(*sqlObject, [](const TRowValues&) {}); }).find("NOWHERE"),
            std::string::npos);
  // A query lost on the error path would leave 0 here.
  EXPECT_EQ(db.NoQueriesInCache(), 1);
}

TEST(SessionCodeValues, CodeValuesAndErrorTextsComeFromTheirTables) {
  MemoryDriver db;
  // Only ETT is entered in the schema; code values are found without an entry for CDE.
  AddTable(*db.structure, "ETT", "Error texts");
  db.store.Exec(
      "CREATE TABLE CDE (CDE_CAT TEXT, CDE_CODE TEXT, CDE_VAL TEXT);"
      "INSERT INTO CDE VALUES ('ALC', 'O''Neil', '75');"
      "CREATE TABLE ETT (ETT_ERROR TEXT, ETT_TRANSLATION TEXT);"
      "INSERT INTO ETT VALUES ('ORA-00001', 'That value is already used');");
  db.Open();
  // The stored code contains one quote, doubled only in the SQL literal above, so the look-up must
  // cope with a quote in its argument. The next code has no row and gives the caller's default,
  // 100.
  EXPECT_EQ(db.GetCodeValue("ALC", "O'Neil", "100"), "75");
  EXPECT_EQ(db.GetCodeValue("ALC", "THRESHOLD", "100"), "100");
  // Blanks around the error are ignored for the match, but a text without a translation comes back
  // unchanged, blanks included.
  EXPECT_EQ(db.TranslateSQLException("  ORA-00001 "), "That value is already used");
  EXPECT_EQ(db.TranslateSQLException(" ORA-99999 "), " ORA-99999 ");
  EXPECT_FALSE(db.getUseHTB());
}

// A request's whole path through one session: opened through the registry,
// made current, a change committed with its trigger, the user's rights read
// from the rights tables, and IDs reserved.
TEST(SessionEndToEnd, ARequestsWorkThroughOneSession) {
  testing::RegisterMemoryDriver();
  // The unique_ptr keeps ownership; db is only a typed view of the same object, for reaching the
  // driver's own members.
  std::unique_ptr<TQ3Database> made = GenericCreateDatabase(testing::kMemoryDriverCode);
  auto* db = dynamic_cast<MemoryDriver*>(made.get());
  ASSERT_NE(db, nullptr);
  for (const char* table : {"FNV", "FNA", "URL", "USR"}) AddTable(*db->structure, table, table);
  db->structure->AddOnCommitTrigger("BKG", "UPDATE STATS SET BOOKINGS = BOOKINGS + 1");
  db->store.Exec(
      "CREATE TABLE STATS (BOOKINGS INTEGER); INSERT INTO STATS VALUES (0);"
      "CREATE TABLE BKG (BKG_ID INTEGER);"
      "CREATE TABLE IDC (IDC_TABLE TEXT, IDC_IDCOUNT INTEGER);"
      "INSERT INTO IDC VALUES ('BKG', 500);"
      "CREATE TABLE FNV (FNV_FUNCTION TEXT, FNV_ACCESS_VALS TEXT, FNV_DEFAULT TEXT);"
      "INSERT INTO FNV VALUES ('BKRQEditChargeRates', 'None,View,Write', 'None');"
      "CREATE TABLE FNA (FNA_ROL_ID INTEGER, FNA_FUNCTION TEXT, FNA_ACCESS TEXT);"
      "INSERT INTO FNA VALUES (4, 'BKRQEditChargeRates', 'Write');"
      "CREATE TABLE URL (URL_USR_ID INTEGER, URL_ROL_ID INTEGER);"
      "INSERT INTO URL VALUES (41, 4);"
      "CREATE TABLE USR (USR_ID INTEGER, USR_LOGON TEXT);"
      "INSERT INTO USR VALUES (41, 'jo');");
  // Neither value is written, so the ones passed in stand, and 500 still leads to 501.
  db->fOnGetIDMultiplierAddition = [](int32_t&, int32_t&) { return true; };
  // The rights are read when they are made anew; Open has no list yet.
  db->fOnModifyFunctionalAccess = [](TQ3Database& s) {
    if (!s.FunctionalAccessList()) return;
    s.GetFunctionalAccess(*s.FunctionalAccessList());
    s.ModifyFunctionalAccess();
  };
  db->Open();
  db->RecreateFunctionalAccess();

  // Declared after the owning pointer, so it is destroyed first and the thread lets go of the
  // session before the session itself goes.
  const CurrentSessionScope scope = MakeCurrent(*db);
  ASSERT_EQ(CurrentSession(), db);
  ASSERT_NE(schema::ThreadCurrentSession(), nullptr);
  EXPECT_EQ(schema::ThreadCurrentSession()->UserID(), 41);

  CurrentSession()->StartTransaction(true);
  // Taken inside the open transaction, so the reservation adds no begin or commit of its own.
  const int32_t id = CurrentSession()->ReserveSingleTableID("BKG");
  db->store.Exec("INSERT INTO BKG VALUES (" + std::to_string(id) + ")");
  CurrentSession()->TransactionTouchTable("bkg");
  CurrentSession()->TransactionTouchTable("BKG");
  CurrentSession()->Commit();

  EXPECT_EQ(id, 501) << "inside the request's transaction";
  EXPECT_EQ(Column(*db, "SELECT BOOKINGS FROM STATS"), Lines{"1"}) << "the trigger ran once";
  EXPECT_EQ(Column(*db, "SELECT BKG_ID FROM BKG"), Lines{"501"});
  // This has to come before the ReserveIdRange below, which runs outside a transaction and would
  // add calls to the list.
  EXPECT_EQ(db->txCalls, (Lines{"begin", "commit"}));
  // The role grants Write, and a request for View passes as well: a level covers those listed
  // before it in 'None,View,Write'.
  EXPECT_TRUE(CurrentSession()->HasRequiredFunctionalAccess("BKRQEditChargeRates", "View", -1,
                                                            false));
  EXPECT_TRUE(CurrentSession()->HasRequiredFunctionalAccess("BKRQEditChargeRates", "Write", -1,
                                                            false));
  int32_t low = 0;
  int32_t high = 0;
  CurrentSession()->ReserveIdRange("BKG", 10, low, high);
  // The counter stood at 501 after the commit, so ten more run from 502 to 511.
  EXPECT_EQ(low, 502);
  EXPECT_EQ(high, 511);
  EXPECT_EQ(Column(*db, "SELECT IDC_IDCOUNT FROM IDC"), Lines{"511"});
}

}  // namespace
}  // namespace kov::database
