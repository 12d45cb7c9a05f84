/*
 * Exercises FileHandle and WriteFileDurably against real files in the fixture's folder, comparing
 * the bytes on disk with what the calls report. The handle tests expect failures as return values
 * plus an error code kept in the handle, while the durable write reports its failures by throwing
 * EWriteError. Further cases cover moved handles, a read interrupted by signals, and the order in
 * which a durable write fills its temporary file, calls the hook and replaces the target.
 */
#include "platform/files/file_handle.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "file_test_folder.h"

namespace kov::platform {
namespace {

using FileHandleTest = FileTestFolder;

// What each file-open mode allows, checked against the bytes on the disk.
TEST_F(FileHandleTest, ModesGrantTheirAccessAndOnlyCreateEmptiesOrMakesAFile) {
  const struct Case {
    uint16_t mode;
    bool reads, writes, createsMissing, empties;
  } cases[] = {
      {fmOpenRead, true, false, false, false},
      {fmOpenRead | fmShareDenyWrite, true, false, false, false},
      {fmOpenWrite, false, true, false, false},
      {fmOpenWrite | fmShareExclusive, false, true, false, false},
      {fmOpenReadWrite, true, true, false, false},
      {fmOpenReadWrite | fmShareDenyNone, true, true, false, false},
      {fmCreate, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string name = Path("f");
    Put(name, "hello");
    {
      FileHandle file(name, c.mode);
      ASSERT_TRUE(file.IsOpen()) << file.ErrorText();
      char buffer[8] = {};
      // With fmCreate the file was emptied on opening, so even a readable handle gets 0 bytes; a
      // write-only handle also reports 0 here.
      EXPECT_EQ(file.Read(buffer, 8), c.reads && !c.empties ? 5 : 0);
      if (c.reads && !c.empties) {
        EXPECT_EQ(std::string(buffer, 5), "hello");
      }
      // The read may have moved the position to 5, so go back to make the write land on the first
      // two bytes.
      file.Seek(0, TSeekOrigin::soBeginning);
      EXPECT_EQ(file.Write("HE", 2), c.writes ? 2 : 0);
      if (!c.writes) {
        EXPECT_EQ(file.Error(), EBADF);
      }
    }
    // Writing two bytes over "hello" leaves the tail in place, giving "HEllo"; after fmCreate
    // there is no tail left.
    const std::string expected = c.empties ? "HE" : c.writes ? "HEllo" : "hello";
    EXPECT_EQ(Get(name), expected);
    std::filesystem::remove(name);
    // The same mode is tried again with the file gone, which separates the modes that create from
    // those that need an existing file.
    FileHandle missing(name, c.mode);
    EXPECT_EQ(missing.IsOpen(), c.createsMissing);
    if (!c.createsMissing) {
      EXPECT_EQ(missing.Error(), ENOENT);
    }
  }
}

TEST_F(FileHandleTest, AFolderIsRefusedInEveryMode) {
  for (uint16_t mode : {fmOpenRead, fmOpenWrite, fmOpenReadWrite, fmCreate}) {
    FileHandle folder(dir_.string(), mode);
    EXPECT_FALSE(folder.IsOpen()) << mode;
    EXPECT_EQ(folder.Error(), EISDIR) << mode;
  }
}

TEST_F(FileHandleTest, ReadStopsAtTheEndAndSizeSeekTruncateAgree) {
  const std::string name = Path("f");
  Put(name, "0123456789");
  FileHandle file(name, fmOpenReadWrite);
  EXPECT_EQ(file.Size(), 10);
  EXPECT_EQ(file.Seek(-3, TSeekOrigin::soEnd), 7);
  char buffer[16] = {};
  // From position 7 of 10 just three bytes remain, so a request for 16 returns 3, and the next one
  // returns 0 for the end of the file.
  EXPECT_EQ(file.Read(buffer, 16), 3);
  EXPECT_EQ(std::string(buffer, 3), "789");
  EXPECT_EQ(file.Read(buffer, 16), 0);
  // A seek before the start fails with -1 and leaves the handle usable for the calls below.
  EXPECT_EQ(file.Seek(-1, TSeekOrigin::soBeginning), -1);
  EXPECT_EQ(file.Error(), EINVAL);
  EXPECT_TRUE(file.Truncate(4));
  EXPECT_EQ(file.Size(), 4);
  EXPECT_TRUE(file.Sync());
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(Get(name), "0123");
}

TEST_F(FileHandleTest, MovingHandsTheFileOverAndClosesTheOldOne) {
  const std::string name = Path("f");
  Put(name, "abc");
  FileHandle target(name, fmOpenRead);
  FileHandle moved(std::move(target));
  EXPECT_FALSE(target.IsOpen());  // NOLINT(bugprone-use-after-move): moved-from state is defined
  char c = 0;
  EXPECT_EQ(moved.Read(&c, 1), 1);
  FileHandle other(name, fmOpenRead);
  other = std::move(moved);
  // The position travels with the file: moved has already read 'a', so the next byte is 'b'. Had
  // other kept its own descriptor, it would have read 'a' from the start.
  EXPECT_EQ(other.Read(&c, 1), 1);
  EXPECT_EQ(c, 'b');
}

// An empty handler is enough: the signal then interrupts the blocked read, whereas the default
// action of SIGUSR1 would end the process and ignoring it would interrupt nothing.
void Ignore(int) {}

// A read blocked on a pipe is interrupted by signals (installed without
// SA_RESTART); the handle must go on reading until all bytes have come.
TEST_F(FileHandleTest, ReadGoesOnAfterASignalInterruptsIt) {
  const std::string name = Path("fifo");
  ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
  struct sigaction previous {};
  struct sigaction action {};
  action.sa_handler = &Ignore;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  // Read and write on one descriptor: opening a FIFO that way does not wait
  // for the other end.
  FileHandle reader(name, fmOpenReadWrite);
  ASSERT_TRUE(reader.IsOpen()) << reader.ErrorText();
  const pthread_t readerThread = ::pthread_self();
  std::atomic<bool> done{false};
  std::thread writer([&] {
    // These signals arrive while the pipe is still empty, so they hit a read that has no bytes
    // yet. The done flag ends the loop early if the read has already returned.
    for (int i = 0; i < 5 && !done; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ::pthread_kill(readerThread, SIGUSR1);
    }
    FileHandle out(name, fmOpenWrite);
    out.Write("ab", 2);
    // The pause lets the reader take "ab" first, so the next signal is meant to hit it with two of
    // its four bytes in hand.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::pthread_kill(readerThread, SIGUSR1);
    out.Write("cd", 2);
  });
  char buffer[4] = {};
  const int64_t n = reader.Read(buffer, 4);
  done = true;
  // Join before the old handler is put back, as a late SIGUSR1 would otherwise meet whatever
  // action was set before the test.
  writer.join();
  ::sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
}

TEST_F(FileHandleTest, DurableWriteReplacesTheFileAfterTheHook) {
  const std::string name = Path("settings"), temp = Path("settingssv");
  Put(name, "old");
  std::string seenByHook;
  // The length is given because the text holds a zero byte: 3 + 1 + 5 = 9. Inside the hook the
  // temporary is complete while the target still has its old content.
  WriteFileDurably(name, std::string_view("new\0bytes", 9), temp, [&] {
    seenByHook = Get(name);
    EXPECT_EQ(Get(temp), std::string("new\0bytes", 9));
  });
  EXPECT_EQ(seenByHook, "old");
  EXPECT_EQ(Get(name), std::string("new\0bytes", 9));
  EXPECT_FALSE(std::filesystem::exists(temp));
  // A file that did not exist is created, readable by all and writable by the owner.
  const std::string fresh = Path("fresh");
  // The umask belongs to the whole process and decides the permissions of new files, so it is
  // fixed for this write and then restored.
  const mode_t mask = ::umask(022);
  WriteFileDurably(fresh, "x", Path("freshsv"));
  ::umask(mask);
  EXPECT_EQ(Get(fresh), "x");
  EXPECT_EQ(std::filesystem::status(fresh).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read | std::filesystem::perms::others_read);
}

TEST_F(FileHandleTest, DurableWriteFailuresLeaveTheFileAndNameWhatFailed) {
  const std::string name = Path("settings");
  Put(name, "old");
  const std::string badTemp = Path("missing/settingssv");
  bool hookRan = false;
  try {
    WriteFileDurably(name, "new", badTemp, [&] { hookRan = true; });
    FAIL() << "wrote through a missing folder";
  } catch (const EWriteError& e) {
    // The message names the temporary here, since that is the file that could not be written; the
    // rename failure below names the target instead.
    EXPECT_EQ(e.Message(), "Unable to write to " + badTemp + ": No such file or directory");
  }
  // The hook must not run unless the temporary was written, and the target is left as it was.
  EXPECT_FALSE(hookRan);
  EXPECT_EQ(Get(name), "old");

  // A rename over a folder that holds files fails after the temporary is written.
  const std::string folder = Path("folder");
  std::filesystem::create_directories(folder + "/inside");
  try {
    WriteFileDurably(folder, "new", Path("foldersv"));
    FAIL() << "renamed over a folder";
  } catch (const EWriteError& e) {
    // Just the start of the message is compared, leaving the system's reason open.
    EXPECT_EQ(e.Message().rfind("Unable to write to " + folder + ": ", 0), 0u) << e.Message();
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder + "/inside"));
}

}  // namespace
}  // namespace kov::platform
