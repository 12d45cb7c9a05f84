#include "appserver/dispatch/id_reservations.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kov::appserver
