#pragma once

// GList: a typed list of object pointers over the platform pointer list. It
// adds typed access and a quicksort with a caller-supplied comparison; count,
// capacity growth, deletion, exchange and index checks are the pointer
// list's. The list never owns the objects its pointers refer to.

#include <cstdint>

#include "containers/sort_between.h"
#include "platform/callback.h"
#include "platform/exception.h"
#include "platform/pointer_list.h"

namespace kov::containers {

// Negative, zero or positive as Element1 orders before, with or after Element2.
template <class T>
using ListElementCompareFn = Callback<int32_t(T* Element1, T* Element2)>;

// Not thread-safe: one thread at a time.
template <class T>
class GList : public platform::TList {
 public:
  GList() = default;

  int32_t Add(T* AElement) { return TList::Add(GenericAsObject(AElement)); }
  void Insert(int32_t Index, T* AElement) { TList::Insert(Index, GenericAsObject(AElement)); }
  int32_t Remove(T* AElement) { return TList::Remove(GenericAsObject(AElement)); }
  int32_t IndexOf(T* AElement) const { return TList::IndexOf(GenericAsObject(AElement)); }

  T* GetItem(int32_t Index) const { return static_cast<T*>(TList::Get(Index)); }
  void SetItem(int32_t Index, T* AElement) { TList::Put(Index, GenericAsObject(AElement)); }

  // Items are read and exchanged through the list's own checked operations.
  void Sort(const ListElementCompareFn<T>& CompareFn) {
    if (Count() < 2) return;
    if (!CompareFn) throw Exception("No comparison function given for the sort");
    auto compareAt = [&](int32_t i, int32_t j) { return CompareFn(GetItem(i), GetItem(j)); };
    auto exchangeAt = [&](int32_t i, int32_t j) { Exchange(i, j); };
    detail::SortPositionsBetween(0, Count() - 1, compareAt, exchangeAt);
  }

  static void* GenericAsObject(T* Value) {
    return const_cast<void*>(static_cast<const void*>(Value));
  }
};

}  // namespace kov::containers
