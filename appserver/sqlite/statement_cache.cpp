#include "appserver/sqlite/statement_cache.h"

#include <utility>

namespace kov::appserver {

void SqliteStatementCache::UseAuthority(const std::shared_ptr<const void>& authority) {
  // Owner comparison, not address: a new schema at the address of a freed
  // one is another authority (the weak reference keeps the old one's
  // control block, so they never compare equal).
  const bool same = !authority_.expired() && !authority_.owner_before(authority) &&
                    !authority.owner_before(authority_);
  if (same) return;
  entries_.clear();
  authority_ = authority;
}

std::optional<SqliteStatement> SqliteStatementCache::Take(const std::string& sql,
                                                          std::string* text) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->sql != sql) continue;
    std::optional<SqliteStatement> statement(std::move(it->statement));
    if (text != nullptr) *text = std::move(it->sql);
    entries_.erase(it);
    return statement;
  }
  return std::nullopt;
}

void SqliteStatementCache::Keep(std::string sql, SqliteStatement statement, bool unbind) {
  if (capacity_ == 0) return;
  statement.Reset();
  if (unbind) statement.ClearBindings();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->sql != sql) continue;
    entries_.erase(it);
    break;
  }
  if (entries_.size() >= capacity_) entries_.erase(entries_.begin());
  entries_.push_back({std::move(sql), std::move(statement)});
}

}  // namespace kov::appserver
