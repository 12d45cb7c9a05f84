/*
 * Serves template text from a map keyed by path, checking the file's time and size on every call.
 * The lock covers only the map lookup and the store, so two threads that miss together both read
 * the file and the later store stays.
 */
#include "web/template_cache.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "web/web_errors.h"

namespace kov::web {

std::shared_ptr<const std::string> TemplateCache::Get(const std::filesystem::path& path) {
  std::error_code error;
  const auto modified = std::filesystem::last_write_time(path, error);
  const auto size = error ? 0 : std::filesystem::file_size(path, error);
  if (error)
    throw EWebPage("The page template \"" + path.string() +
                   "\" cannot be read: " + error.message());
  {
    platform::MutexLock lock(mutex_);
    const auto found = entries_.find(path);
    if (found != entries_.end() && found->second.modified == modified && found->second.size == size)
      return found->second.text;
  }
  // Read outside the lock: other pages' templates are not held up by a read.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) throw EWebPage("The page template \"" + path.string() + "\" cannot be read");
  auto shared = std::make_shared<const std::string>(text.str());
  platform::MutexLock lock(mutex_);
  // The stamp was taken before the read, so if the file changes in between, the next call sees a
  // mismatch and reads again.
  entries_[path] = Entry{modified, size, shared};
  return shared;
}

}  // namespace kov::web
