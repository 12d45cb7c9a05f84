#pragma once

// A statement taken from one of a connection's caches of compiled
// statements (statement_cache.h) for one use, and kept there again when
// the use ends. The text names everything the statement does, so a kept
// statement is only ever handed out for its own text.

#include <optional>
#include <string>

#include "appserver/sqlite/sqlite_connection.h"

namespace kov::appserver {

class SqliteStatementCache;

// Not thread-safe: one thread at a time, on its connection's thread.
class SqliteKeptStatement {
 public:
  // When the statement goes back into the cache at the end of its use.
  enum class Keep {
    // Whatever happened: the server's own fixed reads and writes, which a
    // failure leaves as sound as a success.
    Always,
    // Only once its user called Ran(): a use that ended by a failure
    // finalizes it, so a statement that failed is compiled afresh next
    // time.
    AfterCleanRun,
  };

  // The connection's kept statement of this text from `cache` (one of the
  // connection's), compiled on the connection when the cache keeps none;
  // raises ESqliteError when it does not compile.
  SqliteKeptStatement(SqliteConnection& connection, SqliteStatementCache& cache,
                      const std::string& sql, Keep keep);
  // The connection's own statement cache, kept always.
  SqliteKeptStatement(SqliteConnection& connection, const std::string& sql);
  // Kept again, reset and unbound, as `keep` says; otherwise finalized.
  ~SqliteKeptStatement();
  SqliteKeptStatement(const SqliteKeptStatement&) = delete;
  SqliteKeptStatement& operator=(const SqliteKeptStatement&) = delete;

  SqliteStatement& operator*() { return *statement_; }
  SqliteStatement* operator->() { return &*statement_; }
  // The statement ran without a failure (for Keep::AfterCleanRun).
  void Ran() { ran_ = true; }
  // Every use of the text binds each of its parameters afresh, so that it
  // is kept again with its bindings as they are.
  void BindsEveryUse() { unbind_ = false; }

 private:
  SqliteStatementCache& cache_;
  // The text, taken from the cache with its statement (a row write runs
  // the same long text row after row) or copied when it kept none.
  std::string sql_;
  Keep keep_;
  bool ran_ = false;
  bool unbind_ = true;
  std::optional<SqliteStatement> statement_;
};

}  // namespace kov::appserver
