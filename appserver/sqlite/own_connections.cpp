/*
 * Lends out database connections and keeps the returned ones for reuse. Take prefers the one given
 * back last and opens a new one when none is idle. The mutex guards only the idle list, so a slow
 * open holds up no other thread. Capacity bounds the idle connections, not those in use.
 */
#include "appserver/sqlite/own_connections.h"

#include <sqlite3.h>

#include <utility>

namespace kov::appserver {

namespace {

// No transaction open and no statement stepping: a statement left
// stepping would hold its read of the file for the next taker.
bool AtRest(SqliteConnection& connection) {
  // Autocommit is off from BEGIN until COMMIT or ROLLBACK, so 0 means a transaction is still open.
  if (sqlite3_get_autocommit(connection.Handle()) == 0) return false;
  for (sqlite3_stmt* statement = sqlite3_next_stmt(connection.Handle(), nullptr);
       statement != nullptr; statement = sqlite3_next_stmt(connection.Handle(), statement))
    if (sqlite3_stmt_busy(statement) != 0) return false;
  return true;
}

}  // namespace

SqliteOwnConnections::SqliteOwnConnections(std::string path, size_t capacity)
    : path_(std::move(path)), capacity_(capacity) {}

std::unique_ptr<SqliteConnection> SqliteOwnConnections::Take() {
  {
    std::lock_guard guard(lock_);
    if (!idle_.empty()) {
      std::unique_ptr<SqliteConnection> connection = std::move(idle_.back());
      idle_.pop_back();
      return connection;
    }
  }
  return std::make_unique<SqliteConnection>(path_);
}

void SqliteOwnConnections::GiveBack(std::unique_ptr<SqliteConnection> connection) noexcept {
  // Checked before locking, as the caller has handed over sole ownership; a connection not kept
  // closes when the parameter is destroyed.
  if (!connection || !AtRest(*connection)) return;
  std::lock_guard guard(lock_);
  if (idle_.size() < capacity_) idle_.push_back(std::move(connection));
}

size_t SqliteOwnConnections::IdleCount() const {
  std::lock_guard guard(lock_);
  return idle_.size();
}

}  // namespace kov::appserver
