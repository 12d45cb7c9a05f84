#pragma once

// The server's own statements on one table of the user's schema: whether a
// row exists and its change count, and the insert, update and delete of a
// row. Table and column names come from the schema and must be plain SQL
// names; every value is bound. They work on the stored table, never on the
// connection's secured view of the same name.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "appserver/sqlite/sqlite_cell.h"
#include "core/variant/variant.h"

namespace kov::schema {
class TTableFieldInfo;
class TTableInfo;
}  // namespace kov::schema

namespace kov::appserver {

class TSqliteDatabase;
struct TInsertTextMemo;

// A column and the value to store in it.
using TColumnValues = std::vector<std::pair<schema::TTableFieldInfo*, core::Variant>>;
// A column and the cell to store in it, as binding the value of the
// column's type stores it (SqliteCellOf).
using TColumnCells = std::vector<std::pair<schema::TTableFieldInfo*, TSqliteCell>>;

// Not thread-safe: one thread at a time, on the session's thread.
class TTableWriter {
 public:
  // Raises when the table has no ID column or a name is not plain. With
  // `countText` (kept by a caller that writes many rows of the table, and
  // emptied with the schema whose names it holds), the change count's read
  // takes its text from there, built there once.
  TTableWriter(TSqliteDatabase& session, schema::TTableInfo& table,
               std::string* countText = nullptr);

  // The row's stored change count (null read as 0; 0 for a table without
  // one); nothing when no row has the ID.
  std::optional<int32_t> StoredChangeCount(int32_t id);
  // How many stored rows have that value in the column, whoever may read
  // them; with `notNull`, only those where that column is not NULL.
  int64_t StoredRowCount(const std::string& column, int32_t value,
                         const std::string& notNull = {});

  // With a memo (kept by a caller that writes many rows of the table, and
  // dropped with the schema whose columns it names): a row of the same
  // columns as the memo's takes its text, without building it or checking
  // the names again; another row's text replaces it.
  void Insert(const TColumnValues& values, TInsertTextMemo* memo = nullptr);
  void Insert(const TColumnCells& cells, TInsertTextMemo* memo = nullptr);
  // Whether SQLite itself refuses a second row of an ID as it inserts the
  // row (the insert raises): the ID column is the stored table's rowid (as
  // IsRowIDColumn tells), no conflict clause of the table's definition
  // lets an insert give way and no trigger (of the file or a temp one of
  // the connection) is defined on the table. Kept in the memo with the
  // main and temp schema versions, compared again at every ask, and on the
  // connection for the file's schema version, so that SQLite is asked once
  // per version.
  bool RefusesTakenId(TInsertTextMemo& memo);
  // Answers whether a row was changed.
  bool Update(int32_t id, const TColumnValues& values);
  bool Update(int32_t id, const TColumnCells& cells);
  bool Delete(int32_t id);

 private:
  // The stored table's qualified name.
  std::string Stored() const;
  int32_t Run(const std::string& text, const TColumnCells& cells, std::optional<int32_t> id);

  TSqliteDatabase& session_;
  schema::TTableInfo& table_;
  std::string idColumn_;
  // The change count read's text: the caller's, or ownCountText_.
  std::string* countText_;
  std::string ownCountText_;
};

}  // namespace kov::appserver
