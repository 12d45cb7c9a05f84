/*
 * Keeps key blobs as rows of an SQLite table and hands out a random token for each. Store inserts
 * a row and then trims the user's oldest ones, Find reads a blob back and Burn deletes it. The
 * lookups and deletions all match on the user id, so a token presented under another user's id
 * finds nothing.
 */
#include "appserver/security/cache_key_store.h"

#include <openssl/rand.h>
#include <sqlite3.h>

#include <algorithm>

#include "appserver/sqlite/sqlite_connection.h"
#include "platform/exception.h"

namespace kov::appserver {

// With a limit of 0, Store would delete the row it had just inserted and return a token that finds
// nothing.
CacheKeyStore::CacheKeyStore(const std::string& databasePath, int32_t maxKeysPerUser)
    : connection_(std::make_unique<SqliteConnection>(databasePath)),
      maxKeysPerUser_(std::max(1, maxKeysPerUser)) {
  connection_->Exec(
      "CREATE TABLE IF NOT EXISTS CEK (CEK_ID INTEGER PRIMARY KEY, CEK_TOKEN VARCHAR(64), "
      "CEK_BLOB BLOB, CEK_USR_ID INTEGER, CEK_CHANGE_COUNT INTEGER DEFAULT 1)");
}

CacheKeyStore::~CacheKeyStore() = default;

protocol::AlookupKeyInfo CacheKeyStore::Store(int32_t userID,
                                              const protocol::AlookupKeyInfo& blob) {
  // Called only for its check: it raises before a row is written.
  protocol::KeyOfBlob(blob);
  protocol::AlookupKeyInfo token(16);
  if (RAND_bytes(token.data(), static_cast<int>(token.size())) != 1)
    throw Exception("No random source for a cache key token");
  SqliteStatement statement = connection_->Prepare(
      "INSERT INTO CEK (CEK_TOKEN, CEK_BLOB, CEK_USR_ID) VALUES (?, ?, ?)");
  statement.BindText(1, protocol::luKeyToString(token));
  statement.BindBlob(2, std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()));
  statement.BindInteger(3, userID);
  statement.Step();
  // CEK_ID is the rowid: the newest key has the highest.
  SqliteStatement oldest = connection_->Prepare(
      "DELETE FROM CEK WHERE CEK_USR_ID = ?1 AND CEK_ID NOT IN "
      "(SELECT CEK_ID FROM CEK WHERE CEK_USR_ID = ?1 ORDER BY CEK_ID DESC LIMIT ?2)");
  // With a limit of 3 and the user's ids 4, 7, 8 and 9, the subquery keeps 9, 8 and 7, and row 4
  // goes.
  oldest.BindInteger(1, userID);
  oldest.BindInteger(2, maxKeysPerUser_);
  oldest.Step();
  return token;
}

std::optional<protocol::AlookupKeyInfo> CacheKeyStore::Find(int32_t userID,
                                                            const protocol::AlookupKeyInfo& token) {
  SqliteStatement statement = connection_->Prepare(
      "SELECT CEK_BLOB FROM CEK WHERE CEK_TOKEN = ? AND CEK_USR_ID = ?");
  statement.BindText(1, protocol::luKeyToString(token));
  statement.BindInteger(2, userID);
  if (!statement.Step()) return std::nullopt;
  // The pointer belongs to the statement, so the bytes are copied out before it is finalised.
  const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement.Handle(), 0));
  const int size = sqlite3_column_bytes(statement.Handle(), 0);
  if (bytes == nullptr || size <= 0) return std::nullopt;
  return protocol::AlookupKeyInfo(bytes, bytes + size);
}

bool CacheKeyStore::Burn(int32_t userID, const std::string& tokenText) {
  SqliteStatement statement =
      connection_->Prepare("DELETE FROM CEK WHERE CEK_TOKEN = ? AND CEK_USR_ID = ?");
  statement.BindText(1, tokenText);
  statement.BindInteger(2, userID);
  statement.Step();
  // Counts the rows of the connection's latest change, so no other write may come between.
  return sqlite3_changes(connection_->Handle()) > 0;
}

}  // namespace kov::appserver
