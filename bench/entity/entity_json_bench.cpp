// Writing and reading 10,000 entity objects as JSON text: the entity
// framework's writer and lenient reader against nlohmann's own dump and
// parse of the same values, in the same run. Then one object of a growing
// number of keys: the lenient reader's time must grow with the keys, as the
// baseline's (nlohmann's parse into its map-backed json) does; the reported
// complexity of both should be O(N) (the baseline's O(N log N) at most).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "core/json/json.h"
#include "entity/json/json_writer.h"
#include "entity/json/lenient_json_reader.h"

namespace {

using kov::core::Json;

// 10,000 booking-like entity objects, each in its table-code wrapper.
const Json& Entities() {
  static const Json entities = [] {
    Json array = Json::array();
    for (int i = 0; i < 10000; ++i) {
      Json attributes = Json::object();
      attributes["BKG_ID"] = 100000 + i;
      attributes["BKG_RES_ID"] = i % 97;
      attributes["BKG_START"] = "2024-03-05T09:30:00";
      attributes["BKG_END"] = "2024-03-06T17:00:00";
      attributes["BKG_LOADING"] = 0.25 * (i % 7);
      attributes["BKG_RATE1"] = 125.5;
      attributes["BKG_STATUS"] = "C";
      attributes["BKG_NOTES"] = "Booked for the Smith & Jones project, phase " + std::to_string(i);
      attributes["BKG_UPDATED_BY"] = "jsmith";
      Json wrapper = Json::object();
      wrapper["BKG"] = std::move(attributes);
      array.push_back(std::move(wrapper));
    }
    return array;
  }();
  return entities;
}

void BM_WriteOurs(benchmark::State& state) {
  const Json& entities = Entities();
  for (auto _ : state) benchmark::DoNotOptimize(kov::entity::WriteJsonText(entities));
}
BENCHMARK(BM_WriteOurs)->Unit(benchmark::kMillisecond);

void BM_WriteNlohmann(benchmark::State& state) {
  const Json& entities = Entities();
  for (auto _ : state) benchmark::DoNotOptimize(entities.dump());
}
BENCHMARK(BM_WriteNlohmann)->Unit(benchmark::kMillisecond);

void BM_ReadOurs(benchmark::State& state) {
  const std::string text = Entities().dump();
  for (auto _ : state) benchmark::DoNotOptimize(kov::entity::ParseLenientJson(text));
}
BENCHMARK(BM_ReadOurs)->Unit(benchmark::kMillisecond);

void BM_ReadNlohmann(benchmark::State& state) {
  const std::string text = Entities().dump();
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
}
BENCHMARK(BM_ReadNlohmann)->Unit(benchmark::kMillisecond);

// One object of n keys "k0" ... with small integer values.
std::string WideObject(int64_t keys) {
  std::string text = "{";
  for (int64_t i = 0; i < keys; ++i)
    text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i % 100);
  return text + "}";
}

void BM_ReadOurs_WideObject(benchmark::State& state) {
  const std::string text = WideObject(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(kov::entity::ParseLenientJson(text));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReadOurs_WideObject)
    ->RangeMultiplier(4)
    ->Range(1 << 8, 1 << 17)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_Baseline_ReadNlohmannMap_WideObject(benchmark::State& state) {
  const std::string text = WideObject(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Baseline_ReadNlohmannMap_WideObject)
    ->RangeMultiplier(4)
    ->Range(1 << 8, 1 << 17)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
