// The registry of per-thread request state, through the reason stack, the
// part core itself registers.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "core/log/exception_report.h"
#include "core/logic/reason_stack.h"
#include "core/thread/thread_state.h"
#include "platform/exception.h"
#include "platform/stack_trace.h"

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

// Every raise records its trace on the thread, for the error report: a
// request scope puts it aside and back like any part, and the check after a
// request or task clears it, but a thread holding one is no fault to report.
TEST(ThreadState, AnErrorsTraceIsPutAsideAndClearedButNotReported) {
  { const Exception before("before the request"); }
  const auto found = platform::LastExceptionStackTrace();
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(ThreadStateLeftovers().empty());
  TThreadStateSnapshot request = TThreadStateSnapshot::Take();
  EXPECT_EQ(platform::LastExceptionStackTrace(), nullptr);
  { const Exception during("during the request"); }
  TExceptStackTrace report;
  report.perform();
  EXPECT_GT(report.ElementCount(), 0);  // the report reads the request's own
  EXPECT_NE(platform::LastExceptionStackTrace(), found);
  ClearThreadState();
  request.Restore();
  EXPECT_EQ(platform::LastExceptionStackTrace(), found);
  EXPECT_EQ(CleanUpThread(), "");
  EXPECT_EQ(platform::LastExceptionStackTrace(), nullptr);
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
