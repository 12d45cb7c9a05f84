/*
 * Executes SQL text on a private in-memory database, so a test can check the rows a statement
 * returns and not only its wording. The constructor opens the connection and registers the extra
 * functions before any statement can run. Exec then builds tables and data, and Query prepares,
 * binds, steps and collects. Both use the one connection, so what Exec creates stays visible to
 * Query until the object is destroyed. An SQL error in either becomes a std::runtime_error with
 * SQLite's message and the statement.
 */
#pragma once

// A small SQLite database for checking generated statements: it runs them
// and answers their rows as text ("NULL" for null), with the Oracle-style
// functions the generic dialect writes (Greatest, Least, Trunc) registered.

#include <sqlite3.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace kov::sql::testing {

using Rows = std::vector<std::vector<std::string>>;

class SqliteDb {
 public:
  SqliteDb() {
    if (sqlite3_open(":memory:", &db_) != SQLITE_OK) throw std::runtime_error("sqlite open");
    Register("Greatest", &Extreme<true>);
    Register("Least", &Extreme<false>);
    sqlite3_create_function(db_, "Trunc", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, &Trunc,
                            nullptr, nullptr);
  }
  ~SqliteDb() { sqlite3_close(db_); }
  // Copying is deleted because two owners would close the same connection twice.
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  void Exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      // Copied first, because sqlite3_free releases the buffer that err points to.
      std::string msg = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error(msg + " in: " + sql);
    }
  }

  // Runs a SELECT; named parameters (":name") take the given values.
  Rows Query(const std::string& sql, const std::map<std::string, double>& params = {}) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
    for (const auto& [name, value] : params) {
      // SQLite counts the colon as part of a parameter's name, so callers pass "fnpDate0" without
      // it. Index 0 means the statement has no such parameter, and the value is skipped.
      const int index = sqlite3_bind_parameter_index(stmt, (":" + name).c_str());
      if (index > 0) sqlite3_bind_double(stmt, index, value);
    }
    Rows rows;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        const unsigned char* text = sqlite3_column_text(stmt, c);
        row.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
      }
      rows.push_back(row);
    }
    // Finalized before rc is checked, so the statement is released on the throwing path too.
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
      throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
    return rows;
  }

  sqlite3* Handle() { return db_; }

 private:
  void Register(const char* name, void (*fn)(sqlite3_context*, int, sqlite3_value**)) {
    // An argument count of -1 lets the function take any number of arguments.
    sqlite3_create_function(db_, name, -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, fn, nullptr,
                            nullptr);
  }

  // Oracle's GREATEST and LEAST: null when any argument is null.
  template <bool greatest>
  static void Extreme(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    double best = 0;
    for (int i = 0; i < argc; ++i) {
      if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
      }
      const double v = sqlite3_value_double(argv[i]);
      // The first argument always replaces the starting 0, otherwise Greatest(-3, -5) would answer
      // 0 instead of -3.
      if (i == 0 || (greatest ? v > best : v < best)) best = v;
    }
    sqlite3_result_double(ctx, best);
  }

  static void Trunc(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    // The integer cast drops the fraction towards zero, so Trunc(-2.7) gives -2 and not -3.
    sqlite3_result_double(
        ctx, static_cast<double>(static_cast<long long>(sqlite3_value_double(argv[0]))));
  }

  sqlite3* db_ = nullptr;
};

}  // namespace kov::sql::testing
