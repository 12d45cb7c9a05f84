#pragma once

// The session driver of the server database, registered under the code
// "SQLITE": its database name is the path of the SQLite file, its SQL
// objects speak the server dialect (SqliteServerSQL), its queries run on
// the session's connection with their named parameters bound and answer
// every row at once, each within the session's statement time limit, and
// its transactions are the connection's own, each
// holding the file's write lock from its start (other writers wait).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "appserver/sqlite/kept_queries.h"
#include "appserver/sqlite/rendered_selects.h"
#include "appserver/sqlite/statement_limits.h"
#include "database/session.h"

namespace kov::appserver {

class SqliteConnection;
class SqliteConnectionPool;

inline constexpr const char* kSqliteDriverCode = "SQLITE";

// Start-up: registers the driver under kSqliteDriverCode (after
// ConfigureSqliteLibrary); later calls do nothing.
void RegisterSqliteDriver();

// Turns off SQLite's count of the memory it holds: kept, it takes one
// process-wide lock at every allocation and release SQLite makes, so that
// sessions preparing statements on many threads (logons above all) wait
// for each other. Takes effect only before SQLite's first use in the
// process; later calls, or calls after that first use, change nothing.
void ConfigureSqliteLibrary();

// Not thread-safe: one thread at a time.
class TSqliteDatabase : public database::TQ3Database {
 public:
  TSqliteDatabase();
  ~TSqliteDatabase() override;

  std::string GetDatabaseName() override { return databaseName_; }
  // The path of the database file; raises EDatabaseSessionError while the
  // session is connected.
  void SetDatabaseName(const std::string& Value) override;
  std::string GetSessionName() override { return sessionName_; }
  void SetSessionName(const std::string& Value) override { sessionName_ = Value; }
  std::string GetUserName() override { return userName_; }
  void SetUserName(const std::string& Value) override { userName_ = Value; }
  // The file has no login: the password is kept only for the session's
  // callers.
  std::string GetPassword() override { return password_; }
  void SetPassword(const std::string& Value) override { password_ = Value; }
  // One writer at a time in an SQLite file: every level reads committed
  // data, so the level is only remembered.
  database::TTransIsolation GetTransIsolation() override { return isolation_; }
  void SetTransIsolation(database::TTransIsolation Value) override { isolation_ = Value; }
  bool GetConnected() override { return connection_ != nullptr; }
  // True opens the file (DoOpen), false closes it.
  void SetConnected(bool Value) override;
  bool GetInTransaction() override { return inTransaction_; }
  bool GetReadOnly() override { return readOnly_; }
  // Takes effect at the next open.
  void SetReadOnly(bool Value) override { readOnly_ = Value; }

  // Opens the database file (created unless read-only); raises
  // EDatabaseSessionError for an empty path and ESqliteError when SQLite
  // refuses the file.
  void DoOpen() override;
  // Rolls back an open transaction and closes the file.
  void Close() override;
  void DoGetTableNames(core::TStringList& List) override;
  // Runs the statements; answers the rows the last one changed.
  int32_t Execute(const std::string& SQL) override;
  // SQLite has no stored procedures: raises EDatabaseSessionError.
  std::unique_ptr<sql::Tq3Query> GetProc(const std::string& Name) override;
  // The server dialect is Oracle's, spoken to SQLite.
  database::TDatabaseType DBType() override { return database::dbOracle; }
  std::string Description() override { return "SQLite server database"; }
  std::string DriverCode() override { return kSqliteDriverCode; }
  database::TDBStability DBStability() override { return database::DBSupported; }

  // Scripts run for clients: their parameter values are bound, never
  // written into the statements.
  bool ScriptParametersBound() override { return true; }

  // While set, answers GetCacheID in place of the read of the code table
  // (which TQ3Database::GetCacheID still does): the server hands an opening
  // session what it kept from the last one.
  std::function<int32_t()> fOnGetCacheID;
  int32_t GetCacheID() override {
    return fOnGetCacheID ? fOnGetCacheID() : database::TQ3Database::GetCacheID();
  }

  // An authorizer (SQLite's callback form) for the statements of this
  // session's queries while they compile and run, or none. The session's
  // own transaction statements are not its business: a script's
  // statements run under their user's rights inside the transaction the
  // session opened for them.
  // With it, a check of each statement's text before it compiles (given
  // the same data), which raises to refuse the statement: for what SQLite
  // does not show the authorizer; and a call once a statement has run to
  // its end without a failure: the authorizer sees a statement before
  // SQLite knows whether it will succeed.
  using QueryAuthorizer = int (*)(void* data, int action, const char* first, const char* second,
                                  const char* database, const char* viewOrTrigger);
  using QueryTextCheck = void (*)(void* data, const std::string& text);
  using QueryRan = void (*)(void* data);
  void SetQueryAuthorizer(QueryAuthorizer authorizer, void* data, QueryTextCheck check = nullptr,
                          QueryRan ran = nullptr) {
    queryAuthorizer_ = authorizer;
    queryAuthorizerData_ = data;
    queryTextCheck_ = check;
    queryRan_ = ran;
  }
  QueryAuthorizer CurrentQueryAuthorizer() const { return queryAuthorizer_; }
  void* CurrentQueryAuthorizerData() const { return queryAuthorizerData_; }
  QueryTextCheck CurrentQueryTextCheck() const { return queryTextCheck_; }
  QueryRan CurrentQueryRan() const { return queryRan_; }

  std::unique_ptr<sql::Tq3SQL> GetSQLObject() override;
  std::unique_ptr<sql::Tq3Query> CreateQuery() override;

  // Every table of the database file that the connection writes inside
  // a transaction, whoever writes it, is recorded as touched
  // (TransactionTouchTable), but for the server's own bookkeeping below.
  void DoStartTransaction() override;
  void DoCommit(const database::TKODataEventList* PendingEvents,
                const core::TStringList& TouchedTables) override;
  void DoRollback() override;

  // While one lives, the session's writes are its own bookkeeping that
  // tells nothing of the client's data (ID counters, the stored data
  // events) and are not recorded as touched tables.
  class BookkeepingScope {
   public:
    explicit BookkeepingScope(TSqliteDatabase& session) : session_(session) {
      ++session_.bookkeeping_;
    }
    ~BookkeepingScope() { --session_.bookkeeping_; }
    BookkeepingScope(const BookkeepingScope&) = delete;
    BookkeepingScope& operator=(const BookkeepingScope&) = delete;

   private:
    TSqliteDatabase& session_;
  };
  // Whether the last transaction wrote a table it could not record.
  bool TouchedTablesIncomplete() const { return touchedUnrecorded_; }
  // The ID counters' writes are bookkeeping.
  void ReserveIdRange(const std::string& Tbl, int32_t ReserveNo, int32_t& Low,
                      int32_t& High) override;

  // The open connection; raises EDatabaseSessionError when the session is
  // not connected.
  SqliteConnection& Connection();

  // A transaction holds the file's write lock from its start, which keeps
  // every other reservation and writer out until it ends: an ID
  // reservation inside it takes no process-wide ID lock, which another
  // session may hold while it waits for this write lock.
  bool TransactionHoldsWriteLock() override { return inTransaction_; }

  // The rows of the table that the open transaction inserts are kept
  // (table names as the database spells them), until it ends: a row the
  // session itself has just added is one whose details it is making.
  void TrackAddedRows(const std::string& Table) { added_[Table]; }
  // Whether the open transaction inserted the row (its rowid) of a tracked
  // table; false outside a transaction.
  bool RowAddedInTransaction(const std::string& Table, int64_t Rowid) const;

  // The change counts rows held inside the open transaction, noted by the
  // writers that check a sent count (the count before the transaction's
  // first write, and each count a write of it gave). A client sends every
  // write of a row in one transaction with the count it read, which the
  // server shows without the transaction's own writes; the transaction
  // holds the write lock from its start, so a count among these was given
  // by no other session. Nothing is noted outside a transaction.
  void NoteOwnCount(const std::string& Table, int32_t ID, int32_t Count);
  // Whether the open transaction noted that count of the row.
  bool OwnCount(const std::string& Table, int32_t ID, int32_t Count) const;
  // Whether the open transaction wrote the row (noted any count of it).
  bool WroteRow(const std::string& Table, int32_t ID) const;
  // Whether a row of a kind that can be decided for good (a confirmed
  // request) was so when the open transaction first touched it: noted once
  // per row and transaction, the first note kept. The transaction holds the
  // write lock from its start, so that is the state every other session
  // last committed. Unknown (nullopt) for a row not noted.
  void NoteClosedAtFirstTouch(const std::string& Table, int32_t ID, bool Closed);
  std::optional<bool> ClosedAtFirstTouch(const std::string& Table, int32_t ID) const;

  // The bounds on the statements of this session (a client's session gets
  // the server's; the server's own session has the defaults).
  const StatementLimits& Limits() const { return limits_; }

  // Whether the session holds its view of the server's attribute
  // catalogue, noted once it does: every command asks, and nothing takes
  // a session's view away before the session ends.
  bool HoldsAttributeCatalogue() const { return holdsAttributeCatalogue_; }
  void NoteAttributeCatalogueHeld() { holdsAttributeCatalogue_ = true; }
  // Also bounds the size of every text and blob on the connection.
  void SetLimits(StatementLimits limits);
  // Where a read-write session of the pool's file takes its connection
  // when it opens and gives it back when it closes (connection_pool.h);
  // raises EDatabaseSessionError while the session is connected.
  void SetConnectionPool(std::shared_ptr<SqliteConnectionPool> pool);
  // The statements this session rendered from SQL objects, kept for their
  // next run until the session closes (secured_id_select.h).
  TRenderedSelects& RenderedSelects() { return renderedSelects_; }
  // The queries clients passed to this session, kept with their rendered
  // statements until the session closes (kept_queries.h).
  TKeptQueries& KeptQueries() { return keptQueries_; }

 private:
  std::shared_ptr<SqliteConnectionPool> pool_;
  // Whether the open connection came from the pool.
  bool pooled_ = false;
  StatementLimits limits_;
  bool holdsAttributeCatalogue_ = false;
  std::unique_ptr<SqliteConnection> connection_;
  std::string databaseName_;
  std::string sessionName_;
  std::string userName_;
  std::string password_;
  database::TTransIsolation isolation_ = database::tiReadCommitted;
  bool readOnly_ = false;
  bool inTransaction_ = false;
  int32_t bookkeeping_ = 0;
  bool touchedUnrecorded_ = false;
  // The table recorded last: a statement writes its rows one by one.
  std::string lastWritten_;
  static void Written(void* self, const char* database, const char* table, const int64_t* inserted);
  void ForgetAddedRows();
  // The tracked tables, each with the rowids the open transaction inserted.
  std::map<std::string, std::set<int64_t>> added_;
  // The counts noted by NoteOwnCount, by upper-case table name, each as
  // its row's ID and the count: a transaction notes a count or two for
  // every row it writes, each one node of a table's set.
  std::map<std::string, std::set<std::pair<int32_t, int32_t>>, std::less<>> ownCounts_;
  // The states noted by NoteClosedAtFirstTouch, by upper-case table name
  // and ID.
  std::map<std::pair<std::string, int32_t>, bool> closedAtFirstTouch_;
  QueryAuthorizer queryAuthorizer_ = nullptr;
  void* queryAuthorizerData_ = nullptr;
  QueryTextCheck queryTextCheck_ = nullptr;
  QueryRan queryRan_ = nullptr;
  TRenderedSelects renderedSelects_;
  TKeptQueries keptQueries_;
};

}  // namespace kov::appserver
