#pragma once

// The system's dynamic value. Type codes follow the OLE numbering; custom
// types (file blobs, tag arrays, collections, ...) receive codes at start-up
// from the custom-type registry below. Conversions, comparison and the
// arithmetic promotion rules all live in variant.cpp and variant_ops.cpp.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/variant/currency.h"
#include "core/time/date_time.h"
#include "platform/exception.h"

namespace kov::core {

using TVarType = uint16_t;

inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;  // int16
inline constexpr TVarType varInteger = 0x0003;   // int32
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;  // UTF-16 string
inline constexpr TVarType varDispatch = 0x0009;
inline constexpr TVarType varError = 0x000A;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varVariant = 0x000C;   // only as an array element type
inline constexpr TVarType varUnknown = 0x000D;   // interface reference
inline constexpr TVarType varShortInt = 0x0010;  // int8
inline constexpr TVarType varByte = 0x0011;      // uint8
inline constexpr TVarType varWord = 0x0012;      // uint16
inline constexpr TVarType varLongWord = 0x0013;  // uint32
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varUInt64 = 0x0015;
inline constexpr TVarType varString = 0x0100;   // native narrow string
inline constexpr TVarType varUString = 0x0102;  // native Unicode string
inline constexpr TVarType varTypeMask = 0x0FFF;
inline constexpr TVarType varArray = 0x2000;
inline constexpr TVarType varByRef = 0x4000;
// Codes handed to custom types, in registration order.
inline constexpr TVarType varFirstCustom = 0x0110;

// Variant failures. A conversion that cannot be made is EVariantTypeCastError;
// a value that does not fit its target EVariantOverflowError; an operation
// between kinds that have no common kind EVariantInvalidOpError.
class EVariantError : public Exception {
 public:
  KOV_ERROR_NAME("EVariantError")
  using Exception::Exception;
};
class EVariantTypeCastError : public EVariantError {
 public:
  KOV_ERROR_NAME("EVariantTypeCastError")
  EVariantTypeCastError(TVarType from, TVarType to);
};
class EVariantOverflowError : public EVariantError {
 public:
  KOV_ERROR_NAME("EVariantOverflowError")
  EVariantOverflowError(TVarType from, TVarType to);
};
class EVariantInvalidOpError : public EVariantError {
 public:
  KOV_ERROR_NAME("EVariantInvalidOpError")
  EVariantInvalidOpError();
};
class EVariantBadIndexError : public EVariantError {
 public:
  KOV_ERROR_NAME("EVariantBadIndexError")
  EVariantBadIndexError();
};
class EVariantArrayCreateError : public EVariantError {
 public:
  KOV_ERROR_NAME("EVariantArrayCreateError")
  EVariantArrayCreateError();
};
// Integer or floating-point division by zero (also dividing by an empty value).
class EDivByZero : public Exception {
 public:
  KOV_ERROR_NAME("EDivByZero")
  EDivByZero();
};

// Root of reference-counted interfaces a variant can hold (types 9 and 13);
// "supports" is a dynamic_pointer_cast.
class IInterface {
 public:
  virtual ~IInterface() = default;
};

// The data object of a custom-typed value. Each value owns its own data:
// copying a variant asks the custom type for a new data object.
class CustomVariantData {
 public:
  virtual ~CustomVariantData() = default;
};

class Variant;
class VariantArray;

enum class TVarCompareOp { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };

// Operations of one custom type. Registered once at start-up; the registry
// assigns the type code.
class CustomVariantType {
 public:
  virtual ~CustomVariantType() = default;

  TVarType VarType() const { return varType_; }

  // True when the value holds nothing meaningful (the default: no data).
  virtual bool IsClear(const Variant& value) const;
  // Converts a value of this type to `target` (a plain type code); false when
  // the type produces nothing for that target, which the caller reports as
  // EVariantTypeCastError.
  virtual bool CastTo(const Variant& source, TVarType target, Variant& dest) const;
  // A new data object equal to `source`.
  virtual std::shared_ptr<CustomVariantData> Copy(const CustomVariantData& source) const = 0;
  // Compares when either side is of this type; false when the type does not
  // handle `op`, which then fails as an invalid variant operation.
  virtual bool CompareOp(const Variant& left, const Variant& right, TVarCompareOp op,
                         bool& result) const;

 private:
  friend TVarType RegisterCustomVariantType(std::shared_ptr<CustomVariantType> type);
  TVarType varType_ = varEmpty;
};

// Registers a custom type and answers the code assigned to it. Start-up only.
TVarType RegisterCustomVariantType(std::shared_ptr<CustomVariantType> type);
// The registered type of a code (flags ignored), or nullptr.
const CustomVariantType* FindCustomVariantType(TVarType varType);
// Every registered type, in registration order.
std::vector<const CustomVariantType*> RegisteredCustomVariantTypes();

struct TVarArrayBound {
  int32_t LowBound = 0;
  int32_t HighBound = -1;  // HighBound = LowBound - 1 is an empty dimension
};

// Not thread-safe: one thread at a time. Per value; copies may go to other threads.
class Variant {
 public:
  Variant() noexcept {}
  Variant(bool value) noexcept : vt_(varBoolean) { v_.i = value ? 1 : 0; }
  Variant(int32_t value) noexcept : vt_(varInteger) { v_.i = value; }
  Variant(int64_t value) noexcept : vt_(varInt64) { v_.i = value; }
  Variant(double value) noexcept : vt_(varDouble) { v_.d = value; }
  Variant(Currency value) noexcept : vt_(varCurrency) { v_.i = value.scaled; }
  // Native Unicode strings (type 258).
  Variant(std::string value) noexcept : vt_(varUString), s_(std::move(value)) {}
  Variant(const char* value) : vt_(varUString), s_(value) {}

  static Variant Null();
  static Variant ShortInt(int8_t value);
  static Variant Byte(uint8_t value);
  static Variant Smallint(int16_t value);
  static Variant Word(uint16_t value);
  static Variant LongWord(uint32_t value);
  static Variant UInt64(uint64_t value);
  static Variant Single(float value);
  static Variant Date(TDateTime value);
  static Variant OleStr(std::string value);
  static Variant NarrowStr(std::string value);
  // An interface reference: type 13, or type 9 when `dispatch` is set.
  static Variant Interface(std::shared_ptr<IInterface> value, bool dispatch = false);
  // A value of a registered custom type with its data object.
  static Variant Custom(TVarType varType, std::shared_ptr<CustomVariantData> data);
  // An array of `elementType` (a plain code) with the given bounds.
  static Variant Array(TVarType elementType, std::vector<TVarArrayBound> bounds);

  Variant(const Variant& other);
  Variant(Variant&& other) noexcept = default;
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept = default;
  ~Variant() = default;

  // The full type code, array flag included.
  TVarType VarType() const { return vt_; }
  // The type code without the array and by-reference flags.
  TVarType BaseType() const { return vt_ & varTypeMask; }
  bool IsEmpty() const { return vt_ == varEmpty; }
  bool IsNull() const { return vt_ == varNull; }
  bool IsArray() const { return (vt_ & varArray) != 0; }
  bool IsString() const;
  bool IsCustom() const;

  // Conversions under the variant rules; failures raise EVariantTypeCastError
  // or EVariantOverflowError. Empty converts to 0, "", false or date 0; null
  // converts to nothing.
  bool AsBoolean() const;
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  TDateTime AsDate() const;
  std::string AsString() const;

  // The array of an array value (EVariantInvalidOpError otherwise). The
  // mutable form detaches a shared array first, so values never alias.
  const VariantArray& ArrayData() const;
  VariantArray& MutableArrayData();
  // The data object of a custom value (shared with the value, so changes
  // through it change the value), or nullptr.
  std::shared_ptr<CustomVariantData> CustomData() const;
  // The interface of a type 9 or 13 value, or nullptr.
  std::shared_ptr<IInterface> InterfaceRef() const;

  // Raw stored numbers, for code that has checked the type: integers of
  // every width and booleans (0/1) as int64 (unsigned 64-bit reinterpreted),
  // single, double and date as double, currency as its scaled integer.
  int64_t RawInt() const { return v_.i; }
  double RawDouble() const { return v_.d; }
  const std::string& RawString() const { return s_; }

  // Same type code and the same stored value (arrays element by element,
  // custom values and interfaces by identity of their data). No conversion:
  // this is identity, not variant equality (see VarEqual).
  bool SameAs(const Variant& other) const;

 private:
  friend Variant VarAsType(const Variant& value, TVarType varType);

  TVarType vt_ = varEmpty;
  union {
    int64_t i;
    double d;
  } v_{};
  std::string s_;
  std::shared_ptr<void> p_;  // VariantArray, CustomVariantData or IInterface, by vt_
};

// Element storage of an array value, in row-major order (the last index
// varies fastest). Elements of a typed array always hold values of the
// element type; Put converts.
class VariantArray {
 public:
  // Raises EVariantArrayCreateError for no or more than 64 dimensions, an
  // element type arrays cannot hold, a negative dimension, or more elements
  // than an array can address.
  VariantArray(TVarType elementType, std::vector<TVarArrayBound> bounds);

  TVarType ElementType() const { return elementType_; }
  int32_t DimCount() const { return static_cast<int32_t>(bounds_.size()); }
  const std::vector<TVarArrayBound>& Bounds() const { return bounds_; }
  int64_t ElementCount() const { return static_cast<int64_t>(elements_.size()); }
  bool HasEmptyDimension() const;

  // One index per dimension; EVariantBadIndexError when out of bounds.
  const Variant& Get(const std::vector<int32_t>& indices) const;
  void Put(const std::vector<int32_t>& indices, const Variant& value);
  // Flat row-major access.
  const Variant& At(int64_t flat) const;
  void SetAt(int64_t flat, const Variant& value);

  bool SameAs(const VariantArray& other) const;

 private:
  int64_t FlatIndex(const std::vector<int32_t>& indices) const;

  TVarType elementType_;
  std::vector<TVarArrayBound> bounds_;
  std::vector<Variant> elements_;
};

// Element types an array may hold.
bool IsValidArrayElementType(TVarType elementType);
// The whole-number codes: the 8-, 16-, 32- and 64-bit signed and unsigned
// integers (not Boolean).
bool VarTypeIsInteger(TVarType varType);
// The English name of a type code ("Integer", "Double", "UnicodeString",
// "Array of Integer", a custom type's "Custom(272)" ...), as used in messages.
std::string VarTypeName(TVarType varType);

// Conversion to another type code (a plain code or an array code of the same
// element type); raises EVariantTypeCastError / EVariantOverflowError.
Variant VarAsType(const Variant& value, TVarType varType);
// AsString, except that null gives the empty string.
std::string VarToStr(const Variant& value);

// Binary operations under the promotion rules:
// - null with anything gives null (the logic operations follow the
//   three-valued rules: False AND Null is False, True OR Null is True);
// - empty takes the other side's kind as 0, "", false or date 0; empty with
//   empty stays empty; dividing by empty raises EDivByZero;
// - a date with any non-null value gives a date;
// - string with string: "+" concatenates, the others work in floating point;
// - string with a number works in floating point (the string parsed);
// - string with a boolean works in booleans;
// - integer with floating point works in floating point; integer with
//   boolean in integers (True is -1); integers widen to 64 bits when an
//   operand is 64-bit or the result needs it;
// - arrays, interfaces and custom values have no common kind.
enum class TVarOp { Add, Subtract, Multiply, Divide, IntDivide, Modulus, And, Or, Xor };
Variant VarBinaryOp(const Variant& left, const Variant& right, TVarOp op);
Variant VarNeg(const Variant& value);
// Booleans are negated, integers complemented within their own size, empty
// gives the integer -1 and null stays null.
Variant VarNot(const Variant& value);

// Comparison under the same rules. Null equals only null and orders below
// every other value; empty equals empty. A comparison that cannot be made
// raises (EVariantTypeCastError for a string that is not a number,
// EVariantInvalidOpError for arrays and interfaces).
bool VarCompareOp(const Variant& left, const Variant& right, TVarCompareOp op);
bool VarEqual(const Variant& left, const Variant& right);

}  // namespace kov::core
