/*
 * Stops a connection's statements once their time is spent, and turns row and byte settings into
 * checks. The constructor fixes a deadline and hooks SQLite's progress handler; past the deadline
 * the hook sets a flag and returns nonzero, which makes SQLite fail the running step with
 * SQLITE_INTERRUPT. The caller's RaiseIfStopped then turns that error into EStatementLimit. Limits
 * on one connection nest, so they must end in reverse order of their making.
 */
#include "appserver/sqlite/statement_limits.h"

#include <sqlite3.h>

#include <string>

#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_error.h"

namespace kov::appserver {

namespace {
// Virtual-machine steps between looks at the clock: often enough to stop
// within a millisecond or so, rarely enough to cost nothing measurable.
constexpr int kStepsPerCheck = 1000;
}  // namespace

StatementTimeLimit::StatementTimeLimit(SqliteConnection& connection,
                                       const StatementLimits& limits)
    : connection_(connection), limits_(limits) {
  if (limits_.timeLimitMs <= 0) return;
  deadline_ = Now() + std::chrono::milliseconds(limits_.timeLimitMs);
  // Read before the next line replaces it: Progress still asks it, and the destructor puts it
  // back.
  outer_ = connection_.CurrentProgressHandler();
  connection_.SetProgressHandler({&StatementTimeLimit::Progress, this, kStepsPerCheck});
}

StatementTimeLimit::~StatementTimeLimit() {
  // limits_ is a reference, so the caller's limits must outlive this object with timeLimitMs
  // unchanged.
  if (limits_.timeLimitMs > 0) connection_.SetProgressHandler(outer_);
}

std::chrono::steady_clock::time_point StatementTimeLimit::Now() const {
  return limits_.clock ? limits_.clock() : std::chrono::steady_clock::now();
}

int StatementTimeLimit::Progress(void* self) {
  auto& limit = *static_cast<StatementTimeLimit*>(self);
  // A limit made before this one still holds; its own stop is told by it.
  if (limit.outer_.callback && limit.outer_.callback(limit.outer_.data) != 0) return 1;
  ++limit.checks_;
  if (limit.Now() < limit.deadline_) return 0;
  limit.stopped_ = true;
  return 1;
}

size_t HeldBytesLimit(const StatementLimits& limits) {
  return limits.maxHeldBytes > 0 ? static_cast<size_t>(limits.maxHeldBytes) : SIZE_MAX;
}

void RequireWithinRowLimit(int64_t rowsRead, const StatementLimits& limits) {
  // With maxRows 1000, a count of 1000 passes and 1001 raises.
  if (limits.maxRows > 0 && rowsRead > limits.maxRows)
    throw EStatementLimit("The query answers more than the server's limit of " +
                          std::to_string(limits.maxRows) + " rows; narrow its conditions");
}

void StatementTimeLimit::RaiseIfStopped(const ESqliteError& error) const {
  // The low byte of an extended code is its primary code. A stop by an outer limit leaves stopped_
  // false here, so that error is left to the outer one.
  if (!stopped_ || (error.Code() & 0xff) != SQLITE_INTERRUPT) return;
  RaiseStopped();
}

void StatementTimeLimit::RequireTimeLeft() const {
  if (limits_.timeLimitMs > 0 && Now() >= deadline_) RaiseStopped();
}

void StatementTimeLimit::RaiseStopped() const {
  throw EStatementLimit("The statement ran longer than the server's limit of " +
                        std::to_string(limits_.timeLimitMs) + " ms and was stopped");
}

}  // namespace kov::appserver
