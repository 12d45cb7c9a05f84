/*
 * Looks up rendered statements by key, dropping an entry whose schema is no longer the caller's.
 */
#include "appserver/sqlite/rendered_selects.h"

#include <utility>

namespace kov::appserver {

namespace {

bool Same(const std::weak_ptr<const void>& held, const std::shared_ptr<const void>& now) {
  // Neither ordering before the other means one shared control block, a test that works even after
  // the held schema has expired.
  return !held.owner_before(now) && !now.owner_before(held);
}

}  // namespace

TRenderedSelect* TRenderedSelects::Find(const std::string& key,
                                        const std::shared_ptr<const void>& schema) {
  const auto found = kept_.find(key);
  if (found == kept_.end()) return nullptr;
  if (!Same(found->second.schema, schema)) {
    // Rendered under a schema the session no longer has.
    kept_.erase(found);
    return nullptr;
  }
  return &found->second;
}

void TRenderedSelects::Keep(const std::string& key, TRenderedSelect select) {
  // A new key at the limit empties the whole map; replacing a kept key does not.
  if (kept_.size() >= kMostKept && !kept_.contains(key)) kept_.clear();
  kept_.insert_or_assign(key, std::move(select));
}

}  // namespace kov::appserver
