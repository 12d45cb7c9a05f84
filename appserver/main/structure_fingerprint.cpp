#include "appserver/main/structure_fingerprint.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "appserver/sqlite/sqlite_connection.h"
#include "core/text/text_file_reader.h"
#include "database/scripts/calc_script_reader.h"

namespace kov::appserver {

namespace {

// The tables the security build reads rules from: table logic per role and
// user, row and field rules, roles and role groups, logic sets.
constexpr const char* kRuleTables[] = {"TLS", "ULS", "TAC", "FAC", "URL", "URG", "RGL",
                                       "RGP", "ROL", "EVL", "SKS", "SFT", "FNV", "FNA"};
// The definition tables the schema load reads: tables, field attributes,
// field descriptions and their order, links, attribute types, the STRUCT
// code and the filter groups.
constexpr const char* kDefinitionTables[] = {"TBL", "FLD", "FDD", "DDF", "TLK",
                                             "ATB", "CDE", "FTG", "FTT"};

std::set<std::string> StoredTableNames(SqliteConnection& connection) {
  std::set<std::string> names;
  SqliteStatement statement =
      connection.Prepare("SELECT upper(name) FROM main.sqlite_schema WHERE type = 'table'");
  while (statement.Step()) names.insert(statement.ColumnText(0).value_or(""));
  return names;
}

bool HasColumn(SqliteConnection& connection, const char* table, const char* column) {
  SqliteStatement statement = connection.Prepare(
      "SELECT 1 FROM pragma_table_info(:T, 'main') WHERE upper(name) = :C");
  statement.BindText(1, table);
  statement.BindText(2, column);
  return statement.Step();
}

// Every row of the statement, each value with its storage class, so that
// 1, 1.0 and '1' differ.
void AppendRows(SqliteStatement& statement, std::string& out) {
  while (statement.Step()) {
    for (int c = 0; c < statement.ColumnCount(); ++c) {
      const std::optional<std::string> text = statement.ColumnText(c);
      out += std::to_string(statement.ColumnType(c)) + ":" + std::to_string(text ? text->size() : 0) +
             ":" + text.value_or("") + ";";
    }
    out += "\n";
  }
}

}  // namespace

std::string StructureFingerprint(SqliteConnection& connection, int32_t userID, int32_t resourceID) {
  const std::set<std::string> stored = StoredTableNames(connection);
  std::string out;
  {
    // Columns read by "Select * from" come from the file's schema, which
    // this counter follows.
    SqliteStatement version = connection.Prepare("PRAGMA main.schema_version");
    out += "[schema]\n";
    AppendRows(version, out);
  }
  const auto appendTable = [&](const char* table) {
    if (!stored.count(table)) return;
    out += std::string("[") + table + "]\n";
    SqliteStatement rows =
        connection.Prepare(std::string("SELECT * FROM main.") + table + " ORDER BY rowid");
    AppendRows(rows, out);
  };
  for (const char* table : kDefinitionTables) appendTable(table);
  for (const char* table : kRuleTables) appendTable(table);
  struct OwnRow {
    const char* table;
    const char* key;
    int32_t id;
  };
  const OwnRow own[] = {{"USR", "USR_ID", userID}, {"RES", "RES_ID", resourceID},
                        {"RESRES", "ID", resourceID}};
  for (const auto& [table, key, id] : own) {
    if (!stored.count(table)) continue;
    if (!HasColumn(connection, table, key)) {
      // Without its key the user's row cannot be told: all of it stands in.
      appendTable(table);
      continue;
    }
    out += std::string("[") + table + "]\n";
    SqliteStatement row = connection.Prepare(std::string("SELECT * FROM main.") + table +
                                             " WHERE " + key + " = :ID");
    row.BindInteger(1, id);
    AppendRows(row, out);
  }
  return out;
}

std::string ScriptFilesFingerprint(const std::vector<std::string>& files) {
  std::string out;
  for (const std::string& name : files) {
    out += "[file " + std::to_string(name.size()) + ":" + name + "]\n";
    // Opened as the schema load opens it, so that a file it cannot read
    // counts as missing here too.
    const std::unique_ptr<core::TTextFileReader> file = database::OpenScriptFile(name);
    if (!file || !file->Exists()) {
      out += "missing\n";
      continue;
    }
    std::string line;
    while (file->readln(line)) out += std::to_string(line.size()) + ":" + line + "\n";
  }
  return out;
}

}  // namespace kov::appserver
