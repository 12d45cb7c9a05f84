/*
 * Keeps the installed queue factory in a shared hook slot, which one function swaps and the other
 * reads to build a queue or return null.
 */
#include "server/settings/run_reports.h"

#include "platform/hook_slot.h"

namespace kov::server {

TRunReportsFactory SetRunReportsFactory(TRunReportsFactory factory) {
  return platform::ReplaceHook(std::move(factory));
}

std::unique_ptr<IKovRunReports> CreateRunReports(int32_t maxConcReports) {
  const TRunReportsFactory& factory = platform::HookSlot<TRunReportsFactory>();
  return factory ? factory(maxConcReports) : nullptr;
}

}  // namespace kov::server
