#include "appserver/sqlite/file_schema.h"

#include <optional>

#include "appserver/sqlite/sqlite_connection.h"

namespace kov::appserver {

std::string FileSchemaText(SqliteConnection& connection) {
  SqliteStatement statement = connection.Prepare(
      "SELECT type, name, tbl_name, sql FROM main.sqlite_schema ORDER BY type, name");
  std::string text;
  while (statement.Step()) {
    for (int c = 0; c < 4; ++c) {
      // An entry without text (an index SQLite made itself) differs from
      // one with an empty text.
      const std::optional<std::string> value = statement.ColumnText(c);
      text += value ? std::to_string(value->size()) + ":" + *value : std::string("-");
      text += ';';
    }
    text += '\n';
  }
  return text;
}

}  // namespace kov::appserver
