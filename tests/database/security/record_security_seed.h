#pragma once

// Real SQL over seeded security tables: a SQLite session double whose SQL
// objects also render their sort order (ties in storage order), a row
// reader that binds the SQL object's parameters, a schema read from the
// SQLite tables themselves, and the host the security readers ask.

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "database/security/functional_access.h"
#include "database/security/record_security_host.h"
#include "schema/tables/table_structure.h"
#include "small_schema.h"
#include "sqlite_session.h"

namespace kov::database::testing {

class OrderedSQL : public PlainSQL {
 public:
  std::string SQL() override {
    std::string text = PlainSQL::SQL();
    if (SortFieldCount() == 0) return text;
    text += " ORDER BY ";
    for (uint16_t i = 0; i < SortFieldCount(); ++i) {
      const sql::TSQLOrderField f = GetSortField(i);
      text += f.Table + "." + f.Field + (f.Order == core::q3oDesc ? " DESC, " : ", ");
    }
    return text + GetTable(0).Alias + ".rowid";
  }
};

class SecuritySession : public SqliteSession {
 public:
  std::unique_ptr<sql::Tq3SQL> GetSQLObject() override { return std::make_unique<OrderedSQL>(); }
};

// Every row, the SQL object's parameters bound by name as text.
class BoundRows : public TRowReader {
 public:
  explicit BoundRows(SqliteSession& db) : db_(db) {}
  void ForEachRow(sql::Tq3SQL& SqlObject, const Callback<void(const TRowValues&)>& Row) override {
    const std::string text = SqlObject.SQL();
    db_.log.push_back(text);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_.Handle(), text.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
      throw ESqliteError(sqlite3_errmsg(db_.Handle()));
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(stmt, sqlite3_finalize);
    const core::TParams& params = SqlObject.Params();
    for (int32_t i = 0; i < params.Count(); ++i) {
      const int index = sqlite3_bind_parameter_index(stmt, (":" + params[i].Name()).c_str());
      if (index > 0 && !params[i].IsNull()) {
        const std::string value = params[i].Value().AsString();
        sqlite3_bind_text(stmt, index, value.c_str(), -1, SQLITE_TRANSIENT);
      }
    }
    std::vector<TRowValues> rows;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      rows.emplace_back();
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        const unsigned char* t = sqlite3_column_text(stmt, c);
        rows.back().push_back(t ? core::Variant(std::string(reinterpret_cast<const char*>(t)))
                                : core::Variant::Null());
      }
    }
    if (rc != SQLITE_DONE) throw ESqliteError(sqlite3_errmsg(db_.Handle()));
    for (const TRowValues& row : rows) Row(row);
  }

 private:
  SqliteSession& db_;
};

// A schema holding every table of the SQLite database with its columns,
// each table under its own name as code. Db is any SQLite double with
// Column (the session double, the test driver's store).
template <class Db>
void StructureFromSqlite(Db& db, schema::TTableStructure& structure) {
  for (const std::string& table :
       db.Column("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid")) {
    std::vector<FieldSpec> fields;
    for (const std::string& column :
         db.Column("SELECT name FROM pragma_table_info('" + table + "')"))
      fields.push_back({column, column});
    AddTable(structure, table, table + " table", fields).SetTableCode(table);
  }
}

// The users, roles and rule tables of a small installation: the default
// user (1), an administrator (2, resource 1) and jsmith (3, resource 2);
// roles 1 ADMINISTRATORS and 2 USERS, held directly, 3 a field-access role,
// 4 a row-level role, 5 and 6 plain roles for the tests to hand out.
template <class Db>
void SeedSecurityTables(Db& db, bool RoleTypeColumn = true) {
  db.Exec(
      "CREATE TABLE USR (USR_ID INTEGER, USR_LOGON VARCHAR(40), USR_RES_ID INTEGER,"
      " USR_FULLNAME VARCHAR(80), USR_CITY VARCHAR(40));"
      "CREATE TABLE RES (RES_ID INTEGER, RES_DESCR VARCHAR(80), RES_USRLOGON VARCHAR(40),"
      " RES_USR_ID INTEGER, RES_OFFICE VARCHAR(40));"
      "CREATE TABLE URL (URL_USR_ID INTEGER, URL_ROL_ID INTEGER);"
      "CREATE TABLE URG (URG_USR_ID INTEGER, URG_RGP_ID INTEGER);"
      "CREATE TABLE RGL (RGL_RGP_ID INTEGER, RGL_ROL_ID INTEGER);"
      "CREATE TABLE TLS (TLS_ROL_ID INTEGER, TLS_TBL VARCHAR(3), TLS_READ TEXT, TLS_UPDATE TEXT,"
      " TLS_APPEND TEXT, TLS_DELETE TEXT, TLS_REPORTS_READ TEXT);"
      "CREATE TABLE ULS (ULS_USR_ID INTEGER, ULS_TBL VARCHAR(3), ULS_READ TEXT, ULS_UPDATE TEXT,"
      " ULS_APPEND TEXT, ULS_DELETE TEXT);"
      "CREATE TABLE EVL (EVL_ROL_ID INTEGER, EVL_ENTITY VARCHAR(40), EVL_VERB VARCHAR(20),"
      " EVL_LOGIC TEXT);"
      "CREATE TABLE SFT (SFT_ID INTEGER, SFT_DESCR VARCHAR(40));"
      "CREATE TABLE SKS (SKS_ROL_ID INTEGER, SKS_SFT_ID INTEGER, SKS_CLOB TEXT);"
      "CREATE TABLE FAC (FAC_ROL_ID INTEGER, FAC_TBL VARCHAR(3), FAC_FIELDNAME VARCHAR(40),"
      " FAC_LEVEL INTEGER, FAC_ISMANDATORY INTEGER);"
      "CREATE TABLE TAC (TAC_ROL_ID INTEGER, TAC_TBL VARCHAR(3), TAC_LINK_TBL VARCHAR(3),"
      " TAC_FLD VARCHAR(40), TAC_FLD_VAL VARCHAR(40), TAC_LEVEL INTEGER);"
      "CREATE TABLE CDE (CDE_CAT VARCHAR(20), CDE_CODE VARCHAR(20), CDE_VAL VARCHAR(40));"
      "CREATE TABLE BKG (BKG_ID INTEGER, BKG_RES_ID INTEGER, BKG_JOB_ID INTEGER, BKG_NOTES TEXT);"
      "CREATE TABLE JOB (JOB_ID INTEGER, JOB_DESCR VARCHAR(80));"
      "INSERT INTO USR VALUES (1, 'Default', NULL, 'Default user', NULL),"
      " (2, 'Administrator', 1, 'Administrator', 'Leeds'), (3, 'jsmith', 2, 'Smith, John', 'York');"
      "INSERT INTO RES VALUES (1, 'Administrator', 'Administrator', 2, 'HQ'),"
      " (2, 'Smith, John', 'jsmith', 3, 'North');"
      "INSERT INTO URL VALUES (2, 1), (3, 2);"
      "INSERT INTO SFT VALUES (1, 'Visible'), (2, 'Edit');"
      "INSERT INTO CDE VALUES ('SEC', 'FLA_MND', 'N');");
  db.Exec(RoleTypeColumn
              ? "CREATE TABLE ROL (ROL_ID INTEGER, ROL_DESCR VARCHAR(40), ROL_TYPE VARCHAR(3));"
                "INSERT INTO ROL VALUES (1, 'ADMINISTRATORS', NULL), (2, 'USERS', NULL),"
                " (3, 'FIELDS', 'FLA'), (4, 'ROWS', 'RLA'), (5, 'PLANNERS', NULL),"
                " (6, 'AUDITORS', NULL);"
              : "CREATE TABLE ROL (ROL_ID INTEGER, ROL_DESCR VARCHAR(40));"
                "INSERT INTO ROL VALUES (1, 'ADMINISTRATORS'), (2, 'USERS'), (3, 'FIELDS'),"
                " (4, 'ROWS'), (5, 'PLANNERS'), (6, 'AUDITORS');");
}

// The host over the session double: the schema is read from the database
// when first asked for, after the test has seeded its rows.
class TestSecurityHost : public TRecordSecurityHost {
 public:
  explicit TestSecurityHost(SqliteSession& db) : db_(db), rows_(db) {}
  sql::TQ3Database& SecuritySession() override { return db_; }
  TRowReader& SecurityRows() override { return rows_; }
  schema::TTableStructure* SecurityStructure() override {
    if (!structure_) {
      structure_ = std::make_unique<schema::TTableStructure>();
      StructureFromSqlite(db_, *structure_);
    }
    return structure_.get();
  }
  int32_t GetUserID() override { return userID; }
  int32_t GetResID() override { return resID; }

  int32_t userID = 3;
  int32_t resID = 2;

 private:
  SqliteSession& db_;
  BoundRows rows_;
  std::unique_ptr<schema::TTableStructure> structure_;
};

}  // namespace kov::database::testing
