// The registry of per-thread request state, through the reason stack, the
// part core itself registers.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "core/logic/reason_stack.h"
#include "core/thread/thread_state.h"

namespace kov::core {
namespace {

bool Holds(const std::string& part) {
  const std::vector<std::string> held = ThreadStateLeftovers();
  return std::find(held.begin(), held.end(), part) != held.end();
}

TEST(ThreadState, ASnapshotLeavesTheThreadCleanAndPutsEverythingBack) {
  ASSERT_TRUE(ThreadStateLeftovers().empty());
  const auto outer = PushToReasonStack("outer", true);
  ASSERT_TRUE(Holds("reason stack"));

  TThreadStateSnapshot before = TThreadStateSnapshot::Take();
  EXPECT_TRUE(ThreadStateLeftovers().empty());
  EXPECT_EQ(FullReason(), "|");
  EXPECT_FALSE(ReasonStackByPassSLPSecurityQueries());
  {
    const auto inner = PushToReasonStack("inner", false);
    EXPECT_EQ(FullReason(), "|inner|");
  }
  before.Restore();
  EXPECT_EQ(FullReason(), "|outer|");
  EXPECT_TRUE(ReasonStackByPassSLPSecurityQueries());
}

TEST(ThreadState, CleaningUpNamesWhatTheThreadHeldAndClearsIt) {
  EXPECT_EQ(CleanUpThread(), "");
  auto left = PushToReasonStack("left behind", false);
  EXPECT_EQ(CleanUpThread(), "reason stack");
  EXPECT_EQ(FullReason(), "|");
  EXPECT_TRUE(ThreadStateLeftovers().empty());
  left.reset();  // popping an empty stack does nothing
  EXPECT_EQ(FullReason(), "|");
}

TEST(ThreadState, EachThreadHasItsOwn) {
  const auto mine = PushToReasonStack("mine", false);
  std::string seenByOther = "not run";
  std::thread other([&] { seenByOther = CleanUpThread(); });
  other.join();
  EXPECT_EQ(seenByOther, "");
  EXPECT_EQ(FullReason(), "|mine|");
}

}  // namespace
}  // namespace kov::core
