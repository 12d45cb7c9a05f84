// Appends, stack traffic and sorts of the small containers, each beside the
// standard container or algorithm that does the same work.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "containers/dynamic_array.h"
#include "containers/quicksort.h"
#include "containers/stack.h"

namespace {

using namespace kov::containers;

std::vector<int> RandomInts(int n) {
  std::mt19937 gen(42);
  std::vector<int> v(n);
  for (auto& x : v) x = static_cast<int>(gen());
  return v;
}

void BM_DynArrayAppendThenPop(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    GDynArray<int> a;
    for (int i = 0; i < n; ++i) a.Add(i);
    for (int i = n - 1; i >= 0; --i) a.Delete(i, true);
    benchmark::DoNotOptimize(a.Capacity());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DynArrayAppendThenPop)->Range(1 << 8, 1 << 16);

void BM_VectorAppendThenPop(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<int> a;
    for (int i = 0; i < n; ++i) a.push_back(i);
    for (int i = n - 1; i >= 0; --i) a.pop_back();
    benchmark::DoNotOptimize(a.capacity());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_VectorAppendThenPop)->Range(1 << 8, 1 << 16);

void BM_StackPushPop(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  GStack<int> s;
  int e = 0;
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) s.Push(i);
    while (s.Pop(e)) benchmark::DoNotOptimize(e);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StackPushPop)->Range(1 << 8, 1 << 14);

void BM_VectorAsStackPushPop(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<int> s;
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) s.push_back(i);
    while (!s.empty()) {
      benchmark::DoNotOptimize(s.back());
      s.pop_back();
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_VectorAsStackPushPop)->Range(1 << 8, 1 << 14);

void BM_QuickSortObject(benchmark::State& state) {
  const auto input = RandomInts(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto v = input;
    Sort(
        0, static_cast<int32_t>(v.size()) - 1,
        [&](int32_t i, int32_t j) {
          return v[i] < v[j]
                     ? TComparisonResult::LessThan
                     : (v[i] > v[j] ? TComparisonResult::GreaterThan : TComparisonResult::Equal);
        },
        [&](int32_t i, int32_t j) { std::swap(v[i], v[j]); });
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_QuickSortObject)->Range(1 << 8, 1 << 16);

void BM_DynArraySort(benchmark::State& state) {
  const auto input = RandomInts(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    GDynArray<int> a;
    for (int x : input) a.Add(x);
    a.Sort([](const int& x, const int& y) { return x < y ? -1 : (x > y ? 1 : 0); });
    benchmark::DoNotOptimize(a.Count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DynArraySort)->Range(1 << 8, 1 << 16);

void BM_StdSort(benchmark::State& state) {
  const auto input = RandomInts(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto v = input;
    std::sort(v.begin(), v.end());
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdSort)->Range(1 << 8, 1 << 16);

}  // namespace
