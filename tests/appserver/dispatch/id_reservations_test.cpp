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

}  // namespace
}  // namespace kov::appserver
