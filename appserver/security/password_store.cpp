#include "appserver/security/password_store.h"

#include <openssl/crypto.h>
#include <sqlite3.h>

#include "appserver/sqlite/sqlite_connection.h"
#include "platform/exception.h"
#include "platform/guid.h"
#include "security/password_hash.h"

namespace kov::appserver {

PasswordStore::PasswordStore(const std::string& databasePath)
    : connection_(std::make_unique<SqliteConnection>(databasePath)) {
  connection_->Exec(
      "CREATE TABLE IF NOT EXISTS PWH (PWH_USR_ID INTEGER PRIMARY KEY, PWH_SALT VARCHAR(64), "
      "PWH_ALGORITHM VARCHAR(32), PWH_HASH VARCHAR(128))");
}

PasswordStore::~PasswordStore() = default;

std::optional<TPasswordRecord> PasswordStore::Find(int32_t userID) {
  SqliteStatement statement = connection_->Prepare(
      "SELECT PWH_SALT, PWH_ALGORITHM, PWH_HASH FROM PWH WHERE PWH_USR_ID = ?");
  statement.BindInteger(1, userID);
  if (!statement.Step()) return std::nullopt;
  TPasswordRecord record;
  record.salt = statement.ColumnText(0).value_or("");
  record.algorithm = statement.ColumnText(1).value_or("");
  record.hash = statement.ColumnText(2).value_or("");
  return record;
}

void PasswordStore::Store(int32_t userID, const TPasswordRecord& record) {
  SqliteStatement statement = connection_->Prepare(
      "INSERT OR REPLACE INTO PWH (PWH_USR_ID, PWH_SALT, PWH_ALGORITHM, PWH_HASH) "
      "VALUES (?, ?, ?, ?)");
  statement.BindInteger(1, userID);
  statement.BindText(2, record.salt);
  statement.BindText(3, record.algorithm);
  statement.BindText(4, record.hash);
  statement.Step();
}

void PasswordStore::SetPassword(int32_t userID, const std::string& password) {
  const std::optional<std::string> salt = platform::NewGuidString();
  if (!salt) throw Exception("No random source for a password salt");
  TPasswordRecord record;
  record.salt = *salt;
  record.algorithm = kPasswordHashAlgorithm;
  record.hash = security::HashPW(record.algorithm, password, record.salt, 1);
  Store(userID, record);
}

bool IsHexDigest(const std::string& text, size_t bytes) {
  if (text.size() != bytes * 2) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

bool SameDigest(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace kov::appserver
