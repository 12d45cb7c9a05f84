#pragma once

// The bounds the engine puts on one query, so that an outside query cannot
// exhaust the stack, the database or the reply: how deep tables and filter
// groups nest, how many tables are joined, how many fields, sort entries,
// filter terms, macros and listed values a query holds, how many rows it
// answers and how long a time series runs.

#include <cstdint>

namespace kov::structsql {

struct TEngineLimits {
  int32_t maxNestingDepth = 32;
  int32_t maxJoins = 64;
  int32_t maxFilterTerms = 1000;
  int32_t maxRows = 100000;
  // A time series' periods times their length in units, and how many
  // periods away from today it may start.
  int32_t maxTimeSeriesUnits = 1000;
  // Fields the query records, the descriptions of link fields included; the
  // database answers at most 2000 columns.
  int32_t maxFields = 1000;
  // Sort and group entries together.
  int32_t maxSortEntries = 64;
  // The values of all "in" and "not in" lists of one filter together; each
  // is a bound parameter.
  int32_t maxInValues = 10000;
  // Macros of one filter condition; each wraps the field's expression once
  // more, so their count drives the condition's length and build time.
  int32_t maxMacros = 16;
  // The elements of one change request's "values": each becomes rows that
  // one transaction holds open.
  int32_t maxChangeRows = 10000;
};

// Counts AAdd more against ALimit; beyond it the query is refused with
// InvalidSQLQueryLimitException, APrefix + the limit + ASuffix.
void CountUpToLimit(int64_t& ACounter, uint64_t AAdd, int32_t ALimit, const char* APrefix,
                    const char* ASuffix);

// The counts the reader keeps and the time-series pre-processor predicts,
// each refused with the same message.
void CountFields(int64_t& ACounter, uint64_t AAdd, const TEngineLimits& ALimits);
void CountFilterTerms(int64_t& ACounter, uint64_t AAdd, const TEngineLimits& ALimits);
void CountInValues(int64_t& ACounter, uint64_t AAdd, const TEngineLimits& ALimits);
void CheckMacroCount(uint64_t ACount, const TEngineLimits& ALimits);

// Thread-safe. Set at start-up (or by a test, which puts the old value back).
TEngineLimits EngineLimits();
void SetEngineLimits(const TEngineLimits& limits);

}  // namespace kov::structsql
