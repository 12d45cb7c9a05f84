#include "appclient/connection/parsed_schemas.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "core/stream/stream_version.h"
#include "schema/fields/field_info_list.h"
#include "schema/tables/table_info.h"

namespace kov::appclient {

namespace {

// Definitions read from a whole cache file.
constexpr TDefinitionsSource kCacheFile{};

// Every logon looks up its one cache file or reply, from many threads at
// once: lookups share the lock. The store holds few schemas (each is a
// whole file or reply), so a lookup compares the size and then the bytes
// with each in turn: a comparison of bytes runs many bytes an instruction, where
// working out a key of them would take several instructions a word.
class ParsedSchemas {
 public:
  std::shared_ptr<const TParsedSchema> Find(int32_t version, std::string_view bytes) const {
    std::shared_lock guard(lock_);
    for (const auto& schema : schemas_)
      if (Same(*schema, version, kCacheFile, bytes)) return schema;
    return nullptr;
  }

  // The kept reply whose bytes begin `rest`.
  std::shared_ptr<const TParsedSchema> FindServed(int32_t version,
                                                  const TDefinitionsSource& source,
                                                  std::string_view rest) const {
    std::shared_lock guard(lock_);
    for (const auto& schema : schemas_)
      if (schema->bytes.size() <= rest.size() &&
          Same(*schema, version, source, rest.substr(0, schema->bytes.size())))
        return schema;
    return nullptr;
  }

  void Keep(std::shared_ptr<const TParsedSchema> schema) {
    const size_t charge = schema->Charge();
    // The schemas let go are freed after the lock: freeing a whole schema's
    // definitions would hold up every logon's lookup meanwhile.
    std::vector<std::shared_ptr<const TParsedSchema>> dropped;
    std::unique_lock guard(lock_);
    for (auto it = schemas_.begin(); it != schemas_.end(); ++it)
      if (Same(**it, schema->version, schema->source, schema->bytes)) {
        held_ -= (*it)->Charge();
        dropped.push_back(std::move(*it));
        schemas_.erase(it);
        break;
      }
    if (charge > kMaxParsedSchemaBytes) return;
    while (held_ + charge > kMaxParsedSchemaBytes && !schemas_.empty()) {
      held_ -= schemas_.front()->Charge();
      dropped.push_back(std::move(schemas_.front()));
      schemas_.pop_front();
    }
    schemas_.push_back(std::move(schema));
    held_ += charge;
  }

  void Clear() {
    std::deque<std::shared_ptr<const TParsedSchema>> dropped;
    std::unique_lock guard(lock_);
    dropped.swap(schemas_);
    held_ = 0;
  }

  std::pair<size_t, size_t> Held() const {
    std::shared_lock guard(lock_);
    return {schemas_.size(), held_};
  }

 private:
  static bool Same(const TParsedSchema& schema, int32_t version,
                   const TDefinitionsSource& source, std::string_view bytes) {
    return schema.version == version && schema.source == source &&
           schema.bytes.size() == bytes.size() &&
           std::memcmp(schema.bytes.data(), bytes.data(), bytes.size()) == 0;
  }

  mutable std::shared_mutex lock_;
  // The schemas, the one kept longest first; guarded by lock_.
  std::deque<std::shared_ptr<const TParsedSchema>> schemas_;
  size_t held_ = 0;  // guarded by lock_
};

ParsedSchemas& Schemas() {
  static ParsedSchemas schemas;
  return schemas;
}

}  // namespace

TKeptTables CopiesToKeep(const TKeptTables& read) {
  TKeptTables copies;
  copies.reserve(read.size());
  for (const auto& [name, table] : read) {
    copies.emplace_back(name, table->Clone());
    copies.back().second->FieldsList().IndexNames();
  }
  return copies;
}

TKeptTables CopiesOfKept(const TParsedSchema& kept) {
  TKeptTables copies;
  copies.reserve(kept.tables.size());
  for (const auto& [name, table] : kept.tables) copies.emplace_back(name, table->Clone());
  return copies;
}

std::shared_ptr<const TParsedSchema> FindParsedSchema(std::string_view bytes) {
  // The structure version decides how the bytes read.
  return Schemas().Find(core::StreamStructureVersion(), bytes);
}

std::shared_ptr<const TParsedSchema> FindServedSchema(const TDefinitionsSource& source,
                                                      std::string_view rest) {
  return Schemas().FindServed(core::StreamStructureVersion(), source, rest);
}

void KeepParsedSchema(std::shared_ptr<const TParsedSchema> schema) {
  Schemas().Keep(std::move(schema));
}

void ForgetParsedSchemas() { Schemas().Clear(); }

std::pair<size_t, size_t> ParsedSchemasHeld() { return Schemas().Held(); }

}  // namespace kov::appclient
