// The cost of one failed logon check as the throttle's tables grow: a
// guesser's addresses, each locked out after its one failure, fill the
// address table with entries that may not be forgotten, and further guesses
// from them fail against it. The 100-entry case is the baseline; a check
// against 20,000 entries should cost about the same (a few ordered-map
// look-ups), not a walk over the table.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "appserver/security/logon_throttle.h"

namespace {

using kov::appserver::LogonThrottleSettings;
using kov::appserver::TLogonThrottle;

std::string Address(int64_t i) {
  return "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
         std::to_string(i % 256);
}

void BM_FailedCheck(benchmark::State& state) {
  LogonThrottleSettings settings;
  settings.maxFailuresPerUser = 5;
  settings.maxFailuresPerAddress = 1;
  // Nothing goes stale while the benchmark runs.
  settings.failureWindowSeconds = 1000000000;
  settings.lockoutSeconds = 1000000000;
  std::chrono::steady_clock::time_point now{};
  TLogonThrottle throttle(settings, [&now] { return now += std::chrono::microseconds(1); });
  const int64_t entries = state.range(0);
  std::vector<std::string> addresses;
  for (int64_t i = 0; i < entries; ++i) addresses.push_back(Address(i));
  for (const std::string& address : addresses)
    throttle.Check("jsmith", address, [] { return false; });
  size_t next = 0;
  for (auto _ : state) {
    const auto outcome = throttle.Check("jsmith", addresses[next], [] { return false; });
    benchmark::DoNotOptimize(outcome);
    next = next + 1 == addresses.size() ? 0 : next + 1;
  }
  state.counters["tracked"] = static_cast<double>(throttle.Tracked());
}
BENCHMARK(BM_FailedCheck)->Arg(100)->Arg(20000);

}  // namespace
