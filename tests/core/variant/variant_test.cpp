/*
 * Pins the standard Variant: conversions, comparison, arithmetic, arrays, registered custom types
 * and interface references. Much of it is tables of inputs and expected results walked by a loop,
 * with a trace text in many loops so a failing row can be found. Errors are checked by message
 * through VariantErrorOf or by exception type through EXPECT_THROW. The arithmetic tables check a
 * result as type name plus text, so they lean on the text rules that the conversion tests pin.
 */
#include "core/variant/variant.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "core/variant/variant_handler.h"
#include "support/error_of.h"

namespace kov::core {
namespace {

// Runs `f` and answers the message of the variant error it raised, or
// "no error".
template <class F>
std::string VariantErrorOf(F&& f) {
  // Both exception types are named so that the division rows of the arithmetic table come back as
  // message text like the conversion failures.
  return test_support::ErrorOf<EVariantError, EDivByZero>(std::forward<F>(f));
}

// ---------------------------------------------------------------- conversions

struct ToIntCase {
  Variant value;
  int64_t expected;
};

TEST(VariantConversion, ToInteger) {
  // Rounding to even sends ties to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. True is -1,
  // the value with all bits set. Currency is held in ten-thousandths, so scaled 35000 is 3.5 and
  // rounds to 4. A date is rounded rather than cut: 45292.75 gives 45293. Text may have blanks
  // around it and may be hexadecimal with either prefix.
  const ToIntCase cases[] = {
      {Variant("123"), 123},
      {Variant(" 42 "), 42},
      {Variant("-17"), -17},
      {Variant("$1F"), 31},
      {Variant("0x10"), 16},
      {Variant("1.5"), 2},  // floating text is rounded half to even
      {Variant("2.5"), 2},
      {Variant(2.5), 2},
      {Variant(3.5), 4},
      {Variant(-2.5), -2},
      {Variant(true), -1},
      {Variant(false), 0},
      {Variant(), 0},
      {Variant(Currency::FromScaled(25000)), 2},  // 2.5
      {Variant(Currency::FromScaled(35000)), 4},
      {Variant::Date(45292.75), 45293},
      {Variant::UInt64(7), 7},
      {Variant::Byte(200), 200},
  };
  for (const auto& c : cases) {
    // Rows have no name, so type and text together identify the failing one.
    SCOPED_TRACE(VarTypeName(c.value.VarType()) + " " + VarToStr(c.value));
    EXPECT_EQ(c.value.AsInt64(), c.expected);
  }
}

// Floating text switches to an exponent at the edges: 123456789012345.0 prints in full while 1e15
// prints as 1E15, and 0.0001 prints in full while 1e-5 prints as 1E-5. Negative zero loses its
// sign. The Single 0.1 must print with the digits a Single needs; widened to a double first, it
// would show a long tail.
TEST(VariantConversion, ToText) {
  // A date counts days from 1899-12-30, and its fraction runs forward from midnight even for
  // negative values: -1.25 is day -1, 1899-12-29, plus a quarter day, 06:00. A whole day prints
  // without a time. The lowest Currency is here because its scaled value has no positive
  // counterpart in 64 bits, so formatting by negating it would overflow.
  const std::pair<Variant, std::string> cases[] = {
      {Variant(), ""},
      {Variant(true), "True"},
      {Variant(false), "False"},
      {Variant(int32_t{-5}), "-5"},
      {Variant(1.5), "1.5"},
      {Variant(0.1), "0.1"},
      {Variant(1e20), "1E20"},
      {Variant(1e-5), "1E-5"},
      {Variant(0.0001), "0.0001"},
      {Variant(123456789012345.0), "123456789012345"},
      {Variant(1e15), "1E15"},
      {Variant(-0.0), "0"},
      {Variant::Single(0.1f), "0.1"},
      {Variant(Currency::FromScaled(15000)), "1.5"},
      {Variant(Currency::FromScaled(-5)), "-0.0005"},
      {Variant(Currency::FromScaled(INT64_MIN)), "-922337203685477.5808"},
      {Variant::Date(45292), "2024-01-01"},
      {Variant::Date(45292.5), "2024-01-01 12:00:00"},
      {Variant::Date(-1.25), "1899-12-29 06:00:00"},
      {Variant::UInt64(UINT64_MAX), "18446744073709551615"},
      {Variant::OleStr("x"), "x"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(value.AsString(), expected);
}

TEST(VariantConversion, TextToNumbersUseTheInvariantFormat) {
  EXPECT_DOUBLE_EQ(Variant("1e3").AsDouble(), 1000);
  // Surrounding blanks are allowed, and digits may be absent on one side of the decimal point.
  EXPECT_DOUBLE_EQ(Variant(" -.5 ").AsDouble(), -0.5);
  EXPECT_DOUBLE_EQ(Variant("5.").AsDouble(), 5);
  // A comma is no decimal point here, whatever the locale. The words inf and nan and the
  // hexadecimal float are forms that strtod accepts, so handing the text straight to it would let
  // them through.
  for (const char* bad : {"1,5", "abc", "", " ", "1e", "--1", "inf", "nan", "0x1p3", "1 2"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(VariantErrorOf([&] { Variant(bad).AsDouble(); }),
              "Could not convert variant of type (UnicodeString) into type (Double)");
  }
  // The message names the source's own text type, and Int64 as the target although AsInteger was
  // called.
  EXPECT_EQ(VariantErrorOf([] { Variant::OleStr("abc").AsInteger(); }),
            "Could not convert variant of type (OleStr) into type (Int64)");
}

TEST(VariantConversion, TextBeyondTheDoubleRange) {
  // Too large for a double: no number. Too small: zero.
  const std::string huge = "1" + std::string(309, '0');
  // The same size is reached in several ways: plain digits, a sign and fraction, an exponent, a
  // small mantissa with a large exponent (0.01e311 is 1e309) and leading zeros. Neither the
  // exponent nor the digit count alone decides whether text is too large.
  const std::string bigs[] = {huge, "-" + huge + ".5", "1e309", "0.01e311", "00" + huge};
  for (const std::string& big : bigs) {
    SCOPED_TRACE(big);
    EXPECT_EQ(VariantErrorOf([&] { Variant(big).AsDouble(); }),
              "Could not convert variant of type (UnicodeString) into type (Double)");
  }
  // The first three are below the smallest positive double, about 4.9e-324: the second is 7e-331
  // and the third -1e-328. The last is exactly zero despite its large exponent, so it must not be
  // taken for an overflow.
  const std::string tinies[] = {"1e-400", "0." + std::string(330, '0') + "7", "-100e-330",
                                "0.000e999"};
  for (const std::string& tiny : tinies) {
    SCOPED_TRACE(tiny);
    // Negative zero also compares equal to 0, so the sign of a vanished number is not pinned.
    EXPECT_EQ(Variant(tiny).AsDouble(), 0);
  }
}

TEST(VariantConversion, Booleans) {
  EXPECT_TRUE(Variant("TRUE").AsBoolean());
  EXPECT_FALSE(Variant("false").AsBoolean());
  // Text that is not one of the two words is read as a number, where nonzero means true; "yes" is
  // neither and raises.
  EXPECT_TRUE(Variant("2").AsBoolean());
  EXPECT_FALSE(Variant("0").AsBoolean());
  // The test is for nonzero, without rounding to an integer first; 0.5 would round to 0 and come
  // out false.
  EXPECT_TRUE(Variant(0.5).AsBoolean());
  EXPECT_FALSE(Variant().AsBoolean());
  EXPECT_NE(VariantErrorOf([] { Variant("yes").AsBoolean(); }), "no error");
}

TEST(VariantConversion, DatesFromText) {
  EXPECT_DOUBLE_EQ(Variant("2024-01-01").AsDate(), 45292);
  // Six o'clock is a quarter of a day, hence the .25, and 2000 is a leap year, so the date exists.
  EXPECT_DOUBLE_EQ(Variant("2000-02-29 06:00").AsDate(), 36585.25);
  // Number text is taken as the day count itself.
  EXPECT_DOUBLE_EQ(Variant("45292.5").AsDate(), 45292.5);
  // 2023 has no 29 February; the day must be rejected, not rolled over into March.
  EXPECT_NE(VariantErrorOf([] { Variant("2023-02-29").AsDate(); }), "no error");
  EXPECT_NE(VariantErrorOf([] { Variant("tomorrow").AsDate(); }), "no error");
}

TEST(VariantConversion, NullConvertsToNothing) {
  const Variant null = Variant::Null();
  EXPECT_EQ(VariantErrorOf([&] { null.AsInteger(); }),
            "Could not convert variant of type (Null) into type (Int64)");
  EXPECT_EQ(VariantErrorOf([&] { null.AsString(); }),
            "Could not convert variant of type (Null) into type (UnicodeString)");
  EXPECT_NE(VariantErrorOf([&] { null.AsBoolean(); }), "no error");
  EXPECT_NE(VariantErrorOf([&] { null.AsDouble(); }), "no error");
  // VarToStr gives empty text for Null where AsString raises. The tables below depend on this when
  // they print Null operands and results.
  EXPECT_EQ(VarToStr(null), "");
}

TEST(VariantConversion, RangeChecks) {
  EXPECT_EQ(VariantErrorOf([] { Variant(int64_t{5000000000}).AsInteger(); }),
            "Overflow while converting variant of type (Int64) into type (Integer)");
  // The message names the real source type, Integer, and the narrow target, Byte.
  EXPECT_EQ(VariantErrorOf([] { VarAsType(Variant(int32_t{300}), varByte); }),
            "Overflow while converting variant of type (Integer) into type (Byte)");
  // A negative number must not wrap into an unsigned type; -1 would otherwise become 65535 here.
  EXPECT_NE(VariantErrorOf([] { VarAsType(Variant(int32_t{-1}), varWord); }), "no error");
  EXPECT_NE(VariantErrorOf([] { VarAsType(Variant(int32_t{-1}), varUInt64); }), "no error");
  // The largest Single is about 3.4e38, so 1e40 counts as out of range rather than becoming
  // infinity.
  EXPECT_NE(VariantErrorOf([] { VarAsType(Variant(1e40), varSingle); }), "no error");
  EXPECT_NE(VariantErrorOf([] { Variant(1e300).AsInt64(); }), "no error");
  EXPECT_NE(VariantErrorOf([] { Variant::UInt64(UINT64_MAX).AsInt64(); }), "no error");
  EXPECT_NE(VariantErrorOf([] { Variant("99999999999999999999").AsInt64(); }), "no error");
  EXPECT_EQ(VarAsType(Variant(int32_t{255}), varByte).VarType(), varByte);
  EXPECT_EQ(VarAsType(Variant("12"), varSmallint).AsInteger(), 12);
  EXPECT_EQ(VarAsType(Variant(int64_t{-1}), varInt64).AsInt64(), -1);
  EXPECT_EQ(VarAsType(Variant(int64_t{1} << 40), varUInt64).AsString(), "1099511627776");
}

TEST(VariantConversion, VarAsTypeKeepsOrChangesTheCode) {
  EXPECT_EQ(VarAsType(Variant(1.5), varOleStr).VarType(), varOleStr);
  EXPECT_EQ(VarAsType(Variant("7"), varInteger).VarType(), varInteger);
  // 1.25 times the scale of 10000 is 12500.
  EXPECT_EQ(VarAsType(Variant("1.25"), varCurrency).AsCurrency().scaled, 12500);
  // Converting to Null or Empty succeeds and drops the value; the opposite way, Null to Integer,
  // raises.
  EXPECT_TRUE(VarAsType(Variant(int32_t{5}), varNull).IsNull());
  EXPECT_TRUE(VarAsType(Variant(int32_t{5}), varEmpty).IsEmpty());
  EXPECT_NE(VariantErrorOf([] { VarAsType(Variant::Null(), varInteger); }), "no error");
}

// ---------------------------------------------------------------- comparison

struct CompareCase {
  const char* name;
  Variant a, b;
  int expected;  // TStandardVariantHandler::Compare; 9 = raises
};

TEST(VariantComparison, HandlerCompareTable) {
  // Null equals itself and is below the other values here, even Empty.
  const Variant null = Variant::Null();
  // Text against a number compares as numbers, so "9" is below 10, but two texts compare by code
  // unit, so "9" is above "10". Empty takes the neutral value of the other side: 0, empty text or
  // False. The unsigned maximum against -1 guards against a signed cast, which would turn it into
  // -1 and make the two equal.
  const CompareCase cases[] = {
      {"1<2", Variant(int32_t{1}), Variant(int32_t{2}), -1},
      {"2>1", Variant(int32_t{2}), Variant(int32_t{1}), 1},
      {"int=double", Variant(int32_t{1}), Variant(1.0), 0},
      {"text number = number", Variant("10"), Variant(int32_t{10}), 0},
      {"text number < number", Variant("9"), Variant(int32_t{10}), -1},
      {"text orders by code unit", Variant("9"), Variant("10"), 1},
      {"case-sensitive", Variant("a"), Variant("A"), 1},
      {"abc<abd", Variant("abc"), Variant("abd"), -1},
      {"prefix first", Variant("ab"), Variant("abc"), -1},
      {"ole = unicode", Variant::OleStr("x"), Variant("x"), 0},
      {"null=null", null, null, 0},
      {"null lowest", null, Variant(int32_t{-5}), -1},
      {"above null", Variant(""), null, 1},
      {"empty=0", Variant(), Variant(int32_t{0}), 0},
      {"empty=''", Variant(), Variant(""), 0},
      {"empty=false", Variant(), Variant(false), 0},
      {"empty<1", Variant(), Variant(int32_t{1}), -1},
      {"empty=empty", Variant(), Variant(), 0},
      {"empty>null", Variant(), null, 1},
      {"true=-1", Variant(true), Variant(int32_t{-1}), 0},
      {"true>false", Variant(true), Variant(false), 1},
      {"text true = true", Variant("True"), Variant(true), 0},
      {"date=double", Variant::Date(45292), Variant(45292.0), 0},
      {"date text", Variant::Date(45292), Variant("2024-01-02"), -1},
      {"currency=double", Variant(Currency::FromScaled(15000)), Variant(1.5), 0},
      {"currency<int", Variant(Currency::FromScaled(15000)), Variant(int32_t{2}), -1},
      {"int64 max < uint64 max", Variant(INT64_MAX), Variant::UInt64(UINT64_MAX), -1},
      {"uint64 > -1", Variant::UInt64(UINT64_MAX), Variant(int32_t{-1}), 1},
      {"byte=int", Variant::Byte(7), Variant(int32_t{7}), 0},
      {"text not a number", Variant("abc"), Variant(int32_t{10}), 9},
      {"array", Variant::Array(varVariant, {{0, 1}}), Variant(int32_t{1}), 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Nine lies outside the -1 to 1 that Compare returns here, so it can mark rows that must
    // raise.
    if (c.expected == 9) {
      EXPECT_NE(VariantErrorOf([&] { TStandardVariantHandler::Compare(c.a, c.b); }), "no error");
      continue;
    }
    EXPECT_EQ(TStandardVariantHandler::Compare(c.a, c.b), c.expected);
    // Swapping the operands must flip the sign, so a row also tests the reverse order without a
    // second entry.
    EXPECT_EQ(TStandardVariantHandler::Compare(c.b, c.a), -c.expected);
    EXPECT_EQ(TStandardVariantHandler::Equal(c.a, c.b), c.expected == 0);
  }
}

TEST(VariantComparison, OperatorsAndNaN) {
  // The operands differ in type, so the operators are checked across Integer and Double as well.
  const Variant one(int32_t{1}), two(2.0);
  EXPECT_TRUE(VarCompareOp(one, two, TVarCompareOp::Less));
  EXPECT_TRUE(VarCompareOp(one, two, TVarCompareOp::LessEqual));
  EXPECT_TRUE(VarCompareOp(one, two, TVarCompareOp::NotEqual));
  EXPECT_FALSE(VarCompareOp(one, two, TVarCompareOp::GreaterEqual));
  EXPECT_TRUE(VarCompareOp(two, two, TVarCompareOp::GreaterEqual));
  const Variant nan(std::numeric_limits<double>::quiet_NaN());
  // NaN is unordered: it is not equal even to itself, and both less and greater are false. A
  // three-way result of -1, 0 or 1 cannot express that.
  EXPECT_FALSE(VarEqual(nan, nan));
  EXPECT_FALSE(VarCompareOp(nan, one, TVarCompareOp::Less));
  EXPECT_FALSE(VarCompareOp(nan, one, TVarCompareOp::Greater));
}

TEST(VariantComparison, HandlerHasNoHash) {
  EXPECT_THROW(TStandardVariantHandler::HashValue(Variant(int32_t{1})), EAbstractError);
}

// ---------------------------------------------------------------- arithmetic

struct OpCase {
  const char* name;
  TVarOp op;
  Variant a, b;
  TVarType type;     // expected type; varError = raises
  const char* text;  // expected text, or the error message
};

// The result type follows the operands. Integer sums stay Integer until they no longer fit, then
// widen: INT32_MAX + 1 is an Int64. The unsigned maximum has no Int64 form, so adding to it
// raises. Division gives Double even for integers, and two bytes multiply as Integer, 200 * 200
// being 40000.
TEST(VariantArithmetic, PromotionTable) {
  // Null absorbs arithmetic and is tested before the divisor, so null/0 is Null and no division
  // error. Logic makes an exception where a Boolean alone settles the answer: False and Null is
  // False, True or Null is True. Integer 0 gets no such shortcut, so 0 and Null is Null.
  const Variant null = Variant::Null();
  // Date arithmetic yields a date, even for a difference: 45293.5 - 45292 is 1.5, which prints as
  // one and a half days after 1899-12-30, 1899-12-31 12:00:00.
  const Variant date = Variant::Date(45292);
  // This is 1.5. Currency is kept when multiplied by an integer or by Currency, but mixing with a
  // Double, or dividing, gives a Double.
  const Variant cur = Variant(Currency::FromScaled(15000));
  // Adding two texts joins them, while multiplying them, or adding a number to text, reads them as
  // numbers and gives a Double. Integer division rounds its operands first: 7.6 becomes 8, and 8
  // div 2 is 4, where cutting would give 3. It then truncates toward zero, so -7 div 2 is -3 and
  // -7 mod 2 is -1, since -3 * 2 - 1 is -7. True counts as -1, so True + True is -2.
  const OpCase cases[] = {
      {"1+2", TVarOp::Add, Variant(int32_t{1}), Variant(int32_t{2}), varInteger, "3"},
      {"7/2", TVarOp::Divide, Variant(int32_t{7}), Variant(int32_t{2}), varDouble, "3.5"},
      {"ab+c", TVarOp::Add, Variant("ab"), Variant("c"), varUString, "abc"},
      {"ole+ole", TVarOp::Add, Variant::OleStr("a"), Variant::OleStr("b"), varOleStr, "ab"},
      {"'10'+1", TVarOp::Add, Variant("10"), Variant(int32_t{1}), varDouble, "11"},
      {"'6'*'2'", TVarOp::Multiply, Variant("6"), Variant("2"), varDouble, "12"},
      {"'abc'+1", TVarOp::Add, Variant("abc"), Variant(int32_t{1}), varError,
       "Could not convert variant of type (UnicodeString) into type (Double)"},
      {"null+1", TVarOp::Add, null, Variant(int32_t{1}), varNull, ""},
      {"1-null", TVarOp::Subtract, Variant(int32_t{1}), null, varNull, ""},
      {"null/0", TVarOp::Divide, null, Variant(int32_t{0}), varNull, ""},
      {"empty+5", TVarOp::Add, Variant(), Variant(int32_t{5}), varInteger, "5"},
      {"empty+'x'", TVarOp::Add, Variant(), Variant("x"), varUString, "x"},
      {"empty+empty", TVarOp::Add, Variant(), Variant(), varEmpty, ""},
      {"5/empty", TVarOp::Divide, Variant(int32_t{5}), Variant(), varError, "Division by zero"},
      {"empty/empty", TVarOp::Divide, Variant(), Variant(), varError, "Division by zero"},
      {"5/0", TVarOp::Divide, Variant(int32_t{5}), Variant(int32_t{0}), varError,
       "Division by zero"},
      {"5.0/0.0", TVarOp::Divide, Variant(5.0), Variant(0.0), varError, "Division by zero"},
      {"5 mod 0", TVarOp::Modulus, Variant(int32_t{5}), Variant(int32_t{0}), varError,
       "Division by zero"},
      {"7 div 2", TVarOp::IntDivide, Variant(int32_t{7}), Variant(int32_t{2}), varInteger, "3"},
      {"-7 div 2", TVarOp::IntDivide, Variant(int32_t{-7}), Variant(int32_t{2}), varInteger, "-3"},
      {"-7 mod 2", TVarOp::Modulus, Variant(int32_t{-7}), Variant(int32_t{2}), varInteger, "-1"},
      {"7.6 div 2", TVarOp::IntDivide, Variant(7.6), Variant(int32_t{2}), varInteger, "4"},
      {"int32 overflow widens", TVarOp::Add, Variant(INT32_MAX), Variant(int32_t{1}), varInt64,
       "2147483648"},
      {"int64 stays int64", TVarOp::Add, Variant(int64_t{1}), Variant(int32_t{1}), varInt64, "2"},
      {"uint64 overflow", TVarOp::Add, Variant::UInt64(UINT64_MAX), Variant(int32_t{1}), varError,
       "Overflow while converting variant of type (UInt64) into type (Int64)"},
      {"byte*byte", TVarOp::Multiply, Variant::Byte(200), Variant::Byte(200), varInteger, "40000"},
      {"int+double", TVarOp::Add, Variant(int32_t{1}), Variant(0.5), varDouble, "1.5"},
      {"date+1", TVarOp::Add, date, Variant(int32_t{1}), varDate, "2024-01-02"},
      {"date-date", TVarOp::Subtract, Variant::Date(45293.5), date, varDate, "1899-12-31 12:00:00"},
      {"date+text", TVarOp::Add, date, Variant("0.5"), varDate, "2024-01-01 12:00:00"},
      {"true+1", TVarOp::Add, Variant(true), Variant(int32_t{1}), varInteger, "0"},
      {"true+true", TVarOp::Add, Variant(true), Variant(true), varInteger, "-2"},
      {"cur*2", TVarOp::Multiply, cur, Variant(int32_t{2}), varCurrency, "3"},
      {"cur*cur", TVarOp::Multiply, cur, cur, varCurrency, "2.25"},
      {"cur+double", TVarOp::Add, cur, Variant(0.25), varDouble, "1.75"},
      {"cur/cur", TVarOp::Divide, cur, cur, varDouble, "1"},
      {"true and null", TVarOp::And, Variant(true), null, varNull, ""},
      {"false and null", TVarOp::And, Variant(false), null, varBoolean, "False"},
      {"null and false", TVarOp::And, null, Variant(false), varBoolean, "False"},
      {"true or null", TVarOp::Or, Variant(true), null, varBoolean, "True"},
      {"false or null", TVarOp::Or, Variant(false), null, varNull, ""},
      {"null xor true", TVarOp::Xor, null, Variant(true), varNull, ""},
      {"0 and null", TVarOp::And, Variant(int32_t{0}), null, varNull, ""},
      {"byte 2 and false", TVarOp::And, Variant::Byte(2), Variant(false), varInteger, "0"},
      {"5 and 3", TVarOp::And, Variant(int32_t{5}), Variant(int32_t{3}), varInteger, "1"},
      {"5 or 3", TVarOp::Or, Variant(int32_t{5}), Variant(int32_t{3}), varInteger, "7"},
      {"5 xor 3", TVarOp::Xor, Variant(int32_t{5}), Variant(int32_t{3}), varInteger, "6"},
      {"true and 'false'", TVarOp::And, Variant(true), Variant("false"), varBoolean, "False"},
      {"true or false", TVarOp::Or, Variant(true), Variant(false), varBoolean, "True"},
      {"array+1", TVarOp::Add, Variant::Array(varInteger, {{0, 0}}), Variant(int32_t{1}), varError,
       "Invalid variant operation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // For these rows the text column holds the error message, so there is no result to check
    // afterwards.
    if (c.type == varError) {
      EXPECT_EQ(VariantErrorOf([&] { VarBinaryOp(c.a, c.b, c.op); }), c.text);
      continue;
    }
    const Variant r = VarBinaryOp(c.a, c.b, c.op);
    // Names are compared instead of codes so that a failure reads as type names.
    EXPECT_EQ(VarTypeName(r.VarType()), VarTypeName(c.type));
    EXPECT_EQ(VarToStr(r), c.text);
  }
}

TEST(VariantArithmetic, UnaryOperators) {
  struct Case {
    Variant value;
    bool negate;  // else NOT
    TVarType type;
    const char* text;
  };
  // NOT works on the bits at the operand's own width: Byte 2 gives 255 - 2 = 253, Integer 1 gives
  // -2, and Empty counts as 0 and gives -1. Booleans are flipped logically, and text is read first
  // as a Boolean word, then as a number. Negating INT32_MIN widens to Int64 because 2147483648
  // does not fit an Integer, and negating True, which is -1, gives 1.
  const Case cases[] = {
      {Variant::Byte(2), false, varByte, "253"},
      {Variant(int32_t{1}), false, varInteger, "-2"},
      {Variant(), false, varInteger, "-1"},
      {Variant::Null(), false, varNull, ""},
      {Variant(true), false, varBoolean, "False"},
      {Variant("false"), false, varBoolean, "True"},
      {Variant("1"), false, varInteger, "-2"},
      {Variant(int32_t{5}), true, varInteger, "-5"},
      {Variant(INT32_MIN), true, varInt64, "2147483648"},
      {Variant(1.5), true, varDouble, "-1.5"},
      {Variant("2"), true, varDouble, "-2"},
      {Variant::Null(), true, varNull, ""},
      {Variant(true), true, varInteger, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.negate ? "-" : "not ") + VarToStr(c.value));
    const Variant r = c.negate ? VarNeg(c.value) : VarNot(c.value);
    EXPECT_EQ(VarTypeName(r.VarType()), VarTypeName(c.type));
    EXPECT_EQ(VarToStr(r), c.text);
  }
  EXPECT_NE(VariantErrorOf([] { VarNot(Variant("abc")); }), "no error");
}

// ---------------------------------------------------------------- arrays

TEST(VariantArrays, BoundsAndRowMajorOrder) {
  // A bound pair is the lowest and highest index, both inclusive, so this is 2 rows by 3 columns,
  // 6 elements, with rows numbered from 1.
  Variant v = Variant::Array(varInteger, {{1, 2}, {0, 2}});
  EXPECT_EQ(v.VarType(), varArray | varInteger);
  VariantArray& a = v.MutableArrayData();
  EXPECT_EQ(a.ElementCount(), 6);
  EXPECT_EQ(a.Get({2, 1}).VarType(), varInteger);  // typed arrays start at zero
  // The stored number spells its index, 21 for {2, 1}, so the flat walk below reveals the layout:
  // the last index runs fastest. Values are given as text to make Put convert them to the element
  // type.
  for (int32_t i = 1; i <= 2; ++i)
    for (int32_t j = 0; j <= 2; ++j) a.Put({i, j}, Variant(std::to_string(10 * i + j)));
  std::string order;
  for (int64_t k = 0; k < a.ElementCount(); ++k) order += a.At(k).AsString() + " ";
  EXPECT_EQ(order, "10 11 12 20 21 22 ");
  EXPECT_EQ(a.Get({2, 1}).VarType(), varInteger);  // Put converted the text
  // Row 0 is below the lower bound of 1. Giving too few indexes, on the next line, is the same
  // kind of error.
  EXPECT_THROW(a.Get({0, 0}), EVariantBadIndexError);
  EXPECT_THROW(a.Get({1}), EVariantBadIndexError);
  EXPECT_THROW(a.Put({1, 0}, Variant("x")), EVariantTypeCastError);
}

TEST(VariantArrays, CopiesDoNotShareElements) {
  Variant a = Variant::Array(varVariant, {{0, 1}});
  a.MutableArrayData().SetAt(0, Variant("first"));
  Variant b = a;
  b.MutableArrayData().SetAt(0, Variant("changed"));
  EXPECT_EQ(a.ArrayData().At(0).AsString(), "first");
  EXPECT_EQ(b.ArrayData().At(0).AsString(), "changed");
  // An element that was not set in an array of variants is Empty, where a typed Integer array
  // starts with zeros.
  EXPECT_TRUE(a.ArrayData().At(1).IsEmpty());
}

TEST(VariantArrays, CreationIsChecked) {
  EXPECT_THROW(Variant::Array(varInteger, {}), EVariantArrayCreateError);
  EXPECT_THROW(Variant::Array(varNull, {{0, 1}}), EVariantArrayCreateError);
  // An upper bound of -2 is two below the lower bound and invalid; -1, one below, is how an empty
  // dimension is written, as the last check shows.
  EXPECT_THROW(Variant::Array(varInteger, {{0, -2}}), EVariantArrayCreateError);
  // The first dimension has 2^32 elements and the second 1001, about 4.3 trillion together. The
  // first extent alone does not fit 32 bits, so sizes computed at that width would wrap and miss
  // the error.
  EXPECT_THROW(Variant::Array(varInteger, {{INT32_MIN, INT32_MAX}, {0, 1000}}),
               EVariantArrayCreateError);
  // An empty dimension is a valid (empty) array.
  EXPECT_TRUE(Variant::Array(varVariant, {{0, -1}}).ArrayData().HasEmptyDimension());
}

// ---------------------------------------------------------------- custom types

struct CounterData : CustomVariantData {
  explicit CounterData(int v) : value(v) {}
  int value;
};

// A stand-in custom type: converts to text, compares for equality only.
class CounterType : public CustomVariantType {
 public:
  std::shared_ptr<CustomVariantData> Copy(const CustomVariantData& source) const override {
    // Copy is const, so the counter is mutable; the test uses it to see that copying a variant
    // calls this once.
    ++copies;
    return std::make_shared<CounterData>(static_cast<const CounterData&>(source).value);
  }
  bool CastTo(const Variant& source, TVarType target, Variant& dest) const override {
    // Returning false means this type has no such conversion, and the variant code then raises a
    // cast error, as AsInteger does below. AsString succeeds through this same OleStr target.
    if (target != varOleStr) return false;
    dest = Variant::OleStr("#" + std::to_string(Value(source)));
    return true;
  }
  bool CompareOp(const Variant& l, const Variant& r, TVarCompareOp op,
                 bool& result) const override {
    // Returning false leaves the operator unanswered; for Less the caller then raises an invalid
    // operation error.
    if (op != TVarCompareOp::Equal) return false;
    // The type codes must be compared first. Value reads the data without a check, and when one
    // side is a plain integer the && stops before that side is read.
    result = l.VarType() == r.VarType() && Value(l) == Value(r);
    return true;
  }
  // The variant must hold CounterData that is not null; neither is checked here.
  static int Value(const Variant& v) { return static_cast<CounterData&>(*v.CustomData()).value; }
  mutable int copies = 0;
};

TEST(VariantCustomTypes, RegistryCopyCastAndCompare) {
  auto type = std::make_shared<CounterType>();
  const TVarType code = RegisterCustomVariantType(type);
  // Codes for registered types start at varFirstCustom, which keeps them apart from built-in ones.
  // Registration also stores the code in the type object, as the VarType check shows.
  EXPECT_GE(code, varFirstCustom);
  EXPECT_EQ(FindCustomVariantType(code), type.get());
  EXPECT_EQ(type->VarType(), code);

  Variant a = Variant::Custom(code, std::make_shared<CounterData>(5));
  EXPECT_TRUE(a.IsCustom());
  Variant b = a;  // a new data object, not a shared one
  EXPECT_EQ(type->copies, 1);
  EXPECT_NE(a.CustomData(), b.CustomData());
  // Editing the copy must leave the original at 5, which it would not if both pointed to one data
  // object.
  static_cast<CounterData&>(*b.CustomData()).value = 6;
  EXPECT_EQ(CounterType::Value(a), 5);

  EXPECT_EQ(a.AsString(), "#5");
  EXPECT_EQ(VarAsType(a, varOleStr).AsString(), "#5");
  EXPECT_THROW(a.AsInteger(), EVariantTypeCastError);
  // CounterType defines no conversion from other types, so an integer cannot be cast to its code.
  EXPECT_THROW(VarAsType(Variant(int32_t{1}), code), EVariantTypeCastError);

  EXPECT_FALSE(VarEqual(a, b));
  EXPECT_TRUE(VarEqual(a, Variant::Custom(code, std::make_shared<CounterData>(5))));
  EXPECT_FALSE(VarEqual(Variant(int32_t{5}), a));  // the right side's type answers too
  EXPECT_THROW(VarCompareOp(a, b, TVarCompareOp::Less), EVariantInvalidOpError);
  EXPECT_THROW(VarBinaryOp(a, b, TVarOp::Add), EVariantInvalidOpError);
  // A built-in code is refused for a custom value, even without data.
  EXPECT_THROW(Variant::Custom(varInteger, nullptr), EVariantError);
}

TEST(VariantInterfaces, HoldAReference) {
  struct Thing : IInterface {};
  auto thing = std::make_shared<Thing>();
  const Variant v = Variant::Interface(thing);
  EXPECT_EQ(v.VarType(), varUnknown);
  EXPECT_EQ(std::dynamic_pointer_cast<Thing>(v.InterfaceRef()), thing);
  const Variant copy = v;  // copies share the referenced object
  EXPECT_EQ(copy.InterfaceRef(), thing);
  EXPECT_THROW(v.AsString(), EVariantTypeCastError);
  // Interface values have no comparison, so even two that hold the same object raise; identity has
  // to be checked through InterfaceRef, as above.
  EXPECT_THROW(VarEqual(v, copy), EVariantInvalidOpError);
}

}  // namespace
}  // namespace kov::core
