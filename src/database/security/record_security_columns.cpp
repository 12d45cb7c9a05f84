/*
 * Keeps the selected columns of a query in step with a list of their names, so a row that arrives
 * as bare positions can be read by column name. Columns are added first, while the SQL object is
 * being built; the rows of that same query are then read through the same object. The table walk
 * groups sorted rows by table code, and the small converters give null or empty values a fixed
 * meaning.
 */
#include "database/security/record_security_columns.h"

#include "core/text/ascii_case.h"
#include "core/text/string_utils.h"
#include "database/security/functional_access.h"
#include "database/schema_load/schema_lookup.h"
#include "schema/tables/table_info.h"
#include "sql/sql_object.h"

namespace kov::database {

namespace {
constexpr char kClobSuffix[] = "_CLOB";
}

TSecurityColumns::TSecurityColumns(sql::Tq3SQL& SqlObject, const schema::TTableStructure* Structure)
    : fSql(SqlObject), fStructure(Structure) {}

void TSecurityColumns::Add(const std::string& Table, const std::string& Field) {
  fSql.AddSQLField(Table, Field);
  // A name's index here is the column's position in the row, so a column selected on fSql by any
  // other route would shift every later lookup.
  fNames.push_back(Field);
}

bool TSecurityColumns::AddIfExists(const std::string& Table, const std::string& Field) {
  if (!FieldExists(fStructure, Table, Field)) return false;
  Add(Table, Field);
  return true;
}

void TSecurityColumns::AddLogic(const std::string& Table, const std::string& Field) {
  Add(Table, Field);
  AddIfExists(Table, Field + kClobSuffix);
}

bool TSecurityColumns::AddOptionalLogic(const std::string& Table, const std::string& Field) {
  const bool plain = AddIfExists(Table, Field);
  // Evaluated before the || below, which would otherwise skip selecting the companion once the
  // plain column was found.
  const bool clob = AddIfExists(Table, Field + kClobSuffix);
  return plain || clob;
}

bool TSecurityColumns::Has(const std::string& Field) const {
  for (const std::string& name : fNames)
    if (core::SameText(name, Field)) return true;
  return false;
}

core::Variant TSecurityColumns::Value(const TRowValues& Row, const std::string& Field) const {
  // A row shorter than the list of names yields an unassigned value instead of a read past its
  // end.
  for (size_t i = 0; i < fNames.size() && i < Row.size(); ++i)
    if (core::SameText(fNames[i], Field)) return Row[i];
  return core::Variant();
}

std::string TSecurityColumns::Text(const TRowValues& Row, const std::string& Field) const {
  const core::Variant value = Value(Row, Field);
  return value.IsNull() || value.IsEmpty() ? std::string() : core::VarToStr(value);
}

std::string TSecurityColumns::GetCLOBString(const std::string& Field, const TRowValues& Row) const {
  const std::string clob = Field + kClobSuffix;
  // The choice depends on the column being selected, not on its content: a null companion gives
  // empty text even when the plain column is filled.
  return std::string(core::Trim(Has(clob) ? Text(Row, clob) : Text(Row, Field)));
}

void ForEachTableRow(TRowReader& Rows, sql::Tq3SQL& SqlObject,
                     const schema::TTableStructure* Structure, const TSecurityColumns& Columns,
                     const std::string& TableColumn,
                     const Callback<bool(schema::TTableInfo&, const TRowValues&)>& FirstRow,
                     const Callback<void(schema::TTableInfo&, const TRowValues&)>& LaterRow) {
  std::string current;
  bool started = false;
  schema::TTableInfo* table = nullptr;
  bool first = true;
  Rows.ForEachRow(SqlObject, [&](const TRowValues& row) {
    const std::string code = Columns.Text(row, TableColumn);
    // The started flag lets a first row with an empty code count as a new table, since current is
    // empty too. Codes are compared exactly, so A, B, A makes three groups and A gets FirstRow
    // twice.
    if (!started || code != current) {
      started = true;
      current = code;
      first = true;
      table = GetTableInfo(Structure, code);
    }
    if (!table) return;
    if (first) {
      if (FirstRow(*table, row)) first = false;
    } else {
      LaterRow(*table, row);
    }
  });
}

std::optional<TRowValues> FirstRowOf(TRowReader& Rows, sql::Tq3SQL& SqlObject) {
  std::optional<TRowValues> first;
  Rows.ForEachRow(SqlObject, [&](const TRowValues& row) {
    // Later rows are still read, but ignored.
    if (!first) first = row;
  });
  return first;
}

int32_t RowInt(const core::Variant& Value) {
  return Value.IsNull() || Value.IsEmpty() ? 0 : Value.AsInteger();
}

bool RowBool(const core::Variant& Value) {
  if (Value.IsNull() || Value.IsEmpty()) return false;
  if (Value.BaseType() == core::varBoolean) return Value.AsBoolean();
  if (Value.IsString()) {
    const std::string text(core::Trim(Value.AsString()));
    // " 1 " and "true" are on; "01", "Y" and "-1" are off.
    return text == "1" || core::SameText(text, "True");
  }
  return Value.AsInteger() == 1;
}

std::string TableCodeOf(schema::TTableInfo& Table) {
  std::string code = Table.GetTableCode();
  return code.empty() ? Table.TableName() : code;
}

}  // namespace kov::database
