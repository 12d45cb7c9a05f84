/*
 * Checks two variant helpers with tables of cases. equivalentVariants compares two variants by
 * rules that depend on the type of the first value, and getVariantOfType turns a variant into the
 * value that a field kind expects. Table rows carry a description that is printed on failure, so
 * that a broken row can be found at once. The static assertions pin the numbers of the listed
 * field kinds at compile time, so renumbering one stops the build before a test can run.
 */
#include "core/variant/variant_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kov::core {
namespace {

// Date-times count in days, so a second is 1/86400 of one. Adding 1.5 * kSecond to 45000.5 moves
// it from noon to 1.5 seconds past noon.
constexpr double kSecond = 1.0 / 86400;

// Ordinals that stream forms and stored definitions carry.
static_assert(ftString == 1 && ftSmallint == 2 && ftInteger == 3 && ftWord == 4 && ftFloat == 6 &&
              ftCurrency == 7 && ftBCD == 8 && ftDate == 9 && ftDateTime == 11 && ftBlob == 15 &&
              ftMemo == 16 && ftFixedChar == 23 && ftWideString == 24 && ftLargeint == 25 &&
              ftTimeStamp == 36 && ftWideMemo == 39);

// Bounds are inclusive: {0, 1} gives two elements, which then hold 1 and 2. Each call builds a new
// array, so two calls give equal contents in separate variants.
Variant IntArray() {
  Variant a = Variant::Array(varInteger, {{0, 1}});
  a.MutableArrayData().SetAt(0, Variant(1));
  a.MutableArrayData().SetAt(1, Variant(2));
  return a;
}

// The order of a and b matters, because the type of a decides which comparison rule applies.
struct EquivalenceCase {
  const char* what;
  Variant a;
  Variant b;
  bool expected;
};

TEST(EquivalentVariants, Cases) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The relative rule needs a floating or currency first value. For 1000000.5 against 1000000 the
  // difference is 0.5, about 5e-7 of the value and below 1e-6, so they are equal. With the integer
  // first the same pair differs. Currency holds ten-thousandths, so Currency{10000} is 1, and
  // 1.0000001 is only 1e-7 away from it. Zero against 1e-300 stays unequal however small the gap
  // is.
  const EquivalenceCase cases[] = {
      {"null, null", Variant::Null(), Variant::Null(), true},
      {"null, 0", Variant::Null(), Variant(0), false},
      {"0, null", Variant(0), Variant::Null(), false},
      {"empty, empty", Variant(), Variant(), true},
      {"empty, null", Variant(), Variant::Null(), false},
      {"empty, 0 (empty is not numeric)", Variant(), Variant(0), false},
      // Floating first value: a relative difference below 1e-6 is equal.
      {"1000000.0, 1000000.5", Variant(1000000.0), Variant(1000000.5), true},
      {"1.0, 1.1", Variant(1.0), Variant(1.1), false},
      {"1000000.5, integer 1000000", Variant(1000000.5), Variant(1000000), true},
      {"integer 1000000, 1000000.5", Variant(1000000), Variant(1000000.5), false},
      {"0.0, 0.0", Variant(0.0), Variant(0.0), true},
      {"0.0, 1e-300", Variant(0.0), Variant(1e-300), false},
      {"NaN, NaN", Variant(nan), Variant(nan), false},
      {"single 0.1, double 0.1", Variant::Single(0.1f), Variant(0.1), true},
      {"currency 1, 1.0000001", Variant(Currency{10000}), Variant(1.0000001), true},
      {"currency 1, 1.01", Variant(Currency{10000}), Variant(1.01), false},
      // Date-times: less than two seconds apart.
      {"dates 1.5 s apart", Variant::Date(45000.5), Variant::Date(45000.5 + 1.5 * kSecond), true},
      {"dates 2.5 s apart", Variant::Date(45000.5), Variant::Date(45000.5 - 2.5 * kSecond), false},
      {"date, double of the same value", Variant::Date(45000.5), Variant(45000.5), false},
      // Other kinds: the variant model's equality.
      {"integer 1, string 1", Variant(1), Variant("1"), false},
      {"string a, string a", Variant("a"), Variant("a"), true},
      {"string a, string A", Variant("a"), Variant("A"), false},
      {"unicode a, OLE a (different types)", Variant("a"), Variant::OleStr("a"), false},
      {"integer 5, int64 5", Variant(5), Variant(int64_t{5}), true},
      {"byte 200, smallint 200", Variant::Byte(200), Variant::Smallint(200), true},
      {"true, false", Variant(true), Variant(false), false},
      {"true, true", Variant(true), Variant(true), true},
      // A Boolean meets a number under the variant rules, where True is -1.
      {"true, -1", Variant(true), Variant(-1), true},
      {"true, 1", Variant(true), Variant(1), false},
      // Errors of the comparison give false.
      {"array, same array", IntArray(), IntArray(), false},
      {"array of integer, integer", IntArray(), Variant(1), false},
  };
  for (const EquivalenceCase& c : cases) {
    // The comparison itself must not throw: the array rows expect a plain false, and an escaping
    // exception would end the test before the later rows ran.
    EXPECT_EQ(equivalentVariants(c.a, c.b), c.expected) << c.what;
  }
}

// Shared by the two table tests below: value goes in, fieldType picks the conversion, and expected
// gives both the content and the variant type wanted.
struct TypeCase {
  const char* what;
  Variant value;
  TFieldType fieldType;
  Variant expected;
};

TEST(GetVariantOfType, EmptyAndNullGiveTheFieldKindsEmptyValue) {
  // Three groups of field kinds show here. Text kinds give an empty string, Boolean gives false,
  // and date and time give date zero. Integer, float, GUID and time stamp give the integer 0. The
  // remaining kinds hand the input back, so null stays null and empty stays empty. Memo and wide
  // memo fall into different groups.
  const TypeCase cases[] = {
      {"empty string", Variant(), ftString, Variant(std::string())},
      {"null fixed char", Variant::Null(), ftFixedChar, Variant(std::string())},
      {"null wide memo", Variant::Null(), ftWideMemo, Variant(std::string())},
      {"empty Boolean", Variant(), ftBoolean, Variant(false)},
      {"null date", Variant::Null(), ftDate, Variant::Date(0)},
      {"empty time", Variant(), ftTime, Variant::Date(0)},
      {"null integer", Variant::Null(), ftInteger, Variant(0)},
      {"null float is the integer 0", Variant::Null(), ftFloat, Variant(0)},
      {"empty GUID", Variant(), ftGuid, Variant(0)},
      {"null time stamp", Variant::Null(), ftTimeStamp, Variant(0)},
      {"null memo stays null", Variant::Null(), ftMemo, Variant::Null()},
      {"null auto-increment stays null", Variant::Null(), ftAutoInc, Variant::Null()},
      {"empty blob stays empty", Variant(), ftBlob, Variant()},
      {"null long word stays null", Variant::Null(), ftLongWord, Variant::Null()},
      {"null unknown stays null", Variant::Null(), ftUnknown, Variant::Null()},
  };
  for (const TypeCase& c : cases) {
    const Variant result = getVariantOfType(c.value, c.fieldType);
    // The failure text names the variant type as well as the content, since an integer 0 and a
    // floating 0 would otherwise print alike.
    EXPECT_TRUE(result.SameAs(c.expected))
        << c.what << ": " << VarTypeName(result.VarType()) << " " << VarToStr(result);
  }
}

TEST(GetVariantOfType, ValuesAreConvertedToTheFieldKind) {
  // True becomes 1 in the numeric fields here, although it equals -1 when equivalentVariants
  // compares it with a number. Currency fields receive a double, so 3 becomes 3.0. Wide string and
  // blob fields take the value as it is, even an integer for a wide string.
  const TypeCase cases[] = {
      {"integer to string", Variant(5), ftString, Variant::NarrowStr("5")},
      {"string to memo", Variant("x"), ftMemo, Variant::NarrowStr("x")},
      {"text to integer", Variant("12"), ftInteger, Variant(12)},
      {"true to small integer is 1", Variant(true), ftSmallint, Variant(1)},
      {"false to large integer", Variant(false), ftLargeint, Variant(0)},
      {"true to auto-increment", Variant(true), ftAutoInc, Variant(1)},
      {"integer to word", Variant(7), ftWord, Variant::Word(7)},
      {"integer to Boolean", Variant(1), ftBoolean, Variant(true)},
      {"text to float", Variant("2.5"), ftFloat, Variant(2.5)},
      {"integer to currency field", Variant(3), ftCurrency, Variant(3.0)},
      {"double to date-time", Variant(45000.5), ftDateTime, Variant::Date(45000.5)},
      {"wide string unchanged", Variant(3), ftWideString, Variant(3)},
      {"blob unchanged", Variant("abc"), ftBlob, Variant("abc")},
  };
  for (const TypeCase& c : cases) {
    const Variant result = getVariantOfType(c.value, c.fieldType);
    EXPECT_TRUE(result.SameAs(c.expected))
        << c.what << ": " << VarTypeName(result.VarType()) << " " << VarToStr(result);
  }
}

TEST(GetVariantOfType, ConversionErrorsPassToTheCaller) {
  EXPECT_THROW(getVariantOfType(Variant("abc"), ftInteger), EVariantTypeCastError);
  // A word holds 0 to 65535, so -1 is out of range and raises an overflow, whereas the text above
  // raises a cast error.
  EXPECT_THROW(getVariantOfType(Variant(-1), ftWord), EVariantOverflowError);
  // Large integers go through the 32-bit conversion too.
  EXPECT_THROW(getVariantOfType(Variant(int64_t{1} << 40), ftLargeint), EVariantOverflowError);
}

}  // namespace
}  // namespace kov::core
