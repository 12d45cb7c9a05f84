// Look-up and insertion of the balanced tree against std::map with the same
// keys, measured in the same run. String keys are compared through the
// ordinal UTF-16 handler in the tree; the std::map baselines use both the
// plain byte order and the same handler, to separate container cost from
// comparison cost.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "containers/trees/balanced_tree.h"
#include "containers/handlers.h"

namespace {

using namespace kov::containers;

// The keys come back distinct and in random order, and there can be fewer than n of them because
// repeated draws are dropped. The fixed seed gives the tree and the map benchmarks identical keys
// for the same n.
std::vector<int32_t> IntKeys(size_t n) {
  std::mt19937 rng(42);
  std::vector<int32_t> keys(n);
  for (auto& k : keys) k = static_cast<int32_t>(rng());
  std::sort(keys.begin(), keys.end());
  // std::unique drops only neighbouring repeats, so it relies on the sort above; the shuffle below
  // then undoes the ascending order, which would otherwise be the insertion order.
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::shuffle(keys.begin(), keys.end(), rng);
  return keys;
}

// Identifier-like keys with shared prefixes, as name indexes hold.
std::vector<std::string> StringKeys(size_t n) {
  static const char* prefixes[] = {"RES_", "JOB_", "BOOKING.", "Resource Name ", "x"};
  std::mt19937 rng(7);
  std::vector<std::string> keys;
  for (size_t i = 0; i < n; ++i) {
    std::string s = prefixes[rng() % 5];
    // Gives 4 to 15 random letters, since rng() % 12 is 0 to 11.
    const int len = 4 + static_cast<int>(rng() % 12);
    for (int j = 0; j < len; ++j) s += static_cast<char>('a' + rng() % 26);
    // The index makes every key distinct: the part before it ends in a letter, so the trailing
    // digits are exactly i. No duplicate removal is needed here, unlike in IntKeys.
    keys.push_back(s + std::to_string(i));
  }
  std::shuffle(keys.begin(), keys.end(), rng);
  return keys;
}

// Turns the handler's three-way result into the strict "less than" that std::map needs; equal
// strings give 0 and so false, which lets the map treat them as one key.
struct HandlerLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return TStandardStringHandler::Compare(a, b) < 0;
  }
};

// A fresh tree is built and destroyed in every iteration, so the time covers freeing the nodes as
// well as the insertions. MapInsert has the same shape, which keeps the two comparable.
template <class Key, class Handler, class KeysFn>
void TreeInsert(benchmark::State& state, KeysFn keysFn) {
  const auto keys = keysFn(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    GBalancedTree<int32_t, Key, Handler> tree;
    for (const auto& k : keys) tree.Insert(k, 1, false);
    benchmark::DoNotOptimize(tree.Empty());
  }
  // Counts the keys really inserted rather than state.range(0), because IntKeys may return fewer
  // than were asked for.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
}

template <class Map, class KeysFn>
void MapInsert(benchmark::State& state, KeysFn keysFn) {
  const auto keys = keysFn(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    Map map;
    for (const auto& k : keys) map.emplace(k, 1);
    benchmark::DoNotOptimize(map.empty());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
}

// The tree is filled once outside the timed loop, so only the searches are measured, and each of
// them is for a key that was inserted.
template <class Key, class Handler, class KeysFn>
void TreeLookup(benchmark::State& state, KeysFn keysFn) {
  auto keys = keysFn(static_cast<size_t>(state.range(0)));
  GBalancedTree<int32_t, Key, Handler> tree;
  for (const auto& k : keys) tree.Insert(k, 1, false);
  // Searching in a second random order keeps the look-ups from following the insertion order.
  // MapLookup uses the same seed, so for the same keys both containers are searched in the same
  // sequence.
  std::shuffle(keys.begin(), keys.end(), std::mt19937(1));
  for (auto _ : state) {
    int64_t sum = 0;
    int32_t e = 0;
    // Every stored value is 1, so the sum counts the keys found: 1000 hits give 1000. Using the
    // fetched value keeps the compiler from dropping the look-ups.
    for (const auto& k : keys) sum += tree.Get(k, e, geEqualOnly) ? e : 0;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
}

template <class Map, class KeysFn>
void MapLookup(benchmark::State& state, KeysFn keysFn) {
  auto keys = keysFn(static_cast<size_t>(state.range(0)));
  Map map;
  for (const auto& k : keys) map.emplace(k, 1);
  std::shuffle(keys.begin(), keys.end(), std::mt19937(1));
  for (auto _ : state) {
    int64_t sum = 0;
    for (const auto& k : keys) {
      auto it = map.find(k);
      // A miss adds 0, as in TreeLookup, so both loops do the same work around the search itself.
      sum += it != map.end() ? it->second : 0;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
}

void BM_Tree_Insert_Int(benchmark::State& s) {
  TreeInsert<int32_t, TStandardIntegerHandler>(s, IntKeys);
}
void BM_Map_Insert_Int(benchmark::State& s) { MapInsert<std::map<int32_t, int32_t>>(s, IntKeys); }
void BM_Tree_Lookup_Int(benchmark::State& s) {
  TreeLookup<int32_t, TStandardIntegerHandler>(s, IntKeys);
}
void BM_Map_Lookup_Int(benchmark::State& s) { MapLookup<std::map<int32_t, int32_t>>(s, IntKeys); }

void BM_Tree_Insert_String(benchmark::State& s) {
  TreeInsert<std::string, TStandardStringHandler>(s, StringKeys);
}
void BM_Map_Insert_String(benchmark::State& s) {
  MapInsert<std::map<std::string, int32_t>>(s, StringKeys);
}
void BM_MapHandlerOrder_Insert_String(benchmark::State& s) {
  MapInsert<std::map<std::string, int32_t, HandlerLess>>(s, StringKeys);
}
void BM_Tree_Lookup_String(benchmark::State& s) {
  TreeLookup<std::string, TStandardStringHandler>(s, StringKeys);
}
void BM_Map_Lookup_String(benchmark::State& s) {
  MapLookup<std::map<std::string, int32_t>>(s, StringKeys);
}
void BM_MapHandlerOrder_Lookup_String(benchmark::State& s) {
  MapLookup<std::map<std::string, int32_t, HandlerLess>>(s, StringKeys);
}

}  // namespace

BENCHMARK(BM_Tree_Insert_Int)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Map_Insert_Int)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Tree_Lookup_Int)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Map_Lookup_Int)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Tree_Insert_String)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Map_Insert_String)->Arg(1000)->Arg(100000);
BENCHMARK(BM_MapHandlerOrder_Insert_String)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Tree_Lookup_String)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Map_Lookup_String)->Arg(1000)->Arg(100000);
BENCHMARK(BM_MapHandlerOrder_Lookup_String)->Arg(1000)->Arg(100000);
