// A URL-encoded body past the field cap (the portal's default, 10,000) is
// refused: a body of millions of empty fields ("&&&...", of growing size)
// must cost about what a body just past the cap does (the baseline: 10,001
// short fields), since counting stops one field past the cap; what still
// grows with the body is the search for its end (a zero byte ends it), a
// memchr, not a step per field.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "core/text/form_parser.h"
#include "core/text/string_list.h"
#include "platform/web_broker_exception.h"

namespace {

constexpr size_t kMaxFields = 10000;

// True when the body was refused for its fields, as it must be.
bool Refused(const std::string& body) {
  kov::core::TStringList fields;
  try {
    kov::core::ExtractHeaderFields(body, fields, kMaxFields);
  } catch (const kov::EFormFieldLimit&) {
    return true;
  }
  return false;
}

void BM_FormFieldCap_SeparatorBomb(benchmark::State& state) {
  const std::string body(static_cast<size_t>(state.range(0)), '&');
  for (auto _ : state) benchmark::DoNotOptimize(Refused(body));
  if (!Refused(body)) state.SkipWithError("the bomb was not refused");
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FormFieldCap_SeparatorBomb)
    ->RangeMultiplier(8)
    ->Range(1 << 15, 8 << 20)
    ->Complexity(benchmark::oN);

void BM_Baseline_FormFieldCap_JustPast(benchmark::State& state) {
  std::string body;
  for (size_t i = 0; i <= kMaxFields; ++i) body += "f" + std::to_string(i) + "=1&";
  for (auto _ : state) benchmark::DoNotOptimize(Refused(body));
  if (!Refused(body)) state.SkipWithError("the form was not refused");
}
BENCHMARK(BM_Baseline_FormFieldCap_JustPast);

}  // namespace
