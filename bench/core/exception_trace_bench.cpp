// What capturing the stack costs each raised error: building and throwing a
// kov::Exception (which records its trace) beside a std::runtime_error.

#include <benchmark/benchmark.h>

#include <stdexcept>

#include "platform/exception.h"

static void BM_ThrowRuntimeError(benchmark::State& state) {
  for (auto _ : state) {
    try {
      throw std::runtime_error("Mutex Could not be locked");
    } catch (const std::exception& e) {
      benchmark::DoNotOptimize(e.what());
    }
  }
}
BENCHMARK(BM_ThrowRuntimeError);

static void BM_ThrowKovException(benchmark::State& state) {
  for (auto _ : state) {
    try {
      throw kov::Exception("Mutex Could not be locked");
    } catch (const std::exception& e) {
      benchmark::DoNotOptimize(e.what());
    }
  }
}
BENCHMARK(BM_ThrowKovException);
