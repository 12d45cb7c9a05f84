// A long faulty logic text ("a = 1 AND" lines, each reference unknown, so
// nearly every line records an error and the run writes the listing),
// against the same text run with a field callback, which records nothing
// and writes no listing. Both grow with the number of lines; the listing
// must keep the ratio flat, not grow with lines times errors.

#include <benchmark/benchmark.h>

#include <string>

#include "core/text/string_list.h"
#include "security/slp.h"

namespace {

std::string Lines(int64_t n) {
  std::string text;
  for (int64_t i = 0; i < n; ++i) text += "a = 1 AND\r\n";
  return text + "a = 1";
}

void Run(benchmark::State& state, bool withCallback) {
  const std::string text = Lines(state.range(0));
  for (auto _ : state) {
    kov::security::TSLP slp;
    if (withCallback)
      slp.SetGetFieldValueFn([](const kov::core::TStringList&) { return kov::core::Variant(1); });
    slp.SetSource(text);
    slp.Execute();
    if ((slp.ErrorCount() == 0) != withCallback) state.SkipWithError("unexpected errors");
    benchmark::DoNotOptimize(slp.getListString().size());
  }
}

void BM_SLPFaultyTextWithListing(benchmark::State& state) { Run(state, false); }
void BM_SLPSameTextWithoutErrors(benchmark::State& state) { Run(state, true); }
BENCHMARK(BM_SLPFaultyTextWithListing)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_SLPSameTextWithoutErrors)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace
