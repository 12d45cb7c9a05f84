#pragma once

// Statements a session has rendered from SQL objects, kept by a key the
// caller makes of everything the rendering read, for the next run of the
// same statement: rendering expands the user's row security and writes a
// padded ID list of up to a thousand parameters, which costs more than
// running the statement. A kept one is used only while the session's schema
// is the very object it was rendered under; a new schema (the user's rights
// or the definitions changed) renders afresh.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/db/params.h"

namespace kov::appserver {

// What a session keeps under a key while its schema is the one the entry
// was made under. Entry has a member `schema`, a weak pointer to that
// schema: compared by identity, never dereferenced (a weak pointer keeps
// its control block, so a later object cannot take its identity).
// Not thread-safe: one session, one thread at a time.
template <class Entry>
class TKeptUnderSchema {
 public:
  // The entry kept under the key while the schema is the one it was made
  // under, or null.
  Entry* Find(const std::string& key, const std::shared_ptr<const void>& schema) {
    const auto found = kept_.find(key);
    if (found == kept_.end()) return nullptr;
    const std::weak_ptr<const void>& held = found->second.schema;
    if (held.owner_before(schema) || schema.owner_before(held)) {
      // Made under a schema the session no longer has.
      kept_.erase(found);
      return nullptr;
    }
    return &found->second;
  }
  void Keep(const std::string& key, Entry entry) {
    if (kept_.size() >= kMostKept && !kept_.contains(key)) kept_.clear();
    kept_.insert_or_assign(key, std::move(entry));
  }
  // Forgets every entry (the session closed).
  void Clear() { kept_.clear(); }
  size_t Size() const { return kept_.size(); }

 private:
  // A session reads few tables with few slot counts and runs few distinct
  // queries again; the bound keeps a session that makes many from holding
  // each.
  static constexpr size_t kMostKept = 32;
  std::unordered_map<std::string, Entry> kept_;
};

struct TRenderedSelect {
  std::string text;
  // The rendering's parameters; the caller sets the values that change
  // from run to run (the ID slots) before each run.
  core::TParams params;
  // The indices in params of the ID list's slots, in slot order.
  std::vector<int32_t> slots;
  // The schema the rendering read.
  std::weak_ptr<const void> schema;
};

using TRenderedSelects = TKeptUnderSchema<TRenderedSelect>;

}  // namespace kov::appserver
