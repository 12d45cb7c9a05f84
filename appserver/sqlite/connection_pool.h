#pragma once

// Idle read-write connections to one database file, handed from a closed
// session to the next one. Opening a connection registers its functions and
// reads the file's whole schema, which is most of what opening a session
// costs; a kept connection has done both. A connection is kept only once it
// is as freshly opened: no transaction, no statement still stepping,
// nothing of the last session in its temporary schema (views, tables), no
// kept statements, no authorizer, write observer or progress handler,
// SQLite's default bounds and no last inserted row ID.

#include <cstddef>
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

  explicit SqliteConnectionPool(std::string path, size_t capacity = kDefaultCapacity)
      : path_(std::move(path)), capacity_(capacity) {}

  const std::string& Path() const { return path_; }
  // An idle connection, or a new one of the file (raises ESqliteError).
  std::unique_ptr<SqliteConnection> Take();
  // Clears what the last session left on the connection and keeps it while
  // there is room; a connection that cannot be cleared is closed.
  void GiveBack(std::unique_ptr<SqliteConnection> connection) noexcept;
  size_t IdleCount() const;

 private:
  const std::string path_;
  const size_t capacity_;
  mutable std::mutex lock_;
  std::vector<std::unique_ptr<SqliteConnection>> idle_;
};

// Brings the connection back to its state as opened (see above); raises
// ESqliteError when SQLite refuses a step, false when it cannot be done
// (a transaction still open, or a statement outside the connection's kept
// ones still stepping).
bool ResetConnection(SqliteConnection& connection);

}  // namespace kov::appserver
