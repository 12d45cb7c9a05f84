#pragma once

// Compiled statements of one connection kept by their exact text, so that a
// query run again skips compiling. On a user's session's connection only
// statements that passed the read-only checks are kept, each under the
// authority (the schema whose authorizer admitted it) it was compiled under:
// a statement is handed out again only while that authority is still the
// one in force. They outlive the session on a pooled connection that keeps
// the secured views of the same schema (connection_pool.h). The server's
// own connections (own_connections.h) keep the server's own statements,
// under no authority. Statements are reset and
// their bindings cleared when kept; SQLite compiles a kept statement again by
// itself after a change of the database schema, under the authorizer in
// force at that step.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appserver/sqlite/sqlite_connection.h"

namespace kov::appserver {

// Not thread-safe: one thread at a time, on its connection's thread.
class SqliteStatementCache {
 public:
  static constexpr size_t kDefaultCapacity = 32;

  explicit SqliteStatementCache(size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  // Drops every statement unless they were kept under this authority (the
  // same object, alive).
  void UseAuthority(const std::shared_ptr<const void>& authority);
  // Takes the statement of exactly this text out of the cache; none when it
  // holds none. A taken statement is the caller's until it is kept again.
  // With `text`, the kept copy of the text goes there too, so that keeping
  // the statement again need not copy it afresh.
  std::optional<SqliteStatement> Take(const std::string& sql, std::string* text = nullptr);
  // Keeps the statement under its text, reset and without bindings; the
  // least recently kept statement goes when the cache is full. With
  // `unbind` false the bindings stay: for a text whose every use binds
  // each of its parameters afresh, clearing them first is wasted work.
  void Keep(std::string sql, SqliteStatement statement, bool unbind = true);
  void Clear() { entries_.clear(); }
  size_t Size() const { return entries_.size(); }
  size_t Capacity() const { return capacity_; }

 private:
  struct Entry {
    std::string sql;
    SqliteStatement statement;
  };
  size_t capacity_;
  std::weak_ptr<const void> authority_;
  // Oldest first; a statement taken and kept again moves to the end.
  std::vector<Entry> entries_;
};

}  // namespace kov::appserver
