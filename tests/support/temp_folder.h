#pragma once

// A fresh folder per test under the system's temporary folder, removed
// afterwards, with small whole-file helpers.

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files/read_all.h"

namespace kov::test_support {

// The folder's name holds the tag, the process id and a per-process count,
// so tests running at the same time, in one process or in several, never
// share a folder.
class TempFolder {
 public:
  explicit TempFolder(const std::string& tag) : owner_(::getpid()) {
    path_ = std::filesystem::temp_directory_path() /
            ("kov_" + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(next_++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  // A forked child that exits leaves its parent's folder alone.
  ~TempFolder() {
    if (::getpid() != owner_) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  // The folder's path with a trailing slash.
  std::string str() const { return path_.string() + "/"; }

  static void Write(const std::string& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
  }
  static std::string Read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return platform::ReadRemainingBytes(in);
  }

 private:
  pid_t owner_;
  std::filesystem::path path_;
  static inline std::atomic<int> next_{0};
};

}  // namespace kov::test_support
