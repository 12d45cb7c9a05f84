#pragma once

// The report run queue the settings object owns: the report layers (above
// this one) supply it through a factory installed at start-up; without one
// the settings object holds none.

#include <cstdint>
#include <functional>
#include <memory>

namespace kov::server {

// Thread-safe: the controller's timer calls it while request threads queue
// report runs.
class IKovRunReports {
 public:
  virtual ~IKovRunReports() = default;
  // Frees the finished report runs waiting to be deleted.
  virtual void DeleteOldReports() = 0;
};

// Makes the queue with at most `maxConcReports` runs at once.
using TRunReportsFactory = std::function<std::unique_ptr<IKovRunReports>(int32_t maxConcReports)>;

// Start-up (before the settings object is made): returns the factory it
// replaces, so a test can put it back.
TRunReportsFactory SetRunReportsFactory(TRunReportsFactory factory);
// The queue from the installed factory; null when none is installed.
std::unique_ptr<IKovRunReports> CreateRunReports(int32_t maxConcReports);

}  // namespace kov::server
