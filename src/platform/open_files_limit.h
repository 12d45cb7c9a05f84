#pragma once

#include <cstdint>

// The process's limit of open files (RLIMIT_NOFILE). A server holding a
// descriptor for each connection and more for each session outgrows the
// usual soft limit of 1,024 long before its own caps; the soft limit may be
// raised by the process itself up to the hard limit.
namespace kov::platform {

struct OpenFilesLimit {
  uint64_t before = 0;  // the soft limit found
  uint64_t after = 0;   // the soft limit now
  uint64_t hard = 0;    // the hard limit (kUnlimitedOpenFiles: none)
};

inline constexpr uint64_t kUnlimitedOpenFiles = UINT64_MAX;

// The soft limit to run with: the hard limit, the most the process may have;
// where the hard limit is unlimited (which the kernel's own ceiling still
// bounds), what is `needed`, never below the soft limit found.
uint64_t ChosenOpenFilesLimit(uint64_t soft, uint64_t hard, uint64_t needed);

// Raises the soft limit as ChosenOpenFilesLimit says; on a failure the
// limit stays as it was (after == before).
OpenFilesLimit RaiseOpenFilesLimit(uint64_t needed);

}  // namespace kov::platform
