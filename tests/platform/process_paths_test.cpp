/*
 * Checks that the executable's path is absolute and names an existing regular file, and that its
 * folder is that path's parent plus a slash.
 */
#include "platform/process_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kov::platform {
namespace {

TEST(ProcessPaths, ExecutablePathNamesThisTestProgram) {
  const std::string path = ExecutablePath();
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(std::filesystem::path(path).is_absolute());
  // The name is fixed here, so renaming the test binary breaks this check.
  EXPECT_EQ(std::filesystem::path(path).filename(), "test_platform");
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

TEST(ProcessPaths, ExecutableFolderIsItsFolderWithATrailingSlash) {
  const std::string folder = ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(folder, std::filesystem::path(ExecutablePath()).parent_path().string() + "/");
}

}  // namespace
}  // namespace kov::platform
