#pragma once

// Bounds on the statements a client causes: how long one may run in one
// command and how many rows a query may answer, and the batch in which a
// query's rows are read. A statement past its time is stopped through
// SQLite's progress handler, so one user's runaway join costs that user an
// error instead of costing the server a thread for as long as it runs.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "appserver/sqlite/sqlite_connection.h"
#include "platform/exception.h"

namespace kov::appserver {

class ESqliteError;

struct StatementLimits {
  // Longest run of one statement within one command, ms; 0: no limit
  // ([Server] StatementTimeLimit).
  int32_t timeLimitMs = 30000;
  // Most rows one query may answer; 0: no limit ([Server] MaxQueryRows).
  int64_t maxRows = 1000000;
  // Rows of a query read and held at once ([Server] QueryBatchRows).
  int32_t batchRows = 1000;
  // Bytes of rows a query link reads and holds at once: a batch ends at the
  // first row that reaches them, whatever its row count, so large values
  // come a few rows at a time ([Server] QueryBatchBytes).
  int32_t batchBytes = 16 * 1024 * 1024;
  // Most bytes the rows a query holds at once may take, checked as each
  // value is read: a query read whole, a query link's batch, and so any one
  // row ([Server] MaxQueryBytes).
  int32_t maxHeldBytes = 256 * 1024 * 1024;
  // Largest text or blob a statement may make or read, bytes: one value can
  // never take more memory than a reply could carry ([Server] MaxValueSize).
  int32_t maxValueBytes = 64 * 1024 * 1024;
  // The clock the time limit is measured by (none: the steady clock).
  // Tests give their own.
  std::function<std::chrono::steady_clock::time_point()> clock;
};

// A statement stopped by a limit.
class EStatementLimit : public Exception {
 public:
  KOV_ERROR_NAME("EStatementLimit")
  KOV_ERROR_CATEGORY(kLimit)
  using Exception::Exception;
};

// Raises EStatementLimit when a query has read more rows than the limits'
// maxRows allow (none when it is 0).
void RequireWithinRowLimit(int64_t rowsRead, const StatementLimits& limits);
// The bytes the rows a query holds may take at once, as TSqliteDataSet's
// limit (no limit when maxHeldBytes is 0 or less).
size_t HeldBytesLimit(const StatementLimits& limits);

// Not thread-safe: made and ended on the connection's thread. While it
// lives the connection's statements stop once the time limit has passed
// since it was made, or once a limit made before it on the connection
// stops them; at its end that limit is in force again.
class StatementTimeLimit {
 public:
  StatementTimeLimit(SqliteConnection& connection, const StatementLimits& limits);
  ~StatementTimeLimit();
  StatementTimeLimit(const StatementTimeLimit&) = delete;
  StatementTimeLimit& operator=(const StatementTimeLimit&) = delete;

  // Raises EStatementLimit when the error is the stop this limit caused;
  // otherwise does nothing.
  void RaiseIfStopped(const ESqliteError& error) const;
  // Raises EStatementLimit when the limit's time has passed, so that reads
  // held to it together start no further statement once it is spent.
  void RequireTimeLeft() const;
  // How often the limit looked at the clock.
  int64_t Checks() const { return checks_; }

 private:
  static int Progress(void* self);
  [[noreturn]] void RaiseStopped() const;
  std::chrono::steady_clock::time_point Now() const;

  SqliteConnection& connection_;
  const StatementLimits& limits_;
  SqliteConnection::ProgressHandler outer_;
  std::chrono::steady_clock::time_point deadline_;
  bool stopped_ = false;
  int64_t checks_ = 0;
};

}  // namespace kov::appserver
