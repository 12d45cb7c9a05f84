#pragma once

// One read transaction around several reads of a connection, so that they
// read the file as of one commit; inside a transaction already open on the
// connection it does nothing (that transaction is the snapshot).

#include <string>

#include "appserver/sqlite/sqlite_connection.h"

namespace kov::appserver {

// Not thread-safe: made and ended on the connection's thread.
class TReadSnapshot {
 public:
  // `what` names the reads in the log line of a transaction that cannot
  // end.
  TReadSnapshot(SqliteConnection& connection, std::string what);
  ~TReadSnapshot();
  TReadSnapshot(const TReadSnapshot&) = delete;
  TReadSnapshot& operator=(const TReadSnapshot&) = delete;
  // Whether the reads run in a transaction of its own.
  bool Own() const { return own_; }

 private:
  SqliteConnection& connection_;
  std::string what_;
  bool own_;
};

}  // namespace kov::appserver
