#pragma once

// One stored value read or written in place, piece by piece (SQLite's
// incremental blob I/O), so that a large file never passes through memory
// whole. The value's size is fixed when it is stored (zeroblob(n));
// writing changes bytes within it.

#include <cstdint>
#include <string>

struct sqlite3_blob;

namespace kov::appserver {

class SqliteConnection;

// Not thread-safe: one thread at a time, on its connection's thread.
class SqliteBlob {
 public:
  // The column's value in the row of that rowid of main.<table>; raises
  // ESqliteError when there is no such row or the value is null.
  SqliteBlob(SqliteConnection& connection, const std::string& table, const std::string& column,
             int64_t rowid, bool writable);
  ~SqliteBlob();
  SqliteBlob(const SqliteBlob&) = delete;
  SqliteBlob& operator=(const SqliteBlob&) = delete;

  int64_t Size() const;
  // Exactly count bytes at the offset, within the size; raises ESqliteError.
  void Read(void* buffer, int32_t count, int32_t offset);
  void Write(const void* buffer, int32_t count, int32_t offset);

 private:
  SqliteConnection& connection_;
  sqlite3_blob* blob_ = nullptr;
};

// Whether the column is the rowid of main.<table> (its one INTEGER PRIMARY
// KEY column), so that a row's value of the column is the rowid a
// SqliteBlob opens. A primary key SQLite keeps in an index of its own (any
// other type, DESC, WITHOUT ROWID) is not.
bool IsRowIDColumn(SqliteConnection& connection, const std::string& table,
                   const std::string& column);

}  // namespace kov::appserver
