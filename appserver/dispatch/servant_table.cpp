/*
 * Owns one client's servants by handle and keeps the shared live-object count in step with them.
 * Adding, freeing, move assignment and destruction report their change through Recount, which does
 * nothing while there are no counters. CountIn carries the table's whole count from the old
 * counters to the new.
 */
#include "appserver/dispatch/servant_table.h"

#include <utility>

#include "appserver/dispatch/server_limits.h"

namespace kov::appserver {

ServantTable::~ServantTable() {
  // The servants go before their count does.
  const auto count = static_cast<int64_t>(handles_.size());
  handles_.clear();
  Recount(-count);
}

ServantTable::ServantTable(ServantTable&& other) noexcept
    : handles_(std::move(other.handles_)),
      nextHandle_(other.nextHandle_),
      counters_(std::move(other.counters_)) {
  // The source's counters were moved away too, so its destructor subtracts nothing and the total
  // stays as it was.
  other.handles_.clear();
}

ServantTable& ServantTable::operator=(ServantTable&& other) noexcept {
  if (this == &other) return *this;
  const auto count = static_cast<int64_t>(handles_.size());
  handles_.clear();
  // Subtracts from this table's old counters, so it must run before they are replaced; the
  // incoming servants are already counted in theirs.
  Recount(-count);
  handles_ = std::move(other.handles_);
  other.handles_.clear();
  nextHandle_ = other.nextHandle_;
  counters_ = std::move(other.counters_);
  return *this;
}

void ServantTable::CountIn(const std::shared_ptr<ServerCounters>& counters) {
  if (counters == counters_) return;
  const auto count = static_cast<int64_t>(handles_.size());
  // With three servants added before there were counters, nothing is subtracted here and 3 is
  // added below.
  Recount(-count);
  counters_ = counters;
  Recount(count);
}

void ServantTable::Recount(int64_t delta) {
  if (counters_) counters_->liveObjects += delta;
}

int32_t ServantTable::Add(std::unique_ptr<TServant> servant,
                          std::shared_ptr<const ServantClass> servantClass) {
  // Handles stay positive and unique; after 2^31 creations they wrap and
  // skip the ones still in use.
  for (;;) {
    const int32_t handle = nextHandle_;
    nextHandle_ = nextHandle_ == INT32_MAX ? 1 : nextHandle_ + 1;
    if (!handles_.contains(handle)) {
      handles_.emplace(handle, Entry{std::move(servant), std::move(servantClass)});
      Recount(1);
      return handle;
    }
  }
}

const ServantTable::Entry* ServantTable::Find(int32_t handle) const {
  const auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second;
}

bool ServantTable::Free(int32_t handle) {
  if (handles_.erase(handle) == 0) return false;
  Recount(-1);
  return true;
}

}  // namespace kov::appserver
