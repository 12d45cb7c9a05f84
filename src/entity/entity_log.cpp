/*
 * Passes each log line to the installed sink, or to the core log when there is none; one mutex
 * guards the shared sink.
 */
#include "entity/entity_log.h"

#include <mutex>

#include "core/log/core_log.h"

namespace kov::entity {

namespace {

std::mutex& SinkLock() {
  static std::mutex lock;
  return lock;
}

TEntityLogSink& Sink() {
  static TEntityLogSink sink;
  return sink;
}

}  // namespace

void EntityLog(TEntityLogLevel level, const std::string& text) {
  TEntityLogSink sink;
  {
    // Copied under the lock but called outside it, so a sink may itself log without deadlocking.
    std::lock_guard<std::mutex> guard(SinkLock());
    sink = Sink();
  }
  if (sink) {
    sink(level, text);
    return;
  }
  if (level == TEntityLogLevel::Warning || level == TEntityLogLevel::Error) core::Log(text);
}

TEntityLogSink SetEntityLogSink(TEntityLogSink sink) {
  std::lock_guard<std::mutex> guard(SinkLock());
  TEntityLogSink previous = std::move(Sink());
  Sink() = std::move(sink);
  return previous;
}

}  // namespace kov::entity
