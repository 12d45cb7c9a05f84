/*
 * Keeps one process-wide set of limits behind a mutex and refuses a query whose running count
 * passes its limit. EngineLimits hands out a copy, and callers pass such a copy with a counter of
 * their own to the counting functions, so a later SetEngineLimits leaves a copy already taken as
 * it was.
 */
#include "structsql/settings/engine_limits.h"

#include <mutex>
#include <string>

#include "structsql/errors/engine_exceptions.h"

namespace kov::structsql {

namespace {

std::mutex& LimitsLock() {
  static std::mutex lock;
  return lock;
}

// The reference may be used only while LimitsLock is held; both accessors below copy the whole
// struct under that lock.
TEngineLimits& Limits() {
  static TEngineLimits limits;
  return limits;
}

}  // namespace

// Reaching the limit is still allowed: with a limit of 64, adding 1 to 63 passes and adding 1 to
// 64 throws. The counter is raised before the check, so it keeps the higher count when the
// exception leaves.
void CountUpToLimit(int64_t& ACounter, uint64_t AAdd, int32_t ALimit, const char* APrefix,
                    const char* ASuffix) {
  // Counts past any limit stay past it without overflowing.
  ACounter = AAdd > static_cast<uint64_t>(INT32_MAX) ? INT64_MAX
                                                    : ACounter + static_cast<int64_t>(AAdd);
  if (ACounter > ALimit) {
    throw InvalidSQLQueryLimitException(APrefix + std::to_string(ALimit) + ASuffix);
  }
}

void CountFields(int64_t& ACounter, uint64_t AAdd, const TEngineLimits& ALimits) {
  CountUpToLimit(ACounter, AAdd, ALimits.maxFields, "The query has more than ", " fields");
}

void CountFilterTerms(int64_t& ACounter, uint64_t AAdd, const TEngineLimits& ALimits) {
  CountUpToLimit(ACounter, AAdd, ALimits.maxFilterTerms, "The query's filter has more than ",
                 " terms");
}

void CountInValues(int64_t& ACounter, uint64_t AAdd, const TEngineLimits& ALimits) {
  CountUpToLimit(ACounter, AAdd, ALimits.maxInValues, "The query's filter lists more than ",
                 " values");
}

// The counter starts at zero on each call, so this bound holds for one condition and does not add
// up over the filter.
void CheckMacroCount(uint64_t ACount, const TEngineLimits& ALimits) {
  int64_t counter = 0;
  CountUpToLimit(counter, ACount, ALimits.maxMacros, "A filter condition has more than ",
                 " macros");
}

TEngineLimits EngineLimits() {
  std::lock_guard<std::mutex> hold(LimitsLock());
  return Limits();
}

void SetEngineLimits(const TEngineLimits& limits) {
  std::lock_guard<std::mutex> hold(LimitsLock());
  Limits() = limits;
}

}  // namespace kov::structsql
