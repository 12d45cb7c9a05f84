#pragma once

// The keys of the clients' encrypted cache files, kept in the hidden table
// CEK of the server database (never sent to clients as table rows). Each
// key belongs to the user who stored it; only that user gets it back or
// may have it destroyed. Tokens are 16 random bytes, kept as their text
// form.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "protocol/cache_keys.h"

namespace kov::appserver {

class SqliteConnection;

// Not thread-safe: one thread at a time (each store has its own connection;
// SQLite serialises the writers of the file).
class CacheKeyStore {
 public:
  // Opens the database file and creates CEK when it is missing. A user
  // keeps at most maxKeysPerUser keys (at least 1).
  CacheKeyStore(const std::string& databasePath, int32_t maxKeysPerUser);
  ~CacheKeyStore();
  CacheKeyStore(const CacheKeyStore&) = delete;
  CacheKeyStore& operator=(const CacheKeyStore&) = delete;

  // Keeps the blob (raises EBadKeyInfo when it is not a key blob); answers
  // its new token. Beyond the user's limit its oldest keys are destroyed:
  // the files sealed under them are then refused and fetched afresh.
  protocol::AlookupKeyInfo Store(int32_t userID, const protocol::AlookupKeyInfo& blob);
  // The user's blob for the token; none when the user has none under it.
  std::optional<protocol::AlookupKeyInfo> Find(int32_t userID, const protocol::AlookupKeyInfo& token);
  // Destroys the user's key under the token text; answers whether there was one.
  bool Burn(int32_t userID, const std::string& tokenText);

 private:
  std::unique_ptr<SqliteConnection> connection_;
  int32_t maxKeysPerUser_;
};

}  // namespace kov::appserver
