#include "appserver/sqlite/sqlite_driver.h"

#include <cstring>

#include <sqlite3.h>

#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "appserver/sqlite/connection_pool.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_dialect.h"
#include "appserver/sqlite/sqlite_error.h"
#include "appserver/sqlite/sqlite_rows.h"
#include "core/db/params.h"
#include "core/log/core_log.h"
#include "core/text/ascii_case.h"
#include "database/driver_registry.h"
#include "sql/query.h"

namespace kov::appserver {

namespace {

// Steps the statement to its end and answers the rows it changed: none for
// a statement that changes no rows (sqlite3_changes keeps the count of the
// last statement that did).
int32_t ChangesSince(SqliteConnection& connection, int64_t totalBefore) {
  if (sqlite3_total_changes64(connection.Handle()) == totalBefore) return 0;
  return static_cast<int32_t>(sqlite3_changes64(connection.Handle()));
}

int32_t RunToEnd(SqliteConnection& connection, SqliteStatement& statement) {
  const int64_t before = sqlite3_total_changes64(connection.Handle());
  while (statement.Step()) {
  }
  return ChangesSince(connection, before);
}

// Whether the connection's last failure was a statement naming a schema
// object the file does not hold. SQLite gives such failures no code of
// their own; its compiler's diagnostic for them has this fixed form.
bool NamesMissingObject(SqliteConnection& connection) {
  if (sqlite3_errcode(connection.Handle()) != SQLITE_ERROR) return false;
  const std::string_view message = sqlite3_errmsg(connection.Handle());
  for (const std::string_view kind : {"no such table: ", "no such view: ", "no such index: ",
                                      "no such trigger: "})
    if (message.starts_with(kind)) return true;
  return false;
}

class TSqliteQuery : public sql::Tq3Query {
 public:
  explicit TSqliteQuery(TSqliteDatabase* session) : Tq3Query(session), session_(session) {}

  core::TStringList& GetInternalSQL() override { return internal_; }
  bool GetPrepared() override { return prepared_; }
  bool GetRequestLive() override { return requestLive_; }
  void SetRequestLive(bool Value) override { requestLive_ = Value; }
  int32_t GetRowsAffected() override { return rowsAffected_; }
  bool GetUniDirectional() override { return uniDirectional_; }
  void SetUniDirectional(bool Value) override { uniDirectional_ = Value; }
  // A prepared query is one statement, its SQL lines, opened again with the
  // parameters of each open; the text is compiled at each open.
  void Prepare() override {
    internal_.SetText(SQL().Text());
    prepared_ = true;
  }
  void UnPrepare() override { prepared_ = false; }
  core::TDataSet& DS() override { return rows_; }

 protected:
  void DoOpen() override {
    std::optional<SqliteAuthorizerScope> rights;
    HoldQueryRights(rights);
    const StatementTimeLimit limit(session_->Connection(), session_->Limits());
    try {
      SqliteStatement statement = Compile();
      // Read whole, but no further than one row past the row limit, nor
      // past the bytes a result may hold.
      const StatementLimits& limits = session_->Limits();
      rows_.Describe(statement);
      rows_.FillBatch(statement,
                      limits.maxRows > 0 ? static_cast<size_t>(limits.maxRows) + 1 : SIZE_MAX,
                      SIZE_MAX, HeldBytesLimit(limits));
      RequireWithinRowLimit(static_cast<int64_t>(rows_.RowCount()), session_->Limits());
      TellQueryRan();
    } catch (const ESqliteError& e) {
      limit.RaiseIfStopped(e);
      throw;
    }
  }
  int32_t DoExecSQL() override {
    std::optional<SqliteAuthorizerScope> rights;
    HoldQueryRights(rights);
    const StatementTimeLimit limit(session_->Connection(), session_->Limits());
    try {
      SqliteStatement statement = Compile();
      rowsAffected_ = RunToEnd(session_->Connection(), statement);
      TellQueryRan();
    } catch (const ESqliteError& e) {
      limit.RaiseIfStopped(e);
      throw;
    }
    return rowsAffected_;
  }
  void DoClose() override { rows_.Clear(); }
  // The parameters are bound when the statement is compiled.
  void AssignInternalParameters() override {}

 private:
  // The session's query authorizer on the connection while a statement
  // compiles and runs (SQLite may compile it again as it steps).
  void HoldQueryRights(std::optional<SqliteAuthorizerScope>& scope) {
    if (session_->CurrentQueryAuthorizer() != nullptr)
      scope.emplace(session_->Connection(), session_->CurrentQueryAuthorizer(),
                    session_->CurrentQueryAuthorizerData());
  }

  void TellQueryRan() {
    if (const TSqliteDatabase::QueryRan ran = session_->CurrentQueryRan())
      ran(session_->CurrentQueryAuthorizerData());
  }

  SqliteStatement Compile() {
    SqliteConnection& connection = session_->Connection();
    if (const TSqliteDatabase::QueryTextCheck check = session_->CurrentQueryTextCheck())
      check(session_->CurrentQueryAuthorizerData(), internal_.Text());
    try {
      SqliteStatement statement = connection.Prepare(internal_.Text());
      BindSqliteParams(statement, Params());
      return statement;
    } catch (const ESqliteError& e) {
      if (NamesMissingObject(connection)) throw database::EDatabaseObjectMissing(e.what());
      throw;
    }
  }

  TSqliteDatabase* session_;
  core::TStringList internal_;
  TSqliteDataSet rows_;
  int32_t rowsAffected_ = 0;
  bool prepared_ = false;
  bool requestLive_ = false;
  bool uniDirectional_ = false;
};

}  // namespace

void ConfigureSqliteLibrary() {
  static std::once_flag once;
  // SQLITE_MISUSE once SQLite is in use: the count stays on, as before,
  // and the log tells that the setting was not taken.
  std::call_once(once, [] {
    if (sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_MISUSE)
      core::Log("SQLite was in use before it was configured: its memory count stays on");
  });
}

void RegisterSqliteDriver() {
  ConfigureSqliteLibrary();
  static std::once_flag once;
  std::call_once(once,
                 [] { database::RegisterDatabaseDriver<TSqliteDatabase>(kSqliteDriverCode); });
}

TSqliteDatabase::TSqliteDatabase() = default;

TSqliteDatabase::~TSqliteDatabase() {
  try {
    Close();
  } catch (...) {
    // The connection is gone either way; a destructor must not throw.
  }
}

void TSqliteDatabase::SetDatabaseName(const std::string& Value) {
  if (connection_)
    throw database::EDatabaseSessionError("Cannot change the database of a connected session");
  databaseName_ = Value;
}

void TSqliteDatabase::SetConnected(bool Value) {
  if (Value && !connection_)
    DoOpen();
  else if (!Value)
    Close();
}

void TSqliteDatabase::DoOpen() {
  if (connection_) return;
  if (databaseName_.empty())
    throw database::EDatabaseSessionError("No SQLite database file is set for the session");
  pooled_ = pool_ && !readOnly_ && pool_->Path() == databaseName_;
  connection_ = pooled_ ? pool_->Take()
                        : std::make_unique<SqliteConnection>(databaseName_, readOnly_);
  connection_->SetWriteObserver(&TSqliteDatabase::Written, this);
}

void TSqliteDatabase::Written(void* self, const char* database, const char* table,
                              const int64_t* inserted) {
  auto& session = *static_cast<TSqliteDatabase*>(self);
  // Temporary tables are the connection's own; a write outside a
  // transaction belongs to no commit.
  if (!session.inTransaction_ || session.bookkeeping_ > 0 || std::strcmp(database, "main") != 0)
    return;
  if (inserted != nullptr) {
    const auto tracked = session.added_.find(table);
    try {
      if (tracked != session.added_.end()) tracked->second.insert(*inserted);
    } catch (...) {
      // Not raised into SQLite: a row left unrecorded only counts as
      // another's, which refuses more, never less.
    }
  }
  if (session.lastWritten_ == table) return;
  try {
    session.TransactionTouchTable(table);
    session.lastWritten_ = table;
  } catch (...) {
    // Called from inside SQLite, which must not be unwound (only memory
    // running out gets here): the commit is then known to touch more than
    // it recorded.
    session.touchedUnrecorded_ = true;
  }
}

void TSqliteDatabase::ReserveIdRange(const std::string& Tbl, int32_t ReserveNo, int32_t& Low,
                                     int32_t& High) {
  const BookkeepingScope bookkeeping(*this);
  TQ3Database::ReserveIdRange(Tbl, ReserveNo, Low, High);
}

bool TSqliteDatabase::RowAddedInTransaction(const std::string& Table, int64_t Rowid) const {
  const auto tracked = added_.find(Table);
  return inTransaction_ && tracked != added_.end() && tracked->second.contains(Rowid);
}

void TSqliteDatabase::ForgetAddedRows() {
  for (auto& [table, rows] : added_) rows.clear();
  ownCounts_.clear();
  closedAtFirstTouch_.clear();
}

void TSqliteDatabase::NoteOwnCount(const std::string& Table, int32_t ID, int32_t Count) {
  if (inTransaction_) ownCounts_[core::UpperAscii(Table)].emplace(ID, Count);
}

bool TSqliteDatabase::OwnCount(const std::string& Table, int32_t ID, int32_t Count) const {
  if (!inTransaction_) return false;
  const auto found = ownCounts_.find(core::UpperAscii(Table));
  return found != ownCounts_.end() && found->second.contains({ID, Count});
}

bool TSqliteDatabase::WroteRow(const std::string& Table, int32_t ID) const {
  if (!inTransaction_) return false;
  const auto found = ownCounts_.find(core::UpperAscii(Table));
  if (found == ownCounts_.end()) return false;
  // The row's first count, if any, is the first pair at or after (ID, least).
  const auto first = found->second.lower_bound({ID, std::numeric_limits<int32_t>::min()});
  return first != found->second.end() && first->first == ID;
}

void TSqliteDatabase::NoteClosedAtFirstTouch(const std::string& Table, int32_t ID, bool Closed) {
  if (inTransaction_) closedAtFirstTouch_.try_emplace({core::UpperAscii(Table), ID}, Closed);
}

std::optional<bool> TSqliteDatabase::ClosedAtFirstTouch(const std::string& Table,
                                                        int32_t ID) const {
  const auto found = closedAtFirstTouch_.find({core::UpperAscii(Table), ID});
  if (!inTransaction_ || found == closedAtFirstTouch_.end()) return std::nullopt;
  return found->second;
}

void TSqliteDatabase::Close() {
  ForgetAddedRows();
  // The next open may be another user's, under another schema.
  renderedSelects_.Clear();
  keptQueries_.Clear();
  if (!connection_) return;
  std::unique_ptr<SqliteConnection> connection = std::move(connection_);
  if (inTransaction_) {
    inTransaction_ = false;
    connection->Exec("ROLLBACK");
  }
  if (pooled_) pool_->GiveBack(std::move(connection));
}

void TSqliteDatabase::SetConnectionPool(std::shared_ptr<SqliteConnectionPool> pool) {
  if (connection_)
    throw database::EDatabaseSessionError("Cannot change the connection pool of a connected session");
  pool_ = std::move(pool);
}

SqliteConnection& TSqliteDatabase::Connection() {
  if (!connection_)
    throw database::EDatabaseSessionError("The SQLite session is not connected");
  return *connection_;
}

void TSqliteDatabase::DoGetTableNames(core::TStringList& List) {
  SqliteStatement statement = Connection().Prepare(
      "SELECT name FROM sqlite_schema WHERE type IN ('table', 'view') "
      "AND name NOT LIKE 'sqlite!_%' ESCAPE '!' ORDER BY name");
  while (statement.Step()) List.Add(statement.ColumnText(0).value_or(std::string()));
}

int32_t TSqliteDatabase::Execute(const std::string& SQL) {
  SqliteConnection& connection = Connection();
  const int64_t before = sqlite3_total_changes64(connection.Handle());
  connection.Exec(SQL);
  return ChangesSince(connection, before);
}

std::unique_ptr<sql::Tq3Query> TSqliteDatabase::GetProc(const std::string& Name) {
  throw database::EDatabaseSessionError("SQLite has no stored procedure " + Name);
}

std::unique_ptr<sql::Tq3SQL> TSqliteDatabase::GetSQLObject() {
  return std::make_unique<SqliteServerSQL>(this);
}

std::unique_ptr<sql::Tq3Query> TSqliteDatabase::CreateQuery() {
  return std::make_unique<TSqliteQuery>(this);
}

void TSqliteDatabase::DoStartTransaction() {
  // The write lock is taken at once: a transaction that read first and
  // wrote later could otherwise meet another client's writer and fail at
  // once instead of waiting for it.
  Connection().Exec("BEGIN IMMEDIATE");
  inTransaction_ = true;
  ForgetAddedRows();
  lastWritten_.clear();
  touchedUnrecorded_ = false;
}

void TSqliteDatabase::DoCommit(const database::TKODataEventList*, const core::TStringList&) {
  Connection().Exec("COMMIT");
  inTransaction_ = false;
  ForgetAddedRows();
}

void TSqliteDatabase::DoRollback() {
  // The transaction ends whether or not SQLite had already rolled it back
  // (it does after some errors).
  inTransaction_ = false;
  ForgetAddedRows();
  if (sqlite3_get_autocommit(Connection().Handle()) == 0) Connection().Exec("ROLLBACK");
}

void TSqliteDatabase::SetLimits(StatementLimits limits) {
  limits_ = std::move(limits);
  sqlite3_limit(Connection().Handle(), SQLITE_LIMIT_LENGTH, limits_.maxValueBytes);
}

}  // namespace kov::appserver
