/*
 * Keeps a counted run of pointers at the front of a vector whose size is the capacity; the slots
 * past the count are spare and hold null. Adding and inserting grow a full vector first, and each
 * change of its size goes through SetCapacity. The list never frees what its pointers point to.
 */
#include "platform/pointer_list.h"

#include <algorithm>
#include <string>

namespace kov::platform {

namespace {

[[noreturn]] void ListError(const char* text, int32_t value) {
  throw EListError(std::string(text) + " (" + std::to_string(value) + ")");
}

}  // namespace

void TList::CheckIndex(int32_t Index) const {
  if (Index < 0 || Index >= fCount) ListError("List index out of bounds", Index);
}

// Small lists grow by 4, medium ones by 16, large ones by a quarter.
void TList::Grow() {
  const int32_t cap = Capacity();
  // From empty, the capacity runs 4, 8, 12, 28, 44, 60, 76, 95.
  const int32_t delta = cap > 64 ? cap / 4 : (cap > 8 ? 16 : 4);
  SetCapacity(cap + delta);
}

int32_t TList::Add(void* Item) {
  if (fCount == Capacity()) Grow();
  fList[fCount] = Item;
  return fCount++;
}

void TList::Insert(int32_t Index, void* Item) {
  if (Index < 0 || Index > fCount) ListError("List index out of bounds", Index);
  if (fCount == Capacity()) Grow();
  // Moves the tail from its last pointer backwards, so none is overwritten before it has moved.
  std::move_backward(fList.begin() + Index, fList.begin() + fCount, fList.begin() + fCount + 1);
  fList[Index] = Item;
  ++fCount;
}

void TList::Delete(int32_t Index) {
  CheckIndex(Index);
  std::move(fList.begin() + Index + 1, fList.begin() + fCount, fList.begin() + Index);
  --fCount;
  fList[fCount] = nullptr;
}

int32_t TList::Remove(void* Item) {
  const int32_t index = IndexOf(Item);
  if (index >= 0) Delete(index);
  return index;
}

int32_t TList::IndexOf(void* Item) const {
  for (int32_t i = 0; i < fCount; ++i) {
    if (fList[i] == Item) return i;
  }
  return -1;
}

void TList::Exchange(int32_t Index1, int32_t Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  std::swap(fList[Index1], fList[Index2]);
}

void TList::Clear() {
  // The count must drop first: SetCapacity refuses a capacity below it.
  SetCount(0);
  SetCapacity(0);
}

void* TList::Get(int32_t Index) const {
  CheckIndex(Index);
  return fList[Index];
}

void TList::Put(int32_t Index, void* Item) {
  CheckIndex(Index);
  fList[Index] = Item;
}

void TList::SetCount(int32_t NewCount) {
  if (NewCount < 0 || NewCount > MaxListSize) ListError("List count out of bounds", NewCount);
  if (NewCount > Capacity()) SetCapacity(NewCount);
  // Nulls the slots between the old and new count, whichever is larger: going from 5 to 3 clears
  // slots 3 and 4.
  std::fill(fList.begin() + std::min(NewCount, fCount), fList.begin() + std::max(NewCount, fCount),
            nullptr);
  fCount = NewCount;
}

void TList::SetCapacity(int32_t NewCapacity) {
  if (NewCapacity < fCount || NewCapacity > MaxListSize) {
    ListError("List capacity out of bounds", NewCapacity);
  }
  // Must be taken before the resize, after which both sizes are equal.
  const bool shrinking = static_cast<size_t>(NewCapacity) < fList.size();
  fList.resize(static_cast<size_t>(NewCapacity), nullptr);
  if (shrinking) fList.shrink_to_fit();
}

}  // namespace kov::platform
