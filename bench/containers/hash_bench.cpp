// Look-up and insert speed of GHashMap against std::unordered_map, with the
// same keys in the same run, for integer and string keys.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "containers/handlers.h"
#include "containers/hash/hash_table.h"

namespace {

using kov::containers::GHashMap;
using kov::containers::TStandardIntegerHandler;
using kov::containers::TStandardStringHandler;

using IntMap = GHashMap<int32_t, int32_t, TStandardIntegerHandler>;
using StrMap = GHashMap<int32_t, std::string, TStandardStringHandler>;

// The string handler's hash (ELF over the UTF-16 code units) spreads keys
// that differ in their early characters poorly. This handler hashes as
// std::unordered_map does, to measure the table apart from that hash.
struct StdHashStringHandler : kov::containers::GHandler<std::string> {
  static bool Equal(const std::string& a, const std::string& b) { return a == b; }
  static int32_t HashValue(const std::string& s) {
    // The cast keeps only the low 32 bits of a 64-bit hash and may give a negative number. Equal
    // strings still get equal values, which Equal relies on.
    return static_cast<int32_t>(std::hash<std::string>{}(s));
  }
};
using StdHashStrMap = GHashMap<int32_t, std::string, StdHashStringHandler>;

// Returns at most n distinct keys: repeated draws are dropped and not replaced. With 100000 draws
// from 2^32 values about one repeat is expected, so callers count keys.size() and not n.
std::vector<int32_t> IntKeys(size_t n) {
  std::mt19937 rng(42);
  std::vector<int32_t> keys;
  keys.reserve(n);
  while (keys.size() < n) keys.push_back(static_cast<int32_t>(rng()));
  // std::unique removes only neighbouring repeats, so the keys are sorted first. The shuffle
  // afterwards keeps the maps from being filled in ascending order.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::shuffle(keys.begin(), keys.end(), rng);
  return keys;
}

// The index at the end makes each key distinct even when the random part repeats, so exactly n
// keys come back. All share the prefix "resource/".
std::vector<std::string> StrKeys(size_t n) {
  std::mt19937 rng(43);
  std::vector<std::string> keys;
  keys.reserve(n);
  for (size_t i = 0; i < n; ++i)
    keys.push_back("resource/" + std::to_string(rng() % 1000000) + "/" + std::to_string(i));
  return keys;
}

template <class Key>
std::vector<Key> MakeKeys(size_t n) {
  // The branch has to be chosen at compile time, since the two return types differ. A Key other
  // than int32_t takes the string branch and compiles only for std::string.
  if constexpr (std::is_same_v<Key, int32_t>) {
    return IntKeys(n);
  } else {
    return StrKeys(n);
  }
}

// Look-ups in a different order than the inserts.
template <class Key>
std::vector<Key> Probes(const std::vector<Key>& keys) {
  std::vector<Key> probes = keys;
  // The fixed seed gives both tables the same probe order for the same keys. Every probe is a
  // stored key, so the look-ups measure hits only.
  std::shuffle(probes.begin(), probes.end(), std::mt19937(7));
  return probes;
}

template <class Map, class Key>
void BM_OurInsert(benchmark::State& state) {
  const auto keys = MakeKeys<Key>(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // The map is built and destroyed inside the timed loop, so its allocation and release count
    // towards the insert time. The keys are made beforehand and do not.
    Map map(false);
    for (size_t i = 0; i < keys.size(); ++i) map.Add(keys[i], static_cast<int32_t>(i));
    benchmark::DoNotOptimize(map.GetNumberOfElements());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

template <class Key>
void BM_StdInsert(benchmark::State& state) {
  const auto keys = MakeKeys<Key>(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::unordered_map<Key, int32_t> map;
    for (size_t i = 0; i < keys.size(); ++i) map.emplace(keys[i], static_cast<int32_t>(i));
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

template <class Map, class Key>
void BM_OurLookup(benchmark::State& state) {
  const auto keys = MakeKeys<Key>(static_cast<size_t>(state.range(0)));
  const auto probes = Probes(keys);
  Map map(false);
  for (size_t i = 0; i < keys.size(); ++i) map.Add(keys[i], static_cast<int32_t>(i));
  for (auto _ : state) {
    // The sum needs 64 bits: with 100000 string keys the stored indexes 0 to 99999 add up to
    // 4999950000, beyond int32_t.
    int64_t sum = 0;
    int32_t e = 0;
    for (const auto& k : probes) {
      if (map.Get(k, e)) sum += e;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(probes.size()));
}

template <class Key>
void BM_StdLookup(benchmark::State& state) {
  const auto keys = MakeKeys<Key>(static_cast<size_t>(state.range(0)));
  const auto probes = Probes(keys);
  std::unordered_map<Key, int32_t> map;
  for (size_t i = 0; i < keys.size(); ++i) map.emplace(keys[i], static_cast<int32_t>(i));
  for (auto _ : state) {
    int64_t sum = 0;
    for (const auto& k : probes) {
      // One find serves both the test and the value, so each probe is hashed and searched once, as
      // with the single Get call.
      auto it = map.find(k);
      if (it != map.end()) sum += it->second;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(probes.size()));
}

#define KOV_HASH_SIZES Arg(1000)->Arg(100000)

BENCHMARK(BM_OurInsert<IntMap, int32_t>)->KOV_HASH_SIZES;
BENCHMARK(BM_StdInsert<int32_t>)->KOV_HASH_SIZES;
BENCHMARK(BM_OurLookup<IntMap, int32_t>)->KOV_HASH_SIZES;
BENCHMARK(BM_StdLookup<int32_t>)->KOV_HASH_SIZES;
BENCHMARK(BM_OurInsert<StrMap, std::string>)->KOV_HASH_SIZES;
BENCHMARK(BM_StdInsert<std::string>)->KOV_HASH_SIZES;
BENCHMARK(BM_OurLookup<StrMap, std::string>)->KOV_HASH_SIZES;
BENCHMARK(BM_StdLookup<std::string>)->KOV_HASH_SIZES;
// The baselines for these two are the std::string runs of BM_StdInsert and BM_StdLookup above,
// which use the same keys and std::hash.
BENCHMARK(BM_OurInsert<StdHashStrMap, std::string>)->KOV_HASH_SIZES;
BENCHMARK(BM_OurLookup<StdHashStrMap, std::string>)->KOV_HASH_SIZES;

}  // namespace
