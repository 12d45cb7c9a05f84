/*
 * Tests GList, a typed list of pointers to items that live on the stack or in a vector and are not
 * owned by the list. Positions count from 0. The sort tests pin down where equal keys end up and
 * how many comparisons are made, so replacing the sort by another one can fail them even if the
 * keys come out in order.
 */
#include "containers/list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace kov::containers {
namespace {

struct Item {
  int key;
  char tag;
};

std::string Tags(const GList<Item>& l) {
  std::string s;
  for (int32_t i = 0; i < l.Count(); ++i) s += l.GetItem(i)->tag;
  return s;
}

// A negative result puts a first. The keys here are small, so the difference cannot overflow.
int32_t ByKey(Item* a, Item* b) { return a->key - b->key; }

TEST(GList, TypedAccessOverThePointerList) {
  Item a{1, 'a'}, b{2, 'b'}, c{3, 'c'};
  GList<Item> l;
  EXPECT_EQ(l.Add(&a), 0);
  EXPECT_EQ(l.Add(&c), 1);
  l.Insert(1, &b);
  l.Add(&b);
  EXPECT_EQ(Tags(l), "abcb");
  EXPECT_EQ(l.IndexOf(&b), 1);
  // Remove takes out the first match and returns where it was, or -1: b leaves from 1, then from
  // 2.
  EXPECT_EQ(l.Remove(&b), 1);
  EXPECT_EQ(Tags(l), "acb");
  EXPECT_EQ(l.Remove(&b), 2);
  EXPECT_EQ(l.Remove(&b), -1);
  l.SetItem(0, &c);
  EXPECT_EQ(l.GetItem(0), &c);
  EXPECT_EQ(GList<Item>::GenericAsObject(&a), static_cast<void*>(&a));
  EXPECT_THROW(l.GetItem(2), platform::EListError);
  EXPECT_THROW(l.Insert(5, &a), platform::EListError);
}

TEST(GList, SortLeavesEqualElementsInTheOrderItsExchangesGive) {
  // Keys 2,1,2,1 tagged a,b,c,d: traced by hand, the sort leaves d,b,a,c.
  Item items[] = {{2, 'a'}, {1, 'b'}, {2, 'c'}, {1, 'd'}};
  GList<Item> l;
  for (auto& it : items) l.Add(&it);
  int calls = 0;
  l.Sort([&](Item* x, Item* y) {
    ++calls;
    return ByKey(x, y);
  });
  // The sort is not stable: d ends up before b although it was added later.
  EXPECT_EQ(Tags(l), "dbac");
  EXPECT_EQ(calls, 7);
}

TEST(GList, ShortListsCallNoComparison) {
  Item a{1, 'a'};
  GList<Item> l;
  int calls = 0;
  auto counting = [&](Item*, Item*) {
    ++calls;
    return 0;
  };
  l.Sort(counting);
  l.Sort(nullptr);  // nothing to compare, so no comparison is needed
  l.Add(&a);
  l.Sort(counting);
  l.Sort(nullptr);
  EXPECT_EQ(calls, 0);
  // The same pointer twice makes two elements, enough to require a comparison.
  l.Add(&a);
  EXPECT_THROW(l.Sort(nullptr), Exception);
}

TEST(GList, SortsLikeStdSort) {
  std::mt19937 gen(11);
  for (int n : {2, 3, 10, 257}) {
    std::vector<Item> items(n);
    // There are about half as many key values as items, so equal keys are common in the larger
    // lists.
    std::uniform_int_distribution<int> d(0, n / 2);
    for (auto& it : items) it.key = d(gen);
    GList<Item> l;
    for (auto& it : items) l.Add(&it);
    l.Sort(ByKey);
    std::vector<int> got, expected;
    for (int32_t i = 0; i < l.Count(); ++i) got.push_back(l.GetItem(i)->key);
    for (auto& it : items) expected.push_back(it.key);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
  }
}

}  // namespace
}  // namespace kov::containers
