#include "appserver/main/structure_fingerprint.h"

#include <openssl/evp.h>

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "appserver/sqlite/file_schema.h"
#include "appserver/sqlite/sqlite_connection.h"

namespace kov::appserver {

struct TFingerprintDigest::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
};

TFingerprintDigest::TFingerprintDigest() : context_(std::make_unique<Context>()) {
  if (!context_->md || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("The SHA-256 digest could not be started");
}

TFingerprintDigest::~TFingerprintDigest() = default;

void TFingerprintDigest::Add(std::string_view piece) {
  const uint64_t size = piece.size();
  EVP_DigestUpdate(context_->md, &size, sizeof size);
  EVP_DigestUpdate(context_->md, piece.data(), piece.size());
}

std::string TFingerprintDigest::Finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(context_->md, digest, &size);
  return std::string(reinterpret_cast<const char*>(digest), size);
}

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
// 1, 1.0 and '1' differ, and a missing value differs from an empty one.
void AddRows(SqliteStatement& statement, TFingerprintDigest& digest) {
  while (statement.Step()) {
    for (int c = 0; c < statement.ColumnCount(); ++c) {
      const std::optional<std::string> text = statement.ColumnText(c);
      const char type = static_cast<char>('0' + statement.ColumnType(c));
      digest.Add(std::string_view(&type, 1));
      digest.Add(text.value_or(""));
    }
    digest.Add("\n");
  }
}

struct FingerprintedUser {
  int32_t userID = 0;
  int32_t resourceID = 0;
};

// The file's schema, the definition and rule tables and, given a user, the
// user's own rows.
std::string FingerprintOfFile(SqliteConnection& connection, const FingerprintedUser* user) {
  // One read transaction, so that every table is read as of one commit.
  connection.Exec("BEGIN");
  struct EndRead {
    SqliteConnection& connection;
    ~EndRead() {
      try {
        connection.Exec("COMMIT");
      } catch (const std::exception&) {
      }
    }
  } endRead{connection};
  const std::set<std::string> stored = StoredTableNames(connection);
  TFingerprintDigest digest;
  // Columns read by "Select * from" come from the file's schema: a column
  // added, altered or dropped rewrites its table's text.
  digest.Add("[schema]");
  digest.Add(FileSchemaText(connection));
  const auto addTable = [&](const char* table) {
    if (!stored.count(table)) return;
    digest.Add(table);
    SqliteStatement rows =
        connection.Prepare(std::string("SELECT * FROM main.") + table + " ORDER BY rowid");
    AddRows(rows, digest);
  };
  for (const char* table : kDefinitionTables) addTable(table);
  for (const char* table : kRuleTables) addTable(table);
  if (user == nullptr) {
    digest.Add("[no user]");
    return digest.Finish();
  }
  const int32_t userID = user->userID;
  const int32_t resourceID = user->resourceID;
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
      addTable(table);
      continue;
    }
    digest.Add(std::string("own ") + table);
    SqliteStatement row = connection.Prepare(std::string("SELECT * FROM main.") + table +
                                             " WHERE " + key + " = :ID");
    row.BindInteger(1, id);
    AddRows(row, digest);
  }
  return digest.Finish();
}

}  // namespace

std::string StructureFingerprint(SqliteConnection& connection, int32_t userID, int32_t resourceID) {
  const FingerprintedUser user{userID, resourceID};
  return FingerprintOfFile(connection, &user);
}

std::string BaseStructureFingerprint(SqliteConnection& connection) {
  return FingerprintOfFile(connection, nullptr);
}

}  // namespace kov::appserver
