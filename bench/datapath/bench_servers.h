#pragma once

// The data-path benchmarks' one set of servers, shared by every benchmark of
// the program: the in-process server library can serve one database per
// process.

#include "../support/demo_bench_servers.h"

namespace kov::bench_datapath {

// GRD grown to this many rows.
inline constexpr int kGradeRows = 1000;

inline bench_support::DemoBenchServers& TheServers() {
  static bench_support::DemoBenchServers servers(kGradeRows);
  return servers;
}

}  // namespace kov::bench_datapath
