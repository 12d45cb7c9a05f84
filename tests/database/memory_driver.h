/*
 * Backs a database session with SQLite so that tests can script its answers and inspect what it
 * did. PlainSelectSQL renders statement text, MemoryQuery runs its text and parameters on the
 * driver's MemoryStore, and the rows land in a MemoryDataSet. Queries keep a raw pointer to the
 * driver and write their counters and statement lists into it. Many driver overrides go through
 * Step, which records the operation and may raise. Tests set the driver's public fields before the
 * call they want to affect.
 */
#pragma once

// A test driver over an in-memory SQLite database, registered under its own
// code, so the session is tested without a server. Its SQL objects render a
// plain ANSI SELECT of their tables, fields and condition; its queries run
// the text on SQLite and answer the rows. The driver records, in order, the
// operations the session calls while it opens, and can be told to fail in
// any of them.

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/db/dataset.h"
#include "core/db/params.h"
#include "core/variant/variant.h"
#include "database/changes/data_event.h"
#include "database/driver_registry.h"
#include "database/session.h"
#include "schema/tables/table_structure.h"
#include "sql/generator/schema_view.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::database::testing {

// Registration and DriverCode() both use this constant, so the registry key and the code the
// driver reports stay the same.
inline constexpr const char* kMemoryDriverCode = "MemTest";

// One shared in-memory database per session.
class MemoryStore {
 public:
  MemoryStore() {
    if (sqlite3_open(":memory:", &db_) != SQLITE_OK) throw std::runtime_error("sqlite open");
  }
  ~MemoryStore() { sqlite3_close(db_); }
  // A store owns its handle, and closing it discards the in-memory database; a copy would close
  // the same handle a second time.
  MemoryStore(const MemoryStore&) = delete;
  MemoryStore& operator=(const MemoryStore&) = delete;

  // Runs every statement in the text, separated by semicolons, and ignores any rows. A failure
  // raises an Exception that quotes the SQL.
  void Exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      // Copied before sqlite3_free releases the buffer, because the exception below still needs
      // the text.
      const std::string msg = err ? err : "?";
      sqlite3_free(err);
      throw Exception("SQLite: " + msg + " in: " + sql);
    }
  }

  // The first column of every row, as text ("NULL" for null).
  std::vector<std::string> Column(const std::string& sql) {
    std::vector<std::string> out;
    for (const auto& row : Rows(sql))
      out.push_back(row.at(0).IsNull() ? "NULL" : core::VarToStr(row.at(0)));
    return out;
  }

  // The rows of a statement, each value a variant (null for NULL); the
  // parameters, when given, are bound by name as text.
  std::vector<std::vector<core::Variant>> Rows(const std::string& sql,
                                               const core::TParams* params = nullptr) {
    sqlite3_stmt* stmt = nullptr;
    // Compiles just the first statement of the text, unlike Exec, since no tail pointer is passed.
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
      throw Exception("SQLite: " + std::string(sqlite3_errmsg(db_)) + " in: " + sql);
    for (int32_t i = 0; params && i < params->Count(); ++i) {
      const core::TParam& param = (*params)[i];
      // SQLite keeps the colon as part of a parameter's name, so a parameter called ID is looked
      // up as ":ID". An index of 0 means the statement does not use it.
      const int index = sqlite3_bind_parameter_index(stmt, (":" + param.Name()).c_str());
      // A null parameter is left unbound, which SQLite reads as NULL.
      if (index <= 0 || param.IsNull()) continue;
      const std::string value = param.Value().AsString();
      // SQLITE_TRANSIENT makes SQLite take its own copy, needed because value is destroyed at the
      // end of this pass, before the statement runs.
      sqlite3_bind_text(stmt, index, value.c_str(), -1, SQLITE_TRANSIENT);
    }
    std::vector<std::vector<core::Variant>> rows;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      std::vector<core::Variant> row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        // The type is asked for per cell, not per column, because SQLite lets the rows of one
        // column hold different types.
        switch (sqlite3_column_type(stmt, c)) {
          case SQLITE_NULL:
            row.push_back(core::Variant::Null());
            break;
          case SQLITE_INTEGER:
            row.emplace_back(static_cast<int32_t>(sqlite3_column_int(stmt, c)));
            break;
          case SQLITE_FLOAT:
            row.emplace_back(sqlite3_column_double(stmt, c));
            break;
          default:
            row.emplace_back(
                std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c))));
        }
      }
      rows.push_back(std::move(row));
    }
    // The message is read before finalizing, which may change it, and the statement is finalized
    // before the throw, so an error does not leave it open.
    const std::string error = sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) throw Exception("SQLite: " + error + " in: " + sql);
    return rows;
  }

 private:
  sqlite3* db_ = nullptr;
};

// The rows of the last open, walked by the session.
class MemoryDataSet : public core::TDataSet {
 public:
  core::TBookmark GetBookmark() override { return core::TBookmark{static_cast<uint8_t>(row)}; }
  // An empty bookmark leads back to the first row.
  void GotoBookmark(const core::TBookmark& b) override { row = b.empty() ? 0 : b[0]; }
  // Without the check, size() - 1 on an empty set would wrap round to a huge row number.
  void Last() override { row = rows.empty() ? 0 : rows.size() - 1; }
  // The position one past the last row means the end: with three rows, rows 0 to 2 are readable
  // and 3 is the end. An empty set is at its end from the start.
  bool Eof() override { return row >= rows.size(); }
  void Next() override {
    if (row < rows.size()) ++row;
  }
  // The count comes from the first row, so a result without rows reports no fields.
  int32_t FieldCount() override { return rows.empty() ? 0 : static_cast<int32_t>(rows[0].size()); }
  core::Variant FieldValue(int32_t index) override {
    return rows.at(row).at(static_cast<size_t>(index));
  }

  std::vector<std::vector<core::Variant>> rows;
  size_t row = 0;
};

// Renders "SELECT fields FROM tables [WHERE joins and (condition)]".
class PlainSelectSQL : public sql::Tq3SQL {
 public:
  // Builds the text afresh from the object's lists on each call. With table RES, field RES_DESCR
  // of RES and the condition "RES_ID = 1" it gives "SELECT RES.RES_DESCR FROM RES WHERE RES_ID =
  // 1".
  std::string SQL() override {
    std::string fields;
    for (uint16_t i = 0; i < FieldCount(); ++i) {
      const sql::TSQLField f = GetField(i);
      fields += (i ? ", " : "") + (f.Table.empty() ? f.Field : f.Table + "." + f.Field);
    }
    std::string tables;
    for (uint16_t i = 0; i < TableCount(); ++i) {
      const sql::TSQLTable t = GetTable(i);
      tables += (i ? ", " : "") + t.Name + (t.Alias.empty() ? "" : " " + t.Alias);
    }
    // Inner joins and the condition go into the WHERE clause.
    std::string where;
    for (uint16_t i = 0; i < JoinCount(); ++i) {
      const sql::TSQLJoin j = GetJoin(i);
      where += (i ? " and " : "") + j.Table1 + "." + j.Field1 + " = " + j.Table2 + "." + j.Field2;
    }
    // After a join the condition needs its brackets: and binds tighter than or, so "A = 1 or B =
    // 2" without them would let rows with B = 2 through unjoined.
    if (!Condition().empty()) where += where.empty() ? Condition() : " and (" + Condition() + ")";
    std::string text = "SELECT " + (fields.empty() ? std::string("*") : fields) + " FROM " + tables;
    if (!where.empty()) text += " WHERE " + where;
    std::string order;
    for (uint16_t i = 0; i < SortFieldCount(); ++i) {
      const sql::TSQLOrderField o = GetSortField(i);
      order += (i ? ", " : "") + (o.Table.empty() ? o.Field : o.Table + "." + o.Field) +
               (o.Order == sql::q3oAsc ? "" : " DESC");
    }
    if (!order.empty()) text += " ORDER BY " + order;
    return text;
  }
  std::string GetConectionTestQuery() override { return "SELECT 1"; }
  // The table and every stored, single-valued field the session's schema
  // gives it, each selected under its own name.
  void AddSQLTableandFields(const std::string& Name, const std::string& Alias, bool RequireRecord,
                            const std::string& TableCondition, bool BypassCache,
                            const std::string& TableSQL, const std::string& TablePrms) override {
    AddSQLTable(Name, Alias, RequireRecord, TableCondition, BypassCache, TableSQL, TablePrms);
    // Without a session, or for a table the schema lookup answers with null, the table is added
    // with no fields; if nothing else adds one, SQL() selects "*".
    const sql::SqlSchemaTable* info = session ? session->GetTableInfo(Name) : nullptr;
    for (int32_t f = 0; info && f < info->FieldCount(); ++f) {
      const sql::SqlSchemaField& field = info->FieldAt(f);
      if (!field.IsMultiValue()) AddSQLField(Alias.empty() ? Name : Alias, field.Name, field.Name);
    }
  }
  void AddSQLTableandAllFields(const std::string& Name, const std::string& Alias,
                               bool RequireRecord, const std::string& TableCondition,
                               bool BypassCache, const std::string& TableSQL,
                               const std::string& TablePrms) override {
    AddSQLTableandFields(Name, Alias, RequireRecord, TableCondition, BypassCache, TableSQL,
                         TablePrms);
  }

  // The session whose schema lists a table's fields; none lists nothing.
  sql::TQ3Database* session = nullptr;
};

// MemoryQuery and MemoryDriver refer to each other, so the query members that use the driver are
// defined below both classes.
class MemoryDriver;

class MemoryQuery : public sql::Tq3Query {
 public:
  MemoryQuery(MemoryDriver* owner, sql::TQ3Database* session);
  ~MemoryQuery() override;

  core::TStringList& GetInternalSQL() override { return internal_; }
  bool GetPrepared() override { return prepared; }
  bool GetRequestLive() override { return requestLive; }
  void SetRequestLive(bool Value) override { requestLive = Value; }
  int32_t GetRowsAffected() override { return 0; }
  bool GetUniDirectional() override { return uniDirectional; }
  void SetUniDirectional(bool Value) override { uniDirectional = Value; }
  // Nothing is compiled ahead; the flag just lets tests see whether the session prepared or
  // unprepared the query.
  void Prepare() override { prepared = true; }
  void UnPrepare() override { prepared = false; }
  core::TDataSet& DS() override { return ds_; }

  bool prepared = false;
  bool requestLive = false;
  bool uniDirectional = false;
  bool failClose = false;
  // Set to the query's name when it is freed.
  std::vector<std::string>* freed = nullptr;
  std::string name;

 protected:
  void DoOpen() override;
  int32_t DoExecSQL() override;
  void DoClose() override {
    ds_.rows.clear();
    ds_.row = 0;
    // Raised after the rows are dropped, so the data set is empty even when the close fails.
    if (failClose) throw Exception("close failed");
  }
  // Nothing to do here, since DoOpen passes Params() to the store, which binds them by name.
  void AssignInternalParameters() override {}

 private:
  // Not owned; the driver must still exist whenever the query is opened or executed.
  MemoryDriver* owner_;
  core::TStringList internal_;
  MemoryDataSet ds_;
};

class MemoryDriver : public TQ3Database {
 public:
  // ---- what the test sets
  MemoryStore store;
  // Names passed to Step, in call order.
  std::vector<std::string> trace;
  // Operations that raise "<name> failed".
  std::set<std::string> failing;
  // GetStructure hands this object to the session, so tests fill it before Open.
  std::shared_ptr<schema::TTableStructure> structure = std::make_shared<schema::TTableStructure>();
  // The three default IDs differ, so a test can tell when one is used in place of another.
  int32_t lookedUpUser = 41;
  int32_t lookedUpRes = 42;
  int32_t cacheID = 43;
  bool connected = true;
  bool hasTest = false;
  bool testAnswer = true;
  bool genericPrompt = true;
  bool showLoginAnswer = false;
  bool baseSqlObject = false;
  // Reads the identity and applies structure security from the session's
  // own tables instead of answering the fixed IDs below.
  bool tableSecurity = false;
  // What DBType() reports; the statements run on SQLite whatever it says.
  TDatabaseType dbType = dbOracle;
  // Called by PopulateQueryCache with the driver itself; when empty, the cache is left unfilled.
  std::function<void(MemoryDriver&)> populate;
  // Counted before the statement runs, so an open that SQLite refuses counts as well.
  int32_t opens = 0;
  // Whether each open asked for large-text columns whole, in order.
  std::vector<bool> blobOpens;
  std::string userName = "tester";

  // ---- state the tests read or change
  void SetIdentities(int32_t user, int32_t res, int32_t originator) {
    // Writes the IDs straight into the session's identity, bypassing LookupUserID and LookupResID,
    // so a test can change who is logged on after the session is open.
    fIdentity.UserID = user;
    fIdentity.ResID = res;
    fIdentity.OriginatorID = originator;
  }
  // The driver's transaction calls and isolation changes, in order.
  std::vector<std::string> txCalls;
  TTransIsolation isolation = tiReadCommitted;
  bool inTransaction = false;
  bool serverRunsTriggers = false;
  std::vector<std::string> tableNames;
  // Lists the configured scripts folder instead of one made-up script.
  bool realScripts = false;
  // The statements executed, in order.
  std::vector<std::string> executed;
  // Pending events and touched tables the last commit carried.
  int32_t eventsAtCommit = -1;
  std::vector<std::string> touchedAtCommit;

  // ---- the driver
  std::string GetDatabaseName() override { return "memory"; }
  void SetDatabaseName(const std::string&) override {}
  std::string GetSessionName() override { return "memory"; }
  void SetSessionName(const std::string&) override {}
  std::string GetUserName() override {
    Step("GetUserName");
    return userName;
  }
  void SetUserName(const std::string& Value) override { userName = Value; }
  std::string GetPassword() override { return std::string(); }
  void SetPassword(const std::string&) override {}
  TTransIsolation GetTransIsolation() override { return isolation; }
  void SetTransIsolation(TTransIsolation Value) override {
    txCalls.push_back("isolation " + std::to_string(Value));
    isolation = Value;
  }
  bool GetConnected() override {
    // Checks failing directly instead of calling Step, so connection checks do not appear in
    // trace. ConnectionTest does the same.
    if (failing.count("GetConnected")) throw Exception("GetConnected failed");
    return connected;
  }
  void SetConnected(bool Value) override { connected = Value; }
  bool GetInTransaction() override { return inTransaction; }
  // Real SQLite transactions, so a rollback leaves nothing behind.
  void DoStartTransaction() override {
    txCalls.push_back("begin");
    // The attempt is already in txCalls when this raises, but BEGIN has not run and inTransaction
    // is still false.
    Step("DoStartTransaction");
    store.Exec("BEGIN");
    inTransaction = true;
  }
  void DoCommit(const TKODataEventList* PendingEvents,
                const core::TStringList& TouchedTables) override;
  void DoRollback() override {
    txCalls.push_back("rollback");
    // SQLite reports an error for ROLLBACK outside a transaction, so it is sent only while one is
    // open. The call is recorded either way.
    if (inTransaction) store.Exec("ROLLBACK");
    inTransaction = false;
  }
  bool ServerRunsOnCommitTriggers() override { return serverRunsTriggers; }
  bool GetReadOnly() override { return false; }
  void SetReadOnly(bool) override {}
  bool UseGenericLoginPrompt() override { return genericPrompt; }
  bool ShowLogin() override {
    Step("ShowLogin");
    return showLoginAnswer;
  }
  void DoOpen() override { Step("DoOpen"); }
  void DoAfterOpen() override { Step("DoAfterOpen"); }
  void Close() override {}
  void DoGetTableNames(core::TStringList& List) override {
    for (const std::string& name : tableNames) List.Add(name);
  }
  // Goes straight to the store and is not listed in executed, which holds the statements run
  // through MemoryQuery. The result is 0 whatever the statement changed.
  int32_t Execute(const std::string& SQL) override {
    store.Exec(SQL);
    return 0;
  }
  // The procedure name is ignored and an ordinary query is returned.
  std::unique_ptr<sql::Tq3Query> GetProc(const std::string&) override { return CreateQuery(); }
  TDatabaseType DBType() override { return dbType; }
  std::string Description() override { return "in-memory test driver"; }
  std::string DriverCode() override { return kMemoryDriverCode; }
  bool HasConnectionTest() override { return hasTest; }
  bool ConnectionTest() override {
    if (failing.count("ConnectionTest")) throw Exception("ConnectionTest failed");
    return testAnswer;
  }

  int32_t QueryCacheLength() override {
    Step("QueryCacheLength");
    return TQ3Database::QueryCacheLength();
  }
  void PopulateQueryCache() override {
    Step("PopulateQueryCache");
    if (populate) populate(*this);
  }
  std::unique_ptr<sql::Tq3SQL> GetSQLObject() override {
    if (baseSqlObject) return TQ3Database::GetSQLObject();
    auto object = std::make_unique<PlainSelectSQL>();
    // Gives the object access to the schema, which AddSQLTableandFields needs to list a table's
    // fields.
    object->session = this;
    return object;
  }
  std::unique_ptr<sql::Tq3Query> CreateQuery() override {
    // The driver is passed twice: as the owner whose store and counters the query uses, and as the
    // session of the base class.
    return std::make_unique<MemoryQuery>(this, this);
  }
  TStructureRef GetStructure() override {
    Step("GetStructure");
    return structure;
  }
  void GetIDMultiplierAndAddition() override {
    Step("GetIDMultiplierAndAddition");
    IdRanges().SetIDMultiplier(1000);
  }
  int32_t LookupUserID() override {
    Step("LookupUserID");
    // The step is recorded before the choice, so trace looks the same whether the fixed ID or the
    // base class's lookup answers.
    return tableSecurity ? TQ3Database::LookupUserID() : lookedUpUser;
  }
  int32_t LookupResID() override {
    Step("LookupResID");
    return tableSecurity ? TQ3Database::LookupResID() : lookedUpRes;
  }
  int32_t GetCacheID() override {
    Step("GetCacheID");
    return tableSecurity ? TQ3Database::GetCacheID() : cacheID;
  }
  void FillScriptList() override {
    Step("FillScriptList");
    if (realScripts)
      TQ3Database::FillScriptList();
    else
      fScriptList->Add("first.sql");
  }
  TStringListRef GetFilterGroups(const TStructureRef&) override {
    Step("GetFilterGroups");
    return std::make_shared<core::TStringList>();
  }
  TStringListRef GetSupportedFns() override {
    Step("GetSupportedFns");
    return TQ3Database::GetSupportedFns();
  }
  void ModifyStructure() override {
    Step("ModifyStructure");
    // The base class's structure changes are applied only with tableSecurity; otherwise the schema
    // stays as the test built it. ModifyFunctionalAccess below has no such switch.
    if (tableSecurity) TQ3Database::ModifyStructure();
  }
  void ModifyFunctionalAccess() override {
    Step("ModifyFunctionalAccess");
    TQ3Database::ModifyFunctionalAccess();
  }
  void SetDefaultFilter(const std::string& FilterName, const std::string& ParamsStr) override {
    Step("SetDefaultFilter");
    TQ3Database::SetDefaultFilter(FilterName, ParamsStr);
  }

  // Records first and raises second, so a failing operation still shows in trace. With "DoOpen" in
  // failing, trace gains "DoOpen" and the error reads "DoOpen failed". A name in failing must
  // match the string passed here exactly.
  void Step(const std::string& name) {
    trace.push_back(name);
    if (failing.count(name)) throw Exception(name + " failed");
  }
};

inline MemoryQuery::MemoryQuery(MemoryDriver* owner, sql::TQ3Database* session)
    : Tq3Query(session), owner_(owner) {}

inline MemoryQuery::~MemoryQuery() {
  // The list that freed points to must outlive the query, including queries still cached when the
  // session is destroyed.
  if (freed) freed->push_back(name);
}

inline void MemoryQuery::DoOpen() {
  ++owner_->opens;
  owner_->blobOpens.push_back(NeedsBlobHandling());
  // Rows come back complete or not at all: if the store raises, the assignment does not happen and
  // the data set keeps what it had.
  ds_.rows = owner_->store.Rows(internal_.Text(), &Params());
  ds_.row = 0;
}

inline void MemoryDriver::DoCommit(const TKODataEventList* PendingEvents,
                                   const core::TStringList& TouchedTables) {
  txCalls.push_back("commit");
  // -1 stands for a null list and 0 for an empty one. As -1 is also the starting value, txCalls
  // tells whether a commit was tried.
  eventsAtCommit = PendingEvents ? PendingEvents->count() : -1;
  touchedAtCommit = TouchedTables.ToStringArray();
  // Raising here skips COMMIT and leaves inTransaction true, so a following DoRollback still
  // undoes the work in SQLite.
  Step("DoCommit");
  store.Exec("COMMIT");
  inTransaction = false;
}

inline int32_t MemoryQuery::DoExecSQL() {
  // Recorded before it runs, so a statement that SQLite refuses is listed too.
  owner_->executed.push_back(internal_.Text());
  owner_->store.Exec(internal_.Text());
  return 0;
}

// Registers the driver under kMemoryDriverCode once per process.
void RegisterMemoryDriver();

}  // namespace kov::database::testing
