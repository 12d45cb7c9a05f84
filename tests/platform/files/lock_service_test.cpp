/*
 * Exercises named locks, which belong to a thread and count its acquisitions, and exclusive holds
 * on a file. Each test points the process at its own lock folder, and contention on a name comes
 * from a second thread, since the holder itself can take the lock again.
 */
#include "platform/files/lock_service.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/temp_folder.h"

namespace kov::platform {
namespace {

// Each test works in its own lock folder and puts the previous one back.
class LockServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = LockFolder();
    SetLockFolder(temp_.str() + "locks");
  }
  void TearDown() override { SetLockFolder(previous_); }

  // Joining before the return keeps the captured references valid and makes the result safe to
  // read. A lock won here is released on the same thread, so a successful try leaves the name
  // free.
  bool AcquiredByAnotherThread(const std::string& name, uint32_t timeoutMs) {
    bool acquired = false;
    std::thread([&] {
      acquired = AcquireNamedLock(name, timeoutMs);
      if (acquired) ReleaseNamedLock(name);
    }).join();
    return acquired;
  }

  test_support::TempFolder temp_{"lock_service"};
  std::string previous_;
};

TEST_F(LockServiceTest, NamedLockIsReentrantForItsThreadOnly) {
  ASSERT_TRUE(AcquireNamedLock("shared", 0));
  ASSERT_TRUE(AcquireNamedLock("shared", 0));
  EXPECT_FALSE(AcquiredByAnotherThread("shared", 20));
  EXPECT_TRUE(ReleaseNamedLock("shared"));
  EXPECT_FALSE(AcquiredByAnotherThread("shared", 20));  // one acquisition still held
  EXPECT_TRUE(ReleaseNamedLock("shared"));
  EXPECT_TRUE(AcquiredByAnotherThread("shared", 0));
  EXPECT_FALSE(ReleaseNamedLock("shared"));  // held no more
}

TEST_F(LockServiceTest, NamesAreIndependent) {
  ASSERT_TRUE(AcquireNamedLock("one", 0));
  EXPECT_TRUE(AcquiredByAnotherThread("two", 0));
  EXPECT_TRUE(ReleaseNamedLock("one"));
}

TEST_F(LockServiceTest, ExclusiveFileHoldKeepsOutASecondHolder) {
  const std::string file = temp_ / "shared.cfg";
  test_support::TempFolder::Write(file, "x");
  // Both holds live on one thread, so exclusion here is per object, unlike the reentrant named
  // lock.
  ExclusiveFileHold first, second;
  ASSERT_TRUE(first.TryOpen(file));
  EXPECT_TRUE(first.IsOpen());
  EXPECT_FALSE(second.TryOpen(file));
  EXPECT_FALSE(second.IsOpen());
  first.Close();
  EXPECT_FALSE(first.IsOpen());
  EXPECT_TRUE(second.TryOpen(file));
  ExclusiveFileHold missing;
  EXPECT_FALSE(missing.TryOpen(temp_ / "missing.cfg"));
}

}  // namespace
}  // namespace kov::platform
