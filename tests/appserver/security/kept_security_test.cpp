// What the server keeps of a user's security between logons (the user's
// schema and what its secured views are made from) while the user's rights
// and row rules stay the same: a rule changed between two logons is read
// at the next one, and logons without a change read as the first did.

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../demo/demo_support.h"
#include "datapath/datapath_fixture.h"
#include "datapath/datapath_queries.h"
#include "database/thread_state.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_structure.h"
#include "sql/sql_object.h"

namespace kov::appserver::datapath_test {
namespace {

class KeptSecurityTest : public DataPathTest {
 protected:
  // jsmith's bookings as a new session of jsmith reads them.
  std::vector<std::string> JsmithBookings() { return Bookings("jsmith", kUserPassword); }
  // The bookings as a new session of the user reads them.
  std::vector<std::string> Bookings(const std::string& user, const std::string& password) {
    std::unique_ptr<database::TQ3Database> session = LogOn(user, password);
    std::unique_ptr<sql::Tq3SQL> object = session->GetSQLObject();
    object->AddSQLTable("BKG", "BKG");
    object->AddSQLField("BKG", "BKG_ID");
    object->AddSQLField("BKG", "BKG_RES_ID");
    object->AddSQLSortField("BKG", "BKG_ID");
    std::vector<std::string> rows = RunQuery(*session, *object, {"BKG_ID", "BKG_RES_ID"}).rows;
    session->Close();
    return rows;
  }
  std::vector<std::string> Stored(const std::string& where) {
    return Lines(demo_test::Sqlite3(server_->DatabasePath(),
                                    "SELECT BKG_ID, BKG_RES_ID FROM BKG " + where +
                                        " ORDER BY BKG_ID"));
  }
};

TEST_P(KeptSecurityTest, ARuleOrRightChangedBetweenLogonsDecidesTheNextLogonsRows) {
  const std::vector<std::string> own = Stored("WHERE BKG_RES_ID = 2");
  const std::vector<std::string> first = Stored("WHERE BKG_RES_ID = 1");
  const std::vector<std::string> all = Stored("");
  ASSERT_FALSE(own.empty());
  ASSERT_FALSE(first.empty());
  ASSERT_LT(own.size() + first.size(), all.size() + 1);
  ASSERT_NE(own, first);

  // The row rule of jsmith's role limits it to its own resource's bookings.
  const std::string rule =
      "UPDATE TAC SET TAC_FLD_VAL = '%1' WHERE TAC_ROL_ID = 3 AND TAC_TBL = 'BKG'";
  const auto setRule = [&](const std::string& value) {
    std::string sql = rule;
    sql.replace(sql.find("%1"), 2, value);
    server_->Sqlite3Write(sql);
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {"as seeded", [] {}, own},
      {"the rule names resource 1", [&] { setRule("1"); }, first},
      {"the rule is back", [&] { setRule("%RESID"); }, own},
      {"the role is taken away",
       [&] { server_->Sqlite3Write("DELETE FROM URL WHERE URL_USR_ID = 3 AND URL_ROL_ID = 3"); },
       all},
      {"the role is given back",
       [&] { server_->Sqlite3Write("INSERT INTO URL (URL_USR_ID, URL_ROL_ID) VALUES (3, 3)"); },
       own},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    // The second and third logons read through what the first left kept.
    for (int logon = 0; logon < 3; ++logon) EXPECT_EQ(JsmithBookings(), c.rows) << logon;
  }
}

// A rule that reads a column of the user's own resource row follows that
// row's value from one logon to the next, and a session left open across a
// change neither takes the new rule nor hands its own to the next logon.
TEST_P(KeptSecurityTest, AValueOfTheUsersOwnRowAndSessionsOpenAcrossAChange) {
  const std::vector<std::string> own = Stored("WHERE BKG_RES_ID = 2");
  const std::vector<std::string> first = Stored("WHERE BKG_RES_ID = 1");
  ASSERT_NE(own, first);
  const auto readBookings = [&](database::TQ3Database& session) {
    std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
    object->AddSQLTable("BKG", "BKG");
    object->AddSQLField("BKG", "BKG_ID");
    object->AddSQLField("BKG", "BKG_RES_ID");
    object->AddSQLSortField("BKG", "BKG_ID");
    return RunQuery(session, *object, {"BKG_ID", "BKG_RES_ID"}).rows;
  };
  server_->Sqlite3Write(
      "UPDATE RES SET RES_GRD_ID = 2 WHERE RES_ID = 2;"
      "UPDATE TAC SET TAC_FLD_VAL = '%RES_GRD_ID' WHERE TAC_ROL_ID = 3 AND "
      "TAC_TBL = 'BKG'");
  EXPECT_EQ(JsmithBookings(), own);
  EXPECT_EQ(JsmithBookings(), own);
  std::unique_ptr<database::TQ3Database> before = LogOn("jsmith", kUserPassword);
  EXPECT_EQ(readBookings(*before), own);
  server_->Sqlite3Write("UPDATE RES SET RES_GRD_ID = 1 WHERE RES_ID = 2");
  {
    std::unique_ptr<database::TQ3Database> after = LogOn("jsmith", kUserPassword);
    EXPECT_EQ(readBookings(*after), first);
    EXPECT_EQ(readBookings(*before), own);
    EXPECT_EQ(JsmithBookings(), first);
    after->Close();
  }
  server_->Sqlite3Write("UPDATE RES SET RES_GRD_ID = 2 WHERE RES_ID = 2");
  EXPECT_EQ(JsmithBookings(), own);
  EXPECT_EQ(readBookings(*before), own);
  before->Close();
  server_->Sqlite3Write(
      "UPDATE TAC SET TAC_FLD_VAL = '%RESID' WHERE TAC_ROL_ID = 3 AND "
      "TAC_TBL = 'BKG'");
  EXPECT_EQ(JsmithBookings(), own);
}

// A rule may read a column of the user's resource's RESRES row: a change of
// that row's value is in the next logon's rows.
TEST_P(KeptSecurityTest, AValueOfTheUsersResourceResRow) {
  const std::vector<std::string> own = Stored("WHERE BKG_RES_ID = 2");
  const std::vector<std::string> first = Stored("WHERE BKG_RES_ID = 1");
  ASSERT_NE(own, first);
  server_->Sqlite3Write(
      "CREATE TABLE RESRES (ID INTEGER PRIMARY KEY, RESRES_GROUP INTEGER);"
      "INSERT INTO RESRES VALUES (2, 2);"
      "UPDATE TAC SET TAC_FLD_VAL = '%RESRES_GROUP' WHERE TAC_ROL_ID = 3 AND "
      "TAC_TBL = 'BKG'");
  EXPECT_EQ(JsmithBookings(), own);
  EXPECT_EQ(JsmithBookings(), own);
  server_->Sqlite3Write("UPDATE RESRES SET RESRES_GROUP = 1 WHERE ID = 2");
  EXPECT_EQ(JsmithBookings(), first);
  EXPECT_EQ(JsmithBookings(), first);
  server_->Sqlite3Write(
      "UPDATE TAC SET TAC_FLD_VAL = '%RESID' WHERE TAC_ROL_ID = 3 AND "
      "TAC_TBL = 'BKG';"
      "DROP TABLE RESRES");
  EXPECT_EQ(JsmithBookings(), own);
}

// A rule may read a calculated field of the user's resource: the rule takes
// the field's value for that resource, and jsmith sees only the bookings it
// matches, not every booking.
TEST_P(KeptSecurityTest, AValueOfACalculatedFieldOfTheUsersResource) {
  const std::vector<std::string> own = Stored("WHERE BKG_RES_ID = 2");
  const std::vector<std::string> first = Stored("WHERE BKG_RES_ID = 1");
  ASSERT_NE(own, first);
  // The resource's over-allocation threshold is read from the code ALC/THRESHOLD.
  server_->Sqlite3Write(
      "UPDATE CDE SET CDE_VAL = '2' WHERE CDE_CAT = 'ALC' AND "
      "CDE_CODE = 'THRESHOLD';"
      "UPDATE TAC SET TAC_FLD_VAL = '%ResOverallocationThreshold' WHERE "
      "TAC_ROL_ID = 3 AND TAC_TBL = 'BKG'");
  EXPECT_EQ(JsmithBookings(), own);
  server_->Sqlite3Write(
      "UPDATE CDE SET CDE_VAL = '1' WHERE CDE_CAT = 'ALC' AND "
      "CDE_CODE = 'THRESHOLD'");
  EXPECT_EQ(JsmithBookings(), first);
  EXPECT_EQ(JsmithBookings(), first);
  server_->Sqlite3Write(
      "UPDATE TAC SET TAC_FLD_VAL = '%RESID' WHERE TAC_ROL_ID = 3 AND "
      "TAC_TBL = 'BKG'");
  EXPECT_EQ(JsmithBookings(), own);
}

// A rule whose formula cannot be read (here its RESRES table has no ID
// column to find the resource's row by) withholds the rows it rules instead
// of leaving the table open, and the next logon after a mend reads again.
TEST_P(KeptSecurityTest, AFormulaThatCannotBeReadGrantsNoRow) {
  const std::vector<std::string> own = Stored("WHERE BKG_RES_ID = 2");
  ASSERT_FALSE(own.empty());
  server_->Sqlite3Write(
      "CREATE TABLE RESRES (RR_ID INTEGER PRIMARY KEY, RESRES_GROUP INTEGER);"
      "INSERT INTO RESRES VALUES (2, 2);"
      "UPDATE TAC SET TAC_FLD_VAL = '%RESRES_GROUP' WHERE TAC_ROL_ID = 3 AND "
      "TAC_TBL = 'BKG'");
  EXPECT_EQ(JsmithBookings(), std::vector<std::string>{});
  EXPECT_EQ(JsmithBookings(), std::vector<std::string>{});
  server_->Sqlite3Write(
      "DROP TABLE RESRES;"
      "CREATE TABLE RESRES (ID INTEGER PRIMARY KEY, RESRES_GROUP INTEGER);"
      "INSERT INTO RESRES VALUES (2, 2)");
  EXPECT_EQ(JsmithBookings(), own);
  server_->Sqlite3Write(
      "UPDATE TAC SET TAC_FLD_VAL = '%RESID' WHERE TAC_ROL_ID = 3 AND "
      "TAC_TBL = 'BKG';"
      "DROP TABLE RESRES");
  EXPECT_EQ(JsmithBookings(), own);
}

// Logons of two users side by side, each repeated so that connections
// pass from one user's session to the other's through the pool: each
// session reads only its own user's rows, jsmith never the Administrator's
// and the Administrator never only jsmith's.
TEST_P(KeptSecurityTest, ConcurrentLogonsOfTwoUsersReadOnlyTheirOwnRows) {
  const std::vector<std::string> own = Stored("WHERE BKG_RES_ID = 2");
  const std::vector<std::string> all = Stored("");
  ASSERT_FALSE(own.empty());
  ASSERT_NE(own, all);
  constexpr int kThreads = 6;
  constexpr int kLogons = 4;
  std::vector<std::vector<std::string>> seen[kThreads];
  {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int logon = 0; logon < kLogons; ++logon) try {
            seen[t].push_back((t + logon) % 2 == 0 ? Bookings("jsmith", kUserPassword)
                                                   : Bookings("Administrator", kAdminPassword));
          } catch (const std::exception& e) {
            seen[t].push_back({std::string("failed: ") + e.what()});
          }
      });
    for (std::thread& thread : threads) thread.join();
  }
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kLogons));
    for (int logon = 0; logon < kLogons; ++logon)
      EXPECT_EQ(seen[t][logon], (t + logon) % 2 == 0 ? own : all) << t << " " << logon;
  }
}

// The server keeps the text of a refresh by IDs for the next refresh of as
// many slots: cold refreshes of one session, each of other IDs, read the
// rows its rights allow; a session logged on after a rule changed, or after
// a column was added to the table, reads by the new rule and with the new
// column.
TEST_P(KeptSecurityTest, ColdRefreshesOfOneSessionAndAfterARuleOrDefinitionChange) {
  const auto coldRead = [&](database::TQ3Database& session, int upTo,
                            const std::vector<std::string>& columns) {
    {
      auto current = database::MakeCurrent(session);
      schema::TInternalTable* table =
          session.InternalTableAt(session.DatabaseStructure()->IndexOf("BKG"));
      EXPECT_NE(table, nullptr);
      if (table != nullptr) table->DumpCache();
    }
    std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
    object->AddSQLTable("BKG", "BKG");
    for (const std::string& column : columns) object->AddSQLField("BKG", column);
    object->SetCondition("BKG.BKG_ID <= " + std::to_string(upTo));
    object->AddSQLSortField("BKG", "BKG_ID");
    return RunQuery(session, *object, columns).rows;
  };
  const std::vector<std::string> all = Stored("");
  ASSERT_GT(all.size(), 4u);
  const int most = std::stoi(all.back().substr(0, all.back().find_first_of(" |,\t")));
  const auto readAsRuleSays = [&](const std::string& owner) {
    std::unique_ptr<database::TQ3Database> session = LogOn("jsmith", kUserPassword);
    // The same slot count with other IDs and fewer of them, then others.
    for (int upTo : {most, most - 1, most / 2, most, 1}) {
      SCOPED_TRACE(upTo);
      EXPECT_EQ(coldRead(*session, upTo, {"BKG_ID", "BKG_RES_ID"}),
                Stored("WHERE BKG_RES_ID = " + owner + " AND BKG_ID <= " + std::to_string(upTo)));
    }
    session->Close();
  };
  ASSERT_NE(Stored("WHERE BKG_RES_ID = 1"), Stored("WHERE BKG_RES_ID = 2"));
  readAsRuleSays("2");
  server_->Sqlite3Write(
      "UPDATE TAC SET TAC_FLD_VAL = '1' WHERE TAC_ROL_ID = 3 AND TAC_TBL = 'BKG'");
  readAsRuleSays("1");
  server_->Sqlite3Write(
      "UPDATE TAC SET TAC_FLD_VAL = '%RESID' WHERE TAC_ROL_ID = 3 AND "
      "TAC_TBL = 'BKG'");
  readAsRuleSays("2");

  // A column added to BKG is in the next session's refreshes.
  server_->Sqlite3Write(
      "ALTER TABLE BKG ADD COLUMN BKG_NOTE VARCHAR(20);"
      "UPDATE BKG SET BKG_NOTE = 'n' || BKG_ID");
  {
    std::unique_ptr<database::TQ3Database> session = LogOn("jsmith", kUserPassword);
    for (int upTo : {most, most - 1}) {
      SCOPED_TRACE(upTo);
      std::vector<std::string> expected;
      for (const std::string& row :
           Lines(demo_test::Sqlite3(server_->DatabasePath(),
                                    "SELECT BKG_ID, BKG_NOTE FROM BKG WHERE BKG_RES_ID = 2 AND "
                                    "BKG_ID <= " + std::to_string(upTo) + " ORDER BY BKG_ID")))
        expected.push_back(row);
      EXPECT_EQ(coldRead(*session, upTo, {"BKG_ID", "BKG_NOTE"}), expected);
    }
    session->Close();
  }
  server_->Sqlite3Write("ALTER TABLE BKG DROP COLUMN BKG_NOTE");
  readAsRuleSays("2");
}

// Cold reads by jsmith of as many of its own bookings as fill a padded ID
// list, one more and far more, with other users' bookings among them: the
// rows read are those the sqlite3 CLI finds under jsmith's rule, whichever
// lists of IDs the refresh took them in.
TEST_P(KeptSecurityTest, ColdReadsOfAroundAThousandIdsAndMoreReadOnlyTheUsersRows) {
  const std::string columns = demo_test::Sqlite3(
      server_->DatabasePath(),
      "SELECT group_concat(name, ',') FROM pragma_table_info('BKG') WHERE name <> 'BKG_ID'");
  const std::string others = columns.substr(0, columns.find_last_not_of("\r\n") + 1);
  ASSERT_FALSE(others.empty());
  // Copies of one of jsmith's bookings; every third goes to resource 1.
  server_->Sqlite3Write(
      "WITH RECURSIVE n(i) AS (SELECT 100000 UNION ALL SELECT i + 1 FROM n "
      "WHERE i < 107600) INSERT INTO BKG (BKG_ID, " +
      others + ") SELECT n.i, " + others +
      " FROM n, (SELECT * FROM BKG WHERE BKG_RES_ID = 2 LIMIT 1);"
      "UPDATE BKG SET BKG_RES_ID = 1 WHERE BKG_ID >= 100000 AND BKG_ID % 3 = 0");
  std::unique_ptr<database::TQ3Database> session = LogOn("jsmith", kUserPassword);
  for (int visible : {1023, 1024, 1025, 2047, 2048, 5000}) {
    SCOPED_TRACE(visible);
    const std::string upTo = Lines(demo_test::Sqlite3(
        server_->DatabasePath(), "SELECT BKG_ID FROM BKG WHERE BKG_RES_ID = 2 ORDER BY BKG_ID "
                                 "LIMIT 1 OFFSET " + std::to_string(visible - 1))).at(0);
    {
      auto current = database::MakeCurrent(*session);
      schema::TInternalTable* table =
          session->InternalTableAt(session->DatabaseStructure()->IndexOf("BKG"));
      ASSERT_NE(table, nullptr);
      table->DumpCache();
    }
    std::unique_ptr<sql::Tq3SQL> object = session->GetSQLObject();
    object->AddSQLTable("BKG", "BKG");
    object->AddSQLField("BKG", "BKG_ID");
    object->AddSQLField("BKG", "BKG_RES_ID");
    object->SetCondition("BKG.BKG_ID <= " + upTo);
    object->AddSQLSortField("BKG", "BKG_ID");
    const std::vector<std::string> read = RunQuery(*session, *object, {"BKG_ID", "BKG_RES_ID"}).rows;
    EXPECT_EQ(read.size(), static_cast<size_t>(visible));
    EXPECT_EQ(read, Stored("WHERE BKG_RES_ID = 2 AND BKG_ID <= " + upTo));
  }
  session->Close();
}

// A rule of BKG that reads a column of jsmith's own RES row, while RES is
// itself read by jsmith only in part (resource 1's row alone): the rule
// reads the stored row, so jsmith still reads its own bookings, and those
// of resource 1 once its row holds the value.
TEST_P(KeptSecurityTest, ARuleReadingATableTheUserReadsInPartReadsItsStoredRows) {
  const std::vector<std::string> own = Stored("WHERE BKG_RES_ID = 2");
  const std::vector<std::string> first = Stored("WHERE BKG_RES_ID = 1");
  ASSERT_NE(own, first);
  server_->Sqlite3Write(
      "INSERT INTO TAC (TAC_ROL_ID, TAC_TBL, TAC_LINK_TBL, TAC_FLD, TAC_FLD_VAL, TAC_LEVEL) "
      "VALUES (3, 'RES', '', 'RES_ID', '1', 15);"
      "UPDATE RES SET RES_GRD_ID = 2 WHERE RES_ID = 2;"
      "UPDATE TAC SET TAC_FLD_VAL = '%RES_GRD_ID' WHERE TAC_ROL_ID = 3 AND TAC_TBL = 'BKG'");
  EXPECT_EQ(JsmithBookings(), own);
  EXPECT_EQ(JsmithBookings(), own);
  server_->Sqlite3Write("UPDATE RES SET RES_GRD_ID = 1 WHERE RES_ID = 2");
  EXPECT_EQ(JsmithBookings(), first);
  server_->Sqlite3Write(
      "DELETE FROM TAC WHERE TAC_ROL_ID = 3 AND TAC_TBL = 'RES';"
      "UPDATE TAC SET TAC_FLD_VAL = '%RESID' WHERE TAC_ROL_ID = 3 AND "
      "TAC_TBL = 'BKG'");
  EXPECT_EQ(JsmithBookings(), own);
}

INSTANTIATE_TEST_SUITE_P(Transports, KeptSecurityTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                           return demo_test::TransportLabel(info.param);
                         });

}  // namespace
}  // namespace kov::appserver::datapath_test
