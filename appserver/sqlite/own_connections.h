#pragma once

// Idle connections to one database file for the server's own statements
// (the logon's reads of users and passwords), each keeping the statements
// compiled on it. Nothing a client sends ever runs on them, so unlike the
// users' pool (connection_pool.h) a connection needs no clearing between
// takers, and a logon compiles its statements only on a connection's first
// use (through kept_statement.h). A kept statement reads the file as it is at each step, and SQLite
// compiles it again by itself after a change of the file's schema.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "appserver/sqlite/sqlite_connection.h"

namespace kov::appserver {

// Thread-safe.
class SqliteOwnConnections {
 public:
  // A logon holds two at once (its users' and its passwords' reader), and
  // logons run side by side.
  static constexpr size_t kDefaultCapacity = 32;

  explicit SqliteOwnConnections(std::string path, size_t capacity = kDefaultCapacity);

  const std::string& Path() const { return path_; }
  // An idle connection, or a new read-write one of the file (raises
  // ESqliteError).
  std::unique_ptr<SqliteConnection> Take();
  // Kept while there is room and it is as a taker expects it: no
  // transaction open and no statement stepping; otherwise closed.
  void GiveBack(std::unique_ptr<SqliteConnection> connection) noexcept;
  size_t IdleCount() const;

 private:
  const std::string path_;
  const size_t capacity_;
  mutable std::mutex lock_;
  std::vector<std::unique_ptr<SqliteConnection>> idle_;
};

}  // namespace kov::appserver
