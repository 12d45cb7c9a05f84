#include "appserver/db/read_only_select.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "appserver/db/connection_state_functions.h"
#include "appserver/db/secured_views.h"
#include "appserver/db/unreported_joins.h"
#include "appserver/sqlite/read_scope.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "appserver/sqlite/sqlite_error.h"
#include "appserver/sqlite/sqlite_rows.h"
#include "appserver/sqlite/statement_cache.h"
#include "appserver/sqlite/statement_limits.h"
#include "core/text/ascii_case.h"
#include "schema/tables/table_structure.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::appserver {

namespace {

struct AuthorizerState {
  const SqliteReadScope* scope;
  std::string refusal;
};

bool IsJsonTable(const char* name) {
  return core::SameText(name, "json_each") || core::SameText(name, "json_tree");
}

// Whether the statement may read the column of that table of that database,
// SQLite naming the view (or CTE) whose text reads it. Stored tables are
// read whole when the user may, and otherwise only by the raw view of the
// connection's secured views; of the temporary objects only the secured
// views and DUAL.
bool MayRead(const SqliteReadScope& scope, const char* table, const char* database,
             const char* viewOrTrigger) {
  if (table == nullptr) return false;
  const std::string_view db = database != nullptr ? database : "";
  if (db == "temp")
    return core::SameText(table, "DUAL") || scope.IsShadowed(table) || scope.IsRawView(table);
  if (IsJsonTable(table)) return true;
  // SQLite names no database for some reads of a stored table's row ID.
  if (!db.empty() && db != "main") return false;
  if (scope.IsOpen(table)) return true;
  return scope.IsShadowed(table) && viewOrTrigger != nullptr &&
         core::SameText(viewOrTrigger, scope.RawViewOf(table));
}

// Reading the user's tables (see MayRead) and calling functions other than
// those that tell of the connection's writes (connection_state_functions.h)
// are allowed; every other action is refused, a recursive query too (the
// generator writes none, and one could run without end). The refusal names
// only what the statement itself names: never the secret of a raw view.
int Authorize(void* data, int action, const char* first, const char* column,
              const char* database, const char* viewOrTrigger) {
  auto& state = *static_cast<AuthorizerState*>(data);
  switch (action) {
    case SQLITE_SELECT:
      return SQLITE_OK;
    case SQLITE_FUNCTION: {
      // SQLite names the function second.
      const std::string_view function = column != nullptr ? column : "";
      if (!IsConnectionStateFunction(function)) return SQLITE_OK;
      state.refusal = "The query may not call " + std::string(function) + "()";
      return SQLITE_DENY;
    }
    case SQLITE_READ: {
      if (MayRead(*state.scope, first, database, viewOrTrigger)) return SQLITE_OK;
      state.refusal = std::string("The query may not read ") + (first ? first : "") +
                      (column && *column ? std::string(".") + column : std::string());
      return SQLITE_DENY;
    }
    default:
      state.refusal = "The query may only read";
      return SQLITE_DENY;
  }
}

// Holds the authorizer on the connection while the statement compiles and
// runs (SQLite may compile it again while stepping).
class AuthorizerScope {
 public:
  AuthorizerScope(SqliteConnection& connection, AuthorizerState& state) : connection_(connection) {
    connection_.SetAuthorizer(Authorize, &state);
  }
  ~AuthorizerScope() { connection_.SetAuthorizer(nullptr, nullptr); }
  AuthorizerScope(const AuthorizerScope&) = delete;
  AuthorizerScope& operator=(const AuthorizerScope&) = delete;

 private:
  SqliteConnection& connection_;
};

}  // namespace

struct TReadOnlyCursor::State {
  AuthorizerState authorizer;
  // The schema whose authorizer admitted the statement, kept alive for the
  // authorizer's later reads.
  std::shared_ptr<const void> authority;
};

TReadOnlyCursor::TReadOnlyCursor(TSqliteDatabase& session, const std::string& text,
                                 const core::TParams& params, bool compileAfresh)
    : session_(session), text_(text) {
  const auto& structure = session.DatabaseStructure();
  if (!structure) throw ERefusedStatement("The session has no schema to query");
  SqliteConnection& connection = session.Connection();
  state_ = std::make_unique<State>(State{AuthorizerState{&EnsureSecuredViews(session), {}}, structure});
  AuthorizerState& state = state_->authorizer;
  const AuthorizerScope authorizer(connection, state);
  const StatementTimeLimit limit(connection, session.Limits());
  // A kept statement passed the checks below under this same schema's
  // authorizer on this connection; the checks still run on every use.
  SqliteStatementCache& kept = connection.Statements();
  kept.UseAuthority(structure);
  if (!compileAfresh) statement_ = kept.Take(text);
  if (!statement_) {
    // Kept statements passed this check when they were first compiled.
    if (const auto refusal = UnreportedJoinRefusal(text))
      throw ERefusedStatement("The query may not " + *refusal + ": " + text);
    try {
      statement_.emplace(connection.Prepare(text));
    } catch (const ESqliteError& e) {
      if (!state.refusal.empty()) throw ERefusedStatement(state.refusal + ": " + text);
      if (e.Code() == SQLITE_MISUSE) throw ERefusedStatement(e.Message());
      limit.RaiseIfStopped(e);
      throw;
    }
  }
  // EXPLAIN would show how the statement reads, secret names included.
  if (!statement_->ReadOnly() || statement_->ColumnCount() == 0 || statement_->IsExplain())
    throw ERefusedStatement("The query may only read: " + text);
  BindSqliteParams(*statement_, params);
  compiled_ = statement_->CompileCount();
}

TReadOnlyCursor::~TReadOnlyCursor() {
  // Kept again only while the connection is still the session's (a closed
  // session's connection is gone with its kept statements) and its schema
  // the one that admitted the statement.
  if (!statement_ || !session_.GetConnected() ||
      session_.DatabaseStructure().get() != state_->authority.get())
    return;
  try {
    SqliteStatementCache& kept = session_.Connection().Statements();
    kept.UseAuthority(state_->authority);
    kept.Keep(text_, std::move(*statement_));
  } catch (...) {
    // Not kept: it is finalized instead.
  }
}

void TReadOnlyCursor::Rerun(const core::TParams& params) {
  statement_->Reset();
  BindSqliteParams(*statement_, params);
  Restart();
}

void TReadOnlyCursor::Rerun(const std::vector<TRebinding>& values) {
  statement_->Reset();
  for (const TRebinding& value : values)
    BindSqliteValue(*statement_, value.index, value.type, *value.value);
  Restart();
}

int TReadOnlyCursor::ParameterIndex(const std::string& name) const {
  return statement_->ParameterIndex(name);
}

void TReadOnlyCursor::Restart() {
  rowsRead_ = 0;
  atEnd_ = false;
  // Described again at the next read only when the statement was compiled
  // again since its columns were taken (a schema change may have given it
  // others); one compiled again as it steps is described again there.
  if (statement_->CompileCount() != compiled_) described_ = false;
}

void TReadOnlyCursor::Describe(TSqliteDataSet& rows) {
  rows.Describe(*statement_);
  described_ = true;
}

void TReadOnlyCursor::ReadBatch(TSqliteDataSet& rows, size_t maxRows, size_t maxBytes) {
  if (!described_) Describe(rows);
  if (atEnd_) {
    rows.FillBatch(*statement_, 0);
    return;
  }
  SqliteConnection& connection = session_.Connection();
  AuthorizerState& state = state_->authorizer;
  const AuthorizerScope authorizer(connection, state);
  const StatementTimeLimit limit(connection, session_.Limits());
  const int64_t maxQueryRows = session_.Limits().maxRows;
  // One row past the limit is asked for, to tell a result of exactly the
  // limit from one beyond it.
  size_t wanted = maxRows;
  const size_t heldLimit = HeldBytesLimit(session_.Limits());
  if (maxQueryRows > 0)
    wanted = std::min<size_t>(wanted, static_cast<size_t>(maxQueryRows - rowsRead_ + 1));
  try {
    atEnd_ = !rows.FillBatch(*statement_, wanted, maxBytes, heldLimit);
    // Compiled again while stepping (the schema changed since it was
    // compiled): the columns taken before the first step were the old ones.
    // The first batch is read again under the new; a later one cannot be.
    if (statement_->CompileCount() != compiled_) {
      if (rowsRead_ > 0)
        throw ERefusedStatement("The schema changed while the query was read: " + text_);
      compiled_ = statement_->CompileCount();
      statement_->Reset();
      rows.Describe(*statement_);
      atEnd_ = !rows.FillBatch(*statement_, wanted, maxBytes, heldLimit);
    }
  } catch (const ESqliteError& e) {
    // SQLite compiles a statement again after a schema change, under the
    // authorizer in force.
    if (!state.refusal.empty()) throw ERefusedStatement(state.refusal + ": " + text_);
    limit.RaiseIfStopped(e);
    throw;
  }
  rowsRead_ += static_cast<int64_t>(rows.RowCount());
  RequireWithinRowLimit(rowsRead_, session_.Limits());
}

namespace {

void ReadWhole(TReadOnlyCursor& cursor, TSqliteDataSet& rows, bool describeOnly) {
  if (describeOnly)
    cursor.Describe(rows);
  else
    cursor.ReadBatch(rows, SIZE_MAX);
}

}  // namespace

void RunReadOnlySelect(TSqliteDatabase& session, const std::string& text,
                       const core::TParams& params, TSqliteDataSet& rows, bool describeOnly) {
  TReadOnlyCursor cursor(session, text, params, describeOnly);
  ReadWhole(cursor, rows, describeOnly);
}

void RunSqlObject(TSqliteDatabase& session, sql::Tq3SQL& sqlObject, TSqliteDataSet& rows,
                  bool describeOnly) {
  const std::unique_ptr<TReadOnlyCursor> cursor = OpenSqlObject(session, sqlObject, describeOnly);
  ReadWhole(*cursor, rows, describeOnly);
}

TRenderedStatement RenderSqlObject(TSqliteDatabase& session, sql::Tq3SQL& sqlObject) {
  std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
  const sql::TQueryReturn release{query};
  query->GenerateSQLFromSqlObject(sqlObject);
  return {query->SQL().Text(), query->Params()};
}

std::unique_ptr<TReadOnlyCursor> OpenSqlObject(TSqliteDatabase& session, sql::Tq3SQL& sqlObject,
                                               bool compileAfresh) {
  const TRenderedStatement rendered = RenderSqlObject(session, sqlObject);
  return std::make_unique<TReadOnlyCursor>(session, rendered.text, rendered.params, compileAfresh);
}

}  // namespace kov::appserver
