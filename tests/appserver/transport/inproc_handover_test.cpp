// The in-process client's replies handed over whole: a reply whose buffer
// the server would give back before its next reply is handed to the caller
// instead of lent, and either way the caller gets the very bytes the lent
// reply of another client holds, through replies of changing sizes and a
// failure after a large reply.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "appserver/dispatch/dispatcher.h"
#include "appserver/transport/inproc_client.h"
#include "protocol/command_stream.h"
#include "protocol/message_buffer.h"
#include "test_servants.h"

using namespace kov::appserver;
using namespace kov::protocol;

namespace {

std::vector<uint8_t> Bytes(const uint8_t* data, size_t size) {
  return std::vector<uint8_t>(data, data + size);
}

class InprocHandover : public ::testing::Test {
 protected:
  InprocHandover()
      : dispatcher_(std::make_shared<TDispatcher>(TestRegistry(std::make_shared<TestProbe>()),
                                                  WireSettings{})),
        handing_(dispatcher_),
        lending_(dispatcher_) {}

  static std::unique_ptr<TCommandStream> Message(int32_t kind, int32_t handle, int32_t command) {
    auto s = std::make_unique<TCommandStream>(256, WireSettings{});
    s->SetCommandType(kind);
    s->SetObjectAddress(handle);
    s->SetCommandID(command);
    return s;
  }
  // Creates the test servant on both clients; answers its handle on each.
  std::pair<int32_t, int32_t> CreateServants() {
    auto create = Message(ctCreationCommand, 0, 0);
    create->WriteOCString("TTestServant");
    create->FillInLength();
    TMessageBuffer block;
    const std::span<const uint8_t> handed =
        handing_.Communicate(create->Message(), static_cast<size_t>(create->MessageSize()), block);
    TCommandStream reply(256);
    reply.ReadFromBuffer(handed.data(), handed.size());
    const TCommandStream& lent =
        lending_.Communicate(create->Message(), static_cast<size_t>(create->MessageSize()));
    return {reply.ObjectAddress(), lent.ObjectAddress()};
  }

  std::shared_ptr<TDispatcher> dispatcher_;
  InprocClient handing_;
  InprocClient lending_;
};

}  // namespace

TEST_F(InprocHandover, EveryReplyHoldsTheLentRepliesBytesAndOnlyLargeOnesAreHandedOver) {
  const auto [handingServant, lendingServant] = CreateServants();
  ASSERT_NE(handingServant, 0);
  struct Case {
    size_t bytes;  // echoed
    bool handedOver;
  };
  // Around the size the server keeps between replies (its buffer doubles
  // from 16,000 bytes: 256,000 are kept), up and down again.
  const Case cases[] = {{10, false},
                        {kKeptReplyBytes - 10000, false},
                        {kKeptReplyBytes + 1000, true},
                        {3 * 1024 * 1024, true},
                        {100, false},
                        {kKeptReplyBytes * 2, true},
                        {kKeptReplyBytes * 2, true},
                        {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::string body(c.bytes, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 31 + c.bytes);
    auto request = [&](int32_t handle) {
      auto echo = Message(ctObjectCommand, handle, tcEcho);
      echo->Write(body.data(), static_cast<int64_t>(body.size()));
      echo->FillInLength();
      return echo;
    };
    auto toLending = request(lendingServant);
    const TCommandStream& lent =
        lending_.Communicate(toLending->Message(), static_cast<size_t>(toLending->MessageSize()));
    const std::vector<uint8_t> expected =
        Bytes(lent.Message(), static_cast<size_t>(lent.MessageSize()));
    ASSERT_EQ(expected.size(), c.bytes + CommandHeaderSize);

    auto toHanding = request(handingServant);
    TMessageBuffer block;
    const std::span<const uint8_t> answer = handing_.Communicate(
        toHanding->Message(), static_cast<size_t>(toHanding->MessageSize()), block);
    EXPECT_EQ(block.data() != nullptr, c.handedOver);
    if (c.handedOver) {
      EXPECT_EQ(answer.data(), block.data());
      EXPECT_GE(block.size(), answer.size());
    }
    // Ids aside (each client numbers its own), the same message.
    std::vector<uint8_t> got = Bytes(answer.data(), answer.size());
    ASSERT_EQ(got.size(), expected.size());
    std::memcpy(got.data() + 8, expected.data() + 8, 4);  // the object's handle
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(std::memcmp(answer.data() + CommandHeaderSize, body.data(), body.size()), 0);
  }
}

// A failure after a large reply is the same kind-4 reply lent either way;
// the handed-over buffer stays whole while the client sends on.
TEST_F(InprocHandover, AFailureAfterALargeReplyReadsAsTheLentOne) {
  const auto [handingServant, lendingServant] = CreateServants();
  const std::string body(kKeptReplyBytes * 3, 'q');
  auto large = Message(ctObjectCommand, handingServant, tcEcho);
  large->Write(body.data(), static_cast<int64_t>(body.size()));
  large->FillInLength();
  TMessageBuffer kept;
  const std::span<const uint8_t> first =
      handing_.Communicate(large->Message(), static_cast<size_t>(large->MessageSize()), kept);
  ASSERT_NE(kept.data(), nullptr);
  const std::vector<uint8_t> firstBytes = Bytes(first.data(), first.size());

  auto fail = [&](int32_t handle) {
    auto s = Message(ctObjectCommand, handle, tcFail);
    s->FillInLength();
    return s;
  };
  auto failHanding = fail(handingServant);
  TMessageBuffer block;
  const std::span<const uint8_t> failed = handing_.Communicate(
      failHanding->Message(), static_cast<size_t>(failHanding->MessageSize()), block);
  EXPECT_EQ(block.data(), nullptr);
  auto failLending = fail(lendingServant);
  const TCommandStream& lent =
      lending_.Communicate(failLending->Message(), static_cast<size_t>(failLending->MessageSize()));
  std::vector<uint8_t> got = Bytes(failed.data(), failed.size());
  const std::vector<uint8_t> expected =
      Bytes(lent.Message(), static_cast<size_t>(lent.MessageSize()));
  ASSERT_EQ(got.size(), expected.size());
  std::memcpy(got.data() + 8, expected.data() + 8, 4);
  EXPECT_TRUE(got == expected);
  TCommandStream reply(256);
  reply.ReadFromBuffer(failed.data(), failed.size());
  EXPECT_EQ(reply.CommandType(), ctException);
  EXPECT_EQ(Bytes(kept.data(), firstBytes.size()), firstBytes);
}
