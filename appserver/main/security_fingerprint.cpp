#include "appserver/main/security_fingerprint.h"

#include <optional>
#include <set>
#include <string>
#include <utility>

#include "appserver/sqlite/sqlite_connection.h"

namespace kov::appserver {

namespace {

// The tables the security build reads rules from: table logic per role and
// user, row and field rules, roles and role groups, logic sets.
constexpr const char* kRuleTables[] = {"TLS", "ULS", "TAC", "FAC", "URL", "URG", "RGL",
                                       "RGP", "ROL", "EVL", "SKS", "SFT", "FNV", "FNA"};

std::set<std::string> StoredTableNames(SqliteConnection& connection) {
  std::set<std::string> names;
  SqliteStatement statement =
      connection.Prepare("SELECT upper(name) FROM main.sqlite_schema WHERE type = 'table'");
  while (statement.Step()) names.insert(statement.ColumnText(0).value_or(""));
  return names;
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

std::string SecurityFingerprint(SqliteConnection& connection, int32_t userID, int32_t resourceID) {
  const std::set<std::string> stored = StoredTableNames(connection);
  std::string out;
  for (const char* table : kRuleTables) {
    if (!stored.count(table)) continue;
    out += std::string("[") + table + "]\n";
    SqliteStatement rows =
        connection.Prepare(std::string("SELECT * FROM main.") + table + " ORDER BY rowid");
    AppendRows(rows, out);
  }
  const std::pair<const char*, int32_t> own[] = {{"USR", userID}, {"RES", resourceID}};
  for (const auto& [table, id] : own) {
    if (!stored.count(table)) continue;
    out += std::string("[") + table + "]\n";
    SqliteStatement row = connection.Prepare(std::string("SELECT * FROM main.") + table +
                                             " WHERE " + table + "_ID = :ID");
    row.BindInteger(1, id);
    AppendRows(row, out);
  }
  return out;
}

}  // namespace kov::appserver
