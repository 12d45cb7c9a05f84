#include <gtest/gtest.h>

#include "schema/security_sets.h"

namespace kov::schema {
namespace {

using core::TSecurity;

TSecurity Bits(uint16_t bits) { return TSecurity::FromBits(bits); }

TEST(SecuritySets, AndAndOrFollowTheNotSetRule) {
  struct Case {
    uint16_t a, b, andResult, orResult;
  };
  // 511 all nine members; 256 scNotSet; 1 scRead; 2 scInsert.
  const Case cases[] = {
      {511, 1, 1, 1},        // an unrestricted set gives way to the other
      {257, 2, 2, 2},        // {scRead, scNotSet} with {scInsert}
      {511, 0, 0, 0},        // OrSecurity(511, {}) is {}
      {1, 0, 0, 1},          // {scRead} with {}: kept by or
      {3, 6, 2, 7},          // plain intersection and union
      {1, 511, 1, 1},        // the second set unrestricted
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AndSecurity(Bits(c.a), Bits(c.b)).Bits(), c.andResult) << c.a << " and " << c.b;
    EXPECT_EQ(OrSecurity(Bits(c.a), Bits(c.b)).Bits(), c.orResult) << c.a << " or " << c.b;
  }
}

TEST(SecuritySets, IntToSecurityKeepsTheNineMembers) {
  EXPECT_EQ(IntToSecurity(1023).Bits(), 511);
  EXPECT_EQ(IntToSecurity(6), (TSecurity{core::scInsert, core::scUpdate}));
  EXPECT_EQ(IntToSecurity(-1).Bits(), 511);
  EXPECT_TRUE(IntToSecurity(0).Empty());
}

}  // namespace
}  // namespace kov::schema
