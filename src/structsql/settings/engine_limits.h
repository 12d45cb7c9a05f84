#pragma once

// The bounds the engine puts on one query, so that an outside query cannot
// exhaust the stack, the database or the reply: how deep tables and filter
// groups nest, how many tables are joined, how many filter terms a query
// holds and how many rows it answers.

#include <cstdint>

namespace kov::structsql {

struct TEngineLimits {
  int32_t maxNestingDepth = 32;
  int32_t maxJoins = 64;
  int32_t maxFilterTerms = 1000;
  int32_t maxRows = 100000;
};

// Thread-safe. Set at start-up (or by a test, which puts the old value back).
TEngineLimits EngineLimits();
void SetEngineLimits(const TEngineLimits& limits);

}  // namespace kov::structsql
