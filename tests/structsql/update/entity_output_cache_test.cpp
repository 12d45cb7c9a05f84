// The entity output cache's own bookkeeping: what it keeps once a table
// changed, and which entry its cap drops.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "database/changes/table_generations.h"
#include "structsql/executor/entity_output_cache.h"

namespace kov::structsql {
namespace {

class EntityOutputCacheTest : public ::testing::Test {
 protected:
  EntityOutputCacheTest() { EntityOutputCache().Clear(); }
  ~EntityOutputCacheTest() override { EntityOutputCache().Clear(); }

  // Asks for the key as a request does; a miss is filled with the key.
  // True when the answer came from the cache.
  static bool Ask(const std::string& AKey) {
    std::unique_lock<std::mutex> lock;
    std::shared_ptr<TKeyedSO> entry = EntityOutputCache().Acquire(AKey, lock);
    if (entry->fFilled) return true;
    entry->fOutputString = AKey;
    entry->fFilled = true;
    return false;
  }
  static std::string Key(size_t AN) { return "key " + std::to_string(AN); }
};

// Once the cap is reached a new key drops the least recently used entry,
// not the oldest one filled: an entry asked again stays.
TEST_F(EntityOutputCacheTest, CapDropsTheLeastRecentlyUsed) {
  const size_t cap = kDefaultEntityCacheMaxEntries;
  for (size_t n = 0; n < cap; ++n) ASSERT_FALSE(Ask(Key(n)));
  EXPECT_TRUE(Ask(Key(0)));
  EXPECT_FALSE(Ask(Key(cap)));
  EXPECT_EQ(EntityOutputCache().Count(), cap);
  EXPECT_TRUE(Ask(Key(0)));
  EXPECT_TRUE(Ask(Key(cap)));
  EXPECT_TRUE(Ask(Key(2)));
  // Key 1 was the least recently used; asked again it is filled anew,
  // which in turn drops the next least recently used (key 3).
  EXPECT_FALSE(Ask(Key(1)));
  EXPECT_EQ(EntityOutputCache().Count(), cap);
  EXPECT_FALSE(Ask(Key(3)));
}

// A table change makes every entry stale: the first request after it finds
// none of them, whatever key it asks for.
TEST_F(EntityOutputCacheTest, TableChangeDropsEveryEntry) {
  for (size_t n = 0; n < 5; ++n) ASSERT_FALSE(Ask(Key(n)));
  database::NoteTableChanged("");
  EXPECT_FALSE(Ask(Key(100)));
  EXPECT_EQ(EntityOutputCache().Count(), 1u);
  EXPECT_FALSE(Ask(Key(0)));
  EXPECT_TRUE(Ask(Key(100)));
}

}  // namespace
}  // namespace kov::structsql
