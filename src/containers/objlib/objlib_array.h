#pragma once

// 1-based array of object references with a bounded capacity that grows by a
// fixed delta, a sorted flag kept up to date on every change, two sorts and two
// searches. Other modules derive their arrays from it, and binary search over
// equal elements depends on the exact order the sorts leave them in.

#include <cstdint>
#include <vector>

#include "containers/objlib/objlib_base.h"

namespace kov::containers {

using TArrayIndex = uint16_t;
// The most elements an array can hold.
inline constexpr int32_t kMaxArrayElements = 16379;

// Not thread-safe: one thread at a time.
class TArray : public TContainer {
  KOV_OBJLIB_CLASS()
 public:
  TArray() = default;  // bare instance: no slots until a read allocates them
  // EInvalidArrayCapacity when InCapacity is 0.
  TArray(const TClass& InObjectType, TCompareFunc InCompareFunc, TArrayIndex InCapacity,
         TArrayIndex InDelta);
  ~TArray() override;

  TObject* GetObj(int32_t Index) const;
  virtual void SetObj(int32_t Index, TObject* Obj);
  // Appends; EContainerIsFull at 16379 elements or when full with a delta of 0.
  void Insert(TObject* Obj);
  // Releases the element and moves the last one into its place.
  void Delete(int32_t Index);
  void Swap(int32_t Index1, int32_t Index2);

  void SetCapacity(TArrayIndex InCapacity);
  void SetDelta(TArrayIndex InDelta) { FDelta = InDelta; }
  void SetCompareFunc(TCompareFunc InCompareFunc);
  TArrayIndex GetFreeSpace() const { return static_cast<TArrayIndex>(FCapacity - FSize); }

  TArrayIndex Capacity() const { return FCapacity; }
  TArrayIndex Delta() const { return FDelta; }
  TArrayIndex FreeSpace() const { return GetFreeSpace(); }
  bool Sorted() const { return FSorted; }

  // Position of a match, 0 when none. BinarySearch trusts the sorted flag and
  // raises EArrayNotSorted when it is off (unless the array is empty).
  int32_t BinarySearch(const TObject* Obj) const;
  int32_t LinearSearch(const TObject* Obj) const;
  void ShellSort();
  void QuickSort();

  void ForEachCallProc(TProcIterator ProcIterator, int32_t CallBackData) override;
  void ForEachCallMethod(const TMethodIterator& MethodIterator, int32_t CallBackData) override;
  // Releases every element; the slots stay allocated.
  void Clear() override;

 protected:
  TObject*& Slot(int32_t Index) { return pObjArray[Index - 1]; }
  TObject* Slot(int32_t Index) const { return pObjArray[Index - 1]; }
  void CheckIndex(int32_t Index) const;
  void CheckSortedState(int32_t Index);
  void LocalSwap(int32_t Index1, int32_t Index2);
  void AdjustPivot(int32_t Low, int32_t Middle, int32_t High);
  void ReplaceBlock(TArrayIndex InCapacity);

  TArrayIndex FCapacity = 0;
  TArrayIndex FDelta = 0;
  bool FSorted = false;
  std::vector<TObject*> pObjArray;  // FCapacity slots; positions 1..FSize in use

  friend struct ObjLibStreaming;
};

}  // namespace kov::containers
