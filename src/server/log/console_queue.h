#pragma once

#include <log4cplus/appender.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kov::server {

// Stands in front of a console appender: each line for the console is
// queued and written by one writer thread of its own, so that a console
// nobody reads (standard error an undrained pipe) stalls that thread only,
// never the thread that logs. A line that finds the queue full is dropped
// and counted; the writer reports the count on the console once it can
// write again. Other appenders (the log file) are not affected.
// Thread-safe.
class TKovConsoleQueue : public log4cplus::Appender {
 public:
  static constexpr size_t kDefaultCapacity = 1024;

  explicit TKovConsoleQueue(log4cplus::SharedAppenderPtr console,
                            size_t capacity = kDefaultCapacity);
  ~TKovConsoleQueue() override;

  // Lets the writer finish the queue, then closes the console appender.
  // Waits while the console keeps taking lines; when it takes none for a
  // while, the writer is left to finish on its own and the queue's lines
  // may never appear.
  void close() override;

  // Lines dropped so far because the queue was full.
  uint64_t Dropped() const;

 protected:
  void append(const log4cplus::spi::InternalLoggingEvent& event) override;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace kov::server
