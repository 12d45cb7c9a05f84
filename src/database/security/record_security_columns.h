#pragma once

// The columns an SQL object over the security tables selects, so that rows
// read by position can be read by column name; and the large-text rule of
// the logic columns: a logic column X may have a companion X + "_CLOB" that
// holds the whole text and wins when the table has it.

#include <optional>
#include <string>
#include <vector>

#include "core/variant/variant.h"
#include "platform/callback.h"

namespace kov::schema {
class TTableInfo;
class TTableStructure;
}  // namespace kov::schema
namespace kov::sql {
class Tq3SQL;
}

namespace kov::database {

class TRowReader;
using TRowValues = std::vector<core::Variant>;

class TSecurityColumns {
 public:
  // Columns are selected into SqlObject; Structure (may be null) tells
  // which optional columns the tables have.
  TSecurityColumns(sql::Tq3SQL& SqlObject, const schema::TTableStructure* Structure);

  // Selects Table.Field.
  void Add(const std::string& Table, const std::string& Field);
  // Selects Table.Field when the schema's table has it; answers whether.
  bool AddIfExists(const std::string& Table, const std::string& Field);
  // Selects the logic column Field and, when the table has it, its
  // large-text companion.
  void AddLogic(const std::string& Table, const std::string& Field);
  // Selects the optional logic column Field and its companion, each when
  // the table has it; answers whether either was selected.
  bool AddOptionalLogic(const std::string& Table, const std::string& Field);

  // Whether the column (any case) is selected.
  bool Has(const std::string& Field) const;
  // The row's value of a selected column; unassigned for one not selected.
  core::Variant Value(const TRowValues& Row, const std::string& Field) const;
  // The row's value as text; empty for null or a column not selected.
  std::string Text(const TRowValues& Row, const std::string& Field) const;
  // The logic text of column Field, trimmed: its companion's when selected,
  // else its own.
  std::string GetCLOBString(const std::string& Field, const TRowValues& Row) const;

 private:
  sql::Tq3SQL& fSql;
  const schema::TTableStructure* fStructure;
  std::vector<std::string> fNames;
};

// Walks the rows of a query sorted by a table-code column: each row of a
// table the schema holds goes to FirstRow until FirstRow answers true (it
// took the row), and every later row of that table to LaterRow. A new table
// code starts with FirstRow again; rows of unknown tables are skipped.
void ForEachTableRow(TRowReader& Rows, sql::Tq3SQL& SqlObject,
                     const schema::TTableStructure* Structure, const TSecurityColumns& Columns,
                     const std::string& TableColumn,
                     const Callback<bool(schema::TTableInfo&, const TRowValues&)>& FirstRow,
                     const Callback<void(schema::TTableInfo&, const TRowValues&)>& LaterRow);

// The first row of the SQL object's query; nothing when there is none.
std::optional<TRowValues> FirstRowOf(TRowReader& Rows, sql::Tq3SQL& SqlObject);

// A value read from a row: an integer (null reads as 0), and a flag that is
// on for 1 (numbers and number texts) or a true Boolean.
int32_t RowInt(const core::Variant& Value);
bool RowBool(const core::Variant& Value);

// The table's code as the schema spells it: its code, else its name.
std::string TableCodeOf(schema::TTableInfo& Table);

}  // namespace kov::database
