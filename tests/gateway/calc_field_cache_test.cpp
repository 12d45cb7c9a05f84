// The session's cache of calculated-field values: keyed by record, table,
// field and driving rows, valid while the driving rows' change counts stay.
#include "gateway/calc_field_cache.h"

#include <gtest/gtest.h>

#include "platform/pointer_list.h"

namespace kov::gateway {
namespace {

TIdChangeCountList Fitness(int32_t roleCount, int32_t resourceCount) {
  return {{"TRO", 7, roleCount}, {"RES", 12, resourceCount}};
}

TEST(TCalcFieldCache, KeyNamesTheRecordFieldAndDrivingRows) {
  EXPECT_EQ(TCalcFieldCache::BuildHashKey(12, "RES", "FITNESS", Fitness(3, 5)),
            "12_RES_FITNESS_7_TRO_12_RES");
  EXPECT_EQ(TCalcFieldCache::BuildHashKey(-1, "JOB", "X", {}), "-1_JOB_X");
}

TEST(TCalcFieldCache, AValueHoldsWhileItsDrivingRowsAreUnchanged) {
  TCalcFieldCache cache;
  EXPECT_TRUE(cache.GetCalcFieldValue(12, "RES", "FITNESS", Fitness(3, 5)).IsNull());
  cache.AddCalcFieldValue(12, "RES", "FITNESS", Fitness(3, 5), core::Variant(80));
  EXPECT_EQ(cache.GetCalcFieldValue(12, "RES", "FITNESS", Fitness(3, 5)).AsInteger(), 80);
  // The role row changed: out of date.
  EXPECT_TRUE(cache.GetCalcFieldValue(12, "RES", "FITNESS", Fitness(4, 5)).IsNull());
  // The new value replaces the old entry; the old counts then miss.
  cache.AddCalcFieldValue(12, "RES", "FITNESS", Fitness(4, 5), core::Variant(60));
  EXPECT_EQ(cache.GetCalcFieldValue(12, "RES", "FITNESS", Fitness(4, 5)).AsInteger(), 60);
  EXPECT_TRUE(cache.GetCalcFieldValue(12, "RES", "FITNESS", Fitness(3, 5)).IsNull());
  EXPECT_EQ(cache.Count(), 1u);
  // The driving rows in another order form another key.
  const TIdChangeCountList reversed = {{"RES", 12, 5}, {"TRO", 7, 4}};
  EXPECT_TRUE(cache.GetCalcFieldValue(12, "RES", "FITNESS", reversed).IsNull());
  // Another record, table or field is another entry.
  EXPECT_TRUE(cache.GetCalcFieldValue(13, "RES", "FITNESS", Fitness(4, 5)).IsNull());
  EXPECT_TRUE(cache.GetCalcFieldValue(12, "RES", "fitness", Fitness(4, 5)).IsNull());
}

TEST(TCalcFieldCache, AnEmptyDrivingListAndAStoredNull) {
  TCalcFieldCache cache;
  cache.AddCalcFieldValue(1, "JOB", "COUNT", {}, core::Variant(std::string("x")));
  EXPECT_EQ(cache.GetCalcFieldValue(1, "JOB", "COUNT", {}).AsString(), "x");
  cache.AddCalcFieldValue(2, "JOB", "COUNT", {}, core::Variant::Null());
  EXPECT_TRUE(cache.GetCalcFieldValue(2, "JOB", "COUNT", {}).IsNull());
}

TEST(TCalcFieldCache, ATableNamedTwiceIsRefusedAndNothingStored) {
  TCalcFieldCache cache;
  cache.AddCalcFieldValue(12, "RES", "FITNESS", {{"RES", 12, 1}}, core::Variant(1));
  const TIdChangeCountList twice = {{"RES", 12, 1}, {"RES", 13, 1}};
  EXPECT_THROW(cache.AddCalcFieldValue(12, "RES", "FITNESS", twice, core::Variant(2)),
               platform::EListError);
  EXPECT_TRUE(cache.GetCalcFieldValue(12, "RES", "FITNESS", twice).IsNull());
  EXPECT_EQ(cache.GetCalcFieldValue(12, "RES", "FITNESS", {{"RES", 12, 1}}).AsInteger(), 1);
}

}  // namespace
}  // namespace kov::gateway
