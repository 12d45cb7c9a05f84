/*
 * Creates, copies and converts dynamic values and stores the arrays they hold. A type code tells
 * which payload counts: numbers sit in v_, text in s_, and arrays, custom data and interfaces
 * behind the untyped p_, so code and payload must be set together. The As methods read the payload
 * by code; VarAsType builds on them, and the small-integer factories and typed array elements pass
 * through it. Custom values convert through CustomCast, which finds their type in a process-wide
 * registry, so a type must be registered before values of it are made.
 */
#include "core/variant/variant.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "core/variant/variant_text.h"

namespace kov::core {

// ---------------------------------------------------------------- errors

EVariantTypeCastError::EVariantTypeCastError(TVarType from, TVarType to)
    : EVariantError("Could not convert variant of type (" + VarTypeName(from) + ") into type (" +
                    VarTypeName(to) + ")") {}

EVariantOverflowError::EVariantOverflowError(TVarType from, TVarType to)
    : EVariantError("Overflow while converting variant of type (" + VarTypeName(from) +
                    ") into type (" + VarTypeName(to) + ")") {}

EVariantInvalidOpError::EVariantInvalidOpError() : EVariantError("Invalid variant operation") {}

EVariantBadIndexError::EVariantBadIndexError()
    : EVariantError("Variant or safe array index out of bounds") {}

EVariantArrayCreateError::EVariantArrayCreateError()
    : EVariantError("Error creating variant or safe array") {}

EDivByZero::EDivByZero() : Exception("Division by zero") {}

// ---------------------------------------------------------------- custom types

namespace {

// A function-local static is built on first use, so registration works even during static
// initialization. An entry's position fixes its type code, so entries must not be removed or
// reordered.
std::vector<std::shared_ptr<CustomVariantType>>& CustomTypes() {
  static std::vector<std::shared_ptr<CustomVariantType>> types;
  return types;
}

// Tests the range 272 to 4095 only; a code can pass here without having been registered.
bool IsCustomCode(TVarType base) { return base >= varFirstCustom && base <= varTypeMask; }

}  // namespace

bool CustomVariantType::IsClear(const Variant& value) const { return !value.CustomData(); }

// The default offers no conversions, so CustomCast turns each attempt into EVariantTypeCastError.
bool CustomVariantType::CastTo(const Variant&, TVarType, Variant&) const { return false; }

bool CustomVariantType::CompareOp(const Variant&, const Variant&, TVarCompareOp, bool&) const {
  return false;
}

TVarType RegisterCustomVariantType(std::shared_ptr<CustomVariantType> type) {
  auto& types = CustomTypes();
  // Computed as size_t so that the limit test sees the real number before it is narrowed to 16
  // bits. The first type gets 272, the second 273, and codes end at 4095.
  const size_t code = varFirstCustom + types.size();
  if (!type || code > varTypeMask) throw EVariantError("Custom variant type registration failed");
  type->varType_ = static_cast<TVarType>(code);
  types.push_back(std::move(type));
  return static_cast<TVarType>(code);
}

const CustomVariantType* FindCustomVariantType(TVarType varType) {
  // Dropping the flags lets an array code find its element's type. Code 273 gives index 1; a
  // custom code beyond the registered ones gives nullptr.
  const TVarType base = varType & varTypeMask;
  if (!IsCustomCode(base)) return nullptr;
  const auto& types = CustomTypes();
  const size_t index = base - varFirstCustom;
  return index < types.size() ? types[index].get() : nullptr;
}

std::vector<const CustomVariantType*> RegisteredCustomVariantTypes() {
  std::vector<const CustomVariantType*> result;
  for (const auto& t : CustomTypes()) result.push_back(t.get());
  return result;
}

// ---------------------------------------------------------------- type names

std::string VarTypeName(TVarType varType) {
  // The mask removes varArray, so the recursion goes one level deep: 0x2003 becomes "Array of "
  // plus the name of 3, "Integer".
  if (varType & varArray) return "Array of " + VarTypeName(varType & varTypeMask);
  switch (varType & varTypeMask) {
    case varEmpty:
      return "Empty";
    case varNull:
      return "Null";
    case varSmallint:
      return "Smallint";
    case varInteger:
      return "Integer";
    case varSingle:
      return "Single";
    case varDouble:
      return "Double";
    case varCurrency:
      return "Currency";
    case varDate:
      return "Date";
    case varOleStr:
      return "OleStr";
    case varDispatch:
      return "Dispatch";
    case varError:
      return "Error";
    case varBoolean:
      return "Boolean";
    case varVariant:
      return "Variant";
    case varUnknown:
      return "Unknown";
    case varShortInt:
      return "ShortInt";
    case varByte:
      return "Byte";
    case varWord:
      return "Word";
    case varLongWord:
      return "LongWord";
    case varInt64:
      return "Int64";
    case varUInt64:
      return "UInt64";
    case varString:
      return "String";
    case varUString:
      return "UnicodeString";
    default:
      if (IsCustomCode(varType & varTypeMask))
        return "Custom(" + std::to_string(varType & varTypeMask) + ")";
      return "Unknown(" + std::to_string(varType & varTypeMask) + ")";
  }
}

// ---------------------------------------------------------------- construction

Variant Variant::Null() {
  Variant v;
  v.vt_ = varNull;
  return v;
}

namespace {

// Starts from an Int64 value and lets VarAsType set the narrower code. The factories' parameter
// types already limit the range, so its overflow check does not fire for them.
Variant MakeInt(TVarType vt, int64_t value) {
  Variant v = Variant(value);
  return VarAsType(v, vt);
}

}  // namespace

Variant Variant::ShortInt(int8_t value) { return MakeInt(varShortInt, value); }
Variant Variant::Byte(uint8_t value) { return MakeInt(varByte, value); }
Variant Variant::Smallint(int16_t value) { return MakeInt(varSmallint, value); }
Variant Variant::Word(uint16_t value) { return MakeInt(varWord, value); }
Variant Variant::LongWord(uint32_t value) { return MakeInt(varLongWord, value); }

// Keeps the 64 bits unchanged in the signed field: 18446744073709551615 is stored as -1. Readers
// must therefore test for varUInt64 before treating v_.i as a signed number.
Variant Variant::UInt64(uint64_t value) {
  Variant v;
  v.vt_ = varUInt64;
  v.v_.i = static_cast<int64_t>(value);
  return v;
}

Variant Variant::Single(float value) {
  Variant v;
  v.vt_ = varSingle;
  v.v_.d = value;
  return v;
}

Variant Variant::Date(TDateTime value) {
  Variant v;
  v.vt_ = varDate;
  v.v_.d = value;
  return v;
}

Variant Variant::OleStr(std::string value) {
  // The string constructor tags the value varUString; only the code changes afterwards, the text
  // is kept as it is.
  Variant v(std::move(value));
  v.vt_ = varOleStr;
  return v;
}

Variant Variant::NarrowStr(std::string value) {
  Variant v(std::move(value));
  v.vt_ = varString;
  return v;
}

Variant Variant::Interface(std::shared_ptr<IInterface> value, bool dispatch) {
  Variant v;
  v.vt_ = dispatch ? varDispatch : varUnknown;
  // The pointer enters p_ as an IInterface, which is what makes the cast back in InterfaceRef
  // valid. Storing a pointer to a derived class directly could yield a wrong address there; Custom
  // and CustomData depend on the same rule.
  v.p_ = std::move(value);
  return v;
}

Variant Variant::Custom(TVarType varType, std::shared_ptr<CustomVariantData> data) {
  // The lookup ignores flags, so they are rejected separately; otherwise a custom code with
  // varArray set would be accepted and p_ later read as a VariantArray. A null data pointer is
  // allowed and counts as clear by default.
  if (!FindCustomVariantType(varType) || (varType & ~varTypeMask) != 0)
    throw EVariantError("Unknown custom variant type " + std::to_string(varType));
  Variant v;
  v.vt_ = varType;
  v.p_ = std::move(data);
  return v;
}

Variant Variant::Array(TVarType elementType, std::vector<TVarArrayBound> bounds) {
  Variant v;
  auto array = std::make_shared<VariantArray>(elementType, std::move(bounds));
  // The VariantArray constructor has checked the element type by now, so the code combines the
  // array flag with a plain type.
  v.vt_ = varArray | array->ElementType();
  v.p_ = std::move(array);
  return v;
}

// The lookup in the body cannot return nullptr: Custom refuses unregistered codes and the registry
// never drops an entry. A custom value without data stays without data.
Variant::Variant(const Variant& other) : vt_(other.vt_), v_(other.v_), s_(other.s_), p_(other.p_) {
  // Each value owns its own custom data; arrays are shared until written.
  if (IsCustom() && p_) p_ = FindCustomVariantType(vt_)->Copy(*other.CustomData());
}

Variant& Variant::operator=(const Variant& other) {
  if (this != &other) {
    // The copy is made first, so if a custom type's Copy throws, this value still holds its old
    // contents. The move that follows cannot throw.
    Variant copy(other);
    *this = std::move(copy);
  }
  return *this;
}

bool Variant::IsString() const { return vt_ == varOleStr || vt_ == varString || vt_ == varUString; }

bool Variant::IsCustom() const { return !IsArray() && IsCustomCode(vt_ & varTypeMask); }

const VariantArray& Variant::ArrayData() const {
  if (!IsArray()) throw EVariantInvalidOpError();
  return *static_cast<const VariantArray*>(p_.get());
}

VariantArray& Variant::MutableArrayData() {
  if (!IsArray()) throw EVariantInvalidOpError();
  // Detaches when another value shares the array, which keeps writes private to this value. Fetch
  // the reference again after copying the variant: the copy shares the array, and a write through
  // an older reference would show in both.
  if (p_.use_count() > 1) p_ = std::make_shared<VariantArray>(ArrayData());
  return *static_cast<VariantArray*>(p_.get());
}

std::shared_ptr<CustomVariantData> Variant::CustomData() const {
  if (!IsCustom()) return nullptr;
  return std::static_pointer_cast<CustomVariantData>(p_);
}

std::shared_ptr<IInterface> Variant::InterfaceRef() const {
  if (vt_ != varUnknown && vt_ != varDispatch) return nullptr;
  return std::static_pointer_cast<IInterface>(p_);
}

// Codes must match exactly, so Integer 1 and Int64 1 are not the same. A copied custom value
// normally differs from its source too, because copying gives it a new data object and only the
// pointers are compared.
bool Variant::SameAs(const Variant& other) const {
  if (vt_ != other.vt_) return false;
  if (IsArray()) return ArrayData().SameAs(other.ArrayData());
  switch (vt_) {
    case varEmpty:
    case varNull:
      return true;
    case varSingle:
    case varDouble:
    case varDate:
      // NaN never equals itself, so two NaNs are matched explicitly; otherwise a value holding one
      // would not be the same as its own copy.
      return v_.d == other.v_.d || (std::isnan(v_.d) && std::isnan(other.v_.d));
    case varOleStr:
    case varString:
    case varUString:
      return s_ == other.s_;
    case varUnknown:
    case varDispatch:
      return p_ == other.p_;
    default:
      if (IsCustom()) return p_ == other.p_;
      return v_.i == other.v_.i;
  }
}

// ---------------------------------------------------------------- conversions

namespace {

bool IsIntegerType(TVarType t) {
  return t == varSmallint || t == varInteger || t == varShortInt || t == varByte || t == varWord ||
         t == varLongWord || t == varInt64 || t == varUInt64;
}

// These are the codes whose number lives in v_.d; the integer codes, booleans and currency use
// v_.i.
bool IsFloatType(TVarType t) { return t == varSingle || t == varDouble || t == varDate; }

// Round half to even into int64; false when the value does not fit.
bool RoundToInt64(double d, int64_t& out) {
  // Follows the current floating-point rounding mode, by default to the nearest even number on
  // ties: 2.5 gives 2 and 3.5 gives 4.
  const double r = std::nearbyint(d);
  // The upper limit is 2^63 and exclusive, since INT64_MAX has no exact double. Exactly -2^63 fits
  // and is admitted by the second test. NaN fails both, so the cast below never sees a value it
  // cannot represent.
  if (!(r > -9223372036854775808.0 && r < 9223372036854775808.0) && r != -9223372036854775808.0)
    return false;
  out = static_cast<int64_t>(r);
  return true;
}

// Asks a custom value's type for a conversion; raises when it has none.
Variant CustomCast(const Variant& v, TVarType target) {
  // The result is returned without checking that it has the target type. The As methods call
  // themselves on it, so a result of another plain type is converted once more.
  const CustomVariantType* type = FindCustomVariantType(v.VarType());
  Variant result;
  if (!type || !type->CastTo(v, target, result)) throw EVariantTypeCastError(v.VarType(), target);
  return result;
}

}  // namespace

int64_t Variant::AsInt64() const {
  const TVarType t = vt_;
  if (t == varEmpty) return 0;
  // True is stored as 1 but counts as -1 in numeric conversions; AsDouble and AsCurrency do the
  // same.
  if (t == varBoolean) return v_.i ? -1 : 0;
  // Must come before the general integer case, which would read 2^63 and above as negative
  // numbers.
  if (t == varUInt64) {
    if (static_cast<uint64_t>(v_.i) > static_cast<uint64_t>(INT64_MAX))
      throw EVariantOverflowError(t, varInt64);
    return v_.i;
  }
  if (IsIntegerType(t) || t == varCurrency) return t == varCurrency ? AsCurrency().Round() : v_.i;
  if (IsFloatType(t)) {
    int64_t out = 0;
    if (!RoundToInt64(v_.d, out)) throw EVariantOverflowError(t, varInt64);
    return out;
  }
  if (IsString()) {
    int64_t out = 0;
    // Whole numbers are parsed as integers first, because a double cannot hold every int64:
    // 9007199254740993 would lose its last digit. Only text the integer parser finds invalid is
    // tried as floating point and rounded; an overflow is final.
    switch (ParseVariantInteger(s_, out)) {
      case TextNumber::Ok:
        return out;
      case TextNumber::Overflow:
        throw EVariantOverflowError(t, varInt64);
      case TextNumber::Invalid:
        break;
    }
    double d = 0;
    if (!ParseVariantFloat(s_, d)) throw EVariantTypeCastError(t, varInt64);
    if (!RoundToInt64(d, out)) throw EVariantOverflowError(t, varInt64);
    return out;
  }
  if (IsCustom()) return CustomCast(*this, varInt64).AsInt64();
  // Null, arrays and interfaces end up here, as no branch above accepts them.
  throw EVariantTypeCastError(t, varInt64);
}

int32_t Variant::AsInteger() const {
  if (vt_ == varInteger) return static_cast<int32_t>(v_.i);
  const int64_t value = AsInt64();
  // AsInt64 has already rounded, so the range is tested on the whole number: 2147483647.4 rounds
  // to 2147483647 and fits, while 2147483648 raises.
  if (value < INT32_MIN || value > INT32_MAX) throw EVariantOverflowError(vt_, varInteger);
  return static_cast<int32_t>(value);
}

double Variant::AsDouble() const {
  const TVarType t = vt_;
  if (t == varEmpty) return 0;
  if (t == varBoolean) return v_.i ? -1 : 0;
  if (t == varUInt64) return static_cast<double>(static_cast<uint64_t>(v_.i));
  if (IsIntegerType(t)) return static_cast<double>(v_.i);
  if (IsFloatType(t)) return v_.d;
  if (t == varCurrency) return Currency::FromScaled(v_.i).ToDouble();
  if (IsString()) {
    double d = 0;
    if (!ParseVariantFloat(s_, d)) throw EVariantTypeCastError(t, varDouble);
    return d;
  }
  if (IsCustom()) return CustomCast(*this, varDouble).AsDouble();
  throw EVariantTypeCastError(t, varDouble);
}

Currency Variant::AsCurrency() const {
  const TVarType t = vt_;
  if (t == varCurrency) return Currency::FromScaled(v_.i);
  if (t == varEmpty) return Currency{};
  if (t == varBoolean) return Currency::FromInt64(v_.i ? -1 : 0);
  // Only the upper half of the unsigned range is stopped here; smaller values continue to the
  // integer branch, where the signed reading is correct.
  if (t == varUInt64) {
    if (static_cast<uint64_t>(v_.i) > static_cast<uint64_t>(INT64_MAX))
      throw EVariantOverflowError(t, varCurrency);
  }
  // An overflow raised inside is raised again with this value's own type as the source. The cast
  // error for unreadable text is a sibling class, so it passes the handler unchanged.
  try {
    if (IsIntegerType(t)) return Currency::FromInt64(v_.i);
    if (IsFloatType(t)) return Currency::FromDouble(v_.d);
    if (IsString()) {
      double d = 0;
      if (!ParseVariantFloat(s_, d)) throw EVariantTypeCastError(t, varCurrency);
      return Currency::FromDouble(d);
    }
  } catch (const EVariantOverflowError&) {
    throw EVariantOverflowError(t, varCurrency);
  }
  if (IsCustom()) return CustomCast(*this, varCurrency).AsCurrency();
  throw EVariantTypeCastError(t, varCurrency);
}

TDateTime Variant::AsDate() const {
  const TVarType t = vt_;
  if (t == varDate) return v_.d;
  if (IsString()) {
    TDateTime date = 0;
    // Date text takes precedence; only text that is not a date is read as a plain number of days.
    if (TryTextToDateTime(s_, date)) return date;
    double d = 0;
    if (!ParseVariantFloat(s_, d)) throw EVariantTypeCastError(t, varDate);
    return d;
  }
  if (IsCustom()) return CustomCast(*this, varDate).AsDate();
  // The remaining numeric kinds use their AsDouble value as the date, so Empty gives 0 and True
  // gives -1.
  if (t == varEmpty || t == varBoolean || t == varCurrency || IsIntegerType(t) || IsFloatType(t))
    return AsDouble();
  throw EVariantTypeCastError(t, varDate);
}

bool Variant::AsBoolean() const {
  const TVarType t = vt_;
  if (t == varBoolean) return v_.i != 0;
  if (t == varEmpty) return false;
  // Works on the scaled integer, so a currency amount that would round to zero still counts as
  // true.
  if (IsIntegerType(t) || t == varCurrency) return v_.i != 0;
  if (IsFloatType(t)) return v_.d != 0;
  if (IsString()) {
    bool b = false;
    if (ParseVariantBoolean(s_, b)) return b;
    throw EVariantTypeCastError(t, varBoolean);
  }
  if (IsCustom()) return CustomCast(*this, varBoolean).AsBoolean();
  throw EVariantTypeCastError(t, varBoolean);
}

std::string Variant::AsString() const {
  const TVarType t = vt_;
  if (IsString()) return s_;
  // varUInt64 needs its own case ahead of the general integer line, which would print large values
  // as negative. Null reaches the final throw; VarToStr is the form that accepts it.
  switch (t) {
    case varEmpty:
      return std::string();
    case varBoolean:
      return v_.i ? "True" : "False";
    case varUInt64:
      return std::to_string(static_cast<uint64_t>(v_.i));
    case varSingle:
      return FloatToText(v_.d, 7);
    case varDouble:
      return FloatToText(v_.d, 15);
    case varCurrency:
      return Currency::FromScaled(v_.i).ToString();
    case varDate:
      return DateTimeToText(v_.d);
    default:
      break;
  }
  if (IsIntegerType(t)) return std::to_string(v_.i);
  if (IsCustom()) return CustomCast(*this, varOleStr).AsString();
  throw EVariantTypeCastError(t, varUString);
}

std::string VarToStr(const Variant& value) {
  return value.IsNull() ? std::string() : value.AsString();
}

namespace {

template <class T>
void CheckedInt(const Variant& source, TVarType target, int64_t value) {
  // The upper limit is compared as unsigned, and only once the value is known not to be negative,
  // so a negative number cannot turn into a huge one. For Byte, -1 fails the first test and 300
  // fails the second because it exceeds 255.
  if (value < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
      (value >= 0 &&
       static_cast<uint64_t>(value) > static_cast<uint64_t>(std::numeric_limits<T>::max())))
    throw EVariantOverflowError(source.VarType(), target);
}

}  // namespace

// The order of the early tests matters. Targets Empty and Null discard any value, and a value that
// already has the target code is copied, even a null one. Only then are null and arrays refused,
// so the switch sees plain values only.
Variant VarAsType(const Variant& value, TVarType varType) {
  if (varType & varArray) {
    if (value.VarType() == varType) return value;
    throw EVariantTypeCastError(value.VarType(), varType);
  }
  if (varType == varEmpty) return Variant();
  if (varType == varNull) return Variant::Null();
  if (value.VarType() == varType) return value;
  if (value.IsNull() || value.IsArray()) throw EVariantTypeCastError(value.VarType(), varType);
  if (value.IsCustom()) return CustomCast(value, varType);

  switch (varType) {
    case varShortInt:
    case varByte:
    case varSmallint:
    case varWord:
    case varInteger:
    case varLongWord:
    case varInt64: {
      int64_t i = 0;
      if (value.VarType() == varUInt64 &&
          static_cast<uint64_t>(value.RawInt()) > static_cast<uint64_t>(INT64_MAX))
        throw EVariantOverflowError(value.VarType(), varType);
      try {
        i = value.AsInt64();
      } catch (const EVariantOverflowError&) {
        // AsInt64 names Int64 as the target; raising again reports the type the caller asked for.
        throw EVariantOverflowError(value.VarType(), varType);
      }
      switch (varType) {
        case varShortInt:
          CheckedInt<int8_t>(value, varType, i);
          break;
        case varByte:
          CheckedInt<uint8_t>(value, varType, i);
          break;
        case varSmallint:
          CheckedInt<int16_t>(value, varType, i);
          break;
        case varWord:
          CheckedInt<uint16_t>(value, varType, i);
          break;
        case varInteger:
          CheckedInt<int32_t>(value, varType, i);
          break;
        case varLongWord:
          CheckedInt<uint32_t>(value, varType, i);
          break;
        default:
          break;
      }
      // The constructor tags the number varInt64. Changing only the code is enough, because every
      // integer width is stored as int64 and the range has been checked above.
      Variant result(i);
      result.vt_ = varType;
      return result;
    }
    case varUInt64: {
      if (value.VarType() == varUInt64) return value;
      int64_t i = 0;
      try {
        i = value.AsInt64();
      } catch (const EVariantOverflowError&) {
        throw EVariantOverflowError(value.VarType(), varType);
      }
      if (i < 0) throw EVariantOverflowError(value.VarType(), varType);
      return Variant::UInt64(static_cast<uint64_t>(i));
    }
    case varSingle: {
      const double d = value.AsDouble();
      // Finite values beyond float's range raise, such as 1e39, while infinities and NaN pass
      // through since float can represent them.
      if (std::isfinite(d) && std::fabs(d) > FLT_MAX)
        throw EVariantOverflowError(value.VarType(), varType);
      return Variant::Single(static_cast<float>(d));
    }
    case varDouble:
      return Variant(value.AsDouble());
    case varCurrency:
      return Variant(value.AsCurrency());
    case varDate:
      return Variant::Date(value.AsDate());
    case varBoolean:
      return Variant(value.AsBoolean());
    case varOleStr:
      return Variant::OleStr(value.AsString());
    case varString:
      return Variant::NarrowStr(value.AsString());
    case varUString:
      return Variant(value.AsString());
    case varVariant:
      // Any value already is a variant, so it is returned with its own code, not with varVariant.
      return value;
    default:
      break;
  }
  throw EVariantTypeCastError(value.VarType(), varType);
}

// ---------------------------------------------------------------- arrays

bool VarTypeIsInteger(TVarType t) {
  switch (t) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64:
      return true;
    default:
      return false;
  }
}

// Interfaces, error codes and custom types are refused, and so are codes with the array flag.
// Arrays or custom values can therefore be elements only of a varVariant array.
bool IsValidArrayElementType(TVarType t) {
  return (t >= varSmallint && t <= varOleStr) || t == varBoolean || t == varVariant ||
         (t >= varShortInt && t <= varUInt64) || t == varString || t == varUString;
}

namespace {

// 2^28, or 268435456 elements over all dimensions together.
constexpr int64_t kMaxArrayElements = int64_t{1} << 28;

}  // namespace

VariantArray::VariantArray(TVarType elementType, std::vector<TVarArrayBound> bounds)
    : elementType_(elementType), bounds_(std::move(bounds)) {
  if (bounds_.empty() || bounds_.size() > 64 || !IsValidArrayElementType(elementType_))
    throw EVariantArrayCreateError();
  int64_t count = 1;
  for (const auto& b : bounds_) {
    // Widened before subtracting, since the full int32 range has 2^32 elements, too many for
    // int32. Bounds 0 to -1 give 0, a valid empty dimension; 0 to -2 gives -1 and raises.
    const int64_t n = int64_t{b.HighBound} - b.LowBound + 1;
    if (n < 0) throw EVariantArrayCreateError();
    count *= n;
    // Tested after each factor, which keeps the product from overflowing: at most 2^28 times 2^32
    // is 2^60. Once a dimension is empty the count stays 0.
    if (count > kMaxArrayElements) throw EVariantArrayCreateError();
  }
  // Variant arrays start with Empty elements. Typed ones start with an empty string or a zero
  // converted to the element type, so their elements have the right code from the beginning.
  Variant zero;
  if (elementType_ == varOleStr || elementType_ == varString || elementType_ == varUString)
    zero = VarAsType(Variant(std::string()), elementType_);
  else if (elementType_ != varVariant)
    zero = VarAsType(Variant(int32_t{0}), elementType_);
  elements_.assign(static_cast<size_t>(count), zero);
}

// The element count is the product of the dimension sizes, so it is zero exactly when some
// dimension is empty.
bool VariantArray::HasEmptyDimension() const { return elements_.empty(); }

int64_t VariantArray::FlatIndex(const std::vector<int32_t>& indices) const {
  if (indices.size() != bounds_.size()) throw EVariantBadIndexError();
  int64_t flat = 0;
  for (size_t i = 0; i < bounds_.size(); ++i) {
    const auto& b = bounds_[i];
    // Each index is checked against its own dimension; an excess in one could otherwise land on a
    // valid element of the next row.
    if (indices[i] < b.LowBound || indices[i] > b.HighBound) throw EVariantBadIndexError();
    // Scales the position so far by this dimension's size and adds the offset within it. With
    // bounds 1..2 and 0..2, indices {2, 1} give 1 after the first step, then 1 * 3 + 1 = 4.
    flat = flat * (int64_t{b.HighBound} - b.LowBound + 1) + (indices[i] - b.LowBound);
  }
  return flat;
}

const Variant& VariantArray::Get(const std::vector<int32_t>& indices) const {
  return elements_[static_cast<size_t>(FlatIndex(indices))];
}

void VariantArray::Put(const std::vector<int32_t>& indices, const Variant& value) {
  SetAt(FlatIndex(indices), value);
}

const Variant& VariantArray::At(int64_t flat) const {
  if (flat < 0 || flat >= ElementCount()) throw EVariantBadIndexError();
  return elements_[static_cast<size_t>(flat)];
}

void VariantArray::SetAt(int64_t flat, const Variant& value) {
  if (flat < 0 || flat >= ElementCount()) throw EVariantBadIndexError();
  // The conversion finishes before the element is assigned, so a value that cannot be converted,
  // such as null in an Integer array, raises and leaves the old element in place.
  elements_[static_cast<size_t>(flat)] =
      elementType_ == varVariant ? value : VarAsType(value, elementType_);
}

bool VariantArray::SameAs(const VariantArray& other) const {
  // Bounds must agree, not just sizes: 0..2 and 1..3 differ. Equal bounds also guarantee equal
  // element counts, which the element loop below relies on when it indexes the other array.
  if (elementType_ != other.elementType_ || bounds_.size() != other.bounds_.size()) return false;
  for (size_t i = 0; i < bounds_.size(); ++i)
    if (bounds_[i].LowBound != other.bounds_[i].LowBound ||
        bounds_[i].HighBound != other.bounds_[i].HighBound)
      return false;
  for (size_t i = 0; i < elements_.size(); ++i)
    if (!elements_[i].SameAs(other.elements_[i])) return false;
  return true;
}

}  // namespace kov::core
