// Many clients at once, in process and over loopback TCP, each a "DST"
// session on a thread of its own reading a range of SBK rows of its own
// with every column travelling, the rows checked against the sqlite3
// program: what every client's messages count in, shared by all of them,
// stays exact. The message streams of the clients' connections count one
// set per open session whichever threads made them, and none once the
// sessions are closed on another thread; over TCP the server's counts of
// connections, objects, held query rows and message memory come back to
// where they were.

#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "datapath/clients_at_once.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "datapath/datapath_queries.h"
#include "protocol/command_stream.h"
#include "datapath/sub_bookings.h"

namespace kov::appserver::datapath_test {
// Named, since the tests of this folder build as one unit.
namespace shared_counts {

constexpr int kRows = 3000;
constexpr int kClients = 16;
constexpr int kSpan = 600;
constexpr int kStep = 150;
constexpr int kRounds = 3;

// The streams every client connection holds for its life.
const std::vector<std::string>& ConnectionStreams() {
  static const std::vector<std::string> names{
      "Batch Stream in comm create", "SubStream Stream in comm create",
      "ResultStream Stream in comm create", "Batch Reply Stream in comm create",
      "Client Command Stream in comm create"};
  return names;
}

std::vector<int32_t> LiveConnectionStreams() {
  std::vector<int32_t> live;
  for (const std::string& name : ConnectionStreams())
    live.push_back(protocol::LiveCommandStreams(name));
  return live;
}

class SharedCountsTest : public SubBookingsServerTest {
 protected:
  SharedCountsTest() : SubBookingsServerTest("shared_counts", kRows) {}

  struct ServerCounts {
    int64_t openConnections = 0;
    int64_t liveObjects = 0;
    int64_t heldQueryRows = 0;
    int64_t heldQueryBytes = 0;
    int64_t messageBytes = 0;
    bool operator==(const ServerCounts&) const = default;
  };
  // What the server holds, when it runs in this process's own code (TCP).
  std::optional<ServerCounts> Counts() const {
    const ServerCounters* counters = server_->Counters();
    if (counters == nullptr) return std::nullopt;
    return ServerCounts{counters->openConnections.load(), counters->liveObjects.load(),
                        counters->heldQueryRows.load(), counters->heldQueryBytes.load(),
                        counters->messageMemory->held.load()};
  }
};

TEST_P(SharedCountsTest, ClientsAtOnceReadTheirOwnRowsAndTheSharedCountsStayExact) {
  std::vector<std::vector<std::string>> expected;
  for (int i = 0; i < kClients; ++i) expected.push_back(Expected(i * kStep + kSpan, i * kStep));
  const std::vector<int32_t> streamsBefore = LiveConnectionStreams();
  const std::optional<ServerCounts> countsBefore = Counts();

  std::vector<std::unique_ptr<database::TQ3Database>> sessions(kClients);
  std::latch read(kClients + 1);
  std::latch closed(1);
  std::thread clients([&] {
    const std::vector<std::string> faults = RunClientsAtOnce(kClients, [&](int i, std::latch& start,
                                                                           ClientFaults& faults) {
      // Counted down once, whether the client reads or fails.
      struct Arrival {
        std::latch& latch;
        bool done = false;
        void Now() {
          if (!std::exchange(done, true)) latch.count_down();
        }
        ~Arrival() { Now(); }
      } arrival{read};
      auto& session = sessions[static_cast<size_t>(i)];
      try {
        session = LogOnSession(server_->Group(), "Administrator", kAdminPassword);
      } catch (...) {
        start.arrive_and_wait();
        throw;
      }
      start.arrive_and_wait();
      auto rows = SubBookingsUpTo(*session, i * kStep + kSpan, i * kStep, true);
      for (int round = 0; round < kRounds; ++round)
        if (RunQuery(*session, *rows, SubBookingColumns()).rows != expected[static_cast<size_t>(i)])
          faults.Add(std::to_string(i) + "/" + std::to_string(round) + ": other rows");
      // The session stays open, made on this thread, until the test
      // closes it on its own.
      arrival.Now();
      closed.wait();
    });
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
  });
  read.arrive_and_wait();

  // One set of connection streams per open session (a session that failed
  // to log on was reported above).
  int open = 0;
  for (const auto& session : sessions) open += session != nullptr;
  EXPECT_EQ(open, kClients);
  const std::vector<int32_t> streamsOpen = LiveConnectionStreams();
  for (size_t s = 0; s < streamsOpen.size(); ++s)
    EXPECT_EQ(streamsOpen[s] - streamsBefore[s], open) << ConnectionStreams()[s];

  // Closed here, not on the threads that made them.
  for (auto& session : sessions) session.reset();
  closed.count_down();
  clients.join();
  EXPECT_EQ(LiveConnectionStreams(), streamsBefore);

  if (!countsBefore) return;
  // The server ends a connection once it sees it closed.
  std::optional<ServerCounts> after = Counts();
  for (int wait = 0; wait < 2000 && after != countsBefore; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    after = Counts();
  }
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->openConnections, countsBefore->openConnections);
  EXPECT_EQ(after->liveObjects, countsBefore->liveObjects);
  EXPECT_EQ(after->heldQueryRows, countsBefore->heldQueryRows);
  EXPECT_EQ(after->heldQueryBytes, countsBefore->heldQueryBytes);
  EXPECT_EQ(after->messageBytes, countsBefore->messageBytes);
}

INSTANTIATE_TEST_SUITE_P(Transports, SharedCountsTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace shared_counts
}  // namespace kov::appserver::datapath_test
