/*
 * Pins down the ordering and equality rules of three record keys, first by calling their handlers
 * directly and then through GSelfMappingBalancedTree, whose iteration order and refusal of
 * duplicates rest on them. The two attribute keys return the difference of the first differing
 * field, whereas the changed-record cases expect -1, 0 or 1. Each tree is also given a policy type
 * that derives the key from a stored element. Members are listed in the braces in another order
 * than they are compared in, so reordering the attribute keys' members would change what the cases
 * mean.
 */
#include "database/changes/attribute_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <tuple>
#include <vector>

#include "containers/trees/balanced_tree.h"

namespace kov::database {
namespace {

using containers::geEqualOnly;
using containers::geMinGreaterEq;

int Sign(int32_t v) { return (v > 0) - (v < 0); }

TEST(AttributeUpdateKey, CompareOrdersTblAttrFieldSet) {
  // The third case differs in both FieldID and SetID and gives 9 - 2 = 7, not 1 - 0 = 1, because
  // FieldID is compared first. In the last two cases the true difference does not fit in int32_t,
  // so the result stops at INT_MIN or INT_MAX.
  struct Case {
    RAttributeUpdateKey a, b;
    int32_t expected;
  } cases[] = {
      // TblID, SetID, AttrID, FieldID
      {{1, 9, 9, 9}, {2, 0, 0, 0}, -1},
      {{5, 0, 7, 0}, {5, 0, 3, 0}, 4},
      {{5, 1, 3, 9}, {5, 0, 3, 2}, 7},
      {{5, 4, 3, 2}, {5, 1, 3, 2}, 3},
      {{5, 4, 3, 2}, {5, 4, 3, 2}, 0},
      // Far-apart IDs keep their order instead of wrapping round.
      {{INT_MIN, 0, 0, 0}, {1, 0, 0, 0}, INT_MIN},
      {{INT_MAX, 0, 0, 0}, {-1, 0, 0, 0}, INT_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TAttributeUpdateKeyHandler::Compare(c.a, c.b), c.expected);
    // Swapped arguments are checked by sign alone, because a clamped result has no exact negative:
    // -INT_MIN does not fit in int32_t.
    EXPECT_EQ(Sign(TAttributeUpdateKeyHandler::Compare(c.b, c.a)), -Sign(c.expected));
  }
  // Equal ignores TblID.
  EXPECT_TRUE(TAttributeUpdateKeyHandler::Equal({1, 2, 3, 4}, {9, 2, 3, 4}));
  EXPECT_FALSE(TAttributeUpdateKeyHandler::Equal({1, 2, 3, 4}, {1, 2, 3, 5}));
  // Hashing is refused with an exception, so this key serves ordered containers, not hashed ones.
  EXPECT_THROW(TAttributeUpdateKeyHandler::HashValue({}), EAbstractError);
}

TEST(AttributeSortOrderKey, CompareOrdersTblAttrOwnerSet) {
  // TblID, OwnerID, SetID, AttrID
  EXPECT_EQ(TAttributeSortOrderKeyHandler::Compare({1, 0, 0, 5}, {1, 9, 9, 2}), 3);
  // OwnerID decides before SetID: 2 - 7 = -5, although the sets, 9 against 0, point the other way.
  EXPECT_EQ(TAttributeSortOrderKeyHandler::Compare({1, 2, 9, 5}, {1, 7, 0, 5}), -5);
  EXPECT_EQ(TAttributeSortOrderKeyHandler::Compare({1, 2, 9, 5}, {1, 2, 6, 5}), 3);
  EXPECT_EQ(TAttributeSortOrderKeyHandler::Compare({0, 2, 9, 5}, {1, 2, 9, 5}), -1);
  EXPECT_EQ(TAttributeSortOrderKeyHandler::Compare({1, 2, 9, 5}, {1, 2, 9, 5}), 0);
  EXPECT_TRUE(TAttributeSortOrderKeyHandler::Equal({1, 2, 3, 4}, {8, 2, 3, 4}));
  EXPECT_FALSE(TAttributeSortOrderKeyHandler::Equal({1, 2, 3, 4}, {1, 3, 3, 4}));
}

TEST(ChangedRecordKey, CompareByTableThenId) {
  EXPECT_EQ(TChangedRecordKH::Compare({"RES", 5}, {"RES", 5}), 0);
  // The distance between the IDs does not show in the result: 4 against 500 gives -1, not -496.
  EXPECT_EQ(TChangedRecordKH::Compare({"RES", 4}, {"RES", 500}), -1);
  EXPECT_EQ(TChangedRecordKH::Compare({"RES", 500}, {"RES", 4}), 1);
  EXPECT_EQ(TChangedRecordKH::Compare({"JOB", 900}, {"RES", 1}), -1);
  EXPECT_EQ(TChangedRecordKH::Compare({"res", 1}, {"RES", 1}), 1);  // case-sensitive
  EXPECT_EQ(TChangedRecordKH::Compare({"RE", 9}, {"RES", 1}), -1);  // prefix first
  EXPECT_TRUE(TChangedRecordKH::Equal({"RES", 1}, {"RES", 1}));
  EXPECT_FALSE(TChangedRecordKH::Equal({"RES", 1}, {"res", 1}));
  const RChangedRecord r{"BOOKING", 42};
  // A changed record serves as its own key, so the key carries both the table and the ID.
  const RChangedRecord copy = TCRKP::GetElementKey(r);
  EXPECT_EQ(copy.Tbl, "BOOKING");
  EXPECT_EQ(copy.ID, 42);
}

TEST(AttributeKeysInTrees, StagedUpdatesOrderAndRefuseDuplicates) {
  containers::GSelfMappingBalancedTree<RAttributeUpdate, RAttributeUpdateKey,
                                       TAttributeUpdateKeyHandler, TAUKP>
      updates;
  // The fixed seed makes each run draw the same records. Four fields of five values give 625
  // combinations, few enough for 300 draws to produce repeats.
  std::mt19937 rng(3);
  std::vector<std::tuple<int, int, int, int>> expected;  // TblID, AttrID, FieldID, SetID
  for (int i = 0; i < 300; ++i) {
    RAttributeUpdate u{static_cast<int32_t>(rng() % 5), static_cast<int32_t>(rng() % 5),
                       static_cast<int32_t>(rng() % 5), static_cast<int32_t>(rng() % 5)};
    auto t = std::make_tuple(u.TblID, u.AttrID, u.FieldID, u.SetID);
    const bool present = std::find(expected.begin(), expected.end(), t) != expected.end();
    if (present) {
      EXPECT_THROW(updates.Insert(u, true), Exception);
    } else {
      updates.Insert(u, true);
      expected.push_back(t);
    }
  }
  // Tuples compare member by member, so sorting them as TblID, AttrID, FieldID, SetID gives an
  // independent reference for the tree's order.
  std::sort(expected.begin(), expected.end());
  auto view = updates.GetView();
  std::vector<std::tuple<int, int, int, int>> seen;
  RAttributeUpdate u;
  while (view->Next(u)) seen.emplace_back(u.TblID, u.AttrID, u.FieldID, u.SetID);
  EXPECT_EQ(seen, expected);

  RAttributeUpdate found;
  // The braces fill TblID 1, SetID 2, AttrID 3 and FieldID 4, which in comparison order is the
  // tuple (1, 3, 4, 2) used as the lower bound below.
  ASSERT_TRUE(updates.Get(TAUKP::GetElementKey({1, 2, 3, 4}), found, geMinGreaterEq));
  EXPECT_GE(std::make_tuple(found.TblID, found.AttrID, found.FieldID, found.SetID),
            std::make_tuple(1, 3, 4, 2));
}

TEST(AttributeKeysInTrees, SortOrdersAndChangedRecords) {
  containers::GSelfMappingBalancedTree<RAttributeSortOrder, RAttributeSortOrderKey,
                                       TAttributeSortOrderKeyHandler, TASOKP>
      orders;
  // AttrID comes last in the braces: this row has owner 1 and attribute 3, the next owner 2 and
  // attribute 1. The next one must therefore come out first.
  orders.Insert({7, 1, 2, 3}, true);
  orders.Insert({7, 2, 2, 1}, true);
  RAttributeSortOrder o;
  auto view = orders.GetView();
  ASSERT_TRUE(view->Next(o));
  EXPECT_EQ(o.AttrID, 1);  // AttrID orders before OwnerID
  EXPECT_TRUE(orders.Get({7, 1, 2, 3}, o, geEqualOnly));

  containers::GSelfMappingBalancedTree<RChangedRecord, RChangedRecord, TChangedRecordKH, TCRKP>
      changed;
  for (const RChangedRecord& r : std::vector<RChangedRecord>{
           {"RES", 3}, {"JOB", 8}, {"RES", 1}, {"JOB", 2}, {"BOOKING", 5}}) {
    changed.Insert(r, true);
  }
  EXPECT_THROW(changed.Insert({"RES", 3}, true), Exception);
  auto cv = changed.GetView();
  std::vector<std::pair<std::string, int>> seen;
  RChangedRecord r;
  while (cv->Next(r)) seen.emplace_back(r.Tbl, r.ID);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{
                      {"BOOKING", 5}, {"JOB", 2}, {"JOB", 8}, {"RES", 1}, {"RES", 3}}));
}

}  // namespace
}  // namespace kov::database
