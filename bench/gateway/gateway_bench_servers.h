#pragma once

// The gateway benchmarks' one set of servers (the in-process library's
// "DLL_bench" group can be made once per program): the demonstration
// database with GRD grown to 1,000 rows, shared by every benchmark file.

#include "../support/demo_bench_servers.h"

namespace gateway_bench {

inline constexpr int kGrownRows = 1000;

inline kov::bench_support::DemoBenchServers& TheServers() {
  static kov::bench_support::DemoBenchServers servers(kGrownRows);
  return servers;
}

}  // namespace gateway_bench
