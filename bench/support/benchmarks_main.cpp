// The main of every benchmark program: Google Benchmark's own, then what
// the benchmarks keep past their runs is let go (benchmarks_end.h) before
// the process's exit destroys its thread-local state.

#include <benchmark/benchmark.h>

#include "benchmarks_end.h"

int main(int argc, char** argv) {
  char name[] = "benchmark";
  char* defaultArgs = name;
  if (argv == nullptr) {
    argc = 1;
    argv = &defaultArgs;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  kov::bench_support::RunBenchmarksEnd();
  return 0;
}
