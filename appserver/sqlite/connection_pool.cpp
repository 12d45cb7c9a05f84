#include "appserver/sqlite/connection_pool.h"

#include <sqlite3.h>

#include <climits>
#include <utility>

#include "appserver/sqlite/statement_cache.h"

namespace kov::appserver {

namespace {

std::string Quoted(const std::string& name) {
  std::string text = "\"";
  for (const char c : name) text += c == '"' ? std::string("\"\"") : std::string(1, c);
  return text + "\"";
}

}  // namespace

bool ResetConnection(SqliteConnection& connection) {
  if (sqlite3_get_autocommit(connection.Handle()) == 0) return false;
  connection.SetAuthorizer(nullptr, nullptr);
  connection.SetWriteObserver(nullptr, nullptr);
  connection.SetProgressHandler({});
  connection.Statements().Clear();
  // A statement still stepping (a reader not run to its end nor reset)
  // belongs to the last session: it would read on in the next one's
  // connection, inside a read transaction autocommit does not show.
  for (sqlite3_stmt* statement = sqlite3_next_stmt(connection.Handle(), nullptr);
       statement != nullptr; statement = sqlite3_next_stmt(connection.Handle(), statement))
    if (sqlite3_stmt_busy(statement) != 0) return false;
  connection.ReadScope() = SqliteReadScope();
  // Above the hard bound SQLite takes its hard bound, the default.
  sqlite3_limit(connection.Handle(), SQLITE_LIMIT_LENGTH, INT_MAX);
  // The last session's last insert is nothing of the next one's. The
  // change counters cannot be cleared: users' statements may not read them.
  sqlite3_set_last_insert_rowid(connection.Handle(), 0);
  // Triggers first, then views (which may read the tables), then tables.
  std::vector<std::pair<std::string, std::string>> objects;
  bool dual = false;
  {
    SqliteStatement statement = connection.Prepare(
        "SELECT type, name FROM temp.sqlite_schema WHERE type IN ('trigger', 'view', 'table') "
        "ORDER BY CASE type WHEN 'trigger' THEN 0 WHEN 'view' THEN 1 ELSE 2 END");
    while (statement.Step()) {
      std::string type = statement.ColumnText(0).value_or(std::string());
      std::string name = statement.ColumnText(1).value_or(std::string());
      if (type == "view" && name == "DUAL") {
        dual = true;
        continue;
      }
      objects.emplace_back(std::move(type), std::move(name));
    }
  }
  if (!dual) return false;
  if (objects.empty()) return true;
  // One batch in one transaction of the temporary schema, not one each; a
  // failure leaves the connection to be closed.
  std::string batch = "SAVEPOINT kov_reset;\n";
  for (const auto& [type, name] : objects)
    batch += "DROP " + type + " IF EXISTS temp." + Quoted(name) + ";\n";
  connection.Exec(batch + "RELEASE kov_reset");
  return true;
}

std::unique_ptr<SqliteConnection> SqliteConnectionPool::Take() {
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

void SqliteConnectionPool::GiveBack(std::unique_ptr<SqliteConnection> connection) noexcept {
  if (!connection) return;
  try {
    if (!ResetConnection(*connection)) return;
  } catch (...) {
    // Not cleared: closed, as it would be without the pool.
    return;
  }
  std::lock_guard guard(lock_);
  if (idle_.size() < capacity_) idle_.push_back(std::move(connection));
}

size_t SqliteConnectionPool::IdleCount() const {
  std::lock_guard guard(lock_);
  return idle_.size();
}

}  // namespace kov::appserver
