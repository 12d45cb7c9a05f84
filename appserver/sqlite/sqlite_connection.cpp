/*
 * Wraps one SQLite handle and the statements compiled on it, turning failed calls into
 * ESqliteError. The constructor opens the file and installs a single authorizer callback, which
 * forwards to whichever authorizer is set at the moment. Text passes through Prepare into a
 * SqliteStatement, which is bound, stepped until it answers false, and read column by column
 * between steps. Writes reach the observer by two paths, the update hook for rows and the
 * authorizer for compiled DELETE statements. Statements kept by the connection must be finalized
 * before the handle is closed.
 */
#include "appserver/sqlite/sqlite_connection.h"

#include <sqlite3.h>

#include <utility>

#include "appserver/sqlite/kept_queries.h"
#include "appserver/sqlite/oracle_functions.h"
#include "appserver/sqlite/sqlite_error.h"
#include "appserver/sqlite/statement_cache.h"

namespace kov::appserver {

namespace {

// SQLite keeps only the latest error of a connection, so this must run straight after the failed
// call, before another call on the same handle replaces the code and message.
[[noreturn]] void Raise(sqlite3* db, const std::string& context) {
  const int code = db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM;
  std::string message = db ? sqlite3_errmsg(db) : "out of memory";
  if (!context.empty()) message += " in: " + context;
  throw ESqliteError(message, code);
}

}  // namespace

SqliteConnection::SqliteConnection(const std::string& path, bool readOnly)
    : statements_(std::make_unique<SqliteStatementCache>()),
      writeStatements_(std::make_unique<SqliteStatementCache>(kWriteStatementCapacity)),
      passedRenderings_(std::make_unique<TKeptRenderings>()) {
  const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                    SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    // A failed open usually still hands out a handle, and it holds the reason. Message and code
    // are therefore copied out before the handle is closed.
    std::string message =
        "Cannot open the database " + path + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
    const int code = db_ ? sqlite3_extended_errcode(db_) : SQLITE_NOMEM;
    sqlite3_close(db_);
    throw ESqliteError(message, code);
  }
  // A constructor that throws never gets its destructor run, so a failure in these steps has to
  // close the handle here.
  try {
    // Connections of other clients and processes write the same file: a
    // locked database is waited for (as long as the ID lock waits) instead
    // of failing at once.
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // SQLite keeps this pointer to the object for as long as the connection is open, so the object
    // must stay at its address.
    sqlite3_set_authorizer(db_, &SqliteConnection::Authorize, this);
    RegisterOracleFunctions(db_);
    // A temporary view belongs to this connection alone and never changes
    // the database file, which may be opened read-only.
    Exec("create temp view DUAL(DUMMY) as select 'X'");
    // The JSON table functions (ID lists) are set up on their first use by
    // steps that look like a write of sqlite_master to an authorizer; done
    // here, no client statement's authorizer ever sees them.
    Exec("select 1 from json_each('[]'); select 1 from json_tree('[]')");
  } catch (...) {
    sqlite3_close(db_);
    throw;
  }
}

SqliteConnection::~SqliteConnection() {
  // Kept statements are finalized first, so that the connection really
  // closes.
  statements_.reset();
  writeStatements_.reset();
  // As a member, upkeep_ would be destroyed only after this body, when the handle is already
  // closed, so it is emptied here.
  upkeep_.clear();
  sqlite3_close_v2(db_);
}

int SqliteConnection::Authorize(void* self, int action, const char* first, const char* second,
                                const char* database, const char* viewOrTrigger) {
  const auto& connection = *static_cast<const SqliteConnection*>(self);
  const int answer = connection.authorizer_ == nullptr
                         ? SQLITE_OK
                         : connection.authorizer_(connection.authorizerData_, action, first, second,
                                                  database, viewOrTrigger);
  // For SQLITE_DELETE the first argument is the table's name. A denied statement will not compile,
  // so its table is not reported.
  if (action == SQLITE_DELETE && answer != SQLITE_DENY && connection.writeObserver_ != nullptr &&
      first != nullptr && database != nullptr)
    connection.writeObserver_(connection.writeObserverData_, database, first, nullptr);
  return answer;
}

void SqliteConnection::RowWritten(void* self, int operation, const char* database,
                                  const char* table, long long rowid) {
  const auto& connection = *static_cast<const SqliteConnection*>(self);
  // The observer gets the address of this local copy, so the pointer holds only during the call
  // and the observer must copy the number to keep it.
  const int64_t inserted = rowid;
  if (connection.writeObserver_ != nullptr && database != nullptr && table != nullptr)
    connection.writeObserver_(connection.writeObserverData_, database, table,
                              operation == SQLITE_INSERT ? &inserted : nullptr);
}

void SqliteConnection::SetWriteObserver(WriteObserver observer, void* data) {
  writeObserver_ = observer;
  writeObserverData_ = data;
  sqlite3_update_hook(db_, observer != nullptr ? &SqliteConnection::RowWritten : nullptr, this);
}

void SqliteConnection::SetProgressHandler(const ProgressHandler& handler) {
  progress_ = handler;
  // Without a callback the step count passed is 0, which makes SQLite remove its handler.
  sqlite3_progress_handler(db_, handler.callback ? handler.steps : 0, handler.callback,
                           handler.data);
}

// Runs the statements of the text in order and stops at the first that fails. Those before it keep
// their effect unless a surrounding transaction is rolled back.
void SqliteConnection::Exec(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const int code = sqlite3_extended_errcode(db_);
    std::string message = error ? error : sqlite3_errmsg(db_);
    sqlite3_free(error);
    throw ESqliteError(message + " in: " + sql, code);
  }
}

// Finds a statement by its exact text, so texts that differ by one blank are compiled and kept
// twice. Compiling comes before adding, so a text that fails to compile leaves no entry.
SqliteStatement& SqliteConnection::Upkeep(std::string_view sql) {
  for (auto& [text, statement] : upkeep_)
    if (text == sql) return statement;
  std::string text(sql);
  SqliteStatement statement = Prepare(text);
  return upkeep_.emplace_back(std::move(text), std::move(statement)).second;
}

namespace {

// The one integer an upkeep pragma answers; -1 when it answers none.
int64_t PragmaInteger(SqliteConnection& connection, std::string_view pragma) {
  SqliteStatement& statement = connection.Upkeep(pragma);
  // The guard ends only after the return value has been worked out, so the column is read before
  // the statement is reset.
  const SqliteResetAfterRead reset{statement};
  return statement.Step() ? statement.ColumnInteger(0) : -1;
}

}  // namespace

int64_t SqliteConnection::MainSchemaVersion() {
  return PragmaInteger(*this, "PRAGMA main.schema_version");
}

int64_t SqliteConnection::TempSchemaVersion() {
  return PragmaInteger(*this, "PRAGMA temp.schema_version");
}

std::optional<bool> SqliteConnection::KeptFact(const std::string& key,
                                               int64_t schemaVersion) const {
  const auto found = facts_.find(key);
  // The version must be equal, not just recent: a fact kept at version 7 is not answered at
  // version 8. The outdated entry stays until KeepFact overwrites it under the same key.
  if (found == facts_.end() || found->second.first != schemaVersion) return std::nullopt;
  return found->second.second;
}

void SqliteConnection::KeepFact(const std::string& key, int64_t schemaVersion, bool fact) {
  facts_[key] = {schemaVersion, fact};
}

SqliteStatement SqliteConnection::Prepare(const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, &tail) != SQLITE_OK)
    Raise(db_, sql);
  // Ownership is taken before the checks below, so the compiled statement is finalized when one of
  // them throws.
  SqliteStatement statement(db_, stmt);
  // Only blanks and semicolons may follow the first statement: "select 1; " passes, while "select
  // 1; select 2" raises, and so does a comment after the semicolon.
  for (; tail && *tail; ++tail)
    if (*tail != ' ' && *tail != '\t' && *tail != '\r' && *tail != '\n' && *tail != ';')
      throw ESqliteError("More than one statement in: " + sql, SQLITE_MISUSE);
  // SQLite compiles an empty text, or one of comments alone, successfully but to a null statement.
  if (!stmt) throw ESqliteError("No statement in: " + sql, SQLITE_MISUSE);
  return statement;
}

void SqliteStatement::Finalize(sqlite3_stmt* stmt) { sqlite3_finalize(stmt); }

void SqliteStatement::Check(int rc, const char* what) const {
  if (rc != SQLITE_OK) Raise(db_, std::string(what) + " of: " + sqlite3_sql(stmt_));
}

int SqliteStatement::ParameterIndex(const std::string& name) const {
  return sqlite3_bind_parameter_index(stmt_, name.c_str());
}

int SqliteStatement::ParameterCount() const { return sqlite3_bind_parameter_count(stmt_); }

const char* SqliteStatement::ParameterName(int index) const {
  if (!namesRead_) {
    const int count = ParameterCount();
    names_.clear();
    names_.reserve(static_cast<size_t>(count));
    // SQLite's count is the highest parameter number, so a statement with only "?3" gives three
    // entries: two empty ones and "?3".
    for (int i = 1; i <= count; ++i) {
      const char* name = sqlite3_bind_parameter_name(stmt_, i);
      names_.emplace_back(name != nullptr ? name : "");
    }
    namesRead_ = true;
  }
  if (index < 1 || static_cast<size_t>(index) > names_.size()) return nullptr;
  const std::string& name = names_[static_cast<size_t>(index) - 1];
  return name.empty() ? nullptr : name.c_str();
}

void SqliteStatement::BindNull(int index) { Check(sqlite3_bind_null(stmt_, index), "binding"); }

void SqliteStatement::BindInteger(int index, int64_t value) {
  Check(sqlite3_bind_int64(stmt_, index, value), "binding");
}

void SqliteStatement::BindDouble(int index, double value) {
  Check(sqlite3_bind_double(stmt_, index, value), "binding");
}

void SqliteStatement::BindText(int index, std::string_view value) {
  if (value.empty()) return BindNull(index);
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's view may end before the
  // statement is stepped.
  Check(
      sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
      "binding");
}

void SqliteStatement::BindBlob(int index, std::string_view bytes) {
  // Empty bytes stay an empty blob, unlike empty text, unless the view's data pointer is null,
  // which SQLite binds as null.
  Check(sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT), "binding");
}

bool SqliteStatement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Raise(db_, sqlite3_sql(stmt_));
}

// The code sqlite3_reset returns only repeats the error of the last step, which Step has already
// raised, so it is ignored.
void SqliteStatement::Reset() { sqlite3_reset(stmt_); }

void SqliteStatement::ClearBindings() { sqlite3_clear_bindings(stmt_); }

bool SqliteStatement::ReadOnly() const { return sqlite3_stmt_readonly(stmt_) != 0; }

bool SqliteStatement::IsExplain() const { return sqlite3_stmt_isexplain(stmt_) != 0; }

int SqliteStatement::CompileCount() const {
  // The final 0 leaves SQLite's counter running, so callers compare two readings to see whether a
  // recompile happened between them.
  return sqlite3_stmt_status(stmt_, SQLITE_STMTSTATUS_REPREPARE, 0);
}

int SqliteStatement::ColumnCount() const { return sqlite3_column_count(stmt_); }

std::string SqliteStatement::ColumnName(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name ? name : std::string();
}

std::string SqliteStatement::DeclaredType(int column) const {
  const char* type = sqlite3_column_decltype(stmt_, column);
  return type ? type : std::string();
}

int SqliteStatement::ColumnType(int column) const { return sqlite3_column_type(stmt_, column); }

// SQLite converts what it finds, and a null reads as 0. A caller that must tell them apart asks
// ColumnType first, since a conversion can leave the type undefined.
int64_t SqliteStatement::ColumnInteger(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

double SqliteStatement::ColumnDouble(int column) const {
  return sqlite3_column_double(stmt_, column);
}

std::optional<std::string> SqliteStatement::ColumnText(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (!text) return std::nullopt;
  // The length is asked after the text, so it counts the bytes of the UTF-8 form. Copying by
  // length keeps embedded zero bytes, and the copy outlives the next step.
  return std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

}  // namespace kov::appserver
