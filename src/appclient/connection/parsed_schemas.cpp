#include "appclient/connection/parsed_schemas.h"

#include <deque>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "appclient/connection/definition_hashes.h"
#include "core/stream/stream_version.h"
#include "schema/tables/table_info.h"

namespace kov::appclient {

size_t TParsedSchema::Charge() const { return bytes.size() * (1 + kDecodedBytesPerFormByte); }

namespace {

// Every logon looks up its one cache file, from many threads at once:
// lookups share the lock (comparing the file's bytes is the longest part of
// a lookup), and the key of the bytes is worked out before it is taken.
// Entries are keyed by that key only; an entry whose bytes differ is a
// miss, and a new entry for the key takes its place.
class ParsedSchemas {
 public:
  std::shared_ptr<const TParsedSchema> Find(uint64_t key, int32_t version,
                                            std::string_view bytes) const {
    std::shared_lock guard(lock_);
    const auto found = entries_.find(key);
    if (found == entries_.end() || found->second->version != version ||
        found->second->bytes != bytes)
      return nullptr;
    return found->second;
  }

  void Keep(uint64_t key, std::shared_ptr<const TParsedSchema> schema) {
    const size_t charge = schema->Charge();
    std::unique_lock guard(lock_);
    Drop(key);
    if (charge > kMaxParsedSchemaBytes) return;
    while (held_ + charge > kMaxParsedSchemaBytes && !order_.empty()) {
      Drop(order_.front());
    }
    entries_.emplace(key, std::move(schema));
    order_.push_back(key);
    held_ += charge;
  }

  void Clear() {
    std::unique_lock guard(lock_);
    entries_.clear();
    order_.clear();
    held_ = 0;
  }

  std::pair<size_t, size_t> Held() const {
    std::shared_lock guard(lock_);
    return {entries_.size(), held_};
  }

 private:
  // Requires: the lock held exclusively.
  void Drop(uint64_t key) {
    const auto found = entries_.find(key);
    if (found == entries_.end()) return;
    held_ -= found->second->Charge();
    entries_.erase(found);
    for (auto it = order_.begin(); it != order_.end(); ++it)
      if (*it == key) {
        order_.erase(it);
        break;
      }
  }

  mutable std::shared_mutex lock_;
  std::unordered_map<uint64_t, std::shared_ptr<const TParsedSchema>> entries_;  // by lock_
  std::deque<uint64_t> order_;  // keys, the longest kept first; guarded by lock_
  size_t held_ = 0;             // guarded by lock_
};

ParsedSchemas& Schemas() {
  static ParsedSchemas schemas;
  return schemas;
}

// The structure version decides how the bytes read, so it is part of the
// key.
uint64_t KeyOf(std::string_view bytes, int32_t version) {
  return FormBytesKey(bytes) ^
         (static_cast<uint64_t>(static_cast<uint32_t>(version)) * 0x9E3779B97F4A7C15ull);
}

}  // namespace

std::shared_ptr<const TParsedSchema> FindParsedSchema(std::string_view bytes) {
  const int32_t version = core::StreamStructureVersion();
  return Schemas().Find(KeyOf(bytes, version), version, bytes);
}

void KeepParsedSchema(std::shared_ptr<const TParsedSchema> schema) {
  const uint64_t key = KeyOf(schema->bytes, schema->version);
  Schemas().Keep(key, std::move(schema));
}

void ForgetParsedSchemas() { Schemas().Clear(); }

std::pair<size_t, size_t> ParsedSchemasHeld() { return Schemas().Held(); }

}  // namespace kov::appclient
