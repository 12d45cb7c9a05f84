/*
 * Reads the process's soft and hard limits of open files, picks a target and sets the soft limit
 * to it, reporting what was found and what holds now.
 */
#include "platform/open_files_limit.h"

#include <sys/resource.h>

#include <algorithm>

namespace kov::platform {

namespace {
uint64_t FromRlim(rlim_t value) {
  return value == RLIM_INFINITY ? kUnlimitedOpenFiles : static_cast<uint64_t>(value);
}
}  // namespace

uint64_t ChosenOpenFilesLimit(uint64_t soft, uint64_t hard, uint64_t needed) {
  // With soft 1024, hard 4096 and needed 100 this gives 4096: a finite hard limit makes needed
  // irrelevant.
  if (hard != kUnlimitedOpenFiles) return std::max(soft, hard);
  return std::max(soft, needed);
}

OpenFilesLimit RaiseOpenFilesLimit(uint64_t needed) {
  OpenFilesLimit result;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return result;
  result.before = result.after = FromRlim(limit.rlim_cur);
  result.hard = FromRlim(limit.rlim_max);
  const uint64_t chosen = ChosenOpenFilesLimit(result.before, result.hard, needed);
  if (chosen == result.before) return result;
  // The copy keeps rlim_max, so the hard limit stays unchanged.
  rlimit raised = limit;
  raised.rlim_cur = static_cast<rlim_t>(chosen);
  if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) result.after = chosen;
  return result;
}

}  // namespace kov::platform
