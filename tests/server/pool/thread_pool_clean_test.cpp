// A pool task leaves its thread as it found it: what a task leaves behind of
// its request state is cleared before the worker takes the next task.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/logic/reason_stack.h"
#include "core/thread/thread_state.h"
#include "schema/language_string.h"
#include "server/pool/thread_pool_manager.h"

namespace kov::server {
namespace {

// Runs two tasks one after the other on a pool of one reusable worker. The first leaves a language
// ID and an unreleased reason on its thread, and the second copies what it finds of that state
// into locals of the test. Each task reaches its final status before the test goes on, so the
// locals are compared only after both bodies have ended.
class FunctionTask : public TKovThreadPoolTask {
 public:
  explicit FunctionTask(std::function<void()> body) : body_(std::move(body)) {}

 protected:
  bool InternalExecuteTask() override {
    body_();
    return true;
  }
  void InternalCancelTask() override {}

 private:
  std::function<void()> body_;
};

void RunAndWait(TKovThreadPoolManager& pool, const std::shared_ptr<FunctionTask>& task) {
  ASSERT_TRUE(pool.AddTask(task));
  while (!task->Processed()) std::this_thread::yield();
  EXPECT_TRUE(task->ProcessedSuccessfully()) << task->GetExecutionErrorMsg();
}

TEST(ThreadPoolManager, TheNextTaskFindsNothingTheLastOneLeftOnItsThread) {
  // With one worker and reuse on, both tasks share a thread; on a fresh thread the second would
  // find nothing whatever the first had left.
  TKovThreadPoolManager pool(1, true);
  std::thread::id firstThread;
  std::shared_ptr<core::ICleaner> keptReason;
  RunAndWait(pool, std::make_shared<FunctionTask>([&] {
               firstThread = std::this_thread::get_id();
               schema::SetCurrentLanguageID(9);
               // Keeping the cleaner in the test stops the reason from being popped when the
               // task's body returns.
               keptReason = core::PushToReasonStack("left behind", true);
             }));

  std::thread::id secondThread;
  // These locals start with values other than the expected ones, so a second body that never ran
  // cannot pass.
  int32_t language = -1;
  std::string reasons;
  bool bypass = true;
  std::vector<std::string> held{"not run"};
  RunAndWait(pool, std::make_shared<FunctionTask>([&] {
               secondThread = std::this_thread::get_id();
               language = schema::CurrentLanguageID();
               reasons = core::FullReason();
               bypass = core::ReasonStackByPassSLPSecurityQueries();
               held = core::ThreadStateLeftovers();
             }));
  keptReason.reset();  // pops nothing on this thread's empty stack

  EXPECT_EQ(secondThread, firstThread);
  EXPECT_EQ(language, 0);
  EXPECT_EQ(reasons, "|");
  EXPECT_FALSE(bypass);
  EXPECT_TRUE(held.empty());
}

}  // namespace
}  // namespace kov::server
