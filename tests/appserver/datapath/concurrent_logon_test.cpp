// Many clients logging on at once, in process and over TCP: each gets a
// session of its own user that reads what that user reads alone.

#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "datapath_fixture.h"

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
  std::latch start(kClients);
  std::mutex lock;
  std::vector<std::string> faults;
  std::vector<int> read(kClients, -1);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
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
      if (!fault.empty()) {
        std::lock_guard guard(lock);
        faults.push_back(std::string(account.logon) + " " + std::to_string(i) + ": " + fault);
      }
    });
  }
  for (std::thread& client : clients) client.join();
  ASSERT_TRUE(faults.empty()) << ::testing::PrintToString(faults);

  // Each read what its user reads when logged on alone.
  for (int a = 0; a < 2; ++a) {
    auto session = LogOn(accounts[a].logon, accounts[a].password);
    const int alone = ReadResources(*session);
    EXPECT_GT(alone, 0);
    for (int i = a; i < kClients; i += 2) EXPECT_EQ(read[i], alone) << accounts[a].logon << " " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, ConcurrentLogonTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
