#include "appserver/db/table_writes.h"

#include <sqlite3.h>

#include <charconv>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "appserver/db/row_write_plan.h"
#include "appserver/db/unreported_joins.h"
#include "appserver/sqlite/kept_statement.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "appserver/sqlite/sqlite_rows.h"
#include "appserver/sqlite/statement_cache.h"
#include "core/text/ascii_case.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "sql/expressions/sql_identifier.h"

namespace kov::appserver {

namespace {

// One of the connection's kept row writes of this text, compiled when it
// keeps none. The text names the table, the columns and the kind of
// statement, so a kept one is only ever handed out for its own shape. Kept
// again once it ran to its end; one that failed is finalized. The kept
// statements are those of the session's schema: a new schema (a new object)
// drops them. Each use binds every parameter (Run checks their number), so
// the bindings are not cleared in between (BindsEveryUse), but for a long
// text's.
SqliteKeptStatement KeptWrite(TSqliteDatabase& session, const std::string& text) {
  SqliteConnection& connection = session.Connection();
  SqliteStatementCache& cache = connection.WriteStatements();
  cache.UseAuthority(session.DatabaseStructure());
  return SqliteKeptStatement(connection, cache, text, SqliteKeptStatement::Keep::AfterCleanRun);
}

// The values as the cells binding each as a value of its column's type
// stores, their texts kept in `texts`.
TColumnCells CellsOf(const TColumnValues& values, TCellTexts& texts) {
  TColumnCells cells;
  cells.reserve(values.size());
  for (const auto& [field, value] : values)
    cells.emplace_back(field, SqliteCellOf(field->FieldType(), value, texts));
  return cells;
}

// Whether a cell's text is longer than a kept statement should hold on to
// between two uses (kKeptTextBytes).
constexpr size_t kKeptTextBytes = 4096;
bool HasLongText(const TColumnCells& cells) {
  for (const auto& cell : cells)
    if (cell.second.kind == TSqliteCell::Text && cell.second.text.size() > kKeptTextBytes)
      return true;
  return false;
}

// The marker of the value at that place: ":P" and its number.
void AppendMarker(std::string& text, size_t place) {
  char digits[24];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), place).ptr;
  text += ":P";
  text.append(digits, end);
}

// Whether the text holds the word (upper case) anywhere outside a longer
// name: a column named ..._CONFLICT does not count, a quoted name or a
// comment holding the word does.
bool HoldsKeyword(std::string_view text, std::string_view word) {
  for (size_t at = 0; at + word.size() <= text.size(); ++at) {
    if (!core::SameText(text.substr(at, word.size()), word)) continue;
    const bool starts = at == 0 || !IsSqlNameChar(text[at - 1]);
    const bool ends = at + word.size() == text.size() || !IsSqlNameChar(text[at + word.size()]);
    if (starts && ends) return true;
  }
  return false;
}

}  // namespace

TTableWriter::TTableWriter(TSqliteDatabase& session, schema::TTableInfo& table,
                           std::string* countText)
    : session_(session),
      table_(table),
      idColumn_(table.IDFieldName()),
      countText_(countText != nullptr ? countText : &ownCountText_) {
  if (!table.HasID() || idColumn_.empty())
    throw Exception("Table " + table.TableName() + " has no ID column");
  sql::CheckPlainSqlIdentifier(table.TableName(), "The table name");
  sql::CheckPlainSqlIdentifier(idColumn_, "The ID column");
}

std::optional<int32_t> TTableWriter::StoredChangeCount(int32_t id) {
  if (countText_->empty()) {
    // Named here, not by every writer: a caller's kept text is built once.
    const std::string column =
        table_.HasChangeCount() ? table_.TableName() + "_CHANGE_COUNT" : std::string("0");
    *countText_ = "SELECT " + column + " FROM " + Stored() + " WHERE " + idColumn_ + " = :ID";
  }
  SqliteKeptStatement kept = KeptWrite(session_, *countText_);
  kept.BindsEveryUse();
  SqliteStatement& statement = *kept;
  statement.BindInteger(1, id);
  std::optional<int32_t> count;
  if (statement.Step())
    count = statement.ColumnType(0) == SQLITE_NULL
                ? 0
                : static_cast<int32_t>(statement.ColumnInteger(0));
  kept.Ran();
  return count;
}

int64_t TTableWriter::StoredRowCount(const std::string& column, int32_t value,
                                     const std::string& notNull) {
  sql::CheckPlainSqlIdentifier(column, "The column name");
  std::string where = column + " = :VALUE";
  if (!notNull.empty()) {
    sql::CheckPlainSqlIdentifier(notNull, "The column name");
    where += " AND " + notNull + " IS NOT NULL";
  }
  SqliteStatement statement =
      session_.Connection().Prepare("SELECT COUNT(*) FROM " + Stored() + " WHERE " + where);
  statement.BindInteger(1, value);
  return statement.Step() ? statement.ColumnInteger(0) : 0;
}

void TTableWriter::Insert(const TColumnValues& values, TInsertTextMemo* memo) {
  TCellTexts texts;
  Insert(CellsOf(values, texts), memo);
}

void TTableWriter::Insert(const TColumnCells& cells, TInsertTextMemo* memo) {
  const auto sameColumns = [&cells](const TInsertTextMemo& known) {
    if (known.columns.size() != cells.size()) return false;
    for (size_t i = 0; i < cells.size(); ++i)
      if (known.columns[i] != cells[i].first) return false;
    return true;
  };
  if (memo != nullptr && !memo->text.empty() && sameColumns(*memo)) {
    Run(memo->text, cells, std::nullopt);
    return;
  }
  std::string text = "INSERT INTO " + Stored() + " (";
  text.reserve(text.size() + cells.size() * 32);
  for (size_t i = 0; i < cells.size(); ++i) {
    const std::string& name = cells[i].first->FieldName();
    sql::CheckPlainSqlIdentifier(name, "The column name");
    if (i) text += ", ";
    text += name;
  }
  text += ") VALUES (";
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i) text += ", ";
    AppendMarker(text, i);
  }
  text += ')';
  if (memo == nullptr) {
    Run(text, cells, std::nullopt);
    return;
  }
  memo->columns.clear();
  for (const auto& cell : cells) memo->columns.push_back(cell.first);
  memo->text = std::move(text);
  Run(memo->text, cells, std::nullopt);
}

bool TTableWriter::RefusesTakenId(TInsertTextMemo& memo) {
  SqliteConnection& connection = session_.Connection();
  // The memo's answer holds only while neither schema moved: another
  // writer may redefine the table (with a conflict clause) or give it a
  // trigger while the memo lives, and this connection may make a temp
  // trigger on it. Two kept pragma reads, asked for every row.
  const int64_t version = connection.MainSchemaVersion();
  const int64_t tempVersion = connection.TempSchemaVersion();
  if (memo.refusesTakenId && memo.refusesAtMainVersion == version &&
      memo.refusesAtTempVersion == tempVersion)
    return *memo.refusesTakenId;
  // What the file's own schema says is worked out once for its version on
  // the connection: the tables' definitions are the file's, whichever
  // session asks.
  const std::string key = "refuses taken ID " + table_.TableName() + "." + idColumn_;
  std::optional<bool> byFile = connection.KeptFact(key, version);
  if (!byFile) {
    // The ID column is the rowid when it is part of the table's key and no
    // index of its own keeps the key (a key of another type, of more
    // columns, DESC or WITHOUT ROWID has one), as IsRowIDColumn tells; a
    // conflict clause in the table's definition (ON CONFLICT REPLACE or
    // IGNORE) could make the insert give way instead of failing, and so
    // could a trigger (RAISE(IGNORE) drops the row unstored, answered as
    // written), so a table with any trigger keeps the look-up. One
    // statement reads the key's index, the definition (as written; a name
    // of other case finds none, and the look-up stays) and the triggers.
    int inKey = 0;
    const bool idIsKey =
        sqlite3_table_column_metadata(connection.Handle(), "main", table_.TableName().c_str(),
                                      idColumn_.c_str(), nullptr, nullptr, nullptr, &inKey,
                                      nullptr) == SQLITE_OK &&
        inKey != 0;
    SqliteStatement asked = connection.Prepare(
        "SELECT EXISTS (SELECT 1 FROM pragma_index_list(?1, 'main') WHERE origin = 'pk'),"
        " (SELECT sql FROM main.sqlite_schema WHERE type = 'table' AND name = ?1),"
        " EXISTS (SELECT 1 FROM main.sqlite_schema WHERE type = 'trigger'"
        " AND tbl_name = ?1 COLLATE NOCASE)");
    asked.BindText(1, table_.TableName());
    byFile = idIsKey && asked.Step() && asked.ColumnInteger(0) == 0 &&
             !HoldsKeyword(asked.ColumnText(1).value_or("CONFLICT"), "CONFLICT") &&
             asked.ColumnInteger(2) == 0;
    // Kept only when the schema did not move while it was read.
    if (connection.MainSchemaVersion() == version) connection.KeepFact(key, version, *byFile);
  }
  bool refuses = *byFile;
  if (refuses) {
    // A temp trigger on the table, this connection's own, drops the row
    // alike; the temp schema moves with every temporary view made, so it
    // is asked here, not kept on the connection.
    SqliteStatement& temp = connection.Upkeep(
        "SELECT EXISTS (SELECT 1 FROM sqlite_temp_master WHERE type = 'trigger'"
        " AND tbl_name = ?1 COLLATE NOCASE)");
    const SqliteResetAfterRead reset{temp};
    temp.BindText(1, table_.TableName());
    refuses = temp.Step() && temp.ColumnInteger(0) == 0;
  }
  memo.refusesTakenId = refuses;
  memo.refusesAtMainVersion = version;
  memo.refusesAtTempVersion = tempVersion;
  return refuses;
}

bool TTableWriter::Update(int32_t id, const TColumnValues& values) {
  TCellTexts texts;
  return Update(id, CellsOf(values, texts));
}

bool TTableWriter::Update(int32_t id, const TColumnCells& cells) {
  if (cells.empty()) return StoredChangeCount(id).has_value();
  std::string text = "UPDATE " + Stored() + " SET ";
  text.reserve(text.size() + cells.size() * 40);
  for (size_t i = 0; i < cells.size(); ++i) {
    const std::string& name = cells[i].first->FieldName();
    sql::CheckPlainSqlIdentifier(name, "The column name");
    if (i) text += ", ";
    text += name;
    text += " = ";
    AppendMarker(text, i);
  }
  text += " WHERE " + idColumn_ + " = :ID";
  return Run(text, cells, id) > 0;
}

bool TTableWriter::Delete(int32_t id) {
  return Run("DELETE FROM " + Stored() + " WHERE " + idColumn_ + " = :ID", {}, id) > 0;
}

std::string TTableWriter::Stored() const { return "main." + table_.TableName(); }

int32_t TTableWriter::Run(const std::string& text, const TColumnCells& cells,
                          std::optional<int32_t> id) {
  SqliteKeptStatement kept = KeptWrite(session_, text);
  // SQLite's copy of a long text would stay with the kept statement until
  // its next use: such a row's bindings are cleared as it is kept.
  if (!HasLongText(cells)) kept.BindsEveryUse();
  SqliteStatement& statement = *kept;
  // The text names the values' markers :P0, :P1, ... in order and :ID
  // after them, so SQLite numbers them so (from 1).
  const int count = static_cast<int>(cells.size()) + (id ? 1 : 0);
  if (statement.ParameterCount() != count)
    throw Exception("The row write of table " + table_.TableName() + " has " +
                    std::to_string(statement.ParameterCount()) + " parameters, not " +
                    std::to_string(count));
  for (size_t i = 0; i < cells.size(); ++i)
    BindSqliteCell(statement, static_cast<int>(i) + 1, cells[i].second);
  if (id) statement.BindInteger(count, *id);
  while (statement.Step()) {
  }
  const int32_t changed = static_cast<int32_t>(sqlite3_changes(session_.Connection().Handle()));
  kept.Ran();
  return changed;
}

}  // namespace kov::appserver
