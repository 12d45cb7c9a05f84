#pragma once

// A connection to the server database (SQLite) and its prepared
// statements. Every connection carries the Oracle functions of
// oracle_functions.h and a one-row view DUAL(DUMMY), because statements
// arrive in Oracle's dialect. Dates are day numbers since 1899-12-30 (REAL),
// so date arithmetic and comparison work natively. The empty text is null,
// as in Oracle: binding '' binds null, so it is never stored.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "appserver/sqlite/read_scope.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kov::appserver {

class SqliteStatement;
class SqliteStatementCache;
class TKeptRenderings;

// How long a connection waits for a database another connection has locked.
inline constexpr int kBusyTimeoutMs = 60000;
// How many of the server's own row writes (table_writes.h) a connection
// keeps compiled: a few shapes per table a client writes at once.
inline constexpr size_t kWriteStatementCapacity = 24;

// Not thread-safe: one thread at a time.
class SqliteConnection {
 public:
  // Opens (and, unless readOnly, creates) the database file; ":memory:" is a
  // private in-memory database. Raises ESqliteError.
  explicit SqliteConnection(const std::string& path, bool readOnly = false);
  ~SqliteConnection();
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  // Runs statements that answer no rows; raises ESqliteError.
  void Exec(const std::string& sql);
  // One statement; raises ESqliteError when it does not compile or when
  // text follows it.
  SqliteStatement Prepare(const std::string& sql);

  sqlite3* Handle() const { return db_; }
  // The authorizer of the moment (SQLite's callback form), or none, which
  // allows everything. The connection's own callback stays installed and
  // forwards to it, because installing one makes SQLite compile every
  // statement of the connection again, kept ones too.
  using Authorizer = int (*)(void* data, int action, const char* first, const char* second,
                             const char* database, const char* viewOrTrigger);
  void SetAuthorizer(Authorizer authorizer, void* data) {
    authorizer_ = authorizer;
    authorizerData_ = data;
  }
  Authorizer CurrentAuthorizer() const { return authorizer_; }
  void* CurrentAuthorizerData() const { return authorizerData_; }
  // Told of the tables the connection's statements write, with the name
  // of the database that holds each ("main", "temp", ...): of every row
  // inserted, updated or deleted (triggers' rows too), and of the table of
  // every DELETE statement as it compiles, since a DELETE of a whole table
  // may empty it without reporting its rows. May be told of one table many
  // times, and of a table a failed statement did not write; must not raise
  // or use the connection. For an inserted row, `inserted` points to its
  // rowid; otherwise it is null. None: nobody is told.
  using WriteObserver = void (*)(void* data, const char* database, const char* table,
                                 const int64_t* inserted);
  void SetWriteObserver(WriteObserver observer, void* data);
  // The progress handler of the moment (SQLite's callback form, called
  // every `steps` virtual-machine steps), or none. SQLite cannot tell the
  // one installed, so the connection keeps it for whoever puts another in
  // its place and the first one back after.
  struct ProgressHandler {
    int (*callback)(void* data) = nullptr;
    void* data = nullptr;
    int steps = 0;
  };
  void SetProgressHandler(const ProgressHandler& handler);
  const ProgressHandler& CurrentProgressHandler() const { return progress_; }
  // The connection's kept read-only statements (statement_cache.h); they
  // are finalized before the connection closes.
  SqliteStatementCache& Statements() { return *statements_; }
  // The server's own row writes on this connection (the insert, update and
  // delete of a row of one shape, and the read of its change count), kept
  // by their text apart from the clients' statements above, under the
  // schema they were made from; they are finalized before the connection
  // closes.
  SqliteStatementCache& WriteStatements() { return *writeStatements_; }
  // The secured statements of the queries clients passed on this
  // connection, by the key of their request (kept_queries.h); they go
  // with the kept statements above.
  TKeptRenderings& PassedRenderings() { return *passedRenderings_; }
  // What clients' statements may read on this connection (read_scope.h).
  SqliteReadScope& ReadScope() { return readScope_; }
  // A statement of the connection's own upkeep (never a client's), of
  // this text: compiled at its first use and kept, apart from the kept
  // statements above, until the connection closes. Its user resets it
  // after use.
  SqliteStatement& Upkeep(std::string_view sql);
  // The file's schema version (PRAGMA main.schema_version): it moves
  // whenever a table is added, dropped or altered.
  int64_t MainSchemaVersion();
  // The connection's temp schema version (PRAGMA temp.schema_version): it
  // moves whenever a temporary object (a view, a trigger) is made or
  // dropped on this connection.
  int64_t TempSchemaVersion();
  // Answers about the file's tables worked out on this connection, each
  // under its asker's key with the schema version it was worked out at,
  // so that a later session on the connection takes an answer again
  // while the schema stays; none for another version.
  std::optional<bool> KeptFact(const std::string& key, int64_t schemaVersion) const;
  void KeepFact(const std::string& key, int64_t schemaVersion, bool fact);

 private:
  static int Authorize(void* self, int action, const char* first, const char* second,
                       const char* database, const char* viewOrTrigger);

  // SQLite's update hook (the row ID is SQLite's 64-bit integer).
  static void RowWritten(void* self, int operation, const char* database, const char* table,
                         long long rowid);

  sqlite3* db_ = nullptr;
  Authorizer authorizer_ = nullptr;
  WriteObserver writeObserver_ = nullptr;
  void* writeObserverData_ = nullptr;
  void* authorizerData_ = nullptr;
  ProgressHandler progress_;
  std::unique_ptr<SqliteStatementCache> statements_;
  std::unique_ptr<SqliteStatementCache> writeStatements_;
  std::unique_ptr<TKeptRenderings> passedRenderings_;
  // A deque, so that a statement handed out stays where it is.
  std::deque<std::pair<std::string, SqliteStatement>> upkeep_;
  std::map<std::string, std::pair<int64_t, bool>, std::less<>> facts_;
  SqliteReadScope readScope_;
};

// Puts an authorizer on the connection for its lifetime and the one
// before it back at its end.
// Not thread-safe: one thread at a time, on its connection's thread.
class SqliteAuthorizerScope {
 public:
  SqliteAuthorizerScope(SqliteConnection& connection, SqliteConnection::Authorizer authorizer,
                        void* data)
      : connection_(connection),
        before_(connection.CurrentAuthorizer()),
        beforeData_(connection.CurrentAuthorizerData()) {
    connection_.SetAuthorizer(authorizer, data);
  }
  ~SqliteAuthorizerScope() { connection_.SetAuthorizer(before_, beforeData_); }
  SqliteAuthorizerScope(const SqliteAuthorizerScope&) = delete;
  SqliteAuthorizerScope& operator=(const SqliteAuthorizerScope&) = delete;

 private:
  SqliteConnection& connection_;
  SqliteConnection::Authorizer before_;
  void* beforeData_;
};

// Not thread-safe: one thread at a time, on its connection's thread.
class SqliteStatement {
 public:
  // Inline: a connection's kept statements move in and out of their cache
  // at every use, mostly as moved-from shells that have nothing to end.
  SqliteStatement(SqliteStatement&& other) noexcept
      : db_(other.db_),
        stmt_(std::exchange(other.stmt_, nullptr)),
        names_(std::move(other.names_)),
        namesRead_(std::exchange(other.namesRead_, false)) {}
  SqliteStatement& operator=(SqliteStatement&& other) noexcept {
    if (this != &other) {
      if (stmt_ != nullptr) Finalize(stmt_);
      db_ = other.db_;
      stmt_ = std::exchange(other.stmt_, nullptr);
      names_ = std::move(other.names_);
      namesRead_ = std::exchange(other.namesRead_, false);
    }
    return *this;
  }
  ~SqliteStatement() {
    if (stmt_ != nullptr) Finalize(stmt_);
  }

  // Parameters count from 1; a name includes its prefix (":ID").
  // ParameterIndex answers 0 for a name the statement does not have.
  int ParameterIndex(const std::string& name) const;
  // How many parameters the statement has (a name used twice is one), and
  // the name of one with its prefix (null for a nameless "?").
  int ParameterCount() const;
  const char* ParameterName(int index) const;
  void BindNull(int index);
  void BindInteger(int index, int64_t value);
  void BindDouble(int index, double value);
  // The empty text binds null.
  void BindText(int index, std::string_view value);
  void BindBlob(int index, std::string_view bytes);

  // The next row: true when there is one, false at the end; raises
  // ESqliteError.
  bool Step();
  // Back to before the first row, the bindings kept.
  void Reset();
  // Every parameter back to null.
  void ClearBindings();
  // Whether the statement only reads.
  bool ReadOnly() const;
  // Whether the statement is an EXPLAIN or EXPLAIN QUERY PLAN.
  bool IsExplain() const;
  // How often SQLite compiled the statement again by itself (after a schema
  // change).
  int CompileCount() const;

  int ColumnCount() const;
  std::string ColumnName(int column) const;
  // The column's declared type ("" for an expression).
  std::string DeclaredType(int column) const;
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
  int ColumnType(int column) const;
  int64_t ColumnInteger(int column) const;
  double ColumnDouble(int column) const;
  // The value as text; none for null.
  std::optional<std::string> ColumnText(int column) const;
  // For readers of many values that call the library directly.
  sqlite3_stmt* Handle() const { return stmt_; }

 private:
  friend class SqliteConnection;
  SqliteStatement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  void Check(int rc, const char* what) const;
  static void Finalize(sqlite3_stmt* stmt);

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  // Every parameter's name, read once: the library finds a name by walking
  // the list of all of them, so a statement with a long ID list would walk
  // it once per parameter at every binding. Empty for a nameless "?". The
  // names stay those of the text when SQLite compiles the statement again.
  mutable std::vector<std::string> names_;
  mutable bool namesRead_ = false;
};

// Resets a kept statement (an upkeep one) when its reading ends, however
// it ends, so that it holds no read of the file.
struct SqliteResetAfterRead {
  SqliteStatement& statement;
  ~SqliteResetAfterRead() { statement.Reset(); }
};

}  // namespace kov::appserver
