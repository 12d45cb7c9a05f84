// Tunnel sessions that nobody logs on through, against the demonstration
// server over HTTPS: a connect request is all one costs, so however many an
// address opens, its clients still log on, and those logged on keep working
// while more come.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "datapath/datapath_fixture.h"
#include "https_post.h"
#include "protocol/tunnel_header.h"

namespace kov::appserver::datapath_test {
namespace {

// The tunnel error of a connect request posted by a client of its own, on a
// connection it then closes; -1 when no tunnel answer came.
int ConnectError(uint16_t port) {
  protocol::TClientPassedCmndMessage header;
  header.Length = protocol::TunnelHeaderSize;
  header.StreamVersion = protocol::TunnelStreamVersion;
  header.CPCmndType = protocol::cpcConnect;
  std::string body;
  protocol::AppendTunnelHeader(body, header);
  const std::string answer =
      PostOverHttps("https://127.0.0.1:" + std::to_string(port) + "/comm3", body);
  if (answer.size() < static_cast<size_t>(protocol::TunnelHeaderSize)) return -1;
  return static_cast<int>(protocol::ReadTunnelHeader(answer).Error);
}

constexpr int kPerAddress = 3;

class TunnelPendingSessionsTest : public ::testing::Test {
 protected:
  test_support::TempFolder folder_{"datapath"};
  PortalClientScope client_{folder_};
  DataPathServer server_{Transport::Tunnel, folder_, {},
                         "MaxConnectionsPerAddress=" + std::to_string(kPerAddress) + "\n"};
};

TEST_F(TunnelPendingSessionsTest, ConnectsNobodyLogsOnThroughCrowdOutNoLogon) {
  // Twice as many sessions as the address may hold, none logged on.
  for (int i = 0; i < 2 * kPerAddress; ++i)
    EXPECT_EQ(ConnectError(server_.Port()), protocol::cpSuccess) << "connect " << i;
  std::unique_ptr<database::TQ3Database> admin =
      LogOnSession(server_.Group(), "Administrator", kAdminPassword);
  for (int i = 0; i < 2 * kPerAddress; ++i) ConnectError(server_.Port());
  std::unique_ptr<database::TQ3Database> smith =
      LogOnSession(server_.Group(), "jsmith", kUserPassword);
  for (int i = 0; i < 2 * kPerAddress; ++i) ConnectError(server_.Port());
  // Both sessions logged on still work, and read what the sqlite3 program
  // reads.
  const std::string resources = server_.Sqlite3("SELECT COUNT(*) FROM RES");
  EXPECT_EQ(std::to_string(ReadResources(*admin)), resources);
  EXPECT_GT(ReadResources(*smith), 0);
}

}  // namespace
}  // namespace kov::appserver::datapath_test
