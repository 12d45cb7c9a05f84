#pragma once

// The bytes that rows of open queries hold between commands, counted
// against a limit: a client's budget, itself counted in the server's. A
// query that would take more than either allows fails with
// EStatementLimit and takes nothing, so that however many query links
// clients keep open, the rows they hold stay within the configured caps.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace kov::appserver {

// Thread-safe: the counts are atomic; a budget is shared by its client's
// queries and, for the server's, by every client.
class THeldBytesBudget {
 public:
  // `holder` names whose queries it counts in a refusal ("this client's
  // open queries"); the outer budget, when given, counts every byte too.
  THeldBytesBudget(int64_t limit, std::string holder,
                   std::shared_ptr<THeldBytesBudget> outer = {});

  // Takes the bytes from this budget and every outer one, or raises
  // EStatementLimit naming the first that has no room, taking none.
  void Take(int64_t bytes);
  void Give(int64_t bytes) noexcept;

  int64_t Held() const { return held_.load(); }
  // The most it has held at once.
  int64_t Peak() const { return peak_.load(); }
  int64_t Limit() const { return limit_; }

 private:
  const int64_t limit_;
  const std::string holder_;
  const std::shared_ptr<THeldBytesBudget> outer_;
  std::atomic<int64_t> held_{0};
  std::atomic<int64_t> peak_{0};
};

}  // namespace kov::appserver
