/*
 * Counts bytes against a limit at several nested levels without a lock. A take reserves room in
 * its own budget, then asks the outer one, and hands the room back if any level further out
 * refuses; a give walks the same chain. The address table ties clients of one address to one
 * shared budget that counts into the server's.
 */
#include "appserver/sqlite/held_bytes_budget.h"

#include <utility>

#include "appserver/sqlite/statement_limits.h"

namespace kov::appserver {

THeldBytesBudget::THeldBytesBudget(int64_t limit, std::string holder,
                                   std::shared_ptr<THeldBytesBudget> outer)
    : limit_(limit), holder_(std::move(holder)), outer_(std::move(outer)) {}

void THeldBytesBudget::Take(int64_t bytes) {
  // A failed exchange reloads the held count, so the limit is tested again on fresh figures. With
  // a limit of 100 and 70 held, 30 passes and 31 is refused; subtracting from the limit avoids
  // overflowing the sum.
  int64_t held = held_.load();
  do {
    if (bytes > limit_ - held)
      throw EStatementLimit("The rows " + holder_ + " hold would take more than the server's " +
                            "limit of " + std::to_string(limit_) +
                            " bytes; close other queries or narrow this one's conditions");
  } while (!held_.compare_exchange_weak(held, held + bytes));
  if (outer_) {
    try {
      outer_->Take(bytes);
    } catch (...) {
      held_ -= bytes;
      throw;
    }
  }
  // Reached only once every outer budget has accepted, so a refused take never raises this peak.
  int64_t peak = peak_.load();
  while (held + bytes > peak && !peak_.compare_exchange_weak(peak, held + bytes)) {
  }
}

void THeldBytesBudget::Give(int64_t bytes) noexcept {
  held_ -= bytes;
  if (outer_) outer_->Give(bytes);
}

TAddressBudgets::TAddressBudgets(int64_t limitPerAddress,
                                 std::shared_ptr<THeldBytesBudget> server)
    : limit_(limitPerAddress), server_(std::move(server)) {}

std::shared_ptr<THeldBytesBudget> TAddressBudgets::ForAddress(const std::string& address) {
  std::lock_guard guard(lock_);
  // The lookup itself makes an empty entry for a new address. The table holds weak references, so
  // clients alone keep a budget alive.
  if (std::shared_ptr<THeldBytesBudget> shared = budgets_[address].lock()) return shared;
  // Addresses no client holds any more are forgotten as new ones come, so
  // that the map stays as large as the clients connected.
  std::erase_if(budgets_, [&](const auto& entry) {
    return entry.first != address && entry.second.expired();
  });
  auto budget = std::make_shared<THeldBytesBudget>(
      limit_, "the open queries from this client's address", server_);
  budgets_[address] = budget;
  return budget;
}

}  // namespace kov::appserver
