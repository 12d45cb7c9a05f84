/*
 * Begins a transaction on construction and commits it on destruction, but only if the connection
 * was in autocommit beforehand.
 */
#include "appserver/sqlite/read_snapshot.h"

#include <sqlite3.h>

#include <exception>
#include <string>
#include <utility>

#include "core/log/core_log.h"

namespace kov::appserver {

TReadSnapshot::TReadSnapshot(SqliteConnection& connection, std::string what)
    : connection_(connection),
      what_(std::move(what)),
      own_(sqlite3_get_autocommit(connection.Handle()) != 0) {
  // A plain BEGIN is deferred: the first read fixes the snapshot, not this line.
  if (own_) connection_.Exec("BEGIN");
}

TReadSnapshot::~TReadSnapshot() {
  // Autocommit back on means the transaction has already ended, so COMMIT would fail.
  if (!own_ || sqlite3_get_autocommit(connection_.Handle()) != 0) return;
  try {
    connection_.Exec("COMMIT");
  } catch (const std::exception& e) {
    core::Log(what_ + " could not end its read transaction: " + e.what());
  }
}

}  // namespace kov::appserver
