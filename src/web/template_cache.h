#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/mutex.h"

namespace kov::web {

// Page templates read once and kept until their file changes: an entry is
// read again when the file's modification time or size differs from when it
// was read. The only page state shared by sessions. Thread-safe.
class TemplateCache {
 public:
  // The template's text; raises EWebPage when the file cannot be read.
  std::shared_ptr<const std::string> Get(const std::filesystem::path& path);

 private:
  struct Entry {
    std::filesystem::file_time_type modified;
    std::uintmax_t size = 0;
    std::shared_ptr<const std::string> text;
  };
  platform::Mutex mutex_;
  std::map<std::filesystem::path, Entry> entries_ GUARDED_BY(mutex_);
};

}  // namespace kov::web
