#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

// Paces the reading of request bodies by address group, so that one client
// sending large bodies over many connections cannot take the listener's
// whole time from everyone else. A group is paced only while another group
// has been seen lately: a client alone is read as fast as it sends.
namespace kov::platform {

class BodyReadPacer {
 public:
  using Clock = std::chrono::steady_clock;

  // `bytesPerSecond` for one group's bodies over all its connections (0: no
  // pacing); a group may run `burst` ahead of that rate before it waits;
  // another group seen within `contention` makes the pacing apply.
  BodyReadPacer(uint64_t bytesPerSecond, Clock::duration burst = std::chrono::milliseconds(100),
                Clock::duration contention = std::chrono::seconds(5));

  // The group has a connection admitted or a request begun.
  void Seen(const std::string& group, Clock::time_point now);
  // Counts `bytes` of a body read for the group; returns how long the
  // connection waits before it reads again (zero: at once).
  Clock::duration Spend(const std::string& group, uint64_t bytes, Clock::time_point now);

 private:
  bool OtherGroupSeen(const std::string& group, Clock::time_point now) const;

  const uint64_t bytesPerSecond_;
  const Clock::duration burst_;
  const Clock::duration contention_;
  std::mutex lock_;
  // The two groups seen last (distinct): enough to tell whether a group
  // other than a given one was seen lately.
  std::string lastGroup_, earlierGroup_;
  Clock::time_point lastSeen_{}, earlierSeen_{};
  // When each paced group's reads so far would end at its rate.
  std::unordered_map<std::string, Clock::time_point> due_;
};

}  // namespace kov::platform
