#pragma once

// The gzipped bodies of static files, kept so that a file asked for again is
// not compressed again. An entry is found by the file, its entity tag (size
// and change time, so a changed file is a new entry) and the compression
// level; the least recently used entries go once the bodies kept pass the
// bound.

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace kov::server {

// Thread-safe.
class TCompressedFileCache {
 public:
  // Keeps at most `capacityBytes` of bodies (0: keeps none).
  explicit TCompressedFileCache(uint64_t capacityBytes) : capacity_(capacityBytes) {}

  // The key of a file's gzipped form under that tag and level.
  static std::string Key(const std::string& file, const std::string& etag, int level);
  // Whether the file's gzipped form may be kept under `etag`: the file still
  // carries that tag (strong or made weak), and its last change lies
  // kSettleSeconds back. Some file systems keep change times to the second
  // (or two): a second change within that tick keeps size and time, so the
  // tag, and a form kept before the tick has passed would go out for the
  // newer bytes until it is pushed out. Asked before the file is read.
  static bool Settled(const std::string& file, const std::string& etag);
  static constexpr int64_t kSettleSeconds = 3;
  // The body kept for the key, which becomes the most recently used.
  std::optional<std::string> Find(const std::string& key);
  // Keeps the body for the key (a body larger than the bound is not kept).
  void Put(const std::string& key, const std::string& body);
  uint64_t Bytes() const;

 private:
  struct Entry {
    std::string key;
    std::string body;
  };
  const uint64_t capacity_;
  mutable std::mutex lock_;
  std::list<Entry> entries_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> byKey_;
  uint64_t bytes_ = 0;
};

}  // namespace kov::server
