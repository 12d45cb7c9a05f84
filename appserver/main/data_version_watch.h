#pragma once

// Tells whether anyone committed to the database file since an earlier
// look: a connection of its own, which never writes, reads SQLite's data
// version, which moves with every commit of every other connection, in
// this process or another (the sqlite3 CLI). A look costs one step of a
// pragma compiled once, so what is worked out from the file can be kept
// until the next commit. Every logon looks, from many threads at once: past
// the first look of a connection, which opens it and compiles the pragma,
// the lock is held for the step alone.
// Thread-safe.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/mutex.h"

namespace kov::appserver {

class SqliteConnection;
class SqliteStatement;

class TDataVersionWatch {
 public:
  // Two equal stamps, the first taken before a read of the file, mean that
  // the file holds what that read saw.
  struct Stamp {
    uint64_t connection = 0;
    int64_t version = 0;
    bool operator==(const Stamp&) const = default;
  };

  explicit TDataVersionWatch(std::string path);
  ~TDataVersionWatch();
  TDataVersionWatch(const TDataVersionWatch&) = delete;
  TDataVersionWatch& operator=(const TDataVersionWatch&) = delete;

  // Raises ESqliteError when the file cannot be read.
  Stamp Now();

 private:
  const std::string path_;
  platform::Mutex lock_;
  std::unique_ptr<SqliteConnection> connection_ GUARDED_BY(lock_);
  // The pragma, compiled once per connection; gone before its connection.
  std::unique_ptr<SqliteStatement> version_ GUARDED_BY(lock_);
  // Versions of one connection only compare with each other.
  uint64_t opened_ GUARDED_BY(lock_) = 0;
};

}  // namespace kov::appserver
