// A peer that declares huge messages, sends compression bombs, packs
// batches with members or makes objects without end: the server refuses
// with a clear error, and what it holds (by its own counters) stays within
// its configured limits. Every case runs in-process and over TCP, plain and
// inside TLS.

#include <cstdint>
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

// Compressed requests whose block lies about itself, one after another on
// one connection: each is refused with its own error, and the connection
// goes on to serve an honest compressed request.
TEST_P(MessageBounds, ACompressedRequestThatLiesIsRefusedAndTheConnectionGoesOn) {
  server.settings.limits.maxRequestSize = kMiB;
  server.Start(GetParam());
  const Bytes creation = Creation("TKeepAlive");
  const Bytes body(creation.begin() + 24, creation.end());
  const Bytes honest = protocol::GetCompressorFromID(2)->Compress(body.data(), body.size(), 0,
                                                                  core::InternalStructureVersion);
  const auto raw = static_cast<int32_t>(body.size());
  // The block with its two lengths replaced (0 keeps the true one) and its
  // zlib stream given by `stream`.
  auto block = [&](int32_t rawLength, Bytes stream, int32_t blockLength = 0) {
    Bytes b;
    PutInt(b, blockLength != 0 ? blockLength : static_cast<int32_t>(8 + stream.size()));
    PutInt(b, rawLength);
    b.insert(b.end(), stream.begin(), stream.end());
    return b;
  };
  const Bytes zlib(honest.begin() + 8, honest.end());
  Bytes truncated = zlib;
  truncated.resize(zlib.size() - 3);
  Bytes trailing = zlib;
  trailing.push_back(0x00);
  Bytes garbage = zlib;
  garbage[2] ^= 0xFF;
  garbage[3] ^= 0xFF;
  struct Case {
    const char* name;
    Bytes body;
    int32_t mechanism;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"raw length -1", block(-1, zlib), 2, "declared size -1 is out of range"},
      {"raw length most negative", block(INT32_MIN, zlib), 2, "is out of range"},
      {"raw length past the limit", block(kMiB - 24 + 1, zlib), 2, "is out of range"},
      {"raw length 0", block(0, zlib), 2, "inflates beyond its limit"},
      {"raw length one short", block(raw - 1, zlib), 2, "differs from the declared size"},
      {"raw length one over", block(raw + 1, zlib), 2, "differs from the declared size"},
      {"block length one over", block(raw, zlib, static_cast<int32_t>(zlib.size()) + 9), 2,
       "block length does not match the body"},
      {"block length negative", block(raw, zlib, -1), 2, "block length does not match the body"},
      {"truncated stream", block(raw, truncated), 2, "is corrupt"},
      {"bytes after the stream", block(raw, trailing), 2, "bytes after the zlib stream"},
      {"bad zlib data", block(raw, garbage), 2, "is corrupt"},
      {"shorter than its prefix", Bytes(7, 0), 2, "block shorter than its prefix"},
      {"no body", Bytes(), 2, "block shorter than its prefix"},
      {"method 1", honest, 1, "Unknown compression mechanism 1"},
      {"method 255", honest, 255, "Unknown compression mechanism 255"},
      {"method 256", honest, 256, "Unknown compression mechanism 256"},
      {"method -2", honest, -2, "Unknown compression mechanism -2"},
  };
  auto peer = server.Connect(GetParam());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply r = peer->Exchange(Message(kCreate, 0, 0, c.body, c.mechanism));
    EXPECT_EQ(r.kind, kError);
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    EXPECT_EQ(server.Counters().liveObjects.load(), 0);
  }
  const Reply served = peer->Exchange(Message(kCreate, 0, 0, honest, 2));
  EXPECT_EQ(served.kind, kResult) << served.error;
  EXPECT_EQ(server.Counters().liveObjects.load(), 1);
  EXPECT_LT(PeakMessageBytes(), kMiB);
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
