#include "appserver/security/password_store.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "appserver/sqlite/kept_statement.h"
#include "appserver/sqlite/own_connections.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "platform/exception.h"
#include "platform/guid.h"
#include "security/password_hash.h"

namespace kov::appserver {

PasswordStore::PasswordStore(const std::string& databasePath)
    : connection_(std::make_unique<SqliteConnection>(databasePath)) {
  EnsureTable();
}

PasswordStore::PasswordStore(std::shared_ptr<SqliteOwnConnections> connections)
    : own_(std::move(connections)), connection_(own_->Take()) {
  try {
    EnsureTable();
  } catch (...) {
    // A constructor that throws never reaches the destructor, so the borrowed connection has to be
    // returned here before the exception goes on.
    own_->GiveBack(std::move(connection_));
    throw;
  }
}

void PasswordStore::EnsureTable() {
  SqliteKeptStatement create(
      *connection_,
      "CREATE TABLE IF NOT EXISTS PWH (PWH_USR_ID INTEGER PRIMARY KEY, PWH_SALT VARCHAR(64), "
      "PWH_ALGORITHM VARCHAR(32), PWH_HASH VARCHAR(128))");
  create->Step();
}

PasswordStore::~PasswordStore() {
  // own_ is null when the store opened the file itself; connection_ is then released as an
  // ordinary member.
  if (own_) own_->GiveBack(std::move(connection_));
}

std::optional<TPasswordRecord> PasswordStore::Find(int32_t userID) {
  SqliteKeptStatement statement(
      *connection_, "SELECT PWH_SALT, PWH_ALGORITHM, PWH_HASH FROM PWH WHERE PWH_USR_ID = ?");
  statement->BindInteger(1, userID);
  if (!statement->Step()) return std::nullopt;
  TPasswordRecord record;
  // A NULL column reads as an empty string, so a found record has no missing fields.
  record.salt = statement->ColumnText(0).value_or("");
  record.algorithm = statement->ColumnText(1).value_or("");
  record.hash = statement->ColumnText(2).value_or("");
  return record;
}

void PasswordStore::Store(int32_t userID, const TPasswordRecord& record) {
  SqliteKeptStatement statement(*connection_,
                                "INSERT OR REPLACE INTO PWH (PWH_USR_ID, PWH_SALT, PWH_ALGORITHM, "
                                "PWH_HASH) VALUES (?, ?, ?, ?)");
  statement->BindInteger(1, userID);
  statement->BindText(2, record.salt);
  statement->BindText(3, record.algorithm);
  statement->BindText(4, record.hash);
  statement->Step();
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

namespace {

// PWH's row of the server's secret: outside the 32-bit range of user IDs.
constexpr int64_t kSecretRowID = -(int64_t{1} << 40);

// The copy of the secret read for one logon, wiped however the logon's use
// of it ends.
struct WipedOnExit {
  std::string& secret;
  ~WipedOnExit() { OPENSSL_cleanse(secret.data(), secret.size()); }
};

}  // namespace

std::optional<std::string> PasswordStore::ReadSecret() {
  SqliteKeptStatement read(*connection_, "SELECT PWH_HASH FROM PWH WHERE PWH_USR_ID = ?");
  read->BindInteger(1, kSecretRowID);
  if (!read->Step()) return std::nullopt;
  // The blob is fetched before its size, the order SQLite recommends, and copied while the
  // statement still holds the row.
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(read->Handle(), 0));
  const int size = sqlite3_column_bytes(read->Handle(), 0);
  // None means no row, while a row with NULL or an empty blob gives an empty string, so StandInFor
  // does not try to insert again.
  return bytes ? std::string(bytes, static_cast<size_t>(size)) : std::string();
}

PasswordStore::StandIn PasswordStore::StandInFor(const std::string& logonName) {
  // Made once per database and read on every later call: a logon must not
  // take the database's write lock before its password is checked, or a
  // flood of logons would hold up every writer. A second server making it
  // at the same moment keeps the first one stored.
  std::optional<std::string> secret = ReadSecret();
  if (!secret) {
    uint8_t fresh[32];
    if (!platform::CryptoRandomBytes(fresh, sizeof fresh))
      throw Exception("No random source for the logon secret");
    SqliteKeptStatement insert(*connection_,
                               "INSERT OR IGNORE INTO PWH (PWH_USR_ID, PWH_SALT, PWH_ALGORITHM, "
                               "PWH_HASH) VALUES (?, NULL, 'SECRET', ?)");
    insert->BindInteger(1, kSecretRowID);
    insert->BindBlob(2, std::string_view(reinterpret_cast<const char*>(fresh), sizeof fresh));
    insert->Step();
    // Read back instead of using fresh: if another server's row came first, the insert was
    // ignored, and both must derive the same salts from the stored one.
    secret = ReadSecret();
    if (!secret) throw Exception("The logon secret could not be stored");
  }
  const WipedOnExit wipe{*secret};

  // Only ASCII letters are folded, so "bob" and "BOB" share a salt while other bytes count as they
  // are.
  std::string name = logonName;
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int digestBytes = 0;
  if (HMAC(EVP_sha256(), secret->empty() ? nullptr : secret->data(),
           static_cast<int>(secret->size()), reinterpret_cast<const uint8_t*>(name.data()),
           name.size(), digest, &digestBytes) == nullptr)
    throw Exception("The logon salt could not be made");
  // The digest's first half makes the salt, its second half (never shown)
  // the pick key.
  platform::GuidBytes guid;
  static_assert(sizeof(guid) * 2 == 32);
  // Bytes 0 to 15 go to the GUID and 16 to 31 to the pick key; the assertion above ensures that
  // the two halves exactly fill the 32-byte digest.
  std::copy(digest, digest + guid.size(), guid.begin());
  // Shaped as the random identifiers real salts are.
  guid[7] = static_cast<uint8_t>((guid[7] & 0x0F) | 0x40);
  // Keeps the low six bits and sets the top two to 10, so 0xFF becomes 0xBF and 0x00 becomes 0x80.
  guid[8] = static_cast<uint8_t>((guid[8] & 0x3F) | 0x80);
  StandIn standIn;
  standIn.salt = platform::GuidToString(guid);
  standIn.pickKey.assign(reinterpret_cast<const char*>(digest) + guid.size(), guid.size());
  return standIn;
}

uint64_t PasswordStore::StandIn::Weight(int32_t userID) const {
  uint8_t id[4];
  // Lowest byte first whatever the machine, so ID 258 is hashed as 02 01 00 00 and keeps its
  // weight's input everywhere.
  for (int i = 0; i < 4; ++i)
    id[i] = static_cast<uint8_t>(static_cast<uint32_t>(userID) >> (8 * i));
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int digestBytes = 0;
  if (HMAC(EVP_sha256(), pickKey.data(), static_cast<int>(pickKey.size()), id, sizeof id, digest,
           &digestBytes) == nullptr)
    throw Exception("The logon stand-in could not be weighed");
  uint64_t weight = 0;
  std::memcpy(&weight, digest, sizeof weight);
  return weight;
}

bool IsHexDigest(const std::string& text, size_t bytes) {
  if (text.size() != bytes * 2) return false;
  // Lower-case digits fail too, because SameDigest compares the text and would take "ab" and "AB"
  // as different.
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

bool SameDigest(const std::string& a, const std::string& b) {
  // CRYPTO_memcmp needs equal lengths, so the sizes are compared first; only a difference in
  // length ends the comparison early.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace kov::appserver
