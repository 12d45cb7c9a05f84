/*
 * Opens one stored value through SQLite's blob handle, reads or writes ranges of it, and closes
 * the handle on destruction. Failures become ESqliteError with the connection's message.
 * IsRowIDColumn tells beforehand whether a column's value can serve as the rowid to open.
 */
#include "appserver/sqlite/sqlite_blob.h"

#include <sqlite3.h>

#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_error.h"
#include "core/text/ascii_case.h"

namespace kov::appserver {

namespace {

[[noreturn]] void Raise(SqliteConnection& connection, int rc, const std::string& what) {
  // The extended code says more than rc, which stands in only when the connection reports 0.
  throw ESqliteError(what + ": " + sqlite3_errmsg(connection.Handle()),
                     sqlite3_extended_errcode(connection.Handle()) != 0
                         ? sqlite3_extended_errcode(connection.Handle())
                         : rc);
}

}  // namespace

SqliteBlob::SqliteBlob(SqliteConnection& connection, const std::string& table,
                       const std::string& column, int64_t rowid, bool writable)
    : connection_(connection) {
  const int rc = sqlite3_blob_open(connection.Handle(), "main", table.c_str(), column.c_str(),
                                   rowid, writable ? 1 : 0, &blob_);
  if (rc != SQLITE_OK) {
    // The destructor does not run when a constructor throws, so the handle is released here;
    // closing null does nothing.
    sqlite3_blob_close(blob_);
    blob_ = nullptr;
    Raise(connection, rc, "Cannot open " + table + "." + column + " of row " + std::to_string(rowid));
  }
}

SqliteBlob::~SqliteBlob() { sqlite3_blob_close(blob_); }

int64_t SqliteBlob::Size() const { return sqlite3_blob_bytes(blob_); }

void SqliteBlob::Read(void* buffer, int32_t count, int32_t offset) {
  const int rc = sqlite3_blob_read(blob_, buffer, count, offset);
  if (rc != SQLITE_OK) Raise(connection_, rc, "Cannot read a stored value");
}

void SqliteBlob::Write(const void* buffer, int32_t count, int32_t offset) {
  const int rc = sqlite3_blob_write(blob_, buffer, count, offset);
  if (rc != SQLITE_OK) Raise(connection_, rc, "Cannot write a stored value");
}

bool IsRowIDColumn(SqliteConnection& connection, const std::string& table,
                   const std::string& column) {
  // pk is a column's position in the primary key counted from 1, and 0 for columns outside it.
  SqliteStatement keys =
      connection.Prepare("SELECT name FROM pragma_table_info(?1, 'main') WHERE pk > 0");
  keys.BindText(1, table);
  if (!keys.Step() || !core::SameText(keys.ColumnText(0).value_or(std::string()), column))
    return false;
  // A second row means a composite key, which is never the rowid.
  if (keys.Step()) return false;
  SqliteStatement index = connection.Prepare(
      "SELECT 1 FROM pragma_index_list(?1, 'main') WHERE origin = 'pk'");
  index.BindText(1, table);
  // INTEGER PRIMARY KEY has no index of its own, whereas INT PRIMARY KEY gets one with origin 'pk'
  // and so answers false.
  return !index.Step();
}

}  // namespace kov::appserver
