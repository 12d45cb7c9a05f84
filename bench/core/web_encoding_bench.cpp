// HTML encoding of texts full of the words it breaks ("script", "window",
// "alert"), at growing sizes: its time must grow with the text, as the XML
// escape of the same text (the baseline: one pass, no words broken) does.
// The reported complexity of both should be O(N).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "core/text/web_encoding.h"

namespace {

std::string WordyText(int64_t words) {
  std::string text;
  text.reserve(static_cast<size_t>(words) * 8);
  for (int64_t i = 0; i < words; ++i) text += i % 3 == 0 ? "script " : i % 3 == 1 ? "window " : "<alert> ";
  return text;
}

void BM_HTMLEncode_Words(benchmark::State& state) {
  const std::string text = WordyText(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(kov::core::HTMLEncode(text));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_HTMLEncode_Words)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);

void BM_Baseline_XMLEscape_Words(benchmark::State& state) {
  const std::string text = WordyText(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(kov::core::GetXMLString(text));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Baseline_XMLEscape_Words)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 20)
    ->Complexity(benchmark::oN);

}  // namespace
