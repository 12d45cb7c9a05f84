// Arithmetic, logic and comparison of variants: the promotion rules that
// decide a common kind for two values, and the operations done in it.

#include <cmath>

#include "containers/handlers.h"
#include "core/variant/variant.h"
#include "core/variant/variant_text.h"

namespace kov::core {

namespace {

using Int128 = __int128;

// Type codes that follow the same promotion rules share a kind. Other takes whatever KindOf does
// not list, custom types included, and has no arithmetic.
enum class Kind { Empty, Null, Boolean, Integer, Float, Currency, Date, String, Other };

Kind KindOf(const Variant& v) {
  if (VarTypeIsInteger(v.VarType())) return Kind::Integer;
  switch (v.VarType()) {
    case varEmpty:
      return Kind::Empty;
    case varNull:
      return Kind::Null;
    case varBoolean:
      return Kind::Boolean;
    case varSingle:
    case varDouble:
      return Kind::Float;
    case varCurrency:
      return Kind::Currency;
    case varDate:
      return Kind::Date;
    case varOleStr:
    case varString:
    case varUString:
      return Kind::String;
    default:
      return Kind::Other;
  }
}

// The kind two non-null, non-other values are combined in.
Kind CommonKind(Kind a, Kind b) {
  // The order of these tests is the precedence: Empty yields to the other side, then Date wins
  // over the rest, then the String rules apply, then Float, then Currency.
  if (a == b) return a;
  if (a == Kind::Empty) return b;
  if (b == Kind::Empty) return a;
  if (a == Kind::Date || b == Kind::Date) return Kind::Date;
  auto either = [&](Kind k) { return a == k || b == k; };
  // A string beside a number is read as a number, so "2" with 3 is combined as Float. Beside a
  // boolean it is read as a boolean. Two strings have already returned String above.
  if (either(Kind::String)) return either(Kind::Boolean) ? Kind::Boolean : Kind::Float;
  if (either(Kind::Float)) return Kind::Float;
  if (either(Kind::Currency)) return Kind::Currency;
  return Kind::Integer;  // integer with boolean
}

// Integer value of an integer, boolean or empty operand.
Int128 IntOf(const Variant& v) {
  switch (v.VarType()) {
    case varEmpty:
      return 0;
    case varBoolean:
      return v.RawInt() ? -1 : 0;
    case varUInt64:
      // The raw value is signed, so it goes through uint64_t first. Widened directly, the largest
      // UInt64 would arrive as -1.
      return static_cast<Int128>(static_cast<uint64_t>(v.RawInt()));
    default:
      if (KindOf(v) == Kind::Integer) return v.RawInt();
      return v.AsInt64();  // strings, floats, currency, dates: rounded
  }
}

// Whether a value counts as a 64-bit operand for the result width.
bool IsWide(const Variant& v) {
  // LongWord counts as wide because its upper half does not fit a signed 32-bit integer. A wide
  // operand keeps the result at 64 bits even when its value is small.
  const TVarType t = v.VarType();
  return t == varLongWord || t == varInt64 || t == varUInt64;
}

Variant IntResult(Int128 r, bool wide, TVarType from) {
  // Picks the first type that holds r: int32 unless an operand was wide, then int64, then UInt64
  // for values above INT64_MAX. So 2147483647 + 1 gives the int64 2147483648. The from argument
  // serves only the error.
  if (!wide && r >= INT32_MIN && r <= INT32_MAX) return Variant(static_cast<int32_t>(r));
  if (r >= INT64_MIN && r <= INT64_MAX) return Variant(static_cast<int64_t>(r));
  if (r >= 0 && r <= static_cast<Int128>(UINT64_MAX))
    return Variant::UInt64(static_cast<uint64_t>(r));
  throw EVariantOverflowError(from, varInt64);
}

// Bit pattern of an integer operand for the logic operations.
uint64_t BitsOf(Int128 v) { return static_cast<uint64_t>(v); }

Variant IntegerOp(const Variant& l, const Variant& r, TVarOp op) {
  // Both operands are widened to 128 bits, so a UInt64 can be added to or subtracted from a
  // negative Int64 without wrapping; IntResult then decides whether the result fits.
  const Int128 a = IntOf(l), b = IntOf(r);
  const bool wide = IsWide(l) || IsWide(r);
  const TVarType from = l.VarType();
  switch (op) {
    case TVarOp::Add:
      return IntResult(a + b, wide, from);
    case TVarOp::Subtract:
      return IntResult(a - b, wide, from);
    case TVarOp::Multiply:
      return IntResult(a * b, wide, from);
    case TVarOp::Divide:
      if (b == 0) throw EDivByZero();
      // Plain division leaves the integers: 7 / 2 is 3.5, and 6 / 2 is the double 3.
      return Variant(static_cast<double>(a) / static_cast<double>(b));
    case TVarOp::IntDivide:
      if (b == 0) throw EDivByZero();
      // The quotient is cut toward zero and the remainder takes the sign of the left operand: -7
      // div 2 is -3 and -7 mod 2 is -1.
      return IntResult(a / b, wide, from);
    case TVarOp::Modulus:
      if (b == 0) throw EDivByZero();
      return IntResult(a % b, wide, from);
    case TVarOp::And:
    case TVarOp::Or:
    case TVarOp::Xor: {
      const uint64_t x = BitsOf(a), y = BitsOf(b);
      const uint64_t bits = op == TVarOp::And ? (x & y) : op == TVarOp::Or ? (x | y) : (x ^ y);
      // Unsigned 64-bit operands keep their bit pattern; others are signed.
      if (l.VarType() == varUInt64 || r.VarType() == varUInt64) return Variant::UInt64(bits);
      // The cast to int64_t brings the sign back before the range tests. For -1 and -2 the And
      // leaves the pattern of -2, which returns as the int32 -2; without the cast it would look
      // like a huge positive number.
      return IntResult(static_cast<int64_t>(bits), wide, from);
    }
  }
  throw EVariantInvalidOpError();
}

// Handles only the four arithmetic operations. VarBinaryOp sends the integral ones to IntegerOp
// beforehand, so that they do not end in the default branch. With date set the result is a date
// again, also for the difference of two dates.
Variant FloatOp(double a, double b, TVarOp op, bool date) {
  double result = 0;
  switch (op) {
    case TVarOp::Add:
      result = a + b;
      break;
    case TVarOp::Subtract:
      result = a - b;
      break;
    case TVarOp::Multiply:
      result = a * b;
      break;
    case TVarOp::Divide:
      if (b == 0) throw EDivByZero();
      result = a / b;
      break;
    default:
      throw EVariantInvalidOpError();
  }
  return date ? Variant::Date(result) : Variant(result);
}

Variant CurrencyOp(Currency a, Currency b, TVarOp op) {
  Int128 r = 0;
  switch (op) {
    case TVarOp::Add:
      r = Int128{a.scaled} + b.scaled;
      break;
    case TVarOp::Subtract:
      r = Int128{a.scaled} - b.scaled;
      break;
    case TVarOp::Multiply: {
      // Rescale the product, rounding half to even.
      const Int128 p = Int128{a.scaled} * b.scaled;
      // Both factors carry the scale, so the product carries it twice and one is divided out. The
      // division cuts toward zero and rest keeps the sign of p.
      r = p / Currency::kScale;
      const Int128 rest = p % Currency::kScale;
      const Int128 twice = 2 * (rest < 0 ? -rest : rest);
      // Doubling the remainder compares it with one half in integers. A product of 2.5 units
      // leaves r = 2, which is even and stays; 3.5 units leaves r = 3, which is odd and becomes 4.
      // The step takes its sign from p because r may be 0, as for -0.75 units, which rounds to -1.
      if (twice > Currency::kScale || (twice == Currency::kScale && r % 2 != 0))
        r += p < 0 ? -1 : 1;
      break;
    }
    case TVarOp::Divide:
      if (b.scaled == 0) throw EDivByZero();
      // A quotient of two currencies is a plain double, not a currency.
      return Variant(a.ToDouble() / b.ToDouble());
    default:
      throw EVariantInvalidOpError();
  }
  // The work is done in 128 bits, so the range can be tested before the value is narrowed.
  if (r < INT64_MIN || r > INT64_MAX) throw EVariantOverflowError(varCurrency, varCurrency);
  return Variant(Currency::FromScaled(static_cast<int64_t>(r)));
}

bool IsIntegral(TVarOp op) {
  // Divide is left out because it may yield a fraction; the operations listed here need whole
  // operands.
  return op == TVarOp::IntDivide || op == TVarOp::Modulus || op == TVarOp::And ||
         op == TVarOp::Or || op == TVarOp::Xor;
}

bool IsLogic(TVarOp op) { return op == TVarOp::And || op == TVarOp::Or || op == TVarOp::Xor; }

// The three-valued rules: False AND Null is False, True OR Null is True,
// everything else with Null is Null.
Variant NullLogic(const Variant& other, TVarOp op) {
  // Only a boolean can settle the result against null. The integer 0 And Null is still Null.
  if (other.VarType() == varBoolean) {
    if (op == TVarOp::And && other.RawInt() == 0) return Variant(false);
    if (op == TVarOp::Or && other.RawInt() != 0) return Variant(true);
  }
  return Variant::Null();
}

// A non-integer operand of div, mod or a logic operation, rounded to an
// integer no wider than it needs.
Variant RoundedOperand(const Variant& v) {
  // Narrowing keeps IsWide false for small values, so a float holding 8 divided by 2 with div
  // gives the int32 4 and not an int64.
  const int64_t i = v.AsInt64();
  if (i >= INT32_MIN && i <= INT32_MAX) return Variant(static_cast<int32_t>(i));
  return Variant(i);
}

bool IsBooleanWord(std::string_view text) {
  bool b = false;
  double d = 0;
  // ParseVariantBoolean also accepts numbers, so these are ruled out: "true" passes, "1" does not.
  return ParseVariantBoolean(text, b) && !ParseVariantFloat(text, d);
}

}  // namespace

Variant VarBinaryOp(const Variant& left, const Variant& right, TVarOp op) {
  const Kind kl = KindOf(left), kr = KindOf(right);
  // This test precedes the null rule, so a value of kind Other raises even when the other side is
  // null.
  if (kl == Kind::Other || kr == Kind::Other) throw EVariantInvalidOpError();
  if (kl == Kind::Null || kr == Kind::Null) {
    if (IsLogic(op)) {
      if (kl == Kind::Null && kr == Kind::Null) return Variant::Null();
      return NullLogic(kl == Kind::Null ? right : left, op);
    }
    return Variant::Null();
  }
  const bool division = op == TVarOp::Divide || op == TVarOp::IntDivide || op == TVarOp::Modulus;
  // An empty right operand stands for zero. It must be caught before CommonKind, since two empty
  // operands would otherwise return an empty result. Null has already been handled, so Null
  // divided by an empty value is Null.
  if (division && kr == Kind::Empty) throw EDivByZero();

  const Kind kind = CommonKind(kl, kr);
  switch (kind) {
    case Kind::Empty:
      return Variant();
    case Kind::Boolean:
      if (IsLogic(op)) {
        const bool a = left.AsBoolean(), b = right.AsBoolean();
        return Variant(op == TVarOp::And ? (a && b) : op == TVarOp::Or ? (a || b) : (a != b));
      }
      // Arithmetic on booleans works in integers, True being -1.
      return IntegerOp(Variant(int32_t{left.AsBoolean() ? -1 : 0}),
                       Variant(int32_t{right.AsBoolean() ? -1 : 0}), op);
    case Kind::Integer:
      return IntegerOp(left, right, op);
    case Kind::String:
      // Two strings are joined, not added: "1" + "2" is "12". The result is an OLE string only if
      // both operands are.
      if (op == TVarOp::Add) {
        const bool ole = left.VarType() == varOleStr && right.VarType() == varOleStr;
        std::string text = left.RawString() + right.RawString();
        return ole ? Variant::OleStr(std::move(text)) : Variant(std::move(text));
      }
      // Two strings are turned into booleans and passed in again, which ends in the Boolean
      // branch.
      if (IsLogic(op))
        return VarBinaryOp(Variant(left.AsBoolean()), Variant(right.AsBoolean()), op);
      [[fallthrough]];
    case Kind::Float:
    case Kind::Date:
    case Kind::Currency:
      // Must come before the branches below, as CurrencyOp and FloatOp raise for these operations.
      // Two strings arrive here as well: "7" div "2" is 3, while "6" * "7" goes on to FloatOp and
      // gives the double 42.
      if (IsIntegral(op)) return IntegerOp(RoundedOperand(left), RoundedOperand(right), op);
      if (kind == Kind::Currency) return CurrencyOp(left.AsCurrency(), right.AsCurrency(), op);
      if (kind == Kind::Date) return FloatOp(left.AsDate(), right.AsDate(), op, true);
      return FloatOp(left.AsDouble(), right.AsDouble(), op, false);
    default:
      break;
  }
  throw EVariantInvalidOpError();
}

Variant VarNeg(const Variant& value) {
  switch (KindOf(value)) {
    case Kind::Null:
      return Variant::Null();
    case Kind::Empty:
      return Variant(int32_t{0});
    case Kind::Boolean:
    case Kind::Integer: {
      const TVarType t = value.VarType();
      // In 128 bits the lowest Int64 can be negated too; IntResult returns it as a UInt64. True is
      // -1 and becomes 1.
      const Int128 r = -IntOf(value);
      // The small signed types are kept while the result fits. A Smallint of -32768 becomes 32768,
      // which does not, and is returned as an int32.
      if (t == varSmallint && r >= INT16_MIN && r <= INT16_MAX)
        return Variant::Smallint(static_cast<int16_t>(r));
      if (t == varShortInt && r >= INT8_MIN && r <= INT8_MAX)
        return Variant::ShortInt(static_cast<int8_t>(r));
      return IntResult(r, IsWide(value), t);
    }
    case Kind::Float:
      return value.VarType() == varSingle ? Variant::Single(-static_cast<float>(value.RawDouble()))
                                          : Variant(-value.RawDouble());
    case Kind::Date:
      return Variant::Date(-value.RawDouble());
    case Kind::Currency: {
      const Currency c = value.AsCurrency();
      // The lowest scaled value has no positive counterpart in 64 bits, so negating it would
      // overflow.
      if (c.scaled == INT64_MIN) throw EVariantOverflowError(varCurrency, varCurrency);
      return Variant(Currency::FromScaled(-c.scaled));
    }
    case Kind::String:
      return Variant(-value.AsDouble());
    case Kind::Other:
      break;
  }
  throw EVariantInvalidOpError();
}

Variant VarNot(const Variant& value) {
  // Integers are inverted bit by bit and cut back to their own width: a Byte of 5 inverts to -6,
  // whose low eight bits are 250. An empty value counts as 0 and gives -1.
  switch (value.VarType()) {
    case varNull:
      return Variant::Null();
    case varEmpty:
      return Variant(int32_t{-1});
    case varBoolean:
      return Variant(value.RawInt() == 0);
    case varShortInt:
      return Variant::ShortInt(static_cast<int8_t>(~value.RawInt()));
    case varByte:
      return Variant::Byte(static_cast<uint8_t>(~value.RawInt()));
    case varSmallint:
      return Variant::Smallint(static_cast<int16_t>(~value.RawInt()));
    case varWord:
      return Variant::Word(static_cast<uint16_t>(~value.RawInt()));
    case varInteger:
      return Variant(static_cast<int32_t>(~value.RawInt()));
    case varLongWord:
      return Variant::LongWord(static_cast<uint32_t>(~value.RawInt()));
    case varInt64:
      return Variant(static_cast<int64_t>(~value.RawInt()));
    case varUInt64:
      return Variant::UInt64(~static_cast<uint64_t>(value.RawInt()));
    default:
      break;
  }
  if (value.IsString()) {
    // A boolean text is negated as a boolean; any other text as an integer.
    bool b = false;
    // "true" gives False here, while "1" goes on to the integer rule and gives -2.
    if (IsBooleanWord(value.RawString()) && ParseVariantBoolean(value.RawString(), b))
      return Variant(!b);
  }
  const Kind k = KindOf(value);
  // The value is taken as a whole number, then inverted: 2.0 gives the int32 -3. Passing false for
  // wide lets small results stay 32-bit.
  if (k == Kind::Float || k == Kind::Date || k == Kind::Currency || k == Kind::String)
    return IntResult(~static_cast<Int128>(value.AsInt64()), false, value.VarType());
  throw EVariantInvalidOpError();
}

// ---------------------------------------------------------------- comparison

namespace {

// Unordered keeps NaN apart: of the six comparisons only NotEqual is then true.
enum class Order { Less, Equal, Greater, Unordered };

template <class T>
Order Three(const T& a, const T& b) {
  if (a < b) return Order::Less;
  if (b < a) return Order::Greater;
  if (a == b) return Order::Equal;
  return Order::Unordered;  // NaN
}

Order CompareValues(const Variant& left, const Variant& right) {
  const Kind kl = KindOf(left), kr = KindOf(right);
  // Null is settled before Other is refused, so null can be ordered against values that have no
  // comparison of their own.
  if (kl == Kind::Null || kr == Kind::Null) {
    if (kl == kr) return Order::Equal;
    return kl == Kind::Null ? Order::Less : Order::Greater;
  }
  if (kl == Kind::Other || kr == Kind::Other) throw EVariantInvalidOpError();
  switch (CommonKind(kl, kr)) {
    case Kind::Empty:
      return Order::Equal;
    case Kind::Boolean:
      // Compared as booleans, False is below True, although True counts as -1 in arithmetic.
      return Three(left.AsBoolean(), right.AsBoolean());
    case Kind::Integer:
      // The 128-bit values keep their signs, so a UInt64 above INT64_MAX orders above -1 instead
      // of wrapping.
      return Three(IntOf(left), IntOf(right));
    case Kind::Currency:
      return Three(left.AsCurrency().scaled, right.AsCurrency().scaled);
    case Kind::Float:
      return Three(left.AsDouble(), right.AsDouble());
    case Kind::Date:
      return Three(left.AsDate(), right.AsDate());
    // Reached only with two strings, so "10" is below "9". Against the integer 9 the text "10" is
    // compared as a number and is greater.
    case Kind::String: {
      const int32_t c = containers::CompareUtf16Ordinal(left.AsString(), right.AsString());
      return c < 0 ? Order::Less : c > 0 ? Order::Greater : Order::Equal;
    }
    default:
      break;
  }
  throw EVariantInvalidOpError();
}

}  // namespace

bool VarCompareOp(const Variant& left, const Variant& right, TVarCompareOp op) {
  if (left.IsCustom() || right.IsCustom()) {
    // The null rule comes before any custom type is asked: null equals only
    // null and orders below every other value.
    if (!left.IsNull() && !right.IsNull()) {
      // The left value's type is asked first, then the right value's.
      for (const Variant* side : {&left, &right}) {
        bool result = false;
        const CustomVariantType* type =
            side->IsCustom() ? FindCustomVariantType(side->VarType()) : nullptr;
        // CompareOp returns whether the type handled the comparison; the answer itself is in
        // result.
        if (type && type->CompareOp(left, right, op, result)) return result;
      }
      // A custom value that no type compared is unequal to every value of
      // another kind; ordering it, or comparing two values of one custom
      // type without a comparison, has no answer.
      const bool otherKind = left.VarType() != right.VarType();
      if (otherKind && op == TVarCompareOp::Equal) return false;
      if (otherKind && op == TVarCompareOp::NotEqual) return true;
      throw EVariantInvalidOpError();
    }
  }
  const Order o = CompareValues(left, right);
  switch (op) {
    case TVarCompareOp::Equal:
      return o == Order::Equal;
    case TVarCompareOp::NotEqual:
      return o != Order::Equal;
    case TVarCompareOp::Less:
      return o == Order::Less;
    case TVarCompareOp::LessEqual:
      return o == Order::Less || o == Order::Equal;
    case TVarCompareOp::Greater:
      return o == Order::Greater;
    case TVarCompareOp::GreaterEqual:
      return o == Order::Greater || o == Order::Equal;
  }
  return false;
}

// This can raise as well as answer, because it passes through all the rules of VarCompareOp.
bool VarEqual(const Variant& left, const Variant& right) {
  return VarCompareOp(left, right, TVarCompareOp::Equal);
}

}  // namespace kov::core
