/*
 * Drives a dispatcher with hand-built request streams and checks the kinds, error texts and bytes
 * it answers. Tests build requests with Create, Call or Free, or gather them into a batch, and
 * pass them to Run, which has the answer written into the one reply stream the whole test shares.
 * The next Run overwrites that reply, so a handle or size needed later is copied out first. The
 * client context carries servants and flags from request to request, and the probe counts calls
 * that reached a servant.
 */
#include "appserver/dispatch/dispatcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "core/stream/value_encoding.h"
#include "platform/stream_errors.h"
#include "protocol/protocol_errors.h"
#include "schema/security_violation.h"
#include "test_servants.h"

using namespace kov::protocol;
using namespace kov::appserver;

namespace {

class Dispatch : public ::testing::Test {
 protected:
  // Declared before the dispatcher because members are initialised in declaration order and the
  // registry takes the probe.
  std::shared_ptr<TestProbe> probe = std::make_shared<TestProbe>();
  TDispatcher dispatcher{TestRegistry(probe), WireSettings{}};
  ClientContext context;
  TCommandStream reply{256, WireSettings{}};

  static std::unique_ptr<TCommandStream> Create(const std::string& className) {
    auto s = std::make_unique<TCommandStream>(256, WireSettings{});
    s->SetCommandType(ctCreationCommand);
    s->WriteOCString(className);
    return s;
  }
  static std::unique_ptr<TCommandStream> Call(int32_t handle, int32_t command) {
    auto s = std::make_unique<TCommandStream>(256, WireSettings{});
    s->SetCommandType(ctObjectCommand);
    s->SetObjectAddress(handle);
    s->SetCommandID(command);
    return s;
  }
  static std::unique_ptr<TCommandStream> Free(int32_t handle) {
    auto s = std::make_unique<TCommandStream>(256, WireSettings{});
    s->SetCommandType(ctDestructor);
    s->SetObjectAddress(handle);
    return s;
  }
  // The length is filled in here, after the caller has written the last parameter. Afterwards the
  // reply stands at its first parameter, so a test can read the result straight away.
  void Run(TCommandStream& request) {
    request.FillInLength();
    dispatcher.Process(context, request, reply);
    reply.MoveToParameterStreamStart();
  }
  // The class name and message of a kind-4 reply.
  std::pair<std::string, std::string> Failure(TCommandStream& r) {
    // A function that returns a value cannot use ASSERT_EQ, so a reply of another kind is recorded
    // and still read. Rewinding here lets a batch member, which Run has not positioned, be passed
    // as well.
    EXPECT_EQ(r.CommandType(), ctException);
    r.MoveToParameterStreamStart();
    const std::string name = r.ReadString();
    return {name, r.ReadString()};
  }
};

}  // namespace

TEST_F(Dispatch, CreateCallAndFree) {
  Run(*Create("ttestservant"));  // class names compare without case
  ASSERT_EQ(reply.CommandType(), ctReturnedResult);
  const int32_t handle = reply.ObjectAddress();
  EXPECT_NE(handle, 0);
  Run(*Call(handle, tcCount));
  EXPECT_EQ(kov::core::ReadIntFromStream(reply), 1);
  Run(*Free(handle));
  EXPECT_EQ(reply.CommandType(), ctReturnedResult);
  // 24 bytes is the bare header of six 32-bit fields, so freeing answers no result.
  EXPECT_EQ(reply.Length(), 24);
  EXPECT_EQ(context.ServantCount(), 0u);
}

TEST_F(Dispatch, FailuresBecomeKindFourWithClassAndMessage) {
  // Past the logon, an unknown class is named as such.
  context.user.authenticated = true;
  Run(*Create("TTestServant"));
  const int32_t handle = reply.ObjectAddress();
  struct Case {
    std::unique_ptr<TCommandStream> request;
    std::string className, message;
  };
  // Filled with push_back because an initializer list could not move the unique pointers into the
  // vector. The cases share one context, so each failure must leave it able to serve the next.
  std::vector<Case> cases;
  cases.push_back({Call(handle, tcFail), "EBookingClash", "booking clashes with booking 12"});
  cases.push_back({Create("TNoSuchClass"), "EServerClassNotFound", "Class TNoSuchClass not found"});
  cases.push_back({Call(999, tcCount), "EObjectNotFound", "Object 999 not found"});
  auto kind9 = Call(handle, 0);
  kind9->SetCommandType(ctStartBreakup);
  cases.push_back({std::move(kind9), "EUnsupportedMessage", "Message kind 9 is not supported"});
  for (Case& c : cases) {
    Run(*c.request);
    EXPECT_EQ(Failure(reply), std::make_pair(c.className, c.message));
  }
}

// An error's name and category are its class's own, or its nearest base's;
// the name on the wire does not follow the C++ class name (the test servant
// fails with EClashRenamedInCpp, named "EBookingClash", above).
TEST(ErrorNames, NameAndCategoryComeFromTheClassOrItsBase) {
  struct Case {
    std::function<void()> raise;
    std::string name;
    kov::ErrorCategory category;
  };
  const std::vector<Case> cases = {
      {[] { throw kov::Exception("plain"); }, "Exception", kov::ErrorCategory::kInternal},
      {[] { throw kov::platform::EReadError(); }, "EReadError", kov::ErrorCategory::kInternal},
      {[] { throw kov::schema::ETableSecurityViolation("no"); }, "ETableSecurityViolation",
       kov::ErrorCategory::kRefused},
      {[] { throw kov::protocol::EMessageTooLarge("big"); }, "EMessageTooLarge",
       kov::ErrorCategory::kLimit},
      {[] { throw EClashRenamedInCpp("clash"); }, "EBookingClash", kov::ErrorCategory::kConflict},
  };
  for (const Case& c : cases) {
    try {
      c.raise();
      ADD_FAILURE() << c.name;
    } catch (const kov::Exception& e) {
      EXPECT_STREQ(e.Name(), c.name.c_str());
      EXPECT_EQ(ExceptionClassName(e), c.name);
      EXPECT_EQ(e.Category(), c.category) << c.name;
    }
  }
}

// Four members give four replies: the failing second one becomes an exception in its place and the
// two after it still run. The probe ends at 3, from two counts and the failure, as creating an
// object is not a call.
TEST_F(Dispatch, BatchAnswersEachMemberInOrder) {
  Run(*Create("TTestServant"));
  const int32_t handle = reply.ObjectAddress();
  TCommandStream batch(256, WireSettings{});
  batch.SetCommandType(ctBatch);
  batch.AddSubCommandStream(*Call(handle, tcCount));
  batch.AddSubCommandStream(*Call(handle, tcFail));
  batch.AddSubCommandStream(*Create("TKeepAlive"));
  batch.AddSubCommandStream(*Call(handle, tcCount));
  Run(batch);
  ASSERT_EQ(reply.CommandType(), ctBatch);
  TCommandStream sub(256, WireSettings{});
  std::vector<int32_t> kinds;
  while (reply.GetSubCommandStream(sub)) kinds.push_back(sub.CommandType());
  EXPECT_EQ(kinds, (std::vector<int32_t>{ctReturnedResult, ctException, ctReturnedResult,
                                         ctReturnedResult}));
  EXPECT_EQ(probe->calls, 3);

  TCommandStream empty(256, WireSettings{});
  empty.SetCommandType(ctBatch);
  Run(empty);
  EXPECT_EQ(reply.CommandType(), ctBatch);
  EXPECT_EQ(reply.Length(), 24);
}

TEST_F(Dispatch, BrokenOrNestedBatchesRunNothing) {
  Run(*Create("TTestServant"));
  const int32_t handle = reply.ObjectAddress();
  TCommandStream broken(256, WireSettings{});
  broken.SetCommandType(ctBatch);
  broken.AddSubCommandStream(*Call(handle, tcCount));
  auto last = Call(handle, tcCount);
  broken.AddSubCommandStream(*last);
  // Run fills in the batch's length only after this cut, while the last member keeps the length it
  // was added with, one byte more than is left.
  broken.SetSize(broken.Size() - 1);  // the last member runs past the batch
  Run(broken);
  EXPECT_EQ(Failure(reply).first, "EMessageFormatError");
  // The first member is intact, yet it did not run: the members' bounds are checked before the
  // first is carried out.
  EXPECT_EQ(probe->calls, 0);

  TCommandStream outer(256, WireSettings{}), inner(256, WireSettings{});
  inner.SetCommandType(ctBatch);
  inner.AddSubCommandStream(*Call(handle, tcCount));
  outer.SetCommandType(ctBatch);
  outer.AddSubCommandStream(inner);
  Run(outer);
  TCommandStream sub(256, WireSettings{});
  // Unlike the broken batch, a nested one is refused inside the reply: the outer answer is still a
  // batch, and its first member holds the exception.
  ASSERT_TRUE(reply.GetSubCommandStream(sub));
  EXPECT_EQ(Failure(sub).second, "A batch cannot hold a batch");
  EXPECT_EQ(probe->calls, 0);
}

TEST_F(Dispatch, RepliesAreCompressedAfterLogonButNeverKindFour) {
  Run(*Create("TTestServant"));
  const int32_t handle = reply.ObjectAddress();
  auto echo = Call(handle, tcEcho);
  const std::string text(20000, 'r');
  echo->Write(text.data(), 20000);
  Run(*echo);  // the echo turns compression on, as a logon does
  EXPECT_EQ(reply.CompressionMechanism(), 2);
  ASSERT_TRUE(reply.Decompress());
  EXPECT_EQ(reply.Size(), 20000);
  Run(*Call(handle, tcFail));
  EXPECT_EQ(reply.CompressionMechanism(), 0);
}

TEST_F(Dispatch, InProcessRepliesAreNeverCompressed) {
  // The bytes echoed are those that came back compressed in the test above; with this flag set,
  // the size matches without a Decompress.
  context.inProcess = true;
  Run(*Create("TTestServant"));
  auto echo = Call(reply.ObjectAddress(), tcEcho);
  const std::string text(20000, 'r');
  echo->Write(text.data(), 20000);
  Run(*echo);
  EXPECT_EQ(reply.CompressionMechanism(), 0);
  EXPECT_EQ(reply.Size(), 20000);
}

// One connection's replies of changing sizes, each checked byte for byte
// against the message built by hand: a buffer kept from a larger reply
// shows none of its old bytes, and one past the kept size is given back.
TEST_F(Dispatch, RepliesOfChangingSizesAreExactAndABigBufferIsGivenBack) {
  context.inProcess = true;
  Run(*Create("TTestServant"));
  const int32_t handle = reply.ObjectAddress();
  constexpr int32_t kKeptAtMost = 256 * 1024;
  for (const int32_t size : {200000, 10, 3000000, 50, 100000, 0}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> body(static_cast<size_t>(size));
    // Adding the size shifts the pattern per round: the first byte is 64 for 200000, 10 for 10 and
    // 192 for 3000000, so a byte left from an earlier echo would differ from the expected one at
    // the same place.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 7 + size);
    auto echo = Call(handle, tcEcho);
    echo->Write(body.data(), size);
    Run(*echo);
    std::vector<uint8_t> expected(24);
    // The header's fields are total length, kind, object, command and two zeros, laid out as the
    // host stores integers. For size 10 the length is 34.
    const int32_t fields[6] = {24 + size, ctReturnedResult, handle, tcEcho, 0, 0};
    std::memcpy(expected.data(), fields, 24);
    expected.insert(expected.end(), body.begin(), body.end());
    EXPECT_EQ(std::vector<uint8_t>(reply.Message(), reply.Message() + reply.MessageSize()),
              expected);
    // The next, small reply keeps this buffer or, past the bound, the
    // stream's start size.
    const int32_t grown = reply.AllocatedSize();
    Run(*Call(handle, tcCount));
    EXPECT_EQ(reply.MessageSize(), 28);
    // After the 3000000-byte echo the buffer exceeds 262144 bytes, so the next reply is back at
    // 256, the size the fixture's stream started with. A buffer within the bound stays as large as
    // it grew.
    EXPECT_EQ(reply.AllocatedSize(), grown <= kKeptAtMost ? grown : 256);
  }
}
