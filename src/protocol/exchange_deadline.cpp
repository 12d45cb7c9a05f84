/*
 * Keeps one optional deadline per thread: a scope's constructor installs it, its destructor puts
 * the previous one back, and BoundedExchangeWait cuts a time-out to what is left. Nested scopes
 * must end in reverse order.
 */
#include "protocol/exchange_deadline.h"

#include <algorithm>

#include "core/thread/thread_state.h"

namespace kov::protocol {

namespace {

thread_local std::optional<std::chrono::steady_clock::time_point> tDeadline;

std::optional<std::chrono::steady_clock::time_point>& DeadlineSlot() { return tDeadline; }
// Registered, so that a deadline meant for one step never bounds the
// exchanges of the next request or task on the thread.
core::TThreadLocalPart<std::optional<std::chrono::steady_clock::time_point>, DeadlineSlot>
    deadlinePart("exchange deadline");
[[maybe_unused]] const bool deadlinePartRegistered = core::RegisterThreadStatePart(deadlinePart);

}  // namespace

TExchangeDeadlineScope::TExchangeDeadlineScope(std::chrono::milliseconds within)
    : deadline_(std::chrono::steady_clock::now() + within), previous_(tDeadline) {
  // An inner scope can only shorten the wait: 5 s asked inside a scope with 2 s left keeps the
  // outer deadline.
  if (previous_ && *previous_ < deadline_) deadline_ = *previous_;
  tDeadline = deadline_;
}

TExchangeDeadlineScope::~TExchangeDeadlineScope() { tDeadline = previous_; }

bool TExchangeDeadlineScope::Passed() const {
  return std::chrono::steady_clock::now() >= deadline_;
}

int32_t BoundedExchangeWait(int32_t timeoutMs) {
  if (!tDeadline) return timeoutMs;
  const int64_t left = std::chrono::duration_cast<std::chrono::milliseconds>(
                           *tDeadline - std::chrono::steady_clock::now())
                           .count();
  // A negative time-out would win the min, so the time left is taken alone.
  const int64_t bounded = timeoutMs < 0 ? left : std::min<int64_t>(timeoutMs, left);
  // With 300 ms left, 1000 becomes 300; 40 ms past the deadline, -40 becomes 1.
  return static_cast<int32_t>(std::max<int64_t>(1, bounded));
}

}  // namespace kov::protocol
