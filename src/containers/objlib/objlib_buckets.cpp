/*
 * Implements the boxed values and the compare functions that let containers order them. A bucket
 * allocates its block once its size is known, and the typed buckets read their scalar back through
 * ReadValue. Each compare function first casts both objects to its own bucket class, then passes
 * the values to Order, while the string combos hand their strings to the shared string
 * comparisons.
 */
#include "containers/objlib/objlib_buckets.h"

#include <algorithm>
#include <cstring>

namespace kov::containers {

KOV_OBJLIB_DEFINE_CLASS(TBucket, TObject)
KOV_OBJLIB_DEFINE_CLASS(TShortIntBucket, TBucket)
KOV_OBJLIB_DEFINE_CLASS(TIntegerBucket, TBucket)
KOV_OBJLIB_DEFINE_CLASS(TLongIntBucket, TBucket)
KOV_OBJLIB_DEFINE_CLASS(TByteBucket, TBucket)
KOV_OBJLIB_DEFINE_CLASS(TWordBucket, TBucket)
KOV_OBJLIB_DEFINE_CLASS(TCharBucket, TBucket)
KOV_OBJLIB_DEFINE_CLASS(TBooleanBucket, TBucket)
KOV_OBJLIB_DEFINE_CLASS(TWordBoolBucket, TBucket)
KOV_OBJLIB_DEFINE_CLASS(TLongBoolBucket, TBucket)
KOV_OBJLIB_DEFINE_CLASS(TRealBucket, TBucket)
KOV_OBJLIB_DEFINE_CLASS(TSingleBucket, TBucket)
KOV_OBJLIB_DEFINE_CLASS(TDoubleBucket, TBucket)
KOV_OBJLIB_DEFINE_CLASS(TExtendedBucket, TBucket)
KOV_OBJLIB_DEFINE_CLASS(TCompBucket, TBucket)
KOV_OBJLIB_DEFINE_CLASS(TDateTimeBucket, TBucket)
KOV_OBJLIB_DEFINE_CLASS(TStringCombo, TObject)

TBucket::TBucket(uint16_t InDataSize) { Allocate(InDataSize); }

TBucket::TBucket(uint16_t InDataSize, const void* Data) {
  Allocate(InDataSize);
  SetData(Data);
}

void TBucket::Allocate(uint16_t size) {
  // Allocated before the size is set, so a failed allocation leaves the size at 0, matching the
  // empty pointer.
  FDataPtr = std::make_unique<uint8_t[]>(size);  // zero-filled
  FDataSize = size;
}

void TBucket::SetData(const void* Data) {
  // A bare instance has a null block, which memcpy must not be given even for zero bytes.
  // Otherwise Data must supply at least FDataSize bytes.
  if (FDataSize != 0) std::memcpy(FDataPtr.get(), Data, FDataSize);
}

void TBucket::GetData(void* Data) const {
  if (FDataSize != 0) std::memcpy(Data, FDataPtr.get(), FDataSize);
}

void TBucket::ReadValue(void* value, size_t size) const {
  // Bytes beyond the block are not written, so the caller must zero the value first. A two-byte
  // block holding 34 12 in hex, read as a four-byte integer, gives 0x1234; a longer block yields
  // just its first bytes.
  const size_t n = std::min<size_t>(size, FDataSize);
  if (n != 0) std::memcpy(value, FDataPtr.get(), n);
}

namespace {

template <class T>
TComparison Order(T l, T r) {
  // Comparing instead of subtracting keeps extreme values from overflowing: -2147483648 against 1
  // gives cmpLess.
  if (l < r) return cmpLess;
  if (l > r) return cmpGreater;
  return cmpEqual;
}

template <class Bucket>
auto ValueOf(const TObject* obj) {
  return CheckedCast<Bucket>(obj)->Value();
}

}  // namespace

TComparison CompareShortIntBucket(const TObject* Lhs, const TObject* Rhs) {
  return Order(ValueOf<TShortIntBucket>(Lhs), ValueOf<TShortIntBucket>(Rhs));
}
TComparison CompareIntegerBucket(const TObject* Lhs, const TObject* Rhs) {
  return Order(ValueOf<TIntegerBucket>(Lhs), ValueOf<TIntegerBucket>(Rhs));
}
// Holds the same int32_t as TIntegerBucket, but the cast accepts only its own class, so the two
// kinds cannot be mixed in one comparison.
TComparison CompareLongIntBucket(const TObject* Lhs, const TObject* Rhs) {
  return Order(ValueOf<TLongIntBucket>(Lhs), ValueOf<TLongIntBucket>(Rhs));
}
TComparison CompareByteBucket(const TObject* Lhs, const TObject* Rhs) {
  return Order(ValueOf<TByteBucket>(Lhs), ValueOf<TByteBucket>(Rhs));
}
TComparison CompareWordBucket(const TObject* Lhs, const TObject* Rhs) {
  return Order(ValueOf<TWordBucket>(Lhs), ValueOf<TWordBucket>(Rhs));
}
TComparison CompareCharBucket(const TObject* Lhs, const TObject* Rhs) {
  return Order(ValueOf<TCharBucket>(Lhs), ValueOf<TCharBucket>(Rhs));
}
TComparison CompareBooleanBucket(const TObject* Lhs, const TObject* Rhs) {
  // The stored byte, so that any non-zero byte read from a stream orders as it is.
  uint8_t l = 0, r = 0;
  CheckedCast<TBooleanBucket>(Lhs)->ReadValue(&l, 1);
  CheckedCast<TBooleanBucket>(Rhs)->ReadValue(&r, 1);
  // Bytes 1 and 2 therefore give cmpLess, although GetBoolean returns true for both.
  return Order(l, r);
}
TComparison CompareWordBoolBucket(const TObject* Lhs, const TObject* Rhs) {
  // Reduced to false or true before ordering, so 1 and 65535 compare as equal, unlike the raw
  // bytes of CompareBooleanBucket.
  return Order(ValueOf<TWordBoolBucket>(Lhs) != 0, ValueOf<TWordBoolBucket>(Rhs) != 0);
}
TComparison CompareLongBoolBucket(const TObject* Lhs, const TObject* Rhs) {
  return Order(ValueOf<TLongBoolBucket>(Lhs) != 0, ValueOf<TLongBoolBucket>(Rhs) != 0);
}
TComparison CompareRealBucket(const TObject* Lhs, const TObject* Rhs) {
  return Order(ValueOf<TRealBucket>(Lhs), ValueOf<TRealBucket>(Rhs));
}
TComparison CompareSingleBucket(const TObject* Lhs, const TObject* Rhs) {
  // Widening float to double is exact, so the order of the values does not change.
  return Order(static_cast<double>(ValueOf<TSingleBucket>(Lhs)),
               static_cast<double>(ValueOf<TSingleBucket>(Rhs)));
}
TComparison CompareDoubleBucket(const TObject* Lhs, const TObject* Rhs) {
  return Order(ValueOf<TDoubleBucket>(Lhs), ValueOf<TDoubleBucket>(Rhs));
}
TComparison CompareExtendedBucket(const TObject* Lhs, const TObject* Rhs) {
  return Order(ValueOf<TExtendedBucket>(Lhs), ValueOf<TExtendedBucket>(Rhs));
}
TComparison CompareCompBucket(const TObject* Lhs, const TObject* Rhs) {
  return Order(ValueOf<TCompBucket>(Lhs), ValueOf<TCompBucket>(Rhs));
}
TComparison CompareDateTimeBucket(const TObject* Lhs, const TObject* Rhs) {
  return Order(ValueOf<TDateTimeBucket>(Lhs), ValueOf<TDateTimeBucket>(Rhs));
}

TStringCombo::TStringCombo(std::string Str, TObject* Obj)
    : FOwnership(true), FStr(std::move(Str)), FObj(Obj) {}

// The body runs before the members are destroyed, so releasing the pointer here keeps FObj from
// destroying the object. With ownership off, whoever else holds the object must destroy it.
TStringCombo::~TStringCombo() {
  if (!FOwnership) (void)FObj.release();
}

TComparison CompareStringCombo(const TObject* Lhs, const TObject* Rhs) {
  return CompareString(CheckedCast<TStringCombo>(Lhs)->Str(),
                       CheckedCast<TStringCombo>(Rhs)->Str());
}

TComparison CompareStringComboNoCase(const TObject* Lhs, const TObject* Rhs) {
  return CompareStringNoCase(CheckedCast<TStringCombo>(Lhs)->Str(),
                             CheckedCast<TStringCombo>(Rhs)->Str());
}

}  // namespace kov::containers
