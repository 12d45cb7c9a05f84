#pragma once

// The users' passwords, kept only as salted hashes in the hidden table PWH
// of the server database (never in USR, whose rows travel to clients and
// their cache files). A row holds the salt the client hashes with, the
// name of the hash function and H1 = hash(password + salt) as upper-case
// hex. The logon proves knowledge of H1 by hashing it once more with a
// fresh nonce.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kov::appserver {

class SqliteConnection;
class SqliteOwnConnections;

struct TPasswordRecord {
  std::string salt;
  std::string algorithm;
  std::string hash;
};

// The one hash function passwords are stored and checked with.
inline constexpr const char* kPasswordHashAlgorithm = "SHA256";

// Not thread-safe: one thread at a time (each store has its own connection;
// SQLite serialises the writers of the file).
class PasswordStore {
 public:
  // Opens the database file and creates PWH when it is missing.
  explicit PasswordStore(const std::string& databasePath);
  // On one of the server's own connections, given back when done: opening
  // one reads the file's whole schema, and its statements stay compiled.
  explicit PasswordStore(std::shared_ptr<SqliteOwnConnections> connections);
  ~PasswordStore();
  PasswordStore(const PasswordStore&) = delete;
  PasswordStore& operator=(const PasswordStore&) = delete;

  // The user's record, or none when no password was ever set.
  std::optional<TPasswordRecord> Find(int32_t userID);
  // Replaces the user's record.
  void Store(int32_t userID, const TPasswordRecord& record);
  // Stores the password under a fresh salt.
  void SetPassword(int32_t userID, const std::string& password);

  // What a logon is answered with for a name that has no password (an
  // unknown name, or a user without one), made from the name (any case)
  // with the database's secret, so the same on every request and after
  // restarts. The secret is made at the first call and kept in PWH under
  // an ID no user has.
  struct StandIn {
    // In the form of a real salt, not to be told from one without the
    // secret.
    std::string salt;
    // Key bits the reply never shows, independent of the salt's bits: they
    // weigh the users the stand-in's IDs are borrowed from, which nobody can
    // then work out from the salt.
    std::string pickKey;

    // The user's weight for this name (an HMAC of the user ID under the
    // pick key): the stand-in borrows the IDs of the heaviest user, so that
    // a name's stand-in changes only when that user goes, never because
    // other users come or go.
    uint64_t Weight(int32_t userID) const;
  };
  StandIn StandInFor(const std::string& logonName);

 private:
  void EnsureTable();
  // The database's secret (see StandInFor); none before it is made.
  std::optional<std::string> ReadSecret();

  std::shared_ptr<SqliteOwnConnections> own_;
  std::unique_ptr<SqliteConnection> connection_;
};

// Whether the text is the upper-case hex form of a digest of `bytes` bytes.
bool IsHexDigest(const std::string& text, size_t bytes);
// Compares two digests in time independent of where they differ.
bool SameDigest(const std::string& a, const std::string& b);

}  // namespace kov::appserver
