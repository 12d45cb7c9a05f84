#pragma once

// A session double over a real in-memory SQLite database: its queries run
// their statements on SQLite (parameters bound by name, unset ones as NULL)
// and answer the first row of a result; its SQL objects render their table,
// fields and condition plainly, and expand the macro "_UPPER(" to "UPPER(".
// Every statement run is logged, so tests see what a driver would have run.

#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/db/dataset.h"
#include "core/text/string_list.h"
#include "sql/database.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::database::testing {

// The error a statement SQLite refuses raises: SQLite's own message.
class ESqliteError : public kov::Exception {
 public:
  KOV_ERROR_NAME("ESqliteError")
  using kov::Exception::Exception;
};

class SqliteSession;

// The first row of the last result.
class FirstRowDataSet : public core::TDataSet {
 public:
  core::TBookmark GetBookmark() override { return {}; }
  void GotoBookmark(const core::TBookmark&) override {}
  void Last() override {}
  bool Eof() override { return row.empty(); }
  int32_t FieldCount() override { return static_cast<int32_t>(row.size()); }
  core::TFieldType FieldDataType(int32_t) override { return core::ftString; }
  core::Variant FieldValue(int32_t index) override { return row.at(static_cast<size_t>(index)); }
  std::vector<core::Variant> row;
};

class PlainSQL : public sql::Tq3SQL {
 public:
  void ExpandOutIndependantSQL(std::string& AString) override {
    for (size_t at; (at = AString.find("_UPPER(")) != std::string::npos;) AString.erase(at, 1);
  }
  // Tables listed, inner joins and the condition in the WHERE clause.
  std::string SQL() override {
    std::string fields, tables, where;
    for (uint16_t i = 0; i < FieldCount(); ++i)
      fields += (i ? ", " : "") + GetField(i).Table + "." + GetField(i).Field;
    for (uint16_t i = 0; i < TableCount(); ++i)
      tables += (i ? ", " : "") + GetTable(i).Name + " " + GetTable(i).Alias;
    for (uint16_t i = 0; i < JoinCount(); ++i) {
      const sql::TSQLJoin j = GetJoin(i);
      where += (i ? " and " : "") + j.Table1 + "." + j.Field1 + " = " + j.Table2 + "." + j.Field2;
    }
    if (!Condition().empty()) where += where.empty() ? Condition() : " and (" + Condition() + ")";
    std::string text = "SELECT " + (fields.empty() ? std::string("*") : fields) + " FROM " + tables;
    if (!where.empty()) text += " WHERE " + where;
    return text;
  }
};

class SqliteQuery : public sql::Tq3Query {
 public:
  explicit SqliteQuery(SqliteSession* db);
  core::TStringList& GetInternalSQL() override { return internal_; }
  bool GetPrepared() override { return false; }
  bool GetRequestLive() override { return false; }
  void SetRequestLive(bool) override {}
  int32_t GetRowsAffected() override { return 0; }
  bool GetUniDirectional() override { return true; }
  void SetUniDirectional(bool) override {}
  void Prepare() override {}
  void UnPrepare() override {}
  core::TDataSet& DS() override { return ds_; }

 protected:
  void DoOpen() override;
  int32_t DoExecSQL() override;
  void DoClose() override { ds_.row.clear(); }
  void AssignInternalParameters() override { assigned_ = Params(); }

 private:
  // Runs the internal statement; with keepFirstRow the first row is kept.
  void Run(bool keepFirstRow);

  SqliteSession* db_;
  core::TStringList internal_;
  core::TParams assigned_;
  FirstRowDataSet ds_;
};

class SqliteSession : public sql::TQ3Database {
 public:
  SqliteSession() {
    if (sqlite3_open(":memory:", &db_) != SQLITE_OK) throw std::runtime_error("sqlite open");
  }
  // A session over a database file, shared with other sessions (one per
  // thread); a locked database is waited for up to BusyMs.
  explicit SqliteSession(const std::string& path, int BusyMs = 20000) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
      sqlite3_close(db_);
      throw std::runtime_error("sqlite open " + path);
    }
    sqlite3_busy_timeout(db_, BusyMs);
  }
  ~SqliteSession() override {
    cache.clear();
    sqlite3_close(db_);
  }

  std::unique_ptr<sql::Tq3Query> GetQuery() override {
    ++queriesHandedOut;
    if (!cache.empty()) {
      auto q = std::move(cache.back());
      cache.pop_back();
      return q;
    }
    return std::make_unique<SqliteQuery>(this);
  }
  std::unique_ptr<sql::Tq3SQL> GetSQLObject() override { return std::make_unique<PlainSQL>(); }
  bool AddQueryToCache(std::unique_ptr<sql::Tq3Query>& query) override {
    ++queriesReturned;
    cache.push_back(std::move(query));
    return true;
  }

  // Runs set-up SQL directly, outside the log.
  void Exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error(msg + " in: " + sql);
    }
  }
  // The first column of every row of a SELECT, as text.
  std::vector<std::string> Column(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
    std::vector<std::string> out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(stmt, 0);
      out.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
    }
    sqlite3_finalize(stmt);
    return out;
  }

  // Every row of a SELECT, NULL columns as null variants.
  std::vector<std::vector<core::Variant>> Rows(const std::string& sql) {
    log.push_back(sql);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
      throw ESqliteError(sqlite3_errmsg(db_));
    std::vector<std::vector<core::Variant>> rows;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      rows.emplace_back();
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        const unsigned char* text = sqlite3_column_text(stmt, c);
        rows.back().push_back(text ? core::Variant(std::string(reinterpret_cast<const char*>(text)))
                                   : core::Variant::Null());
      }
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) throw ESqliteError(sqlite3_errmsg(db_));
    return rows;
  }

  sqlite3* Handle() { return db_; }

  std::vector<std::string> log;  // every statement run through a query
  std::vector<std::unique_ptr<sql::Tq3Query>> cache;
  int queriesHandedOut = 0;
  int queriesReturned = 0;

 private:
  sqlite3* db_ = nullptr;
};

inline SqliteQuery::SqliteQuery(SqliteSession* db) : sql::Tq3Query(db), db_(db) {}

inline void SqliteQuery::DoOpen() { Run(true); }

inline int32_t SqliteQuery::DoExecSQL() {
  Run(false);
  return sqlite3_changes(db_->Handle());
}

inline void SqliteQuery::Run(bool keepFirstRow) {
  std::string sql;
  for (int32_t i = 0; i < internal_.Count(); ++i) sql += (i ? "\n" : "") + internal_[i];
  while (!sql.empty() && (sql.back() == '\n' || sql.back() == '\r' || sql.back() == ' '))
    sql.pop_back();
  db_->log.push_back(sql);
  ds_.row.clear();
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_->Handle(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
    throw ESqliteError(sqlite3_errmsg(db_->Handle()));
  for (int32_t i = 0; i < assigned_.Count(); ++i) {
    const core::TParam& p = assigned_[i];
    const int index = sqlite3_bind_parameter_index(stmt, (":" + p.Name()).c_str());
    if (index > 0 && !p.IsNull()) {
      const std::string text = p.Value().AsString();
      sqlite3_bind_text(stmt, index, text.c_str(), -1, SQLITE_TRANSIENT);
    }
  }
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW && keepFirstRow) {
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      const unsigned char* text = sqlite3_column_text(stmt, c);
      ds_.row.push_back(text ? core::Variant(std::string(reinterpret_cast<const char*>(text)))
                             : core::Variant::Null());
    }
  }
  sqlite3_finalize(stmt);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw ESqliteError(sqlite3_errmsg(db_->Handle()));
}

}  // namespace kov::database::testing
