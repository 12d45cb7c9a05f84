#include "appclient/connection/definition_hashes.h"

#include <bit>
#include <cstring>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>

#include "core/stream/stream_version.h"

namespace kov::appclient {

namespace {

// Every logon looks up the same few hundred forms, from many threads at
// once: lookups share the lock (the comparison of a form's bytes is the
// longest part of a lookup), and the hash of the bytes is worked out
// before the lock is taken. The map is keyed by that hash only; an entry
// whose bytes differ from the asked-for ones is a miss, and the new
// entry takes its place.
class DefinitionHashes {
 public:
  bool Find(size_t key, int32_t version, std::string_view form, int32_t& hash) const {
    std::shared_lock guard(lock_);
    const auto found = entries_.find(key);
    if (found == entries_.end() || found->second.version != version || found->second.form != form)
      return false;
    hash = found->second.hash;
    return true;
  }
  void Keep(size_t key, int32_t version, std::string_view form, int32_t hash) {
    std::unique_lock guard(lock_);
    if (bytes_ + form.size() > kMaxDefinitionHashBytes) {
      entries_.clear();
      bytes_ = 0;
    }
    Entry& entry = entries_[key];
    bytes_ = bytes_ - entry.form.size() + form.size();
    entry = Entry{version, std::string(form), hash};
  }

 private:
  struct Entry {
    int32_t version = 0;
    std::string form;
    int32_t hash = 0;
  };
  mutable std::shared_mutex lock_;
  std::unordered_map<size_t, Entry> entries_;  // guarded by lock_
  size_t bytes_ = 0;                           // guarded by lock_
};

// The key of a form's bytes: a logon keys every definition of its schema
// (a few hundred kilobytes), so the bytes are taken eight at a time, in two
// lanes that do not wait on each other. The key only picks the entry; the
// entry's bytes are compared in full.
uint64_t KeyOf(std::string_view form) {
  constexpr uint64_t kOdd1 = 0x9E3779B97F4A7C15ull;
  constexpr uint64_t kOdd2 = 0xC2B2AE3D27D4EB4Full;
  const auto* bytes = reinterpret_cast<const unsigned char*>(form.data());
  size_t left = form.size();
  uint64_t a = kOdd1 ^ left;
  uint64_t b = kOdd2;
  auto mix = [](uint64_t lane, uint64_t word) {
    return std::rotl(lane ^ (word * kOdd2), 31) * kOdd1;
  };
  auto word = [](const unsigned char* at, size_t count) {
    uint64_t w = 0;
    std::memcpy(&w, at, count);
    return w;
  };
  for (; left >= 16; bytes += 16, left -= 16) {
    a = mix(a, word(bytes, 8));
    b = mix(b, word(bytes + 8, 8));
  }
  if (left >= 8) {
    a = mix(a, word(bytes, 8));
    bytes += 8;
    left -= 8;
  }
  if (left > 0) b = mix(b, word(bytes, left));
  uint64_t h = a ^ std::rotl(b, 17);
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return h;
}

DefinitionHashes& Hashes() {
  static DefinitionHashes hashes;
  return hashes;
}

}  // namespace

int32_t CachedDefinitionHash(std::string_view form, const std::function<int32_t()>& compute) {
  // The structure version decides both how the bytes read and what the
  // hash covers, so it is part of the key.
  const int32_t version = core::StreamStructureVersion();
  const size_t key =
      static_cast<size_t>(KeyOf(form) ^ (static_cast<uint64_t>(static_cast<uint32_t>(version)) *
                                         0x9E3779B97F4A7C15ull));
  int32_t hash = 0;
  if (Hashes().Find(key, version, form, hash)) return hash;
  hash = compute();
  Hashes().Keep(key, version, form, hash);
  return hash;
}

}  // namespace kov::appclient
