#include "appserver/sqlite/kept_statement.h"

#include <utility>

#include "appserver/sqlite/statement_cache.h"

namespace kov::appserver {

SqliteKeptStatement::SqliteKeptStatement(SqliteConnection& connection,
                                         SqliteStatementCache& cache, std::string sql,
                                         Keep keep)
    : cache_(cache), sql_(std::move(sql)), keep_(keep), statement_(cache_.Take(sql_)) {
  if (!statement_) statement_.emplace(connection.Prepare(sql_));
}

SqliteKeptStatement::SqliteKeptStatement(SqliteConnection& connection, std::string sql)
    : SqliteKeptStatement(connection, connection.Statements(), std::move(sql), Keep::Always) {}

SqliteKeptStatement::~SqliteKeptStatement() {
  if (keep_ == Keep::AfterCleanRun && !ran_) return;
  try {
    cache_.Keep(sql_, std::move(*statement_));
  } catch (...) {
    // Not kept: finalized, and compiled again at its next use.
  }
}

}  // namespace kov::appserver
