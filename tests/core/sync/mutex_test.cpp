/*
 * Tests named mutexes, file mutexes, the code-to-mutex factory and a gate that holds threads back.
 * Rivals for a lock are threads where ownership per thread matters, and a forked child where the
 * holder must be another process or must die while holding. LockTest points the lock files at its
 * own temporary folder before each test body runs. Failed acquisitions are compared by exception
 * text, which MessageOf turns into a plain string.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <typeinfo>

#include "config_test_support.h"
#include "core/sync/bottleneck.h"
#include "core/sync/file_mutex.h"
#include "core/sync/mutex.h"
#include "platform/files/lock_service.h"
#include "support/type_of.h"

using namespace kov::core;

namespace {

// A child process that takes a lock, reports through a pipe and waits to be
// killed without ever releasing it.
class LockingChild {
 public:
  // Returns in the parent only after the child has reported over the pipe, so the lock is already
  // held when the test goes on. The child never leaves this constructor; otherwise it would run
  // the rest of the test as a second copy.
  template <class TakeLock>
  explicit LockingChild(TakeLock take) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      char ok = take() ? 'y' : 'n';
      (void)!write(fds[1], &ok, 1);
      for (;;) pause();
    }
    // With the parent's write end closed, a child that dies before reporting makes read return 0
    // instead of blocking forever.
    close(fds[1]);
    char ok = 0;
    EXPECT_EQ(read(fds[0], &ok, 1), 1);
    close(fds[0]);
    EXPECT_EQ(ok, 'y');
  }
  // Safe to call twice: pid_ becomes -1 after the first call, so the destructor does nothing after
  // an explicit Kill. The guard also matters because kill with -1 would signal every process it
  // may reach. waitpid makes sure the child is gone before the lock is tried again.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  ~LockingChild() { Kill(); }

 private:
  pid_t pid_ = -1;
};

class LockTest : public ::testing::Test {
 protected:
  void SetUp() override { kov::platform::SetLockFolder(folder_.str() + "locks"); }
  TempFolder folder_{"locks"};
};

// Leaves the lock as it found it: a successful Acquire is paired with a Release, and a failed one
// is not.
std::string MessageOf(TSynchroObject& lock) {
  try {
    lock.Acquire();
  } catch (const kov::Exception& e) {
    return e.what();
  }
  lock.Release();
  return "acquired";
}

}  // namespace

TEST(MutexCompatName, BackslashesBecomeUnderscores) {
  EXPECT_EQ(MutexCompatName("C:\\data\\app.eis"), "C:_data_app.eis");
  EXPECT_EQ(MutexCompatName("plain"), "plain");
}

TEST_F(LockTest, KindCodesIgnoreCaseAndFallBackToCriticalSection) {
  struct Case {
    const char* code;
    const std::type_info& type;
  } cases[] = {{"MTX", typeid(TMutex)},           {"mtx", typeid(TMutex)},
               {"DMY", typeid(TSynchroObject)},   {"fbm", typeid(TFileMutex)},
               {"XYZ", typeid(TCriticalSection)}, {"", typeid(TCriticalSection)}};
  for (const Case& c : cases) {
    auto lock = GenericCreateMutex(c.code, folder_ / "ident");
    EXPECT_EQ(kov::test_support::TypeOfPointee(lock), c.type) << c.code;
  }
  registermutexcreator("xyz", [](const std::string&) { return DummyMutexCreate(""); });
  EXPECT_EQ(kov::test_support::TypeOfPointee(GenericCreateMutex("XYZ", "i")), typeid(TSynchroObject));
  // A null creator brings back the fallback, which also keeps the registration from leaking into
  // later tests.
  registermutexcreator("XYZ", nullptr);
  EXPECT_EQ(kov::test_support::TypeOfPointee(GenericCreateMutex("XYZ", "i")), typeid(TCriticalSection));
}

TEST_F(LockTest, MutexIsReentrantAndReleaseWithoutAcquireDoesNothing) {
  TMutex mutex("reentrant", 100);
  mutex.Release();
  EXPECT_EQ(mutex.Lockcount(), 0);
  mutex.Acquire();
  mutex.Acquire();
  EXPECT_EQ(mutex.Lockcount(), 2);
  TMutex sameName("reentrant", 100);  // the lock is the thread's, whatever the object
  sameName.Acquire();
  sameName.Release();
  mutex.Release();
  mutex.Release();
  EXPECT_EQ(mutex.Lockcount(), 0);
  mutex.Release();
  EXPECT_EQ(mutex.Lockcount(), 0);
}

TEST_F(LockTest, MutexKeepsOutAnotherThreadUntilReleased) {
  TMutex mine("threads", 100);
  mine.Acquire();
  std::string outcome;
  // The attempt needs its own thread, since this one would simply re-enter the lock. Joining first
  // makes outcome safe to read.
  std::thread([&] {
    TMutex theirs("threads", 50);
    outcome = MessageOf(theirs);
  }).join();
  EXPECT_EQ(outcome, "Mutex Could not be locked");
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    TMutex theirs("threads", 5000);
    theirs.Acquire();
    got = true;
    theirs.Release();
  });
  // If the waiter is slow to start, got is still false, so a loaded machine cannot make this check
  // fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(got);
  mine.Release();
  waiter.join();
  EXPECT_TRUE(got);
}

TEST_F(LockTest, MutexExcludesAnotherProcessAndIsTakenOnceItDies) {
  LockingChild child([] {
    // Held until the child is killed: nothing in the child releases it.
    return kov::platform::AcquireNamedLock(MutexCompatName("C:\\shared\\clntcnfg.eis"), 1000);
  });
  TMutex mutex("C:\\shared\\clntcnfg.eis", 100);
  EXPECT_EQ(MessageOf(mutex), "Mutex Could not be locked");
  EXPECT_EQ(mutex.Lockcount(), 0);
  child.Kill();
  mutex.Acquire();  // the dead holder's lock is free again
  EXPECT_EQ(mutex.Lockcount(), 1);
  mutex.Release();
}

TEST_F(LockTest, FileMutexOnHeldFileRaisesAfterItsTimeOut) {
  const std::string shared = folder_ / "shared.dat";
  TempFolder::Write(shared, "x");
  LockingChild child([&] {
    // Static, so the hold outlives the lambda's return and lasts until the child is killed.
    static kov::platform::ExclusiveFileHold hold;
    return hold.TryOpen(shared);
  });
  TFileMutex mutex(shared, 60);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(MessageOf(mutex), "Mutex Could not be locked");
  // The bound is 10 ms below the 60 ms time-out, leaving slack for timer rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_EQ(mutex.LockCounter(), 0);
  // The named mutex was given back: another thread can take it.
  std::string other;
  std::thread([&] {
    TMutex named(shared, 0);
    other = MessageOf(named);
  }).join();
  EXPECT_EQ(other, "acquired");
  child.Kill();
  mutex.Acquire();
  mutex.Acquire();
  EXPECT_EQ(mutex.LockCounter(), 2);
  mutex.Release();
  mutex.Release();
}

TEST_F(LockTest, FileMutexOnMissingFileIsANamedMutex) {
  TFileMutex mutex(folder_ / "missing.dat", 10);
  mutex.Acquire();
  std::string other;
  std::thread([&] {
    TMutex named(folder_ / "missing.dat", 20);
    other = MessageOf(named);
  }).join();
  EXPECT_EQ(other, "Mutex Could not be locked");
  mutex.Release();
}

TEST(BottleNeck, ClosedGateHoldsThreadsUntilOpened) {
  TBottleNeck gate;
  gate.waiton();  // open: returns at once
  gate.SetWaiting(true);
  EXPECT_TRUE(gate.waiting());
  std::atomic<int> passed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&] {
      gate.waiton();
      ++passed;
    });
  }
  // Gives the threads time to get past a gate that fails to hold them.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(passed, 0);
  gate.SetWaiting(false);
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(passed, 3);
  EXPECT_FALSE(TransBN().waiting());
}
