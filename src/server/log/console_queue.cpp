#include "server/log/console_queue.h"

#include <log4cplus/spi/loggingevent.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace kov::server {

namespace {
// How long close waits for the writer without it writing a line.
constexpr auto kStallLimit = std::chrono::seconds(2);
}  // namespace

// Shared by the appender and its writer thread, so that a writer left
// behind by close still has what it uses.
struct TKovConsoleQueue::State {
  log4cplus::SharedAppenderPtr console;
  size_t capacity = 0;
  std::mutex lock;
  std::condition_variable wake;  // a line queued, or stopping
  std::condition_variable done;  // a line written, or the writer ended
  std::deque<std::unique_ptr<log4cplus::spi::InternalLoggingEvent>> lines;
  uint64_t dropped = 0;     // all lines dropped
  uint64_t unreported = 0;  // dropped since the last report on the console
  uint64_t written = 0;
  bool stopping = false;
  bool finished = false;

  void Write() {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      wake.wait(guard, [this] { return stopping || !lines.empty() || unreported > 0; });
      if (lines.empty() && unreported == 0) break;  // stopping with nothing left
      const uint64_t lost = std::exchange(unreported, 0);
      std::unique_ptr<log4cplus::spi::InternalLoggingEvent> line;
      if (!lines.empty()) {
        line = std::move(lines.front());
        lines.pop_front();
      }
      guard.unlock();
      try {
        if (lost > 0) {
          const log4cplus::spi::InternalLoggingEvent notice(
              line ? line->getLoggerName() : std::string("root"), log4cplus::WARN_LOG_LEVEL,
              std::to_string(lost) +
                  " log lines were not copied to the console: it was not taking them",
              nullptr, 0);
          console->doAppend(notice);
        }
        if (line) console->doAppend(*line);
      } catch (...) {
        // The console's trouble must not end the writer; the file has the line.
      }
      guard.lock();
      ++written;
      done.notify_all();
    }
    guard.unlock();
    try {
      console->close();
    } catch (...) {
    }
    guard.lock();
    finished = true;
    done.notify_all();
  }
};

TKovConsoleQueue::TKovConsoleQueue(log4cplus::SharedAppenderPtr console, size_t capacity)
    : state_(std::make_shared<State>()) {
  setName(console->getName());
  state_->console = std::move(console);
  state_->capacity = capacity > 0 ? capacity : 1;
  std::thread([state = state_] { state->Write(); }).detach();
}

TKovConsoleQueue::~TKovConsoleQueue() { destructorImpl(); }

void TKovConsoleQueue::append(const log4cplus::spi::InternalLoggingEvent& event) {
  State& s = *state_;
  // The console's own threshold first, so that lines it would not show
  // take no room in the queue.
  if (!s.console->isAsSevereAsThreshold(event.getLogLevel())) return;
  // The logging thread's name and context, taken here before the copy
  // crosses to the writer.
  event.gatherThreadSpecificData();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.stopping) return;
  if (s.lines.size() >= s.capacity) {
    ++s.dropped;
    ++s.unreported;
    return;
  }
  s.lines.push_back(event.clone());
  s.wake.notify_one();
}

void TKovConsoleQueue::close() {
  State& s = *state_;
  std::unique_lock<std::mutex> guard(s.lock);
  s.stopping = true;
  s.wake.notify_one();
  // Waits as long as lines keep going out.
  uint64_t seen = s.written;
  while (!s.finished) {
    if (s.done.wait_for(guard, kStallLimit, [&] { return s.finished || s.written != seen; })) {
      seen = s.written;
      continue;
    }
    break;  // stalled: the detached writer keeps the state alive
  }
  closed = true;
}

uint64_t TKovConsoleQueue::Dropped() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->dropped;
}

}  // namespace kov::server
