#pragma once

// The data-path benchmarks' one set of servers, shared by every benchmark of
// the program: the in-process server library can serve one database per
// process.

#include <sqlite3.h>

#include "../support/demo_bench_servers.h"

namespace kov::bench_datapath {

// GRD grown to this many rows.
inline constexpr int kGradeRows = 1000;

// How the SQLite baselines open the database: as the server opens its own
// connections, each used by one thread at a time and so without SQLite's
// mutex, which would cost the baseline about 80 instructions a column read
// that the server does not pay.
inline constexpr int kBaselineOpenFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;

inline bench_support::DemoBenchServers& TheServers() {
  static bench_support::DemoBenchServers servers(kGradeRows);
  return servers;
}

}  // namespace kov::bench_datapath
