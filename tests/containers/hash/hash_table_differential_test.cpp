// Randomised comparison of the hash tables with the standard containers: the
// key-value content against std::unordered_map, the access order and the
// evictions against a plain list kept in least-to-most-recently-used order.

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "containers/handlers.h"
#include "containers/hash/hash_table.h"
#include "containers/hash/template_hash_table.h"

namespace kov::containers {
namespace {

template <class Map, class Key, class MakeKey>
void RunAgainstUnorderedMap(uint32_t seed, int32_t keySpace, MakeKey makeKey) {
  Map map(false);
  std::unordered_map<Key, int32_t> oracle;
  std::mt19937 rng(seed);
  for (int32_t step = 0; step < 40000; ++step) {
    const Key key = makeKey(static_cast<int32_t>(rng() % keySpace));
    uint32_t op = rng() % 10;
    // Turns adds into removals: from here seven of ten op values remove and none add.
    if (step >= 20000 && op < 4) op = 9;  // second phase: drain, so the table shrinks
    int32_t got = -1;
    if (op < 4) {  // replace: remove, then add
      const int32_t value = static_cast<int32_t>(rng());
      // The old entry goes first, so the map keeps one element per key as the assignment to the
      // oracle does. The result is ignored because the key may be absent.
      map.Get(key, got, true);
      map.Add(key, value);
      oracle[key] = value;
    } else if (op < 7) {
      const bool found = map.Get(key, got);
      const auto it = oracle.find(key);
      ASSERT_EQ(found, it != oracle.end()) << step;
      if (found) {
        ASSERT_EQ(got, it->second) << step;
      }
    } else {
      const bool found = map.Get(key, got, true);
      ASSERT_EQ(found, oracle.erase(key) == 1) << step;
    }
    ASSERT_EQ(map.GetNumberOfElements(), static_cast<int32_t>(oracle.size()));
    // The load stays at or below one half.
    ASSERT_GE(int64_t{map.GetHashArraySize()}, 2 * int64_t{map.GetNumberOfElements()});
  }
  // The second phase makes about 14000 random removals, nearly three per key for 5000 keys, so far
  // less than a fifth should survive. This confirms that the table was really drained.
  EXPECT_LT(map.GetNumberOfElements(), keySpace / 5);
  for (const auto& [key, value] : oracle) {
    int32_t got = -1;
    ASSERT_TRUE(map.Get(key, got));
    EXPECT_EQ(got, value);
  }
}

TEST(HashDifferential, IntegerKeysAgainstUnorderedMap) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    // Keys run from -1000000 to 38587081 in steps of 7919, so negative and widely spaced keys are
    // covered without overflow.
    RunAgainstUnorderedMap<GHashMap<int32_t, int32_t, TStandardIntegerHandler>, int32_t>(
        seed, 5000, [](int32_t k) { return k * 7919 - 1000000; });
  }
}

TEST(HashDifferential, StringKeysAgainstUnorderedMap) {
  // Two of every three keys end in é, which mixes ASCII and non-ASCII text.
  RunAgainstUnorderedMap<GHashMap<int32_t, std::string, TStandardStringHandler>, std::string>(
      7, 3000, [](int32_t k) { return "key-" + std::to_string(k) + (k % 3 ? "\xC3\xA9" : ""); });
}

// A bounded cache with the access list: content, walk order and evictions
// against a list model.
TEST(HashDifferential, LruCacheAgainstListModel) {
  constexpr int32_t kMax = 200;
  GHashMap<int32_t, int32_t, TStandardIntegerHandler> map(true);
  map.SetMaxElements(kMax);
  map.SetAutoRemove(true);
  std::vector<int32_t> evicted, modelEvicted;
  map.SetAutoRemoveHandleElementKeyFn([&](int32_t& e) { evicted.push_back(e); });
  std::list<int32_t> model;  // keys, least recently used first; element = key
  std::mt19937 rng(11);
  for (int32_t step = 0; step < 20000; ++step) {
    // Drawing from 600 keys with room for 200 keeps evictions frequent.
    const int32_t key = static_cast<int32_t>(rng() % 600);
    const uint32_t op = rng() % 8;
    const auto it = std::find(model.begin(), model.end(), key);
    int32_t got = -1;
    if (op < 3) {
      if (it != model.end()) continue;  // keep keys unique
      const bool asOldest = op == 0;
      map.Add(key, key, asOldest);
      // The model evicts before it inserts. With the order reversed, a key added as the oldest
      // would be thrown out at once instead of the previous oldest.
      if (static_cast<int32_t>(model.size()) == kMax) {
        modelEvicted.push_back(model.front());
        model.pop_front();
      }
      if (asOldest) {
        model.push_front(key);
      } else {
        model.push_back(key);
      }
    } else if (op < 6) {
      ASSERT_EQ(map.Get(key, got), it != model.end());
      // A successful Get makes the key the most recently used, so the model moves its node to the
      // back. The removing form below erases it instead.
      if (it != model.end()) model.splice(model.end(), model, it);
    } else {
      ASSERT_EQ(map.Get(key, got, true), it != model.end());
      if (it != model.end()) model.erase(it);
    }
    ASSERT_EQ(evicted, modelEvicted);
    if (step % 500 == 0) {
      // The view walks from least to most recently used; once Next has reached the end, Prior
      // starts from the other side. The walk itself must not count as access, or later evictions
      // would differ from the model.
      auto view = map.GetView();
      std::vector<int32_t> walked;
      while (view->Next(got)) walked.push_back(got);
      ASSERT_EQ(walked, std::vector<int32_t>(model.begin(), model.end()));
      std::vector<int32_t> back;
      while (view->Prior(got)) back.push_back(got);
      ASSERT_EQ(back, std::vector<int32_t>(model.rbegin(), model.rend()));
    }
  }
}

// The bucket-order walk of the older form visits exactly the keys held.
TEST(HashDifferential, IteratorWalkVisitsEveryKeyOnce) {
  // Here the key type comes first and the element type second, the reverse of GHashMap.
  _oTHashTable<std::string, int32_t, TCaseIndependentStringHandler, THashGeneration::hgA> table;
  std::unordered_map<std::string, int32_t> oracle;
  std::mt19937 rng(5);
  for (int32_t step = 0; step < 3000; ++step) {
    const std::string key = 'K' + std::to_string(rng() % 1500);
    int32_t got;
    if (rng() % 3) {
      // Keys already present are skipped, so no key is held twice and the walk below can insist on
      // distinct ones.
      if (!oracle.count(key)) {
        table.Add(key, step);
        oracle[key] = step;
      }
    } else {
      ASSERT_EQ(table.Get(key, got, true), oracle.erase(key) == 1);
    }
  }
  std::unordered_map<std::string, int32_t> walked;
  // IteratorNext moves pos to an entry before GetKey and GetElement read it, so the start marker
  // itself is not read. A key met twice makes emplace report false; a key left out makes the final
  // comparison fail.
  IteratorPosition pos = IterStartPosition;
  while (table.IteratorNext(pos))
    ASSERT_TRUE(walked.emplace(table.GetKey(pos), table.GetElement(pos)).second);
  EXPECT_EQ(walked, oracle);
}

}  // namespace
}  // namespace kov::containers
