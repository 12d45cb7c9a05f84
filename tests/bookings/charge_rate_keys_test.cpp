/*
 * Checks the hash and equality of integer arrays used as keys, first by direct calls and then
 * through a table whose elements carry their own key. The table part also checks that clearing
 * releases the elements.
 */
#include "bookings/charge_rate_keys.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "containers/hash/hash_table.h"

namespace kov::bookings {
namespace {

TEST(TDIAHandlerTest, EqualComparesLengthAndPositions) {
  const struct {
    TDynamicIntegerArray a, b;
    bool equal;
  } cases[] = {
      {{}, {}, true},
      {{1, 2, 3}, {1, 2, 3}, true},
      {{1, 2, 3}, {3, 2, 1}, false},
      {{1, 2}, {1, 2, 0}, false},
      {{0}, {}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TDIAHandler::Equal(c.a, c.b), c.equal);
    EXPECT_EQ(TDIAHandler::Equal(c.b, c.a), c.equal);
  }
}

TEST(TDIAHandlerTest, HashIsTheXorOfTheIds) {
  EXPECT_EQ(TDIAHandler::HashValue({}), 0);
  EXPECT_EQ(TDIAHandler::HashValue({5}), 5);
  // 12 ^ 10 is 6, and 6 ^ 6 is 0, so this non-empty key hashes like the empty one.
  EXPECT_EQ(TDIAHandler::HashValue({12, 10, 6}), 12 ^ 10 ^ 6);
  EXPECT_EQ(TDIAHandler::HashValue({-1, 1}), -2);
  // Permutations hash alike but are different keys.
  EXPECT_EQ(TDIAHandler::HashValue({3, 2, 1}), TDIAHandler::HashValue({1, 2, 3}));
  EXPECT_THROW(TDIAHandler::Compare({1}, {2}), kov::EAbstractError);
}

// A charge-rate style index: elements found by their band-id array through a
// key provider, cleared and freed after the load.
struct ChargeElement {
  TDynamicIntegerArray fChargeIds;
  double rate = 0;
};

struct ChargeIdsProvider
    : containers::GProvider<std::shared_ptr<ChargeElement>, TDynamicIntegerArray> {
  // The key is a reference into the element, so the ids must not change while it is indexed.
  static const TDynamicIntegerArray& GetElementKey(const std::shared_ptr<ChargeElement>& e) {
    return e->fChargeIds;
  }
};

TEST(TDIAHandlerTest, IndexesChargeElementsByBandIds) {
  containers::GSelfMappingHASHTABLE<std::shared_ptr<ChargeElement>, TDynamicIntegerArray,
                                    TDIAHandler, ChargeIdsProvider>
      index(false);
  std::vector<std::weak_ptr<ChargeElement>> watch;
  for (int32_t a = 1; a <= 12; ++a) {
    for (int32_t b = 1; b <= a; ++b) {
      // Keeping b <= a gives 12 * 13 / 2 = 78 distinct keys; {7, 3, 2} carries rate 703.
      auto e = std::make_shared<ChargeElement>(ChargeElement{{a, b, b - 1}, a * 100.0 + b});
      // Weak pointers own nothing, so they can show whether the table let go.
      watch.push_back(e);
      index.Add(e);
    }
  }
  EXPECT_EQ(index.GetNumberOfElements(), 78);
  std::shared_ptr<ChargeElement> found;
  ASSERT_TRUE(index.Get({7, 3, 2}, found));
  EXPECT_EQ(found->rate, 703.0);
  EXPECT_FALSE(index.Get({3, 7, 2}, found));  // same hash, other key
  EXPECT_FALSE(index.Get({7, 3}, found));
  // A share still held here would keep its element alive and fail the expiry check below.
  found.reset();
  index.Clear([](std::shared_ptr<ChargeElement>& e) { e.reset(); });
  for (const auto& w : watch) EXPECT_TRUE(w.expired());
}

}  // namespace
}  // namespace kov::bookings
