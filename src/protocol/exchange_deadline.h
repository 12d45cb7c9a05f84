#pragma once

// A bound on the waits of the calling thread's exchanges with a server. The
// link's own time-out (SocketTimeout, an hour by default) suits a query that
// runs long; a step that only has to reach the server and log on, such as
// the check at start, should not wait that out for a peer that took the
// connection and never answers. While a scope is open on a thread, every
// read and write of a message on that thread waits at most until the scope's
// deadline, and fails with the socket's time-out after it.

#include <chrono>
#include <cstdint>
#include <optional>

namespace kov::protocol {

// Not thread-safe: made and ended on one thread; scopes nest, the earlier
// deadline holding.
class [[nodiscard]] TExchangeDeadlineScope {
 public:
  explicit TExchangeDeadlineScope(std::chrono::milliseconds within);
  ~TExchangeDeadlineScope();
  TExchangeDeadlineScope(const TExchangeDeadlineScope&) = delete;
  TExchangeDeadlineScope& operator=(const TExchangeDeadlineScope&) = delete;

  // Whether the deadline has come.
  bool Passed() const;

 private:
  std::chrono::steady_clock::time_point deadline_;
  std::optional<std::chrono::steady_clock::time_point> previous_;
};

// `timeoutMs` shortened to what is left of the thread's deadline (at least
// 1 ms, so that a wait past it fails at once rather than never ends); as it
// is without a scope.
int32_t BoundedExchangeWait(int32_t timeoutMs);

}  // namespace kov::protocol
