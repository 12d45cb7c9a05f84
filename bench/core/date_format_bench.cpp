// FormatDateTime reads a format in one pass: its time per character stays
// the same from 1,000 to 100,000 characters, for formats of many short
// tokens and for one long run of a letter. The baseline copies a text of the
// same length, the least work any formatter must do.
#include <benchmark/benchmark.h>

#include <string>

#include "core/time/date_format.h"

namespace {

using namespace kov::core;

const TDateTime kValue = EncodeDate(2024, 3, 5) + EncodeTime(13, 7, 9, 45);

// Whole copies of a typical format, "dd/mm/yyyy hh:nn:ss.zzz 'at' am/pm ".
std::string ManyTokens(size_t length) {
  const std::string unit = "dd/mm/yyyy hh:nn:ss.zzz 'at' am/pm ";
  std::string format;
  while (format.size() + unit.size() <= length) format += unit;
  format.append(length - format.size(), ' ');
  return format;
}

void BM_FormatDateTime_ManyTokens(benchmark::State& state) {
  const std::string format = ManyTokens(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(FormatDateTime(format, kValue));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FormatDateTime_ManyTokens)->Arg(1000)->Arg(100000)->Complexity(benchmark::oN);

void BM_FormatDateTime_OneLongRun(benchmark::State& state) {
  const std::string format(static_cast<size_t>(state.range(0)), 'h');
  for (auto _ : state) benchmark::DoNotOptimize(FormatDateTime(format, kValue));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FormatDateTime_OneLongRun)->Arg(1000)->Arg(100000)->Complexity(benchmark::oN);

void BM_Baseline_CopyText(benchmark::State& state) {
  const std::string format = ManyTokens(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::string copy = format;
    benchmark::DoNotOptimize(copy);
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Baseline_CopyText)->Arg(1000)->Arg(100000)->Complexity(benchmark::oN);

}  // namespace
