#include "appserver/dispatch/id_reservations.h"

#include <cstdint>
#include <iterator>
#include <utility>

#include "core/text/ascii_case.h"

namespace kov::appserver {

void TIdReservations::Add(const std::string& table, int32_t low, int32_t high) {
  if (high < low) return;
  // A run that starts where a kept one does replaces it: one run, counted once.
  const bool added =
      runs_[core::UpperAscii(table)].insert_or_assign(low, Run{high, ++tick_}).second;
  if (added) ++runCount_;
  while (runCount_ > kMaxRuns) ForgetOldest();
}

bool TIdReservations::Take(const std::string& table, int32_t id) {
  const auto tableRuns = runs_.find(core::UpperAscii(table));
  if (tableRuns == runs_.end()) return false;
  std::map<int32_t, Run>& runs = tableRuns->second;
  auto it = runs.upper_bound(id);
  if (it == runs.begin()) return false;
  --it;
  const int32_t low = it->first;
  const Run run = it->second;
  if (id > run.high) return false;
  // What is left of the run on either side of the ID stays reserved, with
  // the run's age. The run's own entry holds what is left below the ID, or
  // else (a client takes its IDs from the bottom up) what is left above
  // it, moved to its new first ID without a new entry.
  if (low < id) {
    it->second.high = id - 1;
    if (id < run.high) {
      runs.emplace_hint(std::next(it), id + 1, Run{run.high, run.added});
      ++runCount_;
    }
  } else if (id < run.high) {
    const auto next = std::next(it);
    auto entry = runs.extract(it);
    entry.key() = id + 1;
    runs.insert(next, std::move(entry));
  } else {
    runs.erase(it);
    --runCount_;
    if (runs.empty()) runs_.erase(tableRuns);
  }
  while (runCount_ > kMaxRuns) ForgetOldest();
  return true;
}

void TIdReservations::ForgetOldest() {
  auto oldestTable = runs_.end();
  std::map<int32_t, Run>::iterator oldest{};
  uint64_t oldestAdded = UINT64_MAX;
  for (auto table = runs_.begin(); table != runs_.end(); ++table)
    for (auto run = table->second.begin(); run != table->second.end(); ++run)
      if (run->second.added < oldestAdded) {
        oldestAdded = run->second.added;
        oldestTable = table;
        oldest = run;
      }
  if (oldestTable == runs_.end()) {
    runCount_ = 0;
    return;
  }
  oldestTable->second.erase(oldest);
  --runCount_;
  if (oldestTable->second.empty()) runs_.erase(oldestTable);
}

}  // namespace kov::appserver
