/*
 * Exercises the pointer list through small integers cast to pointers, which the tests compare but
 * never dereference. One helper makes such a pointer, and another reads the list back through
 * Count and Get into integers, so contents can be compared with a literal vector. The cases cover
 * growth, editing, resizing and the errors for bad indexes.
 */
#include "platform/pointer_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/error_of.h"

namespace kov::platform {
namespace {

void* P(intptr_t v) { return reinterpret_cast<void*>(v); }

std::vector<intptr_t> Items(const TList& l) {
  std::vector<intptr_t> out;
  for (int32_t i = 0; i < l.Count(); ++i) out.push_back(reinterpret_cast<intptr_t>(l.Get(i)));
  return out;
}

using test_support::ErrorOf;

TEST(PointerList, CapacityGrowsByFourSixteenThenAQuarter) {
  TList l;
  std::vector<int32_t> capacities;
  for (int i = 0; i < 80; ++i) {
    l.Add(P(i));
    // Only a changed capacity is recorded, so the vector holds each growth step once.
    if (capacities.empty() || capacities.back() != l.Capacity()) capacities.push_back(l.Capacity());
  }
  // Steps are 4 up to 12, then 16 up to 76; the 77th item adds a quarter, 76 + 19 = 95.
  EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 95}));
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(l.Capacity(), 0);
}

TEST(PointerList, InsertDeleteRemoveExchange) {
  TList l;
  EXPECT_EQ(l.Add(P(1)), 0);
  EXPECT_EQ(l.Add(P(3)), 1);
  l.Insert(1, P(2));
  l.Insert(3, P(2));  // at the end
  EXPECT_EQ(Items(l), (std::vector<intptr_t>{1, 2, 3, 2}));
  EXPECT_EQ(l.IndexOf(P(2)), 1);
  EXPECT_EQ(l.Remove(P(2)), 1);  // the first occurrence
  EXPECT_EQ(Items(l), (std::vector<intptr_t>{1, 3, 2}));
  EXPECT_EQ(l.Remove(P(9)), -1);
  // Swapping the ends turns 1, 3, 2 into 2, 3, 1, so deleting index 1 leaves 2, 1.
  l.Exchange(0, 2);
  l.Delete(1);
  EXPECT_EQ(Items(l), (std::vector<intptr_t>{2, 1}));
  l.Put(1, P(7));
  EXPECT_EQ(Items(l), (std::vector<intptr_t>{2, 7}));
}

TEST(PointerList, CountPadsWithNullAndDropsFromTheEnd) {
  TList l;
  l.Add(P(1));
  l.Add(P(2));
  l.SetCount(4);
  EXPECT_EQ(Items(l), (std::vector<intptr_t>{1, 2, 0, 0}));
  // Shrinking and growing again must show null in the second slot, not the old 2.
  l.SetCount(1);
  l.SetCount(2);
  EXPECT_EQ(Items(l), (std::vector<intptr_t>{1, 0}));
}

TEST(PointerList, BadIndexesRaiseWithTheIndex) {
  TList l;
  l.Add(P(1));
  l.Add(P(2));
  struct Case {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[&] { l.Get(2); }, "List index out of bounds (2)"},
      {[&] { l.Get(-1); }, "List index out of bounds (-1)"},
      {[&] { l.Put(5, nullptr); }, "List index out of bounds (5)"},
      {[&] { l.Delete(2); }, "List index out of bounds (2)"},
      {[&] { l.Insert(3, nullptr); }, "List index out of bounds (3)"},
      {[&] { l.Exchange(0, 2); }, "List index out of bounds (2)"},
      {[&] { l.SetCount(-1); }, "List count out of bounds (-1)"},
      {[&] { l.SetCapacity(1); }, "List capacity out of bounds (1)"},
  };
  // With two items, Insert accepts index 2 as the end, so 3 is its first bad index.
  for (const auto& c : cases) EXPECT_EQ(ErrorOf<EListError>(c.call), c.message);
  EXPECT_EQ(Items(l), (std::vector<intptr_t>{1, 2}));  // nothing changed
}

}  // namespace
}  // namespace kov::platform
