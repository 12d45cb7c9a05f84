#pragma once

// Idle read-write connections to one database file, handed from a closed
// session to the next one. Opening a connection registers its functions and
// reads the file's whole schema, which is most of what opening a session
// costs; a kept connection has done both. A connection is kept only once it
// is as freshly opened: no transaction, no statement still stepping,
// nothing of the last session in its temporary schema (views, tables), no
// kept statements (but the connection's own upkeep ones), no authorizer, write observer or progress
// handler, SQLite's default bounds and no last inserted row ID.
//
// One exception: a pool that keeps the secured views of one user's schema
// (KeepingViewsOf) leaves a connection's read scope and the temporary views
// and tables of that scope in place when they were made for that schema
// under the file's schema version of the key, and hands such a connection
// only to a session of the same key. Such a connection keeps the user's
// compiled statements too (statement_cache.h: each is handed out only
// under the schema that admitted it), so that a user's next session does
// not compile again what the last one ran. Every other taker gets a connection
// with an empty temporary schema, so a session never reads through views
// made for another schema (another user's, or one built from other rules).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "appserver/sqlite/sqlite_connection.h"

namespace kov::appserver {

// Thread-safe.
class SqliteConnectionPool {
 public:
  static constexpr size_t kDefaultCapacity = 16;

  explicit SqliteConnectionPool(std::string path, size_t capacity = kDefaultCapacity);

  const std::string& Path() const { return store_->path; }
  // An idle connection, or a new one of the file (raises ESqliteError).
  std::unique_ptr<SqliteConnection> Take();
  // Clears what the last session left on the connection and keeps it while
  // there is room; a connection that cannot be cleared is closed.
  void GiveBack(std::unique_ptr<SqliteConnection> connection) noexcept;
  // Idle connections of the whole store, whatever their key.
  size_t IdleCount() const;

  // A pool over the same idle connections whose sessions keep the views made
  // for this schema (the read scope's schema) while the file's schema
  // version is this one.
  std::shared_ptr<SqliteConnectionPool> KeepingViewsOf(std::shared_ptr<const void> schema,
                                                       int64_t fileSchemaVersion) const;

 private:
  // The schema whose views a connection keeps; an empty schema for none.
  struct ViewsKey {
    std::weak_ptr<const void> schema;
    int64_t fileSchemaVersion = -1;
    bool Empty() const;
    bool Same(const ViewsKey& other) const;
  };
  struct Idle {
    std::unique_ptr<SqliteConnection> connection;
    ViewsKey views;
  };
  struct Store {
    Store(std::string p, size_t c) : path(std::move(p)), capacity(c) {}
    const std::string path;
    const size_t capacity;
    mutable std::mutex lock;
    std::vector<Idle> idle;
  };

  SqliteConnectionPool(std::shared_ptr<Store> store, ViewsKey views)
      : store_(std::move(store)), views_(std::move(views)) {}
  // The idle connection this pool's sessions take first: one keeping this
  // pool's views, else one keeping none, else any; empty when none is idle.
  Idle TakeIdle();

  std::shared_ptr<Store> store_;
  ViewsKey views_;
};

// Brings the connection back to its state as opened (see above); raises
// ESqliteError when SQLite refuses a step, false when it cannot be done
// (a transaction still open, or a statement outside the connection's kept
// ones still stepping). With keepViews, the connection's read scope and its
// views and tables stay, as long as the scope was made outside a
// transaction (or its views outlived it) and every view it names is there;
// otherwise they go too. Answers in keptViews whether they stayed.
bool ResetConnection(SqliteConnection& connection, bool keepViews = false,
                     bool* keptViews = nullptr);

}  // namespace kov::appserver
