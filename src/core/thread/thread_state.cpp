/*
 * Registration extends a process-wide list of part pointers under a lock; the other operations
 * walk a copy of it. Clearing drops the state each part hands out, while a snapshot keeps it
 * beside its part. Restore therefore works from that saved list, not from the registry.
 */
#include "core/thread/thread_state.h"

#include <mutex>

namespace kov::core {

namespace {

struct PartRegistry {
  std::mutex lock;
  std::vector<IThreadStatePart*> parts;
};

// Built on the first call, so static registrars in other source files can run at any point of
// start-up.
PartRegistry& Parts() {
  static PartRegistry registry;
  return registry;
}

// A copy, so that no call into a part runs under the registry's lock.
std::vector<IThreadStatePart*> RegisteredParts() {
  PartRegistry& registry = Parts();
  std::lock_guard guard(registry.lock);
  return registry.parts;
}

}  // namespace

bool RegisterThreadStatePart(IThreadStatePart& part) {
  PartRegistry& registry = Parts();
  std::lock_guard guard(registry.lock);
  registry.parts.push_back(&part);
  return true;
}

std::vector<std::string> ThreadStateLeftovers() {
  std::vector<std::string> names;
  for (IThreadStatePart* part : RegisteredParts())
    if (part->Reported() && !part->IsClean()) names.emplace_back(part->Name());
  return names;
}

void ClearThreadState() {
  for (IThreadStatePart* part : RegisteredParts()) part->Take();
}

std::string CleanUpThread() {
  std::string held;
  for (IThreadStatePart* part : RegisteredParts()) {
    if (part->IsClean()) continue;
    // Unreported parts are cleared as well; only their names are left out.
    part->Take();
    if (!part->Reported()) continue;
    if (!held.empty()) held += ", ";
    held += part->Name();
  }
  return held;
}

TThreadStateSnapshot TThreadStateSnapshot::Take() {
  TThreadStateSnapshot snapshot;
  for (IThreadStatePart* part : RegisteredParts())
    snapshot.saved_.push_back({part, part->Take()});
  return snapshot;
}

void TThreadStateSnapshot::Restore() {
  // Last taken, first restored, as nested scopes would.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
    it->part->Restore(std::move(it->state));
  // The states have been moved out, so a second call must find nothing to restore.
  saved_.clear();
}

}  // namespace kov::core
