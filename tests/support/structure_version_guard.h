#pragma once

// Puts a process-wide stream structure version in force for one test and
// restores the previous one.

#include <cstdint>

#include "core/stream/stream_version.h"

namespace kov::test_support {

class StructureVersionGuard {
 public:
  explicit StructureVersionGuard(int32_t version) : saved_(core::StreamStructureVersion()) {
    core::SetStreamStructureVersion(version);
  }
  ~StructureVersionGuard() { core::SetStreamStructureVersion(saved_); }
  StructureVersionGuard(const StructureVersionGuard&) = delete;
  StructureVersionGuard& operator=(const StructureVersionGuard&) = delete;

 private:
  int32_t saved_;
};

}  // namespace kov::test_support
