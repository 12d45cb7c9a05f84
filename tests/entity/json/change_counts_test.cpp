// The mobile app's list of record ids with change counts.

#include "entity/json/change_counts.h"

#include <gtest/gtest.h>

namespace kov::entity::testing {
namespace {

// Feeds JSON texts to JSONToIDCCHash and checks its result, the number of pairs stored and the
// counts themselves. The result is true when a pair was added; malformed text, a lone object and
// an empty array give false, and an array item that is no object is passed over.
TEST(ChangeCounts, EachPairIsAddedAndAnEmptyListAddsNothing) {
  struct Case {
    const char* json;
    bool result;
    int32_t count;
  };
  for (const Case& c : {Case{"", false, 0}, Case{"[]", false, 0}, Case{"{\"remoteId\":1}", false, 0},
                        Case{"[1,", false, 0},
                        Case{R"([{"remoteId":7,"CC":3},{"remoteId":9,"CC":12}])", true, 2},
                        Case{R"([{"remoteId":4}, 5])", true, 1}}) {
    SCOPED_TRACE(c.json);
    containers::TIntKeyIntValHashTable hash;
    EXPECT_EQ(JSONToIDCCHash(c.json, hash), c.result);
    EXPECT_EQ(hash.ElementCount(), c.count);
  }
  containers::TIntKeyIntValHashTable hash;
  ASSERT_TRUE(JSONToIDCCHash(R"([{"remoteId":7,"CC":3},{"remoteId":4},{"remoteId":8,"CC":1e3},)"
                             R"({"remoteId":6,"CC":4294967296}])", hash));
  int32_t cc = -1;
  EXPECT_TRUE(hash.Get(7, cc));
  EXPECT_EQ(cc, 3);
  // None of these has a usable count: 4 has no CC, 8 writes it as 1e3, and 6 has 4294967296, one
  // past the unsigned 32-bit range. Each is still stored, with 0.
  for (int32_t id : {4, 8, 6}) {
    EXPECT_TRUE(hash.Get(id, cc));
    EXPECT_EQ(cc, 0) << id;
  }
}

}  // namespace
}  // namespace kov::entity::testing
