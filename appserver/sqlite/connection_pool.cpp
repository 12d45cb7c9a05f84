#include "appserver/sqlite/connection_pool.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <set>
#include <utility>

#include "appserver/sqlite/kept_queries.h"
#include "appserver/sqlite/read_scope.h"
#include "appserver/sqlite/statement_cache.h"
#include "core/text/ascii_case.h"

namespace kov::appserver {

namespace {

std::string Quoted(const std::string& name) {
  std::string text = "\"";
  for (const char c : name) text += c == '"' ? std::string("\"\"") : std::string(1, c);
  return text + "\"";
}

int64_t FileSchemaVersion(SqliteConnection& connection) {
  SqliteStatement& statement = connection.Upkeep("PRAGMA main.schema_version");
  const SqliteResetAfterRead reset{statement};
  return statement.Step() ? statement.ColumnInteger(0) : -1;
}

bool SameOwner(const std::weak_ptr<const void>& a, const std::weak_ptr<const void>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

// Whether every view the scope names, and the raw view each reads, is a
// view of the temporary schema: views made inside a transaction that rolled
// back are gone, and a table made under one's name is no view of the scope.
bool ScopeComplete(const SqliteReadScope& scope, const std::set<std::string>& views) {
  if (scope.rawPrefix.empty()) return false;
  for (const std::string& table : scope.shadowed)
    if (!views.count(table) || !views.count(core::UpperAscii(scope.RawViewOf(table)))) return false;
  return true;
}

}  // namespace

bool ResetConnection(SqliteConnection& connection, bool keepViews, bool* keptViews) {
  if (keptViews) *keptViews = false;
  if (sqlite3_get_autocommit(connection.Handle()) == 0) return false;
  connection.SetAuthorizer(nullptr, nullptr);
  connection.SetWriteObserver(nullptr, nullptr);
  connection.SetProgressHandler({});
  connection.WriteStatements().Clear();
  // A statement still stepping (a reader not run to its end nor reset)
  // belongs to the last session: it would read on in the next one's
  // connection, inside a read transaction autocommit does not show.
  for (sqlite3_stmt* statement = sqlite3_next_stmt(connection.Handle(), nullptr);
       statement != nullptr; statement = sqlite3_next_stmt(connection.Handle(), statement))
    if (sqlite3_stmt_busy(statement) != 0) return false;
  SqliteReadScope& scope = connection.ReadScope();
  keepViews = keepViews && !scope.schema.expired();
  if (!keepViews) scope = SqliteReadScope();
  // Above the hard bound SQLite takes its hard bound, the default.
  sqlite3_limit(connection.Handle(), SQLITE_LIMIT_LENGTH, INT_MAX);
  // The last session's last insert is nothing of the next one's. The
  // change counters cannot be cleared: users' statements may not read them.
  sqlite3_set_last_insert_rowid(connection.Handle(), 0);
  // Triggers first, then views (which may read the tables), then tables.
  std::vector<std::pair<std::string, std::string>> objects;
  std::set<std::string> views;
  bool dual = false;
  {
    // Every connection given back is listed: kept compiled on it.
    SqliteStatement& statement = connection.Upkeep(
        "SELECT type, name FROM temp.sqlite_schema WHERE type IN ('trigger', 'view', 'table') "
        "ORDER BY CASE type WHEN 'trigger' THEN 0 WHEN 'view' THEN 1 ELSE 2 END");
    const SqliteResetAfterRead reset{statement};
    while (statement.Step()) {
      std::string type = statement.ColumnText(0).value_or(std::string());
      std::string name = statement.ColumnText(1).value_or(std::string());
      if (type == "view" && name == "DUAL") {
        dual = true;
        continue;
      }
      if (keepViews && type == "view") views.insert(core::UpperAscii(name));
      objects.emplace_back(std::move(type), std::move(name));
    }
  }
  if (!dual) return false;
  if (keepViews && ScopeComplete(scope, views)) {
    // The scope's views and tables stay; anything else the session made
    // goes. They are known to be there now, outside any transaction.
    std::erase_if(objects, [&](const std::pair<std::string, std::string>& object) {
      return object.first != "trigger" &&
             (scope.IsRawView(object.second) ||
              (object.first == "view" && scope.IsShadowed(object.second)));
    });
    scope.tempSchemaVersion = -1;
    if (keptViews) *keptViews = true;
  } else {
    // The user's kept statements and renderings go with the views: a
    // connection handed to a session of any schema keeps none. Kept with
    // the views, they are handed out only under the schema that admitted
    // them (statement_cache.h, kept_queries.h).
    connection.Statements().Clear();
    connection.PassedRenderings().Clear();
    scope = SqliteReadScope();
  }
  if (objects.empty()) return true;
  // One batch in one transaction of the temporary schema, not one each; a
  // failure leaves the connection to be closed.
  std::string batch = "SAVEPOINT kov_reset;\n";
  for (const auto& [type, name] : objects)
    batch += "DROP " + type + " IF EXISTS temp." + Quoted(name) + ";\n";
  connection.Exec(batch + "RELEASE kov_reset");
  return true;
}

bool SqliteConnectionPool::ViewsKey::Empty() const { return schema.expired(); }

bool SqliteConnectionPool::ViewsKey::Same(const ViewsKey& other) const {
  return !Empty() && !other.Empty() && SameOwner(schema, other.schema) &&
         fileSchemaVersion == other.fileSchemaVersion;
}

SqliteConnectionPool::SqliteConnectionPool(std::string path, size_t capacity)
    : store_(std::make_shared<Store>(std::move(path), capacity)) {}

std::shared_ptr<SqliteConnectionPool> SqliteConnectionPool::KeepingViewsOf(
    std::shared_ptr<const void> schema, int64_t fileSchemaVersion) const {
  return std::shared_ptr<SqliteConnectionPool>(
      new SqliteConnectionPool(store_, ViewsKey{schema, fileSchemaVersion}));
}

SqliteConnectionPool::Idle SqliteConnectionPool::TakeIdle() {
  std::lock_guard guard(store_->lock);
  std::vector<Idle>& idle = store_->idle;
  auto chosen = std::find_if(idle.rbegin(), idle.rend(),
                             [&](const Idle& kept) { return kept.views.Same(views_); });
  if (chosen == idle.rend())
    chosen = std::find_if(idle.rbegin(), idle.rend(),
                          [](const Idle& kept) { return kept.views.Empty(); });
  // Another schema's views are cleared away only from a store at least half
  // full: below that a new connection is opened, so that each schema in
  // use keeps its own rather than the sessions of two taking turns to
  // remake their views on one. The one kept longest goes first.
  if (chosen == idle.rend() && !idle.empty() && idle.size() * 2 >= store_->capacity)
    chosen = std::prev(idle.rend());
  if (chosen == idle.rend()) return {};
  Idle taken = std::move(*chosen);
  idle.erase(std::prev(chosen.base()));
  return taken;
}

std::unique_ptr<SqliteConnection> SqliteConnectionPool::Take() {
  for (;;) {
    Idle idle = TakeIdle();
    if (!idle.connection) break;
    try {
      // Kept views are handed on only to a session of their own schema,
      // and only while the file's tables are as they were made for.
      const bool keep = idle.views.Same(views_) &&
                        FileSchemaVersion(*idle.connection) == views_.fileSchemaVersion;
      if (keep || (idle.views.Empty() && idle.connection->ReadScope().rawPrefix.empty()))
        return std::move(idle.connection);
      if (ResetConnection(*idle.connection)) return std::move(idle.connection);
    } catch (...) {
      // Not cleared: closed, and the next idle one tried.
    }
  }
  return std::make_unique<SqliteConnection>(store_->path);
}

void SqliteConnectionPool::GiveBack(std::unique_ptr<SqliteConnection> connection) noexcept {
  if (!connection) return;
  Idle idle;
  try {
    const bool mayKeep =
        !views_.Empty() && SameOwner(connection->ReadScope().schema, views_.schema);
    bool kept = false;
    if (!ResetConnection(*connection, mayKeep, &kept)) return;
    // Whether the file's tables are still as the views were made for is
    // read when the connection is taken (they may change while it is idle),
    // so it is not read here too.
    if (kept && !connection->ReadScope().rawPrefix.empty()) idle.views = views_;
  } catch (...) {
    // Not cleared: closed, as it would be without the pool.
    return;
  }
  idle.connection = std::move(connection);
  std::lock_guard guard(store_->lock);
  if (store_->idle.size() < store_->capacity) store_->idle.push_back(std::move(idle));
}

size_t SqliteConnectionPool::IdleCount() const {
  std::lock_guard guard(store_->lock);
  return store_->idle.size();
}

}  // namespace kov::appserver
