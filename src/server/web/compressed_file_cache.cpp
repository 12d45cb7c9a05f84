#include "server/web/compressed_file_cache.h"

#include <ctime>

#include "server/web/conditional_get.h"

namespace kov::server {

std::string TCompressedFileCache::Key(const std::string& file, const std::string& etag,
                                      int level) {
  // A file name holds no NUL, so the parts cannot run into each other.
  std::string key = file;
  key += '\0';
  key += etag;
  key += '\0';
  key += std::to_string(level);
  return key;
}

bool TCompressedFileCache::Settled(const std::string& file, const std::string& etag) {
  const std::optional<TFileValidators> now = FileValidators(file);
  if (!now || (etag != now->etag && etag != "W/" + now->etag)) return false;
  // Whole seconds on both sides: a difference of kSettleSeconds is more
  // than kSettleSeconds - 1 of real time.
  return static_cast<int64_t>(std::time(nullptr)) - now->modified >= kSettleSeconds;
}

std::optional<std::string> TCompressedFileCache::Find(const std::string& key) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto it = byKey_.find(key);
  if (it == byKey_.end()) return std::nullopt;
  entries_.splice(entries_.begin(), entries_, it->second);
  return it->second->body;
}

void TCompressedFileCache::Put(const std::string& key, const std::string& body) {
  const uint64_t size = key.size() + body.size();
  if (size > capacity_) return;
  std::lock_guard<std::mutex> guard(lock_);
  if (const auto it = byKey_.find(key); it != byKey_.end()) {
    bytes_ -= it->second->key.size() + it->second->body.size();
    entries_.erase(it->second);
    byKey_.erase(it);
  }
  // The older forms of a changed file are never asked for again: they go
  // first as the least recently used.
  while (!entries_.empty() && bytes_ + size > capacity_) {
    const Entry& last = entries_.back();
    bytes_ -= last.key.size() + last.body.size();
    byKey_.erase(last.key);
    entries_.pop_back();
  }
  entries_.push_front(Entry{key, body});
  byKey_.emplace(key, entries_.begin());
  bytes_ += size;
}

uint64_t TCompressedFileCache::Bytes() const {
  std::lock_guard<std::mutex> guard(lock_);
  return bytes_;
}

}  // namespace kov::server
