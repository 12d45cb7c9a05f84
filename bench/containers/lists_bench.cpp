// Appends, stack traffic and sorts of the small containers, each beside the
// standard container or algorithm that does the same work.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <forward_list>
#include <functional>
#include <random>
#include <vector>

#include "containers/dynamic_array.h"
#include "containers/quicksort.h"
#include "containers/stack.h"

namespace {

using namespace kov::containers;

// Inputs for the sorts: several different random orders, taken in turn. A
// sort that saw the same input at every iteration would have its branches
// learnt by the predictor at the smaller sizes, which the shuffling sorts
// (whose order differs at every call) cannot profit from.
class SortInputs {
 public:
  explicit SortInputs(int n) {
    std::mt19937 gen(42);
    const int count = std::clamp((1 << 20) / n, 2, 64);
    inputs_.assign(count, std::vector<int>(n));
    for (auto& v : inputs_) {
      for (auto& x : v) x = static_cast<int>(gen());
    }
  }
  const std::vector<int>& Next() { return inputs_[next_++ % inputs_.size()]; }

 private:
  std::vector<std::vector<int>> inputs_;
  size_t next_ = 0;
};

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

// The vector made to give memory back as the array does: to the capacity the
// array would have, whenever the array halves it. From 2^15 elements on, both
// are dominated by the heap returning freed pages to the system and faulting
// them in again.
void BM_VectorAppendThenPopShrinking(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<int> a;
    for (int i = 0; i < n; ++i) a.push_back(i);
    for (int i = n - 1; i >= 0; --i) {
      a.pop_back();
      if (2 * a.size() < a.capacity()) {
        size_t capacity = a.capacity();
        while (2 * a.size() < capacity) capacity /= 2;
        std::vector<int> smaller;
        smaller.reserve(capacity);
        smaller.assign(a.begin(), a.end());
        a.swap(smaller);
      }
    }
    benchmark::DoNotOptimize(a.capacity());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_VectorAppendThenPopShrinking)->Range(1 << 8, 1 << 16);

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

// The standard container that, like the stack, takes one heap block per
// element (the stack's cells come from its allocator one by one).
void BM_ForwardListAsStackPushPop(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::forward_list<int> s;
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) s.push_front(i);
    while (!s.empty()) {
      benchmark::DoNotOptimize(s.front());
      s.pop_front();
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ForwardListAsStackPushPop)->Range(1 << 8, 1 << 14);

TComparisonResult CompareInts(int a, int b) {
  return a < b ? TComparisonResult::LessThan
               : (a > b ? TComparisonResult::GreaterThan : TComparisonResult::Equal);
}

void BM_QuickSortObject(benchmark::State& state) {
  SortInputs inputs(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto v = inputs.Next();
    Sort(
        0, static_cast<int32_t>(v.size()) - 1,
        [&](int32_t i, int32_t j) { return CompareInts(v[i], v[j]); },
        [&](int32_t i, int32_t j) { std::swap(v[i], v[j]); });
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_QuickSortObject)->Range(1 << 8, 1 << 16);

// The same sort through a sort object and its std::function callbacks; its
// baseline is BM_StdSortFunctionCompare.
void BM_QuickSortObjectCallbacks(benchmark::State& state) {
  SortInputs inputs(static_cast<int>(state.range(0)));
  std::vector<int> v;
  const TComparisonFunction compare = [&](int32_t i, int32_t j) { return CompareInts(v[i], v[j]); };
  const TSwapProcedure swap = [&](int32_t i, int32_t j) { std::swap(v[i], v[j]); };
  for (auto _ : state) {
    v = inputs.Next();
    Sort(0, static_cast<int32_t>(v.size()) - 1, compare, swap);
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_QuickSortObjectCallbacks)->Range(1 << 8, 1 << 16);

void BM_DynArraySort(benchmark::State& state) {
  SortInputs inputs(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    GDynArray<int> a;
    for (int x : inputs.Next()) a.Add(x);
    a.Sort([](const int& x, const int& y) { return x < y ? -1 : (x > y ? 1 : 0); });
    benchmark::DoNotOptimize(a.Count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DynArraySort)->Range(1 << 8, 1 << 16);

// With the comparison as an ArrayElementCompareFn (a std::function).
void BM_DynArraySortCallback(benchmark::State& state) {
  SortInputs inputs(static_cast<int>(state.range(0)));
  const ArrayElementCompareFn<int> compare = [](const int& x, const int& y) {
    return x < y ? -1 : (x > y ? 1 : 0);
  };
  for (auto _ : state) {
    GDynArray<int> a;
    for (int x : inputs.Next()) a.Add(x);
    a.Sort(compare);
    benchmark::DoNotOptimize(a.Count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DynArraySortCallback)->Range(1 << 8, 1 << 16);

void BM_StdSort(benchmark::State& state) {
  SortInputs inputs(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto v = inputs.Next();
    std::sort(v.begin(), v.end());
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdSort)->Range(1 << 8, 1 << 16);

// The baseline of BM_DynArraySort: the same appends, then the same sort.
void BM_VectorPushBackThenStdSort(benchmark::State& state) {
  SortInputs inputs(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<int> v;
    for (int x : inputs.Next()) v.push_back(x);
    std::sort(v.begin(), v.end());
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_VectorPushBackThenStdSort)->Range(1 << 8, 1 << 16);

// The baseline of the callback sorts: std::sort calling its comparison
// through a std::function, which cannot be inlined either.
void BM_StdSortFunctionCompare(benchmark::State& state) {
  SortInputs inputs(static_cast<int>(state.range(0)));
  const std::function<bool(int, int)> less = [](int a, int b) { return a < b; };
  for (auto _ : state) {
    auto v = inputs.Next();
    std::sort(v.begin(), v.end(), less);
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdSortFunctionCompare)->Range(1 << 8, 1 << 16);

}  // namespace
