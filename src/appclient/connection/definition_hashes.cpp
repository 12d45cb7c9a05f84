#include "appclient/connection/definition_hashes.h"

#include <unordered_map>

#include "core/stream/stream_version.h"
#include "platform/mutex.h"

namespace kov::appclient {

namespace {

class DefinitionHashes {
 public:
  bool Find(const std::string& key, int32_t& hash) {
    platform::MutexLock guard(lock_);
    const auto found = hashes_.find(key);
    if (found == hashes_.end()) return false;
    hash = found->second;
    return true;
  }
  void Keep(std::string key, int32_t hash) {
    const size_t size = key.size();
    platform::MutexLock guard(lock_);
    if (bytes_ + size > kMaxDefinitionHashBytes) {
      hashes_.clear();
      bytes_ = 0;
    }
    if (hashes_.emplace(std::move(key), hash).second) bytes_ += size;
  }

 private:
  platform::Mutex lock_;
  std::unordered_map<std::string, int32_t> hashes_ GUARDED_BY(lock_);
  size_t bytes_ GUARDED_BY(lock_) = 0;
};

DefinitionHashes& Hashes() {
  static DefinitionHashes hashes;
  return hashes;
}

}  // namespace

int32_t CachedDefinitionHash(const std::string& form, const std::function<int32_t()>& compute) {
  // The structure version decides both how the bytes read and what the
  // hash covers, so it is part of the key.
  const int32_t version = core::StreamStructureVersion();
  std::string key(reinterpret_cast<const char*>(&version), sizeof version);
  key += form;
  int32_t hash = 0;
  if (Hashes().Find(key, hash)) return hash;
  hash = compute();
  Hashes().Keep(std::move(key), hash);
  return hash;
}

}  // namespace kov::appclient
