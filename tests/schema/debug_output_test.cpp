/*
 * Checks that the innermost capture takes lines from other threads too, a newline after each, and
 * that the outer one resumes once the inner is gone.
 */
#include "schema/debug_output.h"

#include <gtest/gtest.h>

#include <thread>

namespace kov::schema {
namespace {

TEST(DebugOutput, CapturesCollectLinesOfEveryThreadAndNestWithoutLosingTheOuterOne) {
  TDebugOutputCapture outer;
  Q3DSBreakableOutputDebugString("first");
  {
    TDebugOutputCapture inner;
    std::thread([] { Q3DSBreakableOutputDebugString("from a thread"); }).join();
    EXPECT_EQ(inner.Text(), "from a thread\n");
  }
  Q3DSBreakableOutputDebugString("last");
  EXPECT_EQ(outer.Text(), "first\nlast\n");
}

}  // namespace
}  // namespace kov::schema
