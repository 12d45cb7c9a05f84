#include "appserver/sqlite/sqlite_driver.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <cstring>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "appserver/sqlite/column_probe.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_dialect.h"
#include "core/db/dataset.h"
#include "core/db/params.h"
#include "core/variant/variant.h"
#include "database/driver_registry.h"
#include "platform/lock_service.h"
#include "sql/query.h"

namespace kov::appserver {

namespace {

// The rows of one open, read whole so that the statement is finished before
// the caller walks them.
class TSqliteDataSet : public core::TDataSet {
 public:
  void Clear() {
    types_.clear();
    names_.clear();
    sizes_.clear();
    rows_.clear();
    row_ = 0;
  }

  void Fill(SqliteStatement& statement) {
    Clear();
    const int columns = statement.ColumnCount();
    for (int c = 0; c < columns; ++c) {
      const ProbedFieldType probed = FieldTypeOfDeclaredType(statement.DeclaredType(c));
      types_.push_back(probed.type);
      sizes_.push_back(probed.size);
      names_.push_back(statement.ColumnName(c));
    }
    while (statement.Step()) {
      std::vector<core::Variant> row;
      row.reserve(static_cast<size_t>(columns));
      for (int c = 0; c < columns; ++c) row.push_back(ValueOf(statement, c, types_[c]));
      rows_.push_back(std::move(row));
    }
  }

  core::TBookmark GetBookmark() override {
    core::TBookmark mark(sizeof row_);
    std::memcpy(mark.data(), &row_, sizeof row_);
    return mark;
  }
  void GotoBookmark(const core::TBookmark& mark) override {
    if (mark.size() != sizeof row_) throw Exception("Invalid bookmark");
    size_t row;
    std::memcpy(&row, mark.data(), sizeof row);
    row_ = std::min(row, rows_.size());
  }
  void Last() override { row_ = rows_.empty() ? 0 : rows_.size() - 1; }
  bool Eof() override { return row_ >= rows_.size(); }
  void Next() override {
    if (row_ < rows_.size()) ++row_;
  }
  int32_t FieldCount() override { return static_cast<int32_t>(types_.size()); }
  core::TFieldType FieldDataType(int32_t index) override {
    return types_.at(static_cast<size_t>(index));
  }
  std::string FieldName(int32_t index) override { return names_.at(static_cast<size_t>(index)); }
  uint16_t FieldSize(int32_t index) override { return sizes_.at(static_cast<size_t>(index)); }
  core::Variant FieldValue(int32_t index) override {
    if (Eof()) throw Exception("The dataset has no current row");
    return rows_[row_].at(static_cast<size_t>(index));
  }

 private:
  // The stored value as the column's field type takes it: date columns hold
  // day numbers, integer columns answer 32-bit integers where the value
  // fits. A value SQLite stored in another class than the column declares
  // keeps its own class.
  static core::Variant ValueOf(const SqliteStatement& statement, int c, core::TFieldType type) {
    switch (statement.ColumnType(c)) {
      case SQLITE_NULL:
        return core::Variant::Null();
      case SQLITE_INTEGER: {
        const int64_t value = statement.ColumnInteger(c);
        if (type == core::ftDateTime || type == core::ftFloat) {
          const double number = static_cast<double>(value);
          return type == core::ftDateTime ? core::Variant::Date(number) : core::Variant(number);
        }
        if (type == core::ftBoolean) return core::Variant(value != 0);
        if (type != core::ftLargeint && value >= std::numeric_limits<int32_t>::min() &&
            value <= std::numeric_limits<int32_t>::max())
          return core::Variant(static_cast<int32_t>(value));
        return core::Variant(value);
      }
      case SQLITE_FLOAT: {
        const double value = statement.ColumnDouble(c);
        return type == core::ftDateTime ? core::Variant::Date(value) : core::Variant(value);
      }
      default:
        return core::Variant(statement.ColumnText(c).value_or(std::string()));
    }
  }

  std::vector<core::TFieldType> types_;
  std::vector<std::string> names_;
  std::vector<uint16_t> sizes_;
  std::vector<std::vector<core::Variant>> rows_;
  size_t row_ = 0;
};

bool IsDateType(core::TFieldType type) {
  return type == core::ftDate || type == core::ftTime || type == core::ftDateTime;
}

// Binds each of the query's parameters the statement names; null and the
// empty text bind null, dates bind as day numbers.
void BindParams(SqliteStatement& statement, const core::TParams& params) {
  for (int32_t i = 0; i < params.Count(); ++i) {
    const core::TParam& param = params[i];
    const int index = statement.ParameterIndex(":" + param.Name());
    if (index == 0) continue;
    if (param.IsNull()) {
      statement.BindNull(index);
      continue;
    }
    const core::Variant& value = param.Value();
    if (IsDateType(param.DataType()) || value.BaseType() == core::varDate) {
      statement.BindDouble(index, value.AsDate());
      continue;
    }
    switch (value.BaseType()) {
      case core::varBoolean:
        statement.BindInteger(index, value.AsBoolean() ? 1 : 0);
        break;
      case core::varShortInt:
      case core::varByte:
      case core::varSmallint:
      case core::varWord:
      case core::varInteger:
      case core::varLongWord:
      case core::varInt64:
        statement.BindInteger(index, value.AsInt64());
        break;
      case core::varSingle:
      case core::varDouble:
      case core::varCurrency:
        statement.BindDouble(index, value.AsDouble());
        break;
      default:
        statement.BindText(index, value.AsString());
    }
  }
}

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
    SqliteStatement statement = Compile();
    rows_.Fill(statement);
  }
  int32_t DoExecSQL() override {
    SqliteStatement statement = Compile();
    rowsAffected_ = RunToEnd(session_->Connection(), statement);
    return rowsAffected_;
  }
  void DoClose() override { rows_.Clear(); }
  // The parameters are bound when the statement is compiled.
  void AssignInternalParameters() override {}

 private:
  SqliteStatement Compile() {
    SqliteStatement statement = session_->Connection().Prepare(internal_.Text());
    BindParams(statement, Params());
    return statement;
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

void RegisterSqliteDriver() {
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
  connection_ = std::make_unique<SqliteConnection>(databaseName_, readOnly_);
  // Every session of the file, in any process, names the same lock.
  char* canonical = ::realpath(databaseName_.c_str(), nullptr);
  idLockName_ = std::string("SQLITE IDC ") + (canonical != nullptr ? canonical : databaseName_);
  std::free(canonical);
}

namespace {

// The ID counters' lock of one database file, held for one reservation or
// set-up run.
class TIdCounterLock {
 public:
  explicit TIdCounterLock(const std::string& name) : name_(name) {
    if (!platform::AcquireNamedLock(name_, kIdLockTimeoutMs))
      throw database::EDatabaseSessionError("The ID counters are locked by another session: " +
                                            name_);
  }
  ~TIdCounterLock() { platform::ReleaseNamedLock(name_); }
  TIdCounterLock(const TIdCounterLock&) = delete;
  TIdCounterLock& operator=(const TIdCounterLock&) = delete;

 private:
  static constexpr uint32_t kIdLockTimeoutMs = 60000;
  std::string name_;
};

}  // namespace

void TSqliteDatabase::ReserveIdRange(const std::string& Tbl, int32_t ReserveNo, int32_t& Low,
                                     int32_t& High) {
  Connection();
  const TIdCounterLock lock(idLockName_);
  database::TQ3Database::ReserveIdRange(Tbl, ReserveNo, Low, High);
}

void TSqliteDatabase::SetupIdTable() {
  Connection();
  const TIdCounterLock lock(idLockName_);
  database::TQ3Database::SetupIdTable();
}

void TSqliteDatabase::Close() {
  if (!connection_) return;
  std::unique_ptr<SqliteConnection> connection = std::move(connection_);
  if (inTransaction_) {
    inTransaction_ = false;
    connection->Exec("ROLLBACK");
  }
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
  Connection().Exec("BEGIN");
  inTransaction_ = true;
}

void TSqliteDatabase::DoCommit(const database::TKODataEventList*, const core::TStringList&) {
  Connection().Exec("COMMIT");
  inTransaction_ = false;
}

void TSqliteDatabase::DoRollback() {
  // The transaction ends whether or not SQLite had already rolled it back
  // (it does after some errors).
  inTransaction_ = false;
  if (sqlite3_get_autocommit(Connection().Handle()) == 0) Connection().Exec("ROLLBACK");
}

}  // namespace kov::appserver
