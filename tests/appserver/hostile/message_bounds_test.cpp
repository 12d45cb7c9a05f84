// A peer that declares huge messages, sends compression bombs, packs
// batches with members or makes objects without end: the server refuses
// with a clear error, and what it holds (by its own counters) stays within
// its configured limits. Every case runs in-process and over TCP, plain and
// inside TLS.

#include <string>
#include <vector>

#include "core/stream/stream_version.h"
#include "hostile/bounds_fixture.h"
#include "protocol/compressor.h"

namespace kov::appserver::hostile {
namespace {

constexpr int32_t kMiB = 1024 * 1024;

class MessageBounds : public ::testing::TestWithParam<Transport> {
 protected:
  int64_t PeakMessageBytes() { return server.Counters().messageMemory->peak.load(); }

  BoundedServer server;
};

// A header that declares a large message, followed by only a little of it:
// the server sets aside memory for what arrives, not for what is declared.
TEST_P(MessageBounds, ADeclaredLengthIsBelievedOnlyAsItsBytesArrive) {
  server.Start(GetParam());
  const int32_t declared = 4 * kMiB;  // within the default request limit
  Bytes start = Message(kCall, 1, 0, Bytes(100, 0x41), 0, declared);
  if (GetParam() != Transport::InProcess) {
    // One whole message first, so that the connection's buffers are set up;
    // then the server's held bytes change only when it takes the header.
    platform::Socket socket = server.RawSocket(GetParam());
    const Bytes create = Creation("TKeepAlive");
    Bytes reply;
    socket.SendAll(create.data(), create.size(), 5000);
    ASSERT_TRUE(ReadMessage(socket, reply));
    std::atomic<int64_t>& held = server.Counters().messageMemory->held;
    const int64_t before = held.load();
    socket.SendAll(start.data(), start.size(), 5000);
    EXPECT_TRUE(Eventually([&] { return held.load() != before; }));
  } else {
    const Reply r = server.Connect(Transport::InProcess)->Exchange(start);
    EXPECT_EQ(r.kind, -1);
    EXPECT_NE(r.error.find("shorter than its length"), std::string::npos) << r.error;
  }
  EXPECT_LT(PeakMessageBytes(), kMiB / 2);
}

// A message longer than the request limit is refused from its header.
TEST_P(MessageBounds, AHeaderBeyondTheRequestLimitIsRefused) {
  server.settings.limits.maxRequestSize = kMiB;
  server.Start(GetParam());
  const Bytes header = Message(kCall, 1, 0, Bytes(1000, 0), 0, 64 * kMiB);
  if (GetParam() != Transport::InProcess) {
    platform::Socket socket = server.RawSocket(GetParam());
    socket.SendAll(header.data(), header.size(), 5000);
    EXPECT_TRUE(ServerCloses(socket));
  } else {
    const Reply r = server.Connect(Transport::InProcess)->Exchange(header);
    EXPECT_EQ(r.kind, -1);
    EXPECT_NE(r.error.find("outside 24.." + std::to_string(kMiB)), std::string::npos) << r.error;
  }
  EXPECT_LT(PeakMessageBytes(), kMiB / 2);
}

// 64 MiB of zeros deflate to about 65 KB. Whether the block declares its
// true size or a small one, the server inflates no further than its limit.
TEST_P(MessageBounds, ACompressedBodyInflatesNoFurtherThanTheRequestLimit) {
  server.settings.limits.maxRequestSize = 2 * kMiB;
  server.Start(GetParam());
  const std::vector<uint8_t> zeros(64 * static_cast<size_t>(kMiB), 0);
  const Bytes honest = protocol::GetCompressorFromID(2)->Compress(zeros.data(), zeros.size(), 0,
                                                                  core::InternalStructureVersion);
  ASSERT_LT(honest.size(), 100000u);
  Bytes understated = honest;
  const int32_t small = 1000;
  std::memcpy(understated.data() + 4, &small, 4);
  struct Case {
    const char* name;
    const Bytes& block;
    const char* error;
  };
  auto peer = server.Connect(GetParam());
  for (const Case& c : {Case{"declared 64 MiB", honest, "is out of range"},
                        Case{"declared 1000 bytes", understated, "inflates beyond its limit"}}) {
    const Reply r = peer->Exchange(Message(kCall, 1, 0, c.block, 2));
    EXPECT_EQ(r.kind, kError) << c.name;
    EXPECT_NE(r.error.find(c.error), std::string::npos) << c.name << ": " << r.error;
  }
  EXPECT_LT(PeakMessageBytes(), 2 * kMiB);
  // The connection goes on.
  EXPECT_EQ(peer->Exchange(Creation("TKeepAlive")).kind, kResult);
}

TEST_P(MessageBounds, ABatchCarriesNoMoreMembersThanTheLimitAndNothingOfATooLargeOneRuns) {
  server.settings.limits.maxBatchMembers = 50;
  server.Start(GetParam());
  auto peer = server.Connect(GetParam());
  const Bytes create = Creation("TKeepAlive");
  const Reply tooMany = peer->Exchange(Batch(std::vector<Bytes>(51, create)));
  EXPECT_EQ(tooMany.kind, kError);
  EXPECT_EQ(tooMany.error, "A batch may carry at most 50 messages");
  EXPECT_EQ(server.Counters().liveObjects.load(), 0);

  const Reply full = peer->Exchange(Batch(std::vector<Bytes>(50, create)));
  EXPECT_EQ(full.kind, kBatch);
  EXPECT_EQ(server.Counters().liveObjects.load(), 50);
}

TEST_P(MessageBounds, AClientHoldsNoMoreObjectsThanTheLimitAndTheyGoWithIt) {
  server.settings.limits.maxObjectsPerClient = 20;
  server.Start(GetParam());
  auto peer = server.Connect(GetParam());
  int32_t handle = 0;
  for (int i = 0; i < 20; ++i) {
    const Reply r = peer->Exchange(Creation("TKeepAlive"));
    ASSERT_EQ(r.kind, kResult) << r.error;
    handle = r.object;
  }
  const Reply refused = peer->Exchange(Creation("TKeepAlive"));
  EXPECT_EQ(refused.kind, kError);
  EXPECT_EQ(refused.error, "A client may hold at most 20 objects; free some before creating more");
  EXPECT_EQ(server.Counters().liveObjects.load(), 20);

  EXPECT_EQ(peer->Exchange(Message(kFree, handle, 0)).kind, kResult);
  EXPECT_EQ(peer->Exchange(Creation("TKeepAlive")).kind, kResult);
  EXPECT_EQ(server.Counters().liveObjects.load(), 20);

  peer.reset();
  EXPECT_TRUE(Eventually([&] { return server.Counters().liveObjects.load() == 0; }));
  EXPECT_TRUE(Eventually([&] { return server.Counters().openConnections.load() == 0; }));
}

KOV_HOSTILE_TRANSPORTS_WITH_TLS(MessageBounds);

}  // namespace
}  // namespace kov::appserver::hostile
