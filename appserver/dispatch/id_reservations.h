#pragma once

// The record IDs one client connection reserved and has not yet used, per
// table. An append that brings its own ID must bring one of these: an ID
// reserved by another connection, or one a deleted row once had, would
// collide with that connection's later append or revive a gone record.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace kov::appserver {

// Not thread-safe: one thread at a time (a connection's messages are served
// one after the other).
class TIdReservations {
 public:
  // The most separate runs kept for one connection; the oldest run is
  // forgotten beyond it, so that a client cannot grow the server without
  // bound by reserving.
  static constexpr size_t kMaxRuns = 4096;

  // Notes Low..High (nothing when High < Low) for the table (any case).
  void Add(const std::string& table, int32_t low, int32_t high);
  // Takes the ID out of the table's reserved IDs; false when it was not
  // among them.
  bool Take(const std::string& table, int32_t id);
  // The runs kept, over every table.
  size_t RunCount() const { return runCount_; }

 private:
  struct Run {
    int32_t high = 0;
    uint64_t added = 0;  // for forgetting the oldest run
  };
  void ForgetOldest();

  // By upper-cased table code, then by the run's first ID.
  std::map<std::string, std::map<int32_t, Run>> runs_;
  size_t runCount_ = 0;
  uint64_t tick_ = 0;
};

}  // namespace kov::appserver
