/*
 * Checks what the process reports about its user, host, modules and arguments against an
 * independent source for each: the id command, the kernel's hostname file, the loaded C library
 * and the arguments GoogleTest kept. A missing account name is expected as nullopt, and an address
 * outside any module as an empty path.
 */
#include "platform/host_identity.h"

#include <gnu/libc-version.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process_paths.h"

namespace kov::platform {
namespace {

// The first line a command prints, and whether it ran successfully.
bool FirstLineOf(const char* command, std::string& line) {
  FILE* pipe = ::popen(command, "r");
  if (!pipe) return false;
  char buffer[512] = {};
  const bool got = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
  const int status = ::pclose(pipe);
  line = buffer;
  // fgets keeps the newline, which would make the comparison with the user name fail.
  if (!line.empty() && line.back() == '\n') line.pop_back();
  // Output alone is not enough: the command must also exit with status 0.
  return got && status == 0;
}

TEST(HostIdentity, UserNameIsTheAccountDatabasesName) {
  std::string expected;
  if (FirstLineOf("id -un 2>/dev/null", expected)) {
    EXPECT_EQ(EffectiveUserName(), expected);
  } else {
    EXPECT_EQ(EffectiveUserName(), std::nullopt);  // no entry for this user
  }
}

TEST(HostIdentity, HostNameIsTheKernels) {
  std::ifstream in("/proc/sys/kernel/hostname");
  std::string expected;
  std::getline(in, expected);
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(HostName(), expected);
}

TEST(ProcessPaths, ModulePathNamesTheFileHoldingTheCode) {
  // The C library is always a shared library, loaded by its full path.
  const std::string libc = ModulePathOf(reinterpret_cast<const void*>(&::gnu_get_libc_version));
  EXPECT_EQ(libc.front(), '/') << libc;
  EXPECT_EQ(std::filesystem::path(libc).filename().string().rfind("libc.so", 0), 0u) << libc;
  // A local variable's address lies in no loaded file, so no path can be named.
  int onTheStack = 0;
  EXPECT_EQ(ModulePathOf(&onTheStack), "");
  EXPECT_EQ(ModulePathOf(nullptr), "");
}

TEST(ProcessPaths, ProcessArgumentsAreWhatMainWasGivenLessTheProgram) {
  std::vector<std::string> expected = ::testing::internal::GetArgvs();
  ASSERT_FALSE(expected.empty());
  // The first entry is the program itself, which ProcessArguments leaves out.
  expected.erase(expected.begin());
  EXPECT_EQ(ProcessArguments(), expected);
}

}  // namespace
}  // namespace kov::platform
