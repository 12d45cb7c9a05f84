#include "appserver/dispatch/id_reservations.h"

#include "core/text/ascii_case.h"

namespace kov::appserver {

void TIdReservations::Add(const std::string& table, int32_t low, int32_t high) {
  if (high < low) return;
  runs_[core::UpperAscii(table)][low] = Run{high, ++tick_};
  ++runCount_;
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
  runs.erase(it);
  --runCount_;
  // What is left of the run on either side of the ID stays reserved.
  if (low < id) {
    runs[low] = Run{id - 1, run.added};
    ++runCount_;
  }
  if (id < run.high) {
    runs[id + 1] = Run{run.high, run.added};
    ++runCount_;
  }
  if (runs.empty()) runs_.erase(tableRuns);
  while (runCount_ > kMaxRuns) ForgetOldest();
  return true;
}

void TIdReservations::ForgetOldest() {
  std::map<int32_t, Run>* oldestTable = nullptr;
  std::map<int32_t, Run>::iterator oldest;
  std::string oldestName;
  for (auto& [name, runs] : runs_)
    for (auto it = runs.begin(); it != runs.end(); ++it)
      if (!oldestTable || it->second.added < oldest->second.added) {
        oldestTable = &runs;
        oldest = it;
        oldestName = name;
      }
  if (!oldestTable) {
    runCount_ = 0;
    return;
  }
  oldestTable->erase(oldest);
  --runCount_;
  if (oldestTable->empty()) runs_.erase(oldestName);
}

}  // namespace kov::appserver
