#include "structsql/settings/engine_limits.h"

#include <mutex>

namespace kov::structsql {

namespace {

std::mutex& LimitsLock() {
  static std::mutex lock;
  return lock;
}

TEngineLimits& Limits() {
  static TEngineLimits limits;
  return limits;
}

}  // namespace

TEngineLimits EngineLimits() {
  std::lock_guard<std::mutex> hold(LimitsLock());
  return Limits();
}

void SetEngineLimits(const TEngineLimits& limits) {
  std::lock_guard<std::mutex> hold(LimitsLock());
  Limits() = limits;
}

}  // namespace kov::structsql
