#include "appserver/dispatch/id_reservations.h"

#include <gtest/gtest.h>

#include <vector>

namespace kov::appserver {
namespace {

TEST(IdReservations, EachReservedIdIsTakenOnceInAnyOrderAndAnyCase) {
  TIdReservations ids;
  ids.Add("res", 10, 14);
  EXPECT_FALSE(ids.Take("BKG", 12));
  EXPECT_FALSE(ids.Take("RES", 9));
  EXPECT_FALSE(ids.Take("RES", 15));
  // From the middle: what is left on either side stays reserved.
  EXPECT_TRUE(ids.Take("RES", 12));
  EXPECT_FALSE(ids.Take("Res", 12));
  EXPECT_EQ(ids.RunCount(), 2u);
  for (int32_t id : {10, 14, 11, 13}) EXPECT_TRUE(ids.Take("RES", id)) << id;
  EXPECT_EQ(ids.RunCount(), 0u);
  ids.Add("RES", 5, 4);  // an empty run notes nothing
  EXPECT_EQ(ids.RunCount(), 0u);
}

TEST(IdReservations, BeyondTheCapTheOldestRunsAreForgotten) {
  TIdReservations ids;
  for (int32_t i = 0; i < static_cast<int32_t>(TIdReservations::kMaxRuns) + 3; ++i)
    ids.Add("TAG", i * 10, i * 10 + 1);
  EXPECT_EQ(ids.RunCount(), TIdReservations::kMaxRuns);
  EXPECT_FALSE(ids.Take("TAG", 0));
  EXPECT_FALSE(ids.Take("TAG", 21));
  EXPECT_TRUE(ids.Take("TAG", 30));
}

TEST(IdReservations, ARunNotedAgainAtItsStartIsOneRun) {
  TIdReservations ids;
  ids.Add("RES", 7, 7);
  ids.Add("res", 7, 9);  // replaces the first: the later reservation holds
  EXPECT_EQ(ids.RunCount(), 1u);
  // Filling the cap with other runs still keeps the first one.
  for (int32_t i = 1; i < static_cast<int32_t>(TIdReservations::kMaxRuns); ++i)
    ids.Add("TAG", i * 10, i * 10);
  EXPECT_EQ(ids.RunCount(), TIdReservations::kMaxRuns);
  for (int32_t id : {7, 8, 9}) EXPECT_TRUE(ids.Take("RES", id)) << id;
  EXPECT_TRUE(ids.Take("TAG", 10));
  EXPECT_EQ(ids.RunCount(), TIdReservations::kMaxRuns - 2);
}

// What is left of a run, taken from its bottom, its top or its middle,
// keeps the run's age: the oldest run's remains are forgotten first.
TEST(IdReservations, WhatIsLeftOfARunKeepsItsAge) {
  struct Case {
    const char* name;
    int32_t taken;
    std::vector<int32_t> left;
  };
  const std::vector<Case> cases = {
      {"bottom", 100, {101, 102}}, {"top", 102, {100, 101}}, {"middle", 101, {100, 102}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIdReservations ids;
    ids.Add("BKG", 100, 102);
    ids.Add("BKG", 200, 200);
    ASSERT_TRUE(ids.Take("BKG", c.taken));
    EXPECT_FALSE(ids.Take("BKG", c.taken));
    const size_t kept = ids.RunCount();
    // Newer runs up to the cap push out exactly the old run's remains.
    for (size_t i = kept; i < TIdReservations::kMaxRuns + (kept - 1); ++i)
      ids.Add("TAG", static_cast<int32_t>(i) * 10, static_cast<int32_t>(i) * 10);
    for (int32_t id : c.left) EXPECT_FALSE(ids.Take("BKG", id)) << id;
    EXPECT_TRUE(ids.Take("BKG", 200));
  }
}

// IDs taken from the bottom up, one by one, leave one shrinking run.
TEST(IdReservations, TakingUpwardsLeavesOneRun) {
  TIdReservations ids;
  ids.Add("BKG", 1, 5);
  for (int32_t id = 1; id <= 4; ++id) {
    ASSERT_TRUE(ids.Take("BKG", id)) << id;
    EXPECT_EQ(ids.RunCount(), 1u);
    EXPECT_FALSE(ids.Take("BKG", id)) << id;
  }
  EXPECT_FALSE(ids.Take("BKG", 6));
  EXPECT_TRUE(ids.Take("BKG", 5));
  EXPECT_EQ(ids.RunCount(), 0u);
}

}  // namespace
}  // namespace kov::appserver
