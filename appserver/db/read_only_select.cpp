#include "appserver/db/read_only_select.h"

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <utility>

#include "appserver/db/secured_views.h"
#include "appserver/sqlite/read_scope.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "appserver/sqlite/sqlite_error.h"
#include "appserver/sqlite/sqlite_rows.h"
#include "appserver/sqlite/statement_cache.h"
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

// Reading the user's tables (see MayRead) and calling functions are
// allowed; every other action is refused, a recursive query too (the
// generator writes none, and one could run without end). The refusal names
// only what the statement itself names: never the secret of a raw view.
int Authorize(void* data, int action, const char* first, const char* column,
              const char* database, const char* viewOrTrigger) {
  auto& state = *static_cast<AuthorizerState*>(data);
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_FUNCTION:
      return SQLITE_OK;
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

void RunReadOnlySelect(TSqliteDatabase& session, const std::string& text,
                       const core::TParams& params, TSqliteDataSet& rows, bool describeOnly) {
  const auto& structure = session.DatabaseStructure();
  if (!structure) throw ERefusedStatement("The session has no schema to query");
  SqliteConnection& connection = session.Connection();
  AuthorizerState state{&EnsureSecuredViews(session), {}};
  const AuthorizerScope authorizer(connection, state);
  // A kept statement passed the checks below under this same schema's
  // authorizer on this connection; the checks still run on every use.
  SqliteStatementCache& kept = connection.Statements();
  kept.UseAuthority(structure);
  // Describing reads only the compiled columns and never steps, so it
  // would not notice that a kept statement predates a schema change.
  std::optional<SqliteStatement> statement;
  if (!describeOnly) statement = kept.Take(text);
  if (!statement) {
    try {
      statement.emplace(connection.Prepare(text));
    } catch (const ESqliteError& e) {
      if (!state.refusal.empty()) throw ERefusedStatement(state.refusal + ": " + text);
      if (e.Code() == SQLITE_MISUSE) throw ERefusedStatement(e.Message());
      throw;
    }
  }
  // EXPLAIN would show how the statement reads, secret names included.
  if (!statement->ReadOnly() || statement->ColumnCount() == 0 || statement->IsExplain())
    throw ERefusedStatement("The query may only read: " + text);
  BindSqliteParams(*statement, params);
  try {
    if (describeOnly) {
      rows.Describe(*statement);
    } else {
      const int compiled = statement->CompileCount();
      rows.Fill(*statement);
      // Compiled again while stepping (the schema changed since it was
      // compiled): the columns taken before the first step were the old
      // ones, so the rows are read again under the new.
      if (statement->CompileCount() != compiled) {
        statement->Reset();
        rows.Fill(*statement);
      }
    }
  } catch (const ESqliteError&) {
    // SQLite compiles a statement again after a schema change, under the
    // authorizer in force.
    if (!state.refusal.empty()) throw ERefusedStatement(state.refusal + ": " + text);
    throw;
  }
  kept.Keep(text, std::move(*statement));
}

void RunSqlObject(TSqliteDatabase& session, sql::Tq3SQL& sqlObject, TSqliteDataSet& rows,
                  bool describeOnly) {
  std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
  const sql::TQueryReturn release{query};
  query->GenerateSQLFromSqlObject(sqlObject);
  RunReadOnlySelect(session, query->SQL().Text(), query->Params(), rows, describeOnly);
}

}  // namespace kov::appserver
