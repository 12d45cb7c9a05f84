/*
 * Checks the helpers that free objects when a scope ends, then the allocation hook, the debugger
 * report switch and the dialog defaults. Freed objects write their names to a log the test owns,
 * so the order of release and the exception that reaches the caller can both be compared. The hook
 * and the switch are shared state, so their tests restore them before ending.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/log/exception_report.h"
#include "core/sync/scope_guard.h"
#include "platform/exception.h"

using namespace kov::core;

namespace {

// Records its release; may refuse it by raising.
class Tracked : public TAlternateFreeClass {
 public:
  Tracked(std::vector<std::string>& log, std::string name, bool fail)
      : log_(log), name_(std::move(name)), fail_(fail) {}
  // Name and flag are copied first because the members are gone after delete this; logging before
  // the throw counts a failed release too.
  void AlternateFree() override {
    log_.push_back(name_);
    const std::string name = name_;
    const bool fail = fail_;
    delete this;
    if (fail) throw kov::Exception("cannot free " + name);
  }

 private:
  std::vector<std::string>& log_;
  std::string name_;
  bool fail_;
};

}  // namespace

TEST(ClearAndEnsureFreed, FreesAllInOrderAndRaisesTheFirstFailure) {
  std::vector<std::string> freed;
  std::unique_ptr<Tracked> a, b, c;
  try {
    // Made while all three are empty, the guard must see the later assignments. Its end lies
    // inside the try block, so the handler catches a's error; b's is dropped and c is still freed.
    auto guard = ClearAndEnsureFreed(a, b, c);
    a = std::make_unique<Tracked>(freed, "a", true);
    b = std::make_unique<Tracked>(freed, "b", true);
    c = std::make_unique<Tracked>(freed, "c", false);
  } catch (const kov::Exception& e) {
    EXPECT_STREQ(e.what(), "cannot free a");
  }
  EXPECT_EQ(freed, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(a || b || c);
}

TEST(ClearAndEnsureFreed, FreesWhenTheRoutineLeavesThroughAnException) {
  std::vector<std::string> freed;
  std::unique_ptr<Tracked> a;
  std::unique_ptr<std::string> plain;
  try {
    auto guard = ClearAndEnsureFreed(a, plain);
    a = std::make_unique<Tracked>(freed, "a", true);
    plain = std::make_unique<std::string>("text");
    // The guard now ends during unwinding, where a second escaping exception would call
    // std::terminate.
    throw kov::Exception("routine failed");
  } catch (const kov::Exception& e) {
    EXPECT_STREQ(e.what(), "routine failed");  // the freeing failure does not replace it
  }
  EXPECT_EQ(freed, (std::vector<std::string>{"a"}));
  EXPECT_FALSE(a || plain);
}

TEST(SafeFree, EmptiesTheVariable) {
  auto p = std::make_unique<int>(3);
  SafeFree(p);
  EXPECT_FALSE(p);
  SafeFree(p);
}

TEST(TaggedGetMem, OnlyPositiveSizesAllocateAndTag) {
  std::vector<uint32_t> tags;
  SetTFn([&](void*& p, uint32_t tag) {
    EXPECT_NE(p, nullptr);
    tags.push_back(tag);
  });
  void* p = reinterpret_cast<void*>(1);
  TaggedGetMem(p, 0, 1);
  EXPECT_EQ(p, nullptr);
  TaggedGetMem(p, -5, 2);
  EXPECT_EQ(p, nullptr);
  TaggedGetMem(p, 16, 3);
  EXPECT_NE(p, nullptr);
  std::free(p);
  EXPECT_EQ(tags, std::vector<uint32_t>{3});
  // The hook refers to the local tags, so it must go before they do.
  SetTFn(nullptr);
}

TEST(DontShowExceptions, NestedGuardsRestoreInReverseOrder) {
  EXPECT_TRUE(ReportExceptionsToDebugger());
  {
    auto outer = DontShowExceptions();
    EXPECT_FALSE(ReportExceptionsToDebugger());
    {
      auto inner = DontShowExceptions();
      EXPECT_FALSE(ReportExceptionsToDebugger());
    }
    // A guard puts back the value it found, here false.
    EXPECT_FALSE(ReportExceptionsToDebugger());
  }
  EXPECT_TRUE(ReportExceptionsToDebugger());
}

TEST(Dialogs, AnswerTheirDefault) {
  EXPECT_EQ(DefMessageDlg("q", mtConfirmation, mbYes | mbNo, 0, 7), 7);
  EXPECT_FALSE(ShowServerMessage("t", "m", true));
}
