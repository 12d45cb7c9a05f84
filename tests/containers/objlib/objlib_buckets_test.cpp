/*
 * Exercises the typed value buckets, the raw byte block and the string combos, mainly through the
 * compare functions that containers call on them. A table-driven test builds a low and a high
 * object for each typed bucket and compares them in both directions, while the later tests cover
 * the cases where plain value order isn't enough: booleans, NaN, mismatched classes and letter
 * case. The combo test also watches a live-object count to see who destroys the attached object.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

#include "containers/objlib/objlib_buckets.h"
#include "objlib_test_support.h"

namespace kov::containers {
namespace {

using objlib_test::Tracked;

// The two values are factories rather than objects, so a case can make a second object with the
// low value. Equality is then shown between two distinct objects and can't come from comparing
// addresses.
struct CompareCase {
  const char* name;
  TCompareFunc fn;
  std::function<std::unique_ptr<TObject>()> low;
  std::function<std::unique_ptr<TObject>()> high;
};

// The value is captured by copy, so the returned factory stays valid after Box returns and can be
// called repeatedly.
template <class B, class V>
std::function<std::unique_ptr<TObject>()> Box(V v) {
  return [v] { return std::make_unique<B>(v); };
}

TEST(ObjLibBuckets, EveryCompareFunctionOrdersByValue) {
  // Several pairs catch a wrong signedness or width. Bytes 100 and 200 would swap order if read as
  // signed, since 200 becomes -56, and word 65535 would become -1. INT32_MIN against INT32_MAX
  // would overflow a comparison done by subtraction.
  const CompareCase cases[] = {
      {"ShortInt", &CompareShortIntBucket, Box<TShortIntBucket>(int8_t(-56)),
       Box<TShortIntBucket>(int8_t(100))},
      {"Integer", &CompareIntegerBucket, Box<TIntegerBucket>(-70000), Box<TIntegerBucket>(5)},
      {"LongInt", &CompareLongIntBucket, Box<TLongIntBucket>(INT32_MIN),
       Box<TLongIntBucket>(INT32_MAX)},
      {"Byte", &CompareByteBucket, Box<TByteBucket>(uint8_t(100)), Box<TByteBucket>(uint8_t(200))},
      {"Word", &CompareWordBucket, Box<TWordBucket>(uint16_t(1)),
       Box<TWordBucket>(uint16_t(65535))},
      {"Char", &CompareCharBucket, Box<TCharBucket>(u'a'), Box<TCharBucket>(char16_t(0xFF21))},
      {"Boolean", &CompareBooleanBucket, Box<TBooleanBucket>(false), Box<TBooleanBucket>(true)},
      {"WordBool", &CompareWordBoolBucket, Box<TWordBoolBucket>(uint16_t(0)),
       Box<TWordBoolBucket>(uint16_t(1))},
      {"LongBool", &CompareLongBoolBucket, Box<TLongBoolBucket>(0), Box<TLongBoolBucket>(-1)},
      {"Real", &CompareRealBucket, Box<TRealBucket>(-0.5), Box<TRealBucket>(0.25)},
      {"Single", &CompareSingleBucket, Box<TSingleBucket>(1.5f), Box<TSingleBucket>(2.5f)},
      {"Double", &CompareDoubleBucket, Box<TDoubleBucket>(1e-300), Box<TDoubleBucket>(1e300)},
      {"Extended", &CompareExtendedBucket, Box<TExtendedBucket>(-1e10), Box<TExtendedBucket>(1e10)},
      {"Comp", &CompareCompBucket, Box<TCompBucket>(int64_t(-1) << 40),
       Box<TCompBucket>(int64_t(1) << 40)},
      {"DateTime", &CompareDateTimeBucket, Box<TDateTimeBucket>(45000.25),
       Box<TDateTimeBucket>(45000.5)},
  };
  for (const CompareCase& c : cases) {
    auto lo = c.low(), hi = c.high(), lo2 = c.low();
    EXPECT_EQ(c.fn(lo.get(), hi.get()), cmpLess) << c.name;
    EXPECT_EQ(c.fn(hi.get(), lo.get()), cmpGreater) << c.name;
    EXPECT_EQ(c.fn(lo.get(), lo2.get()), cmpEqual) << c.name;
  }
}

TEST(ObjLibBuckets, ValuesComeBackAsStored) {
  EXPECT_EQ(TShortIntBucket(-56).Value(), -56);
  EXPECT_EQ(TByteBucket(200).Value(), 200);
  EXPECT_EQ(TCharBucket(u'\x20AC').Value(), u'\x20AC');
  EXPECT_EQ(TCompBucket(INT64_MIN).Value(), INT64_MIN);
  EXPECT_TRUE(TBooleanBucket(true).Value());
  EXPECT_EQ(TSingleBucket(2.5f).Value(), 2.5f);
  EXPECT_EQ(TDateTimeBucket(45000.75).Value(), 45000.75);
  TIntegerBucket five(5);
  EXPECT_EQ(five.DataSize(), 4);
  const uint8_t le[4] = {5, 0, 0, 0};
  EXPECT_EQ(std::memcmp(five.DataPtr(), le, 4), 0);  // little-endian block
  const int32_t nine = 9;
  five.SetData(&nine);  // a typed bucket's value can be replaced through the block
  EXPECT_EQ(five.Value(), 9);
}

// Any nonzero stored value counts as true, so 1 equals 65535 and 1 equals -7, although their bytes
// differ.
TEST(ObjLibBuckets, BooleanKindsReduceToFalseAndTrue) {
  TWordBoolBucket one(1), max(65535), zero(0);
  EXPECT_EQ(CompareWordBoolBucket(&one, &max), cmpEqual);
  EXPECT_EQ(CompareWordBoolBucket(&zero, &one), cmpLess);
  EXPECT_EQ(CompareWordBoolBucket(&max, &zero), cmpGreater);
  TLongBoolBucket a(1), b(-7);
  EXPECT_EQ(CompareLongBoolBucket(&a, &b), cmpEqual);
}

// Neither less-than nor greater-than holds for a NaN, and the result is cmpEqual on whichever side
// it stands. Equality is therefore not transitive here: NaN equals both 1.0 and 2.0, which differ
// from each other.
TEST(ObjLibBuckets, NaNComparesEqualToEverything) {
  TDoubleBucket nan(std::numeric_limits<double>::quiet_NaN()), one(1.0), two(2.0);
  EXPECT_EQ(CompareDoubleBucket(&nan, &one), cmpEqual);
  EXPECT_EQ(CompareDoubleBucket(&two, &nan), cmpEqual);
  TSingleBucket s1(1.5f), s2(1.5f);
  EXPECT_EQ(CompareSingleBucket(&s1, &s2), cmpEqual);
}

TEST(ObjLibBuckets, RawBlock) {
  TBucket zeros(4);
  // Starting from nines shows that GetData overwrote all four bytes with the block's zeros.
  uint8_t out[4] = {9, 9, 9, 9};
  zeros.GetData(out);
  EXPECT_EQ(std::memcmp(out, "\0\0\0\0", 4), 0);
  const uint8_t in[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  zeros.SetData(in);
  zeros.GetData(out);
  EXPECT_EQ(std::memcmp(out, in, 4), 0);
  TBucket copy(4, in);
  EXPECT_EQ(std::memcmp(copy.DataPtr(), in, 4), 0);
}

TEST(ObjLibBuckets, CompareFunctionsRefuseOtherClasses) {
  TIntegerBucket i(1);
  TByteBucket b(1);
  TLongIntBucket l(1);
  // The first argument is of the wrong class here and the second one in the next check, so both
  // arguments have to be tested.
  EXPECT_THROW(CompareByteBucket(&i, &b), EInvalidCast);
  EXPECT_THROW(CompareIntegerBucket(&i, &l), EInvalidCast);  // same layout, other class
  EXPECT_THROW(CompareIntegerBucket(&i, nullptr), EInvalidCast);
  EXPECT_THROW(CompareStringCombo(&i, &i), EInvalidCast);
}

TEST(ObjLibBuckets, StringCombos) {
  TStringCombo a("Hello", nullptr), b("hELLO", nullptr), c("help", nullptr);
  EXPECT_EQ(CompareStringComboNoCase(&a, &b), cmpEqual);
  EXPECT_NE(CompareStringCombo(&a, &b), cmpEqual);
  // The strings agree up to "hel" apart from case, then l sorts before p, so the capital H does
  // not matter.
  EXPECT_EQ(CompareStringCombo(&a, &c), cmpLess);
  EXPECT_EQ(a.Str(), "Hello");
  EXPECT_TRUE(a.Ownership());

  auto kept = std::make_unique<Tracked>(1);
  {
    TStringCombo notOwning("x", kept.get());
    // Without this the combo would destroy the object at the end of the scope, and kept would
    // destroy it a second time.
    notOwning.SetOwnership(false);
    EXPECT_EQ(notOwning.Obj(), kept.get());
  }
  EXPECT_EQ(Tracked::live, 1);
  kept.reset();
  {
    // release() hands the object over to the combo, which must destroy it for the count to end at
    // zero.
    TStringCombo owning("x", std::make_unique<Tracked>(2).release());
    // Attached objects play no part in the comparison.
    TStringCombo bare("x", nullptr);
    EXPECT_EQ(CompareStringCombo(&owning, &bare), cmpEqual);
  }
  EXPECT_EQ(Tracked::live, 0);
}

}  // namespace
}  // namespace kov::containers
