/*
 * Checks that a captured trace yields one non-empty line per frame, and that constructing an
 * exception makes its trace the last one recorded.
 */
#include "platform/stack_trace.h"

#include <gtest/gtest.h>

#include "platform/exception.h"

namespace kov::platform {
namespace {

TEST(StackTrace, CaptureRecordsFramesAndNamesThemOnRequest) {
  const auto trace = StackTrace::Capture();
  ASSERT_NE(trace, nullptr);
  ASSERT_GT(trace->FrameCount(), 0u);
  const auto lines = trace->Lines();
  EXPECT_EQ(lines.size(), trace->FrameCount());
  for (const auto& line : lines) EXPECT_FALSE(line.empty());
}

TEST(StackTrace, SkippedFramesAreLeftOut) {
  const auto full = StackTrace::Capture();
  // Both captures start in this same function, so skipping one frame must make the trace exactly
  // one shorter.
  const auto shorter = StackTrace::Capture(1);
  EXPECT_EQ(shorter->FrameCount() + 1, full->FrameCount());
}

TEST(StackTrace, EveryExceptionRecordsTheThreadsLastTrace) {
  const Exception e("recorded");
  ASSERT_NE(e.Trace(), nullptr);
  EXPECT_EQ(LastExceptionStackTrace(), e.Trace());
  const Exception later("later");
  EXPECT_EQ(LastExceptionStackTrace(), later.Trace());
}

}  // namespace
}  // namespace kov::platform
