#pragma once

// Buckets box plain values as objects so that the object containers can hold,
// compare and stream them: TBucket holds a fixed-size block of raw bytes, the
// typed buckets one scalar each (little-endian, as the machine keeps it), and
// TStringCombo a string with an optional attached object.

#include <cstdint>
#include <memory>
#include <string>

#include "containers/objlib/objlib_compare.h"
#include "containers/objlib/objlib_object.h"

namespace kov::containers {

// Not thread-safe: one thread at a time.
class TBucket : public TObject {
  KOV_OBJLIB_CLASS()
 public:
  TBucket() = default;  // bare instance: no block until one is read
  // A block of InDataSize zero bytes.
  explicit TBucket(uint16_t InDataSize);
  // A block of InDataSize bytes copied from Data.
  TBucket(uint16_t InDataSize, const void* Data);

  // Copies the block size's worth of bytes from / to the caller's buffer.
  void SetData(const void* Data);
  void GetData(void* Data) const;

  void* DataPtr() { return FDataPtr.get(); }
  const void* DataPtr() const { return FDataPtr.get(); }
  uint16_t DataSize() const { return FDataSize; }

  // Reads a value of `size` bytes from the block; a block that is shorter (a
  // record read under another class's name) leaves the missing bytes zero.
  void ReadValue(void* value, size_t size) const;

 private:
  void Allocate(uint16_t size);

  std::unique_ptr<uint8_t[]> FDataPtr;
  uint16_t FDataSize = 0;

  friend struct ObjLibStreaming;
};

#define KOV_OBJLIB_TYPED_BUCKET(Name, Type, Getter)                                   \
  class Name : public TBucket {                                                       \
    KOV_OBJLIB_CLASS()                                                                \
   public:                                                                            \
    Name() = default;                                                                 \
    explicit Name(Type Data) : TBucket(static_cast<uint16_t>(sizeof(Type)), &Data) {} \
    Type Getter() const {                                                             \
      Type v{};                                                                       \
      ReadValue(&v, sizeof v);                                                        \
      return v;                                                                       \
    }                                                                                 \
    Type Value() const { return Getter(); }                                           \
  };

KOV_OBJLIB_TYPED_BUCKET(TShortIntBucket, int8_t, GetShortInt)
KOV_OBJLIB_TYPED_BUCKET(TIntegerBucket, int32_t, GetInteger)
KOV_OBJLIB_TYPED_BUCKET(TLongIntBucket, int32_t, GetLongInt)
KOV_OBJLIB_TYPED_BUCKET(TByteBucket, uint8_t, GetByte)
KOV_OBJLIB_TYPED_BUCKET(TWordBucket, uint16_t, GetWord)
KOV_OBJLIB_TYPED_BUCKET(TCharBucket, char16_t, GetChar)
KOV_OBJLIB_TYPED_BUCKET(TWordBoolBucket, uint16_t, GetWordBool)
KOV_OBJLIB_TYPED_BUCKET(TLongBoolBucket, int32_t, GetLongBool)
KOV_OBJLIB_TYPED_BUCKET(TRealBucket, double, GetReal)
KOV_OBJLIB_TYPED_BUCKET(TSingleBucket, float, GetSingle)
KOV_OBJLIB_TYPED_BUCKET(TDoubleBucket, double, GetDouble)
KOV_OBJLIB_TYPED_BUCKET(TExtendedBucket, double, GetExtended)
KOV_OBJLIB_TYPED_BUCKET(TCompBucket, int64_t, GetComp)
KOV_OBJLIB_TYPED_BUCKET(TDateTimeBucket, double, GetDateTime)

#undef KOV_OBJLIB_TYPED_BUCKET

// One byte; any non-zero byte (as a stream may carry) reads as true.
class TBooleanBucket : public TBucket {
  KOV_OBJLIB_CLASS()
 public:
  TBooleanBucket() = default;
  explicit TBooleanBucket(bool Data) : TBucket(1) {
    const uint8_t b = Data ? 1 : 0;
    SetData(&b);
  }
  bool GetBoolean() const {
    uint8_t b = 0;
    ReadValue(&b, 1);
    return b != 0;
  }
  bool Value() const { return GetBoolean(); }
};

// Order two buckets of the function's class by value; an object of any other
// class raises EInvalidCast. WordBool and LongBool values compare as false/true;
// floating values compare with < and >, so NaN equals everything.
TComparison CompareShortIntBucket(const TObject* Lhs, const TObject* Rhs);
TComparison CompareIntegerBucket(const TObject* Lhs, const TObject* Rhs);
TComparison CompareLongIntBucket(const TObject* Lhs, const TObject* Rhs);
TComparison CompareByteBucket(const TObject* Lhs, const TObject* Rhs);
TComparison CompareWordBucket(const TObject* Lhs, const TObject* Rhs);
TComparison CompareCharBucket(const TObject* Lhs, const TObject* Rhs);
TComparison CompareBooleanBucket(const TObject* Lhs, const TObject* Rhs);
TComparison CompareWordBoolBucket(const TObject* Lhs, const TObject* Rhs);
TComparison CompareLongBoolBucket(const TObject* Lhs, const TObject* Rhs);
TComparison CompareRealBucket(const TObject* Lhs, const TObject* Rhs);
TComparison CompareSingleBucket(const TObject* Lhs, const TObject* Rhs);
TComparison CompareDoubleBucket(const TObject* Lhs, const TObject* Rhs);
TComparison CompareExtendedBucket(const TObject* Lhs, const TObject* Rhs);
TComparison CompareCompBucket(const TObject* Lhs, const TObject* Rhs);
TComparison CompareDateTimeBucket(const TObject* Lhs, const TObject* Rhs);

class TStringCombo : public TObject {
  KOV_OBJLIB_CLASS()
 public:
  TStringCombo() = default;  // bare instance
  // Owns Obj (when given) until ownership is switched off.
  TStringCombo(std::string Str, TObject* Obj);
  ~TStringCombo() override;

  const std::string& GetString() const { return FStr; }
  TObject* GetObj() const { return FObj.get(); }
  const std::string& Str() const { return FStr; }
  TObject* Obj() const { return FObj.get(); }
  bool Ownership() const { return FOwnership; }
  void SetOwnership(bool InOwnership) { FOwnership = InOwnership; }

 private:
  bool FOwnership = false;
  std::string FStr;
  std::unique_ptr<TObject> FObj;  // given up, not destroyed, when ownership is off

  friend struct ObjLibStreaming;
};

// CompareString / CompareStringNoCase of the strings; attached objects play no part.
TComparison CompareStringCombo(const TObject* Lhs, const TObject* Rhs);
TComparison CompareStringComboNoCase(const TObject* Lhs, const TObject* Rhs);

}  // namespace kov::containers
