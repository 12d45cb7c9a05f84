/*
 * Counts noted changes per upper-cased table code under a mutex, plus one atomic total, so a
 * reader can compare a remembered count with the current one.
 */
#include "database/changes/table_generations.h"

#include <atomic>
#include <map>
#include <mutex>

#include "core/text/ascii_case.h"

namespace kov::database {

namespace {

struct TGenerations {
  std::mutex lock;
  std::map<std::string, uint64_t> byTable;
  std::atomic<uint64_t> any{0};
};

TGenerations& Generations() {
  static TGenerations generations;
  return generations;
}

}  // namespace

void NoteTableChanged(const std::string& Table) {
  TGenerations& g = Generations();
  if (!Table.empty()) {
    std::lock_guard guard(g.lock);
    // A missing entry starts at 0, so the first change noted for "res" makes RES 1, and 0 means
    // none was noted.
    ++g.byTable[core::UpperAscii(Table)];
  }
  g.any.fetch_add(1);
}

uint64_t TableGeneration(const std::string& Table) {
  TGenerations& g = Generations();
  std::lock_guard guard(g.lock);
  auto found = g.byTable.find(core::UpperAscii(Table));
  return found == g.byTable.end() ? 0 : found->second;
}

uint64_t AnyTableGeneration() { return Generations().any.load(); }

}  // namespace kov::database
