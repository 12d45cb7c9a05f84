// The shared demonstration templates under a faked clock: a test program
// run under faketime (test_bookingdata_later_day) shares the template
// folder's rules with every other process, so it judges a template's age
// and marks one used by the file system's clock, not by its own. Run also
// in the ordinary run, where the two clocks agree.

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "appserver/demo/demo_database.h"
#include "demo/demo_template.h"
#include "support/temp_folder.h"

namespace kov::appserver::demo_test {
namespace {

using test_support::TempFolder;

// What the kernel stamped on a file the test wrote just now.
struct statx_timestamp StampOfAWrite(const std::string& file) {
  TempFolder::Write(file, "x");
  struct statx_timestamp at {};
  EXPECT_TRUE(FileSystemModified(file, at)) << file;
  return at;
}

// Gives the file a time of its own (given outright, which no faked clock
// rewrites).
void SetModified(const std::string& file, int64_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

// Under a clock faked years ahead every file would look years old, and
// other programs' templates went; under one faked back, every file would
// look new. Ages are the file system's: a file used within two days stays,
// one unused for three goes, with its lock.
TEST(DemoTemplateClock, TemplatesUsedWithinTwoDaysStayAndOlderOnesGo) {
  TempFolder folder("template_clock");
  const struct statx_timestamp now = StampOfAWrite(folder / "demo_0000000000000001_1.db");
  TempFolder::Write(folder / "demo_0000000000000002_1.db", "x");
  SetModified(folder / "demo_0000000000000002_1.db", now.tv_sec - 24 * 3600);
  for (const char* name : {"demo_0000000000000003_1.db", "demo_0000000000000003_1.db.lock"}) {
    TempFolder::Write(folder / name, "x");
    SetModified(folder / name, now.tv_sec - 72 * 3600);
  }

  RemoveOldDemoTemplates(folder.path());

  EXPECT_TRUE(std::filesystem::exists(folder / "demo_0000000000000001_1.db"));
  EXPECT_TRUE(std::filesystem::exists(folder / "demo_0000000000000002_1.db"));
  EXPECT_FALSE(std::filesystem::exists(folder / "demo_0000000000000003_1.db"));
  EXPECT_FALSE(std::filesystem::exists(folder / "demo_0000000000000003_1.db.lock"));
}

// A template a process takes is marked used at the file system's now, so
// that a process under a faked clock writes neither a day years ahead
// (kept for ever) nor one years back (taken as old by the next process
// that writes a template) into the file all processes share. A day no
// other test uses, so no other process takes this template.
TEST(DemoTemplateClock, ATemplateTakenIsMarkedUsedAtTheFileSystemsNow) {
  constexpr int32_t kDay = kDemoSeedDay - 7001;
  const std::string file = SharedDemoTemplate(kDay);
  TempFolder probe("template_clock");
  const struct statx_timestamp before = StampOfAWrite(probe / "before");
  SetModified(file, before.tv_sec - 30 * 3600);

  EXPECT_EQ(SharedDemoTemplate(kDay), file);

  const struct statx_timestamp after = StampOfAWrite(probe / "after");
  struct statx_timestamp marked {};
  ASSERT_TRUE(FileSystemModified(file, marked));
  EXPECT_GE(marked.tv_sec, before.tv_sec);
  EXPECT_LE(marked.tv_sec, after.tv_sec);
}

}  // namespace
}  // namespace kov::appserver::demo_test
