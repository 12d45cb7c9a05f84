#pragma once

// The bytes that rows of open queries hold between commands, counted
// against a limit: a client's budget, counted in its address's, itself
// counted in the server's. A query that would take more than any of them
// allows fails with EStatementLimit and takes nothing, so that however many
// query links clients keep open, the rows they hold stay within the
// configured caps, and the clients of one address cannot take the whole of
// the server's.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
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

// The budgets of the addresses clients connect from, each counted in the
// server's: the clients of one address share one budget, which lives while
// one of them holds it. In-process clients have no address and share one.
// Thread-safe: the map is guarded by a mutex; the budgets are atomic.
class TAddressBudgets {
 public:
  TAddressBudgets(int64_t limitPerAddress, std::shared_ptr<THeldBytesBudget> server);

  // The budget of the address, made when no client from it holds one.
  std::shared_ptr<THeldBytesBudget> ForAddress(const std::string& address);

 private:
  const int64_t limit_;
  const std::shared_ptr<THeldBytesBudget> server_;
  std::mutex lock_;
  std::map<std::string, std::weak_ptr<THeldBytesBudget>> budgets_;
};

}  // namespace kov::appserver
