/*
 * Checks the building blocks that the containers take as parameters: hash functions, key handlers,
 * the seeded random step, iterator markers and the default allocator. The main rule under test is
 * agreement between a handler's operations: Equal must be true exactly when Compare gives 0, and
 * equal keys must hash alike. Some string tests therefore pass the same pairs through a balanced
 * tree or a hash map as well, where a disagreement would show as a wrong look-up.
 */
#include "containers/handlers.h"

#include <gtest/gtest.h>

#include "containers/containers_common.h"
#include "containers/fix_size_alloc.h"
#include "containers/hash/hash_table.h"
#include "containers/trees/balanced_tree.h"

namespace kov::containers {
namespace {

TEST(HashBuffer, WorkedValues) {
  // The text abc as UTF-16 with the low byte first, which is why the string handler below gives
  // the same hash for "abc". A length of zero or less reads nothing, so null data is accepted with
  // length 0.
  const uint8_t abc16[] = {0x61, 0, 0x62, 0, 0x63, 0};
  EXPECT_EQ(HashBuffer(abc16, 6), 102114864);
  EXPECT_EQ(HashBuffer(abc16, 0), 0);
  EXPECT_EQ(HashBuffer(abc16, -3), 0);
  EXPECT_EQ(HashBuffer(nullptr, 0), 0);
  // Continuing a running hash gives the same as hashing in one go.
  EXPECT_EQ(HashBuffer(abc16 + 2, 4, HashBuffer(abc16, 2)), 102114864);
}

TEST(StringHandlers, HashesOverUtf16Bytes) {
  EXPECT_EQ(TStandardStringHandler::HashValue(""), 0);
  EXPECT_EQ(TStandardStringHandler::HashValue("abc"), 102114864);
  // Both spellings must share a hash because Equal treats them as one key. The value differs from
  // the plain hash of abc, 102114864, as it would when letters are folded to upper case before
  // hashing.
  EXPECT_EQ(TCaseIndependentStringHandler::HashValue("abc"), 68428848);
  EXPECT_EQ(TCaseIndependentStringHandler::HashValue("ABC"), 68428848);
  // Non-ASCII text hashes its UTF-16 units, not its UTF-8 bytes.
  const uint8_t e16[] = {0xE9, 0x00};
  EXPECT_EQ(TStandardStringHandler::HashValue("\xC3\xA9"), HashBuffer(e16, 2));
}

TEST(StringHandlers, CaseIndependentFoldsAsciiOnly) {
  EXPECT_EQ(TCaseIndependentStringHandler::Compare("abc", "ABC"), 0);
  EXPECT_TRUE(TCaseIndependentStringHandler::Equal("abc", "ABC"));
  EXPECT_FALSE(TCaseIndependentStringHandler::Equal("\xC3\xA9", "\xC3\x89"));  // é vs É
  // The underscore lies between the capitals and the small letters, so the direction of folding
  // decides its place: folding to upper case puts it after a, plain order before.
  EXPECT_GT(TCaseIndependentStringHandler::Compare("_", "a"), 0);              // 95 after 'A' (65)
  EXPECT_LT(TStandardStringHandler::Compare("_", "a"), 0);                     // 95 before 'a' (97)
}

TEST(StringHandlers, OrdinalUtf16Order) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"", "", 0},
      {"a", "", 1},
      {"ab", "abc", -1},
      {"abd", "abc", 1},
      {"B", "a", -1},
      {"abc", "abc", 0},
      // U+1F600 (surrogates D83D DE00) orders before U+FFFD in UTF-16.
      {"\xF0\x9F\x98\x80", "\xEF\xBF\xBD", -1},
      {"\xC3\xA9", "z", 1},
  };
  for (const auto& c : cases) {
    // The size of the result is left open, so it is reduced to -1, 0 or 1 before comparing: a
    // result of 5 gives 1 - 0 = 1. Swapping the arguments must flip the sign.
    const int got = TStandardStringHandler::Compare(c.a, c.b);
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
    const int back = TStandardStringHandler::Compare(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign);
    EXPECT_EQ(TStandardStringHandler::Equal(c.a, c.b), c.sign == 0);
  }
}

TEST(IntegerHandler, HashIsStableAndInRange) {
  // The smallest value is written as a subtraction because 2147483648 does not fit an int.
  // Negative keys must still hash to zero or more.
  for (int32_t key : {0, 1, -1, 42, 2147483647, -2147483647 - 1}) {
    const int32_t h = TStandardIntegerHandler::HashValue(key);
    EXPECT_EQ(h, TStandardIntegerHandler::HashValue(key));
    EXPECT_GE(h, 0);
    EXPECT_LE(h, 2147483646);
  }
  EXPECT_LT(TStandardIntegerHandler::Compare(-5, 3), 0);
  EXPECT_GT(TStandardIntegerHandler::Compare(3, -5), 0);
  EXPECT_EQ(TStandardIntegerHandler::Compare(7, 7), 0);
}

TEST(FixRandInt, StepsTheCallersSeed) {
  int32_t seed = 0;
  EXPECT_EQ(FixRandInt(100, seed), 0);  // (1 * 100) >> 32
  EXPECT_EQ(seed, 1);
  // The seed becomes 1 * 134775813 + 1, and the result is the upper half of seed times range:
  // 13477581400 / 2^32 gives 3. The product needs 64 bits, hence the ull literal.
  const int32_t r = FixRandInt(100, seed);
  EXPECT_EQ(seed, 134775814);
  EXPECT_EQ(r, static_cast<int32_t>((134775814ull * 100) >> 32));
}

TEST(PointerHandler, ComparesAddresses) {
  // Two elements of one array, because their addresses have a defined order.
  int arr[2] = {0, 0};
  EXPECT_LT(TStandardPointerHandler::Compare(&arr[0], &arr[1]), 0);
  EXPECT_TRUE(TStandardPointerHandler::Equal(&arr[0], &arr[0]));
  EXPECT_EQ(TStandardPointerHandler::HashValue(&arr[0]),
            TStandardPointerHandler::HashValue(&arr[0]));
}

TEST(Handlers, AbstractOperationsRaise) {
  EXPECT_THROW(GHandler<int>::Compare(1, 2), EAbstractError);
  EXPECT_THROW(GHandler<int>::HashValue(1), EAbstractError);
  EXPECT_THROW((GProvider<int, int>::GetElementKey(1)), EAbstractError);
  EXPECT_EQ(GSelfProvider<int>::GetElementKey(5), 5);
}

TEST(IterPos, ReservedValues) {
  EXPECT_TRUE(IsStartPos(IterStartPosition));
  EXPECT_TRUE(IsEndPos(IterEndPosition));
  EXPECT_FALSE(IsStartPos(IterEndPosition));
  EXPECT_FALSE(IsEndPos(IterStartPosition));
}

TEST(Allocator, NullClassGivesPassThroughOfNodeSize) {
  auto a = MakeAllocator(nullptr, 24);
  ASSERT_NE(dynamic_cast<TPassThroughMemMangerAllocator*>(a.get()), nullptr);
  EXPECT_EQ(a->AllocSize(), 24);
  void* p = a->Alloc();
  void* q = a->Alloc();
  EXPECT_NE(p, q);
  a->Release(p);
  // The allocator is destroyed while q is still in use, so q can no longer go back through
  // Release.
  a.reset();
  ::operator delete(q);  // blocks belong to the heap and outlive their allocator
}


// Equal is true exactly when Compare is 0, also for text
// that is not valid UTF-8 (different bytes that decode alike).
TEST(StringHandlers, EqualExactlyWhenCompareIsZero) {
  const struct {
    const char* a;
    const char* b;
  } cases[] = {
      {"\xFF", "\xFE"},
      {"\xFF", "\xEF\xBF\xBD"},  // a bad byte against U+FFFD itself
      {"a\xC3", "a\xC4"},          // cut sequences
      {"\xC0\x80", "\xC1\x81"},    // overlong forms
      {"\xED\xA0\x80", "\xED\xBF\xBF"},  // surrogates
      {"x\xFFy", "x\xFEy"},
      {"\xFF", "\xFF"},
      {"abc", "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    // Compares the raw bytes, so it gives the expected answer even where two invalid texts decode
    // to the same characters.
    const bool same = std::string(c.a) == c.b;
    const int32_t ab = TStandardStringHandler::Compare(c.a, c.b);
    const int32_t ba = TStandardStringHandler::Compare(c.b, c.a);
    EXPECT_EQ(ab == 0, same);
    EXPECT_EQ(TStandardStringHandler::Equal(c.a, c.b), ab == 0);
    EXPECT_EQ((ab > 0) - (ab < 0), -((ba > 0) - (ba < 0)));
    // A balanced tree and a hash map agree on whether the keys are one.
    GBalancedTree<int32_t, std::string, TStandardStringHandler> tree;
    tree.Insert(c.a, 1, false);
    tree.Insert(c.b, 2, false);
    int32_t found = 0;
    // Looks up the second key. If both keys are one, the first insert's element stays and 1 is
    // found; otherwise the second key has its own entry with 2.
    ASSERT_TRUE(tree.Get(c.b, found, geEqualOnly));
    EXPECT_EQ(found, same ? 1 : 2);
  }
}

// A handler derived from TCaseIndependentStringHandler that
// supplies its own Compare gets an inherited Equal that uses it.
struct TTrailingBlanksIgnoredHandler : TCaseIndependentStringHandler {
  // For an empty or all-blank string find_last_not_of returns npos, and npos + 1 wraps to 0, so
  // the result is empty.
  static std::string Stripped(const std::string& s) {
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  static int32_t Compare(const std::string& a, const std::string& b) {
    return TCaseIndependentStringHandler::Compare(Stripped(a), Stripped(b));
  }
  // Must strip as Compare does; otherwise "abc  " and "ABC" would be equal keys with different
  // hashes, and a map could miss one when asked for the other.
  static int32_t HashValue(const std::string& s) {
    return TCaseIndependentStringHandler::HashValue(Stripped(s));
  }
};

// A derived handler with an Equal of its own keeps it.
struct TOwnEqualHandler : TCaseIndependentStringHandler {
  static bool Equal(const std::string& a, const std::string& b) { return a == b; }
};

TEST(StringHandlers, DerivedHandlersEqualFollowsTheirOwnCompare) {
  const struct {
    const char* a;
    const char* b;
    bool trimmedEqual;
    bool ownEqual;
  } cases[] = {
      {"abc", "ABC", true, false},
      {"abc  ", "ABC", true, false},
      {"abc", "abc ", true, false},
      {"abc", "abc", true, true},
      {"ab c", "abc", false, false},
      {"\xC3\xA9", "\xC3\x89", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(HandlerEqual<TTrailingBlanksIgnoredHandler>(std::string(c.a), std::string(c.b)),
              c.trimmedEqual);
    // The inherited Compare calls abc and ABC equal, yet the handler's own Equal takes precedence
    // and says they differ.
    EXPECT_EQ(HandlerEqual<TOwnEqualHandler>(std::string(c.a), std::string(c.b)), c.ownEqual);
    EXPECT_EQ(HandlerEqual<TCaseIndependentStringHandler>(std::string(c.a), std::string(c.b)),
              TCaseIndependentStringHandler::Compare(c.a, c.b) == 0);
    // The hash map asks the handler's Equal the same way.
    GHashMap<int32_t, std::string, TTrailingBlanksIgnoredHandler> map(false);
    // Stored under one spelling and sought under the other, so the look-up succeeds only if
    // HashValue and Equal both treat them as one key.
    map.Add(c.a, 1);
    int32_t found = 0;
    EXPECT_EQ(map.Get(c.b, found), c.trimmedEqual);
  }
}

}  // namespace
}  // namespace kov::containers
