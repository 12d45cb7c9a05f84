#pragma once

// Statements a session has rendered from SQL objects, kept by a key the
// caller makes of everything the rendering read, for the next run of the
// same statement: rendering expands the user's row security and writes a
// padded ID list of up to a thousand parameters, which costs more than
// running the statement. A kept one is used only while the session's schema
// is the very object it was rendered under; a new schema (the user's rights
// or the definitions changed) renders afresh.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/db/params.h"

namespace kov::appserver {

struct TRenderedSelect {
  std::string text;
  // The rendering's parameters; the caller sets the values that change
  // from run to run (the ID slots) before each run.
  core::TParams params;
  // The indices in params of the ID list's slots, in slot order.
  std::vector<int32_t> slots;
  // The schema the rendering read; compared by identity, never
  // dereferenced (a weak pointer keeps its control block, so a later
  // object cannot take its identity).
  std::weak_ptr<const void> schema;
};

// Not thread-safe: one session, one thread at a time.
class TRenderedSelects {
 public:
  // The statement kept under the key while the schema is the one it was
  // rendered under, or null.
  TRenderedSelect* Find(const std::string& key, const std::shared_ptr<const void>& schema);
  void Keep(const std::string& key, TRenderedSelect select);
  // Forgets every statement (the session closed).
  void Clear() { kept_.clear(); }
  size_t Size() const { return kept_.size(); }

 private:
  // A session reads few tables with few slot counts; the bound keeps a
  // session that reads many from holding a padded list for each.
  static constexpr size_t kMostKept = 32;
  std::unordered_map<std::string, TRenderedSelect> kept_;
};

}  // namespace kov::appserver
