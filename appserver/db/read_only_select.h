#pragma once

// The only way a client's query reaches the server database: one SELECT,
// compiled on the user's session while an authorizer lets it do nothing but
// read the tables of the user's schema (and call functions), refused unless
// SQLite confirms it only reads. Its rows are read whole, or a batch at a
// time through a cursor, each read within the session's statement time limit
// and the whole within its row limit. The compiled statement is kept on the
// connection for the next run of the same text under the same schema
// (statement_cache.h).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appserver/sqlite/sqlite_connection.h"
#include "core/db/params.h"
#include "platform/exception.h"

namespace kov::sql {
class Tq3SQL;
}

namespace kov::appserver {

class TSqliteDatabase;
class TSqliteDataSet;

// A statement a query may not run.
class ERefusedStatement : public Exception {
 public:
  KOV_ERROR_NAME("ERefusedStatement")
  KOV_ERROR_CATEGORY(kRefused)
  using Exception::Exception;
};

// One checked SELECT open on the session's connection, its rows read a batch
// at a time. The statement runs under the same authorizer at every read and
// goes back to the connection's kept statements when the cursor ends.
// Not thread-safe: one thread at a time, and the session outlives it.
class TReadOnlyCursor {
 public:
  // Compiles the statement with its parameters bound, or takes the kept one
  // unless compileAfresh (a statement only described is never stepped, so
  // it would not notice that a kept one predates a schema change); raises
  // as RunReadOnlySelect does.
  TReadOnlyCursor(TSqliteDatabase& session, const std::string& text, const core::TParams& params,
                  bool compileAfresh = false);
  ~TReadOnlyCursor();
  TReadOnlyCursor(const TReadOnlyCursor&) = delete;
  TReadOnlyCursor& operator=(const TReadOnlyCursor&) = delete;

  // Describes the columns in `rows`, without rows.
  void Describe(TSqliteDataSet& rows);
  // Replaces the rows held in `rows` by the next ones, at most maxRows and
  // ending at the first row that brings them to maxBytes; the first read
  // also describes the columns. Raises EStatementLimit when the query
  // answers more rows than the session's limit or a read runs past its
  // time.
  void ReadBatch(TSqliteDataSet& rows, size_t maxRows, size_t maxBytes = SIZE_MAX);
  // Runs the statement again from its first row with other values for its
  // parameters (the same text, so the same checks hold), as if the cursor
  // had been opened afresh: a caller that runs one statement for many
  // records keeps its compiled form instead of finding it by its text each
  // time. The rows already read count no more towards the row limit. The
  // rows are read into the same rows as before, whose columns are taken
  // again only when the statement was compiled again.
  void Rerun(const core::TParams& params);
  // A parameter bound anew at a rerun: its index in the statement (see
  // ParameterIndex) and the value, bound as BindSqliteValue binds a value
  // of that type.
  struct TRebinding {
    int index;
    core::TFieldType type;
    const core::Variant* value;
  };
  // Runs the statement again as Rerun does, binding only these parameters
  // anew; the others keep the values bound before. A caller that runs one
  // statement for many records binds what changes by index instead of
  // matching every parameter by name at each run.
  void Rerun(const std::vector<TRebinding>& values);
  // The statement's index of the parameter of that name (with its prefix),
  // 0 for a name it does not have.
  int ParameterIndex(const std::string& name) const;
  // Whether the statement has answered its last row.
  bool AtEnd() const { return atEnd_; }
  int64_t RowsRead() const { return rowsRead_; }

 private:
  struct State;
  // Resets the statement and the read's counts for a rerun.
  void Restart();
  TSqliteDatabase& session_;
  std::string text_;
  std::unique_ptr<State> state_;
  std::optional<SqliteStatement> statement_;
  int compiled_ = 0;
  int64_t rowsRead_ = 0;
  bool described_ = false;
  bool atEnd_ = false;
};

// Compiles the statement with its parameters bound and, unless describeOnly,
// reads every row into `rows` (with describeOnly only the columns are
// described). Raises ERefusedStatement for text after the statement, a
// statement that writes or answers no columns, and a reach beyond reading
// the user's tables; ESqliteError for what SQLite itself refuses.
void RunReadOnlySelect(TSqliteDatabase& session, const std::string& text,
                       const core::TParams& params, TSqliteDataSet& rows,
                       bool describeOnly = false);

// Renders the SQL object with the session's dialect and runs it as above.
void RunSqlObject(TSqliteDatabase& session, sql::Tq3SQL& sqlObject, TSqliteDataSet& rows,
                  bool describeOnly = false);
// A statement rendered from an SQL object, with its parameters.
struct TRenderedStatement {
  std::string text;
  core::TParams params;
};
// Renders the SQL object with the session's dialect.
TRenderedStatement RenderSqlObject(TSqliteDatabase& session, sql::Tq3SQL& sqlObject);

// Renders the SQL object with the session's dialect and opens it as a
// cursor.
std::unique_ptr<TReadOnlyCursor> OpenSqlObject(TSqliteDatabase& session, sql::Tq3SQL& sqlObject,
                                               bool compileAfresh = false);

}  // namespace kov::appserver
