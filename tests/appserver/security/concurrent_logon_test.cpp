// Many clients logging on at once, in process and over TCP: each gets a
// session of its own user that reads what that user reads alone; and many
// logged-on clients of two users querying at once, each reading its own
// user's rows in every round; and clients reading travelling rows at once,
// each reading what the database file holds.

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <latch>
#include <memory>
#include <string>
#include <vector>

#include "datapath/clients_at_once.h"
#include "datapath/datapath_fixture.h"
#include "datapath/datapath_queries.h"
#include "sql/sql_object.h"

namespace kov::appserver::datapath_test {
namespace {

struct Account {
  const char* logon;
  const char* password;
  int32_t userID;
};

class ConcurrentLogonTest : public DataPathTest {
 protected:
  // One client's logon as `account` once every client is ready: `check`
  // names what is wrong with the session ("" when nothing is); a fault,
  // named or thrown, is noted under the account and the client.
  template <class Check>
  void LogOnAndCheck(const Account& account, int i, std::latch& start, ClientFaults& faults,
                     Check check) {
    std::string fault;
    try {
      start.arrive_and_wait();
      auto session = LogOn(account.logon, account.password);
      fault = check(*session);
      session->Close();
    } catch (const std::exception& e) {
      fault = e.what();
    }
    if (!fault.empty())
      faults.Add(std::string(account.logon) + " " + std::to_string(i) + ": " + fault);
  }
};

TEST_P(ConcurrentLogonTest, ClientsLoggingOnAtOnceEachGetTheirOwnUsersSession) {
  // The first logons of both users come at once, so that their schemas are
  // built side by side too.
  const Account accounts[] = {{"Administrator", kAdminPassword, 2}, {"jsmith", kUserPassword, 3}};
  constexpr int kClients = 16;
  std::vector<int> read(kClients, -1);
  const std::vector<std::string> faults =
      RunClientsAtOnce(kClients, [&](int i, std::latch& start, ClientFaults& faults) {
        const Account& account = accounts[i % 2];
        LogOnAndCheck(account, i, start, faults, [&](database::TQ3Database& session) {
          if (session.GetUserID() != account.userID)
            return "logged on as user " + std::to_string(session.GetUserID());
          read[i] = ReadResources(session);
          return std::string();
        });
      });
  ASSERT_TRUE(faults.empty()) << ::testing::PrintToString(faults);

  // Each read what its user reads when logged on alone.
  for (int a = 0; a < 2; ++a) {
    auto session = LogOn(accounts[a].logon, accounts[a].password);
    const int alone = ReadResources(*session);
    EXPECT_GT(alone, 0);
    for (int i = a; i < kClients; i += 2)
      EXPECT_EQ(read[i], alone) << accounts[a].logon << " " << i;
  }
}

TEST_P(ConcurrentLogonTest, ClientsOfTwoUsersQueryingAtOnceEachReadTheirOwnUsersRows) {
  const ExpectedBookings expected = StoredBookings(server_->DatabasePath());
  ASSERT_FALSE(expected.own.empty());
  ASSERT_LT(expected.own.size(), expected.all.size());
  const Account accounts[] = {{"Administrator", kAdminPassword, 2}, {"jsmith", kUserPassword, 3}};
  // More clients than this machine's cores over TCP, so that the server's
  // threads also take turns while they wait for messages.
  constexpr int kClients = 12;
  constexpr int kRounds = 6;
  const std::vector<std::string> faults =
      RunClientsAtOnce(kClients, [&](int i, std::latch& start, ClientFaults& faults) {
        const bool jsmith = i % 2 == 1;
        std::string fault;
        std::unique_ptr<database::TQ3Database> session;
        try {
          session = LogOn(accounts[i % 2].logon, accounts[i % 2].password);
        } catch (const std::exception& e) {
          fault = std::string("logon: ") + e.what();
        }
        // Every client queries once all have logged on (or failed to).
        start.arrive_and_wait();
        try {
          // Rows through the record cache and rows that travel whole, by turns.
          for (int round = 0; session && round < kRounds && fault.empty(); ++round) {
            std::unique_ptr<sql::Tq3SQL> object = session->GetSQLObject();
            object->AddSQLTable("BKG", "BKG", false, std::string(), round % 2 == 1);
            object->AddSQLField("BKG", "BKG_ID");
            object->AddSQLField("BKG", "BKG_RES_ID");
            object->AddSQLSortField("BKG", "BKG_ID");
            const QueryRun run = RunQuery(*session, *object, {"BKG_ID", "BKG_RES_ID"});
            if (run.rows != (jsmith ? expected.own : expected.all))
              fault = "round " + std::to_string(round) + " read " +
                      std::to_string(run.rows.size()) + " rows";
          }
          if (session) session->Close();
        } catch (const std::exception& e) {
          fault = e.what();
        }
        if (!fault.empty())
          faults.Add(std::string(accounts[i % 2].logon) + " " + std::to_string(i) + ": " + fault);
      });
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

// Eight clients reading sub-bookings whose rows travel whole (keys, dates
// and numbers in each row's block) over and over at once: every round reads
// the rows the sqlite3 program reads from the file, value for value.
TEST_P(ConcurrentLogonTest, ClientsReadingTravellingRowsAtOnceEachReadTheStoredRows) {
  const std::vector<std::string> expected = Lines(demo_test::Sqlite3(
      server_->DatabasePath(),
      "SELECT printf('%d|%d|%.6f|%d|%d', SBK_ID, SBK_BKG_ID, SBK_DATE, SBK_START, SBK_END)"
      " FROM SBK ORDER BY SBK_ID"));
  ASSERT_GT(expected.size(), 1u);
  const char* const columns[] = {"SBK_ID", "SBK_BKG_ID", "SBK_DATE", "SBK_START", "SBK_END"};
  constexpr int kClients = 8;
  constexpr int kRounds = 5;
  const std::vector<std::string> faults =
      RunClientsAtOnce(kClients, [&](int i, std::latch& start, ClientFaults& faults) {
        std::string fault;
        std::unique_ptr<database::TQ3Database> session;
        try {
          session = LogOn("Administrator", kAdminPassword);
        } catch (const std::exception& e) {
          fault = std::string("logon: ") + e.what();
        }
        start.arrive_and_wait();
        try {
          for (int round = 0; session && round < kRounds && fault.empty(); ++round) {
            auto current = database::MakeCurrent(*session);
            std::unique_ptr<sql::Tq3SQL> object = session->GetSQLObject();
            object->AddSQLTable("SBK", "SBK", false, std::string(), true);
            for (const char* column : columns) object->AddSQLField("SBK", column);
            object->AddSQLSortField("SBK", "SBK_ID");
            std::unique_ptr<sql::Tq3Query> query = session->GetQuery();
            sql::TQueryReturn giveBack(query);
            query->GenerateSQLFromSqlObject(*object);
            query->Open();
            schema::TQ3DataSet& ds = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
            std::vector<std::string> read;
            for (schema::TQ3DataSet& row : ds.Rows()) {
              char line[160];
              std::snprintf(
                  line, sizeof line, "%d|%d|%.6f|%d|%d", row.FieldByName("SBK_ID").AsInteger(),
                  row.FieldByName("SBK_BKG_ID").AsInteger(), row.FieldByName("SBK_DATE").AsFloat(),
                  row.FieldByName("SBK_START").AsInteger(), row.FieldByName("SBK_END").AsInteger());
              read.emplace_back(line);
            }
            query->Close();
            if (read != expected) {
              size_t at = 0;
              while (at < read.size() && at < expected.size() && read[at] == expected[at]) ++at;
              fault = "round " + std::to_string(round) + " read " + std::to_string(read.size()) +
                      " rows, first difference at row " + std::to_string(at) + ": " +
                      (at < read.size() ? read[at] : "none") + " against " +
                      (at < expected.size() ? expected[at] : "none");
            }
          }
          if (session) session->Close();
        } catch (const std::exception& e) {
          fault = e.what();
        }
        if (!fault.empty()) faults.Add(std::to_string(i) + ": " + fault);
      });
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

// Right and refused logons at once, while other sessions of the same users
// close: each right one gets its own user's session, each refused one the
// refusal a logon alone gets, whatever closes around it. A refused name is
// tried four times in all, below the server's lock-out of a name (five
// failures from one address), and all refusals together stay below that of
// an address.
TEST_P(ConcurrentLogonTest, RefusedLogonsAmongRightOnesAndClosingSessionsFailAsAlone) {
  struct Try {
    Account account;
    bool refused;
  };
  const Try tries[] = {
      {{"Administrator", kAdminPassword, 2}, false},
      {{"jsmith", kUserPassword, 3}, false},
      {{"jsmith", "wrong", 3}, true},
      {{"Administrator", "", 2}, true},
      {{"nobody", kUserPassword, 0}, true},
  };
  std::vector<std::string> alone(std::size(tries));
  for (size_t t = 0; t < std::size(tries); ++t) {
    if (!tries[t].refused) continue;
    try {
      LogOn(tries[t].account.logon, tries[t].account.password);
      alone[t] = "logged on";
    } catch (const std::exception& e) {
      alone[t] = e.what();
    }
    ASSERT_NE(alone[t], "logged on") << tries[t].account.logon;
  }
  constexpr int kClients = 15;
  // The right ones log on again and again; a refused one once.
  constexpr int kRounds = 3;
  const std::vector<std::string> faults =
      RunClientsAtOnce(kClients, [&](int i, std::latch& start, ClientFaults& faults) {
        const Try& t = tries[static_cast<size_t>(i) % std::size(tries)];
        start.arrive_and_wait();
        for (int round = 0; round < (t.refused ? 1 : kRounds); ++round) {
          std::string fault;
          try {
            auto session = LogOn(t.account.logon, t.account.password);
            if (t.refused)
              fault = "logged on";
            else if (session->GetUserID() != t.account.userID)
              fault = "logged on as user " + std::to_string(session->GetUserID());
            // Closed at once, while the other clients log on.
            session->Close();
          } catch (const std::exception& e) {
            if (!t.refused || e.what() != alone[static_cast<size_t>(i) % std::size(tries)])
              fault = e.what();
          }
          if (!fault.empty())
            faults.Add(std::string(t.account.logon) + " " + std::to_string(i) + "/" +
                       std::to_string(round) + ": " + fault);
        }
      });
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

// Clients of two users logging on at once after each change another program
// commits to the rights: every client is given its own user's rights as the
// file holds them then, never those before the change nor the other user's.
TEST_P(ConcurrentLogonTest, ClientsLoggingOnAtOnceGetTheirUsersRightsAsTheFileHoldsThem) {
  const Account accounts[] = {{"Administrator", kAdminPassword, 2}, {"jsmith", kUserPassword, 3}};
  struct Change {
    const char* sql;
    bool jsmithViewsAll;
  };
  for (const Change& c : std::vector<Change>{
           {"", false},
           {"INSERT INTO RGL (RGL_RGP_ID, RGL_ROL_ID) VALUES (1, 1)", true},
           {"DELETE FROM RGL WHERE RGL_ROL_ID = 1", false},
           {"UPDATE FNA SET FNA_ACCESS = 'ViewAll' WHERE FNA_ROL_ID = 2 AND "
            "FNA_FUNCTION = 'webScheduleView'",
            true},
           {"DELETE FROM URL WHERE URL_USR_ID = 3 AND URL_ROL_ID = 2", false},
       }) {
    SCOPED_TRACE(c.sql);
    if (*c.sql != '\0') {
      ASSERT_EQ(server_->Sqlite3(c.sql), "");
    }
    constexpr int kClients = 8;
    const std::vector<std::string> faults =
        RunClientsAtOnce(kClients, [&](int i, std::latch& start, ClientFaults& faults) {
          const Account& account = accounts[i % 2];
          const bool expected = account.userID == 2 || c.jsmithViewsAll;
          LogOnAndCheck(account, i, start, faults, [&](database::TQ3Database& session) {
            if (session.HasRequiredFunctionalAccess("webScheduleView", "ViewAll", -1, false) ==
                expected)
              return std::string();
            return std::string(expected ? "lacks ViewAll" : "has ViewAll");
          });
        });
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, ConcurrentLogonTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
