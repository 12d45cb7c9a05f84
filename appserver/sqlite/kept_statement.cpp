/*
 * Borrows a compiled statement from a cache for the lifetime of an object, compiling it if the
 * cache has none, and hands text and statement back on destruction.
 */
#include "appserver/sqlite/kept_statement.h"

#include <utility>

#include "appserver/sqlite/statement_cache.h"

namespace kov::appserver {

SqliteKeptStatement::SqliteKeptStatement(SqliteConnection& connection,
                                         SqliteStatementCache& cache, const std::string& sql,
                                         Keep keep)
    : cache_(cache), keep_(keep), statement_(cache_.Take(sql, &sql_)) {
  // The cache has filled the text member too, which is declared before the statement and so
  // already constructed.
  if (statement_) return;
  sql_ = sql;
  statement_.emplace(connection.Prepare(sql_));
}

SqliteKeptStatement::SqliteKeptStatement(SqliteConnection& connection, const std::string& sql)
    : SqliteKeptStatement(connection, connection.Statements(), sql, Keep::Always) {}

SqliteKeptStatement::~SqliteKeptStatement() {
  if (keep_ == Keep::AfterCleanRun && !ran_) return;
  // An exception leaving a destructor would end the program.
  try {
    cache_.Keep(std::move(sql_), std::move(*statement_), unbind_);
  } catch (...) {
    // Not kept: finalized, and compiled again at its next use.
  }
}

}  // namespace kov::appserver
