#include "appserver/main/server_code.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>

#include "appserver/sqlite/sqlite_connection.h"

namespace kov::appserver {

namespace {

std::string NewServerCode() {
  std::random_device random;  // the kernel's generator
  const uint64_t value = (static_cast<uint64_t>(random()) << 32) ^ random();
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llX", static_cast<unsigned long long>(value));
  return std::string("KOVANI-") + digits;
}

std::optional<std::string> StoredCode(SqliteConnection& db) {
  SqliteStatement read =
      db.Prepare(std::string("SELECT SERVER_CODE FROM ") + kServerIdentityTable + " LIMIT 1");
  if (!read.Step()) return std::nullopt;
  return read.ColumnText(0);
}

}  // namespace

std::string EnsureServerCode(const std::string& databasePath) {
  SqliteConnection db(databasePath);
  // The write lock first: two servers opening a database without a code
  // at once make only one.
  db.Exec("BEGIN IMMEDIATE");
  try {
    db.Exec(std::string("CREATE TABLE IF NOT EXISTS ") + kServerIdentityTable +
            " (SERVER_CODE TEXT NOT NULL)");
    std::optional<std::string> code = StoredCode(db);
    if (!code || code->empty()) {
      code = NewServerCode();
      SqliteStatement write = db.Prepare(std::string("INSERT INTO ") + kServerIdentityTable +
                                         " (SERVER_CODE) VALUES (?)");
      write.BindText(1, *code);
      write.Step();
    }
    db.Exec("COMMIT");
    return *code;
  } catch (...) {
    try {
      db.Exec("ROLLBACK");
    } catch (...) {
      // The failure that brought us here is the one to report.
    }
    throw;
  }
}

}  // namespace kov::appserver
