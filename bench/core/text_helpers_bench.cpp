// The quote-aware search, the macro expander and the pattern matcher run on
// every SQL statement the generator builds; each is measured beside a plain
// standard-library or libc baseline doing the nearest equivalent work.
#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <set>
#include <string>
#include <vector>

#include "core/text/macro_expand.h"
#include "core/text/pattern_match.h"
#include "core/text/string_list.h"
#include "core/text/string_utils.h"
#include "platform/utf16.h"

namespace {

using namespace kov::core;

// Each of the 20 rounds adds two macro calls, 40 in all. The quoted texts hold words and a comma
// that look like syntax, so quote handling is exercised too.
std::string TypicalSql() {
  std::string sql =
      "select RES.RES_ID, RES.RES_DESCR, 'AND or BRAND' as LABEL from RES where RES.RES_ACTIVE = "
      "1 ";
  for (int i = 0; i < 20; ++i) {
    sql += "AND _NVL(RES.F" + std::to_string(i) + ", 0) = _UPPER('x, y') ";
  }
  return sql + "order by RES.RES_DESCR";
}

// The word sought stands at the very end, so a forward search has to pass the whole statement. The
// UTF-16 conversion stays outside the timed loop.
void BM_StrIgnorePos_WholeWordLastMatch(benchmark::State& state) {
  const std::u16string sql = kov::ToUtf16(TypicalSql() + " LIMITX");
  for (auto _ : state) {
    benchmark::DoNotOptimize(StrIgnorePos(u"LIMITX", sql, false, u'\'', 1, PriorWordStartChars,
                                          kMaxTextPosition, PriorWordStartChars));
  }
}
BENCHMARK(BM_StrIgnorePos_WholeWordLastMatch);

void BM_Baseline_U16Find(benchmark::State& state) {
  const std::u16string sql = kov::ToUtf16(TypicalSql() + " LIMITX");
  for (auto _ : state) benchmark::DoNotOptimize(sql.find(u"LIMITX"));
}
BENCHMARK(BM_Baseline_U16Find);

void BM_ExpandOutStringMacros(benchmark::State& state) {
  const std::string sql = TypicalSql();
  const TMacroExistsFN exists = [](const std::string& n) { return n == "NVL" || n == "UPPER"; };
  // Names are matched without the "_" marker passed below. Reading a[1] relies on every _NVL call
  // having two arguments, as TypicalSql writes them.
  const TMacroReplaceFn replace = [](const std::string& n, std::vector<std::string>& a) {
    return n == "NVL" ? "coalesce(" + a[0] + ", " + a[1] + ")" : "upper(" + a[0] + ")";
  };
  for (auto _ : state) {
    // The expansion changes its argument, so each iteration needs a fresh copy; the cost of that
    // copy is part of the measured time.
    std::string text = sql;
    ExpandOutStringMacros(text, exists, replace, "_");
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ExpandOutStringMacros);

// The three stars have to take "OURCE_", "ING_" and "ORY_", and the question mark takes the "2" in
// "2024", so the match succeeds only at the end of the text.
void BM_PatternMatch(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(PatternMatch(std::u16string_view(u"RESOURCE_BOOKING_HISTORY_2024"),
                                          u"RES*BOOK*HIST*20?4", true, u'*', u'?', u'\\'));
  }
}
BENCHMARK(BM_PatternMatch);

void BM_Baseline_Fnmatch(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(fnmatch("RES*BOOK*HIST*20?4", "RESOURCE_BOOKING_HISTORY_2024", 0));
  }
}
BENCHMARK(BM_Baseline_Fnmatch);

std::vector<std::string> Keys(int n) {
  std::vector<std::string> keys;
  // Scatters the numbers without repeats as long as n shares no factor with the prime 7919: for n
  // = 1000 they run 0, 919, 838 and so on. The int product would overflow for n above roughly
  // 271,000.
  for (int i = 0; i < n; ++i) keys.push_back("TABLE_" + std::to_string((i * 7919) % n));
  return keys;
}

void BM_SortedStringListAdd(benchmark::State& state) {
  const auto keys = Keys(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TStringList l;
    // Sorting is switched on while the list is still empty, so the keys arrive out of order in a
    // list already marked as sorted.
    l.SetSorted(true);
    for (const auto& k : keys) l.Add(k);
    benchmark::DoNotOptimize(l.Count());
  }
}
BENCHMARK(BM_SortedStringListAdd)->Arg(1000);

void BM_Baseline_StdSetInsert(benchmark::State& state) {
  const auto keys = Keys(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::set<std::string> s(keys.begin(), keys.end());
    benchmark::DoNotOptimize(s.size());
  }
}
BENCHMARK(BM_Baseline_StdSetInsert)->Arg(1000);

}  // namespace
