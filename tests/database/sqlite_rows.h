#pragma once

// Every row of an SQL object's query, read from the SQLite session double.

#include "database/security/functional_access.h"
#include "sqlite_session.h"

namespace kov::database::testing {

class SqliteRows : public TRowReader {
 public:
  explicit SqliteRows(SqliteSession& db) : db_(db) {}
  void ForEachRow(sql::Tq3SQL& SqlObject, const Callback<void(const TRowValues&)>& Row) override {
    int handed = 0;
    for (const TRowValues& row : db_.Rows(SqlObject.SQL())) {
      if (handed++ == failAfter) throw Exception("connection lost");
      Row(row);
    }
  }
  int failAfter = -1;  // rows handed before the read fails; -1 never

 private:
  SqliteSession& db_;
};

}  // namespace kov::database::testing
