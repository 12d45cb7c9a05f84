#include "appserver/db/table_writes.h"

#include <sqlite3.h>

#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "appserver/sqlite/sqlite_rows.h"
#include "core/db/params.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "sql/expressions/sql_identifier.h"

namespace kov::appserver {

TTableWriter::TTableWriter(TSqliteDatabase& session, schema::TTableInfo& table)
    : session_(session), table_(table), idColumn_(table.IDFieldName()) {
  if (!table.HasID() || idColumn_.empty())
    throw Exception("Table " + table.TableName() + " has no ID column");
  sql::CheckPlainSqlIdentifier(table.TableName(), "The table name");
  sql::CheckPlainSqlIdentifier(idColumn_, "The ID column");
  if (table.HasChangeCount()) changeCountColumn_ = table.TableName() + "_CHANGE_COUNT";
}

std::optional<int32_t> TTableWriter::StoredChangeCount(int32_t id) {
  const std::string column = changeCountColumn_.empty() ? "0" : changeCountColumn_;
  SqliteStatement statement = session_.Connection().Prepare(
      "SELECT " + column + " FROM " + Stored() + " WHERE " + idColumn_ + " = :ID");
  statement.BindInteger(1, id);
  if (!statement.Step()) return std::nullopt;
  return statement.ColumnType(0) == SQLITE_NULL
             ? 0
             : static_cast<int32_t>(statement.ColumnInteger(0));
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

void TTableWriter::Insert(const TColumnValues& values) {
  std::string columns;
  std::string markers;
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string& name = values[i].first->FieldName();
    sql::CheckPlainSqlIdentifier(name, "The column name");
    columns += (i ? ", " : "") + name;
    markers += (i ? ", :P" : ":P") + std::to_string(i);
  }
  Run("INSERT INTO " + Stored() + " (" + columns + ") VALUES (" + markers + ")", values,
      std::nullopt);
}

bool TTableWriter::Update(int32_t id, const TColumnValues& values) {
  if (values.empty()) return StoredChangeCount(id).has_value();
  std::string assignments;
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string& name = values[i].first->FieldName();
    sql::CheckPlainSqlIdentifier(name, "The column name");
    assignments += (i ? ", " : "") + name + " = :P" + std::to_string(i);
  }
  return Run("UPDATE " + Stored() + " SET " + assignments + " WHERE " + idColumn_ +
                 " = :ID",
             values, id) > 0;
}

bool TTableWriter::Delete(int32_t id) {
  return Run("DELETE FROM " + Stored() + " WHERE " + idColumn_ + " = :ID", {}, id) > 0;
}

std::string TTableWriter::Stored() const { return "main." + table_.TableName(); }

int32_t TTableWriter::Run(const std::string& text, const TColumnValues& values,
                          std::optional<int32_t> id) {
  core::TParams params;
  for (size_t i = 0; i < values.size(); ++i)
    params.CreateParam(values[i].first->FieldType(), "P" + std::to_string(i), core::ptInput)
        .SetValue(values[i].second);
  if (id) params.CreateParam(core::ftInteger, "ID", core::ptInput).SetAsInteger(*id);
  SqliteConnection& connection = session_.Connection();
  SqliteStatement statement = connection.Prepare(text);
  BindSqliteParams(statement, params);
  while (statement.Step()) {
  }
  return static_cast<int32_t>(sqlite3_changes(connection.Handle()));
}

}  // namespace kov::appserver
