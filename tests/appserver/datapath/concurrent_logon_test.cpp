// Many clients logging on at once, in process and over TCP: each gets a
// session of its own user that reads what that user reads alone; and many
// logged-on clients of two users querying at once, each reading its own
// user's rows in every round.

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <string>
#include <vector>

#include "clients_at_once.h"
#include "datapath_fixture.h"
#include "datapath_queries.h"
#include "sql/sql_object.h"

namespace kov::appserver::datapath_test {
namespace {

struct Account {
  const char* logon;
  const char* password;
  int32_t userID;
};

class ConcurrentLogonTest : public DataPathTest {};

TEST_P(ConcurrentLogonTest, ClientsLoggingOnAtOnceEachGetTheirOwnUsersSession) {
  // The first logons of both users come at once, so that their schemas are
  // built side by side too.
  const Account accounts[] = {{"Administrator", kAdminPassword, 2}, {"jsmith", kUserPassword, 3}};
  constexpr int kClients = 16;
  std::vector<int> read(kClients, -1);
  const std::vector<std::string> faults =
      RunClientsAtOnce(kClients, [&](int i, std::latch& start, ClientFaults& faults) {
        const Account& account = accounts[i % 2];
        std::string fault;
        try {
          start.arrive_and_wait();
          auto session = LogOn(account.logon, account.password);
          if (session->GetUserID() != account.userID)
            fault = "logged on as user " + std::to_string(session->GetUserID());
          else
            read[i] = ReadResources(*session);
          session->Close();
        } catch (const std::exception& e) {
          fault = e.what();
        }
        if (!fault.empty())
          faults.Add(std::string(account.logon) + " " + std::to_string(i) + ": " + fault);
      });
  ASSERT_TRUE(faults.empty()) << ::testing::PrintToString(faults);

  // Each read what its user reads when logged on alone.
  for (int a = 0; a < 2; ++a) {
    auto session = LogOn(accounts[a].logon, accounts[a].password);
    const int alone = ReadResources(*session);
    EXPECT_GT(alone, 0);
    for (int i = a; i < kClients; i += 2) EXPECT_EQ(read[i], alone) << accounts[a].logon << " " << i;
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

INSTANTIATE_TEST_SUITE_P(Transports, ConcurrentLogonTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
