// Every test of this program must leave the thread it ran on as it found
// it: a request's identity, session or exchange left on the main thread
// would be seen by the next test as its own (the tests run shuffled). After
// each test, whatever registered per-thread state the thread still holds
// fails that test, naming the parts, and is cleared, so that the next test
// is judged on its own.
#include <gtest/gtest.h>

#include "core/thread/thread_state.h"

namespace clean_thread_listener {

class TCleanThreadListener : public ::testing::EmptyTestEventListener {
  // Assertions made here still count against the test that just ended.
  void OnTestEnd(const ::testing::TestInfo&) override {
    const std::string left = kov::core::CleanUpThread();
    if (!left.empty()) ADD_FAILURE() << "the test left per-thread state on its thread: " << left;
  }
};

const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new TCleanThreadListener);
  return true;
}();

}  // namespace clean_thread_listener
