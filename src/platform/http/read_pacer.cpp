/*
 * Seen records which groups are active, and Spend charges a group for bytes read and returns the
 * wait before its next read. Both take the time from the caller and share their state under one
 * lock; nothing here sleeps.
 */
#include "platform/http/read_pacer.h"

#include <algorithm>

namespace kov::platform {

namespace {
// Past this many groups, those no longer behind their rate are forgotten.
constexpr size_t kForgetAbove = 1024;
}  // namespace

BodyReadPacer::BodyReadPacer(uint64_t bytesPerSecond, Clock::duration burst,
                             Clock::duration contention)
    : bytesPerSecond_(bytesPerSecond), burst_(burst), contention_(contention) {}

void BodyReadPacer::Seen(const std::string& group, Clock::time_point now) {
  if (bytesPerSecond_ == 0) return;
  std::lock_guard<std::mutex> guard(lock_);
  // Repeated sightings only refresh the time, which keeps the two remembered groups distinct.
  if (group != lastGroup_) {
    earlierGroup_ = std::move(lastGroup_);
    earlierSeen_ = lastSeen_;
    lastGroup_ = group;
  }
  lastSeen_ = now;
}

// Called with the lock held.
bool BodyReadPacer::OtherGroupSeen(const std::string& group, Clock::time_point now) const {
  const bool lastIsOther = !lastGroup_.empty() && lastGroup_ != group;
  const Clock::time_point other = lastIsOther ? lastSeen_ : earlierSeen_;
  const bool known = lastIsOther || !earlierGroup_.empty();
  return known && now - other <= contention_;
}

BodyReadPacer::Clock::duration BodyReadPacer::Spend(const std::string& group, uint64_t bytes,
                                                    Clock::time_point now) {
  if (bytesPerSecond_ == 0 || bytes == 0) return Clock::duration::zero();
  std::lock_guard<std::mutex> guard(lock_);
  if (!OtherGroupSeen(group, now)) {
    due_.erase(group);
    return Clock::duration::zero();
  }
  // Dropping these loses nothing: a due time already past counts as now below.
  if (due_.size() > kForgetAbove)
    std::erase_if(due_, [&](const auto& entry) { return entry.second <= now; });
  Clock::time_point& due = due_[group];
  const auto cost = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(bytes) / static_cast<double>(bytesPerSecond_)));
  // At 1000 bytes a second and a 100 ms burst, 500 bytes from a group with nothing owing cost 500
  // ms, so it waits 400 ms.
  due = std::max(due, now) + cost;
  return std::max(Clock::duration::zero(), due - now - burst_);
}

}  // namespace kov::platform
