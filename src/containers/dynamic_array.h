#pragma once

// GDynArray: a growable array of values whose capacity is a power of two that
// doubles as the array grows and halves as it shrinks, with deletion that
// either keeps the order or fills the hole with the last element; and its view
// GDynArrayVIEW, which walks an index range under a filter and can delete as it
// goes. The array never owns what an element points to and never locks.
//
// Indexes are checked: misuse raises instead of touching memory outside the
// array. A view whose array is destroyed, or whose cursor is left outside the
// array by deletions, raises when it would read the element there.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "containers/containers_common.h"
#include "containers/sort_between.h"
#include "platform/callback.h"
#include "platform/exception.h"

namespace kov::containers {

template <class T>
using ArrayElementCompareFn = Callback<int32_t(const T& Element1, const T& Element2)>;
// True accepts the element.
template <class T>
using ArrayFilterFn = Callback<bool(const T& Element)>;
template <class T>
using DynArrayDisposeProc = Callback<void(const T& Element)>;
template <class T>
using ARRAY_ELEMENT_EVENT = Callback<void(const T& aItem)>;

// Any other callable that compares two elements as ArrayElementCompareFn
// does. Sorts take it as it is, so that a lambda's body is inlined into the
// sort's loops instead of being called through a std::function.
template <class Compare, class T>
concept ArrayElementComparer = std::is_invocable_r_v<int32_t, Compare&, const T&, const T&> &&
    !std::is_same_v<std::remove_cvref_t<Compare>, ArrayElementCompareFn<T>>;

template <class T>
class GDynArrayVIEW;

template <class T>
class IGDynArrayView {
 public:
  virtual ~IGDynArrayView() = default;
  virtual bool GetReorderToFillHoles() const = 0;
  virtual void SetReorderToFillHoles(bool Value) = 0;
  virtual ArrayFilterFn<T> GetFilter() const = 0;
  virtual void SetFilter(ArrayFilterFn<T> AFilter) = 0;
  virtual bool Current(T& Element) = 0;
  virtual bool Next(T& Element) = 0;
  virtual bool Prior(T& Element) = 0;
  virtual bool Delete(T& Element) = 0;
  virtual void InitialiseCursor() = 0;
  virtual GDynArrayVIEW<T>* GetMethod() = 0;
};

namespace detail {
[[noreturn]] inline void ArrayRangeError(const char* what, int32_t value) {
  throw Exception(std::string(what) + " out of bounds (" + std::to_string(value) + ")");
}
}  // namespace detail

// Not thread-safe: one thread at a time.
template <class T>
class GDynArray {
 public:
  // Written by views into the slot of an element they delete without
  // reordering; the array itself never assigns it.
  T NullElement{};

  GDynArray() = default;
  GDynArray(const GDynArray&) = delete;
  GDynArray& operator=(const GDynArray&) = delete;
  ~GDynArray() {
    for (auto* view : fViews) view->fArray = nullptr;
  }

  // Walks StartIndex up to (not including) EndIndex; 0 and 2147483647 walk
  // the whole array.
  std::shared_ptr<IGDynArrayView<T>> GetView(int32_t StartIndex, int32_t EndIndex) {
    if (StartIndex < 0) detail::ArrayRangeError("Array index", StartIndex);
    return std::make_shared<GDynArrayVIEW<T>>(*this, StartIndex, EndIndex);
  }

  // Calls aEvent on each element from index 0 upward.
  void ForEach(const ARRAY_ELEMENT_EVENT<T>& aEvent) {
    const int32_t n = fLength;
    if (n > 0 && !aEvent) throw Exception("No event given to ForEach");
    for (int32_t i = 0; i < n && i < fLength; ++i) aEvent(Elements[i]);
  }

  bool AddElement(const T& AElement) {
    if (fLength < fCapacity) {
      ++fLength;
      Elements[fLength - 1] = AElement;
    } else {
      // Growing moves the storage, and AElement may be one of its elements
      // (an event of ForEach may add the element it is given).
      T element(AElement);
      SetArrayLength(fLength + 1);
      Elements[fLength - 1] = std::move(element);
    }
    return true;
  }
  bool Add(const T& AElement) { return AddElement(AElement); }

  void Exchange(int32_t index1, int32_t Index2) {
    CheckIndex(index1);
    CheckIndex(Index2);
    std::swap(Elements[index1], Elements[Index2]);
  }

  void clear() { SetArrayLength(0); }
  // Hands each element, from index 0 upward, to DisposeProc when set, then
  // empties the array.
  void clear(const DynArrayDisposeProc<T>& DisposeProc) {
    if (DisposeProc) {
      const int32_t n = fLength;
      for (int32_t i = 0; i < n && i < fLength; ++i) DisposeProc(Elements[i]);
    }
    clear();
  }

  void Sort(const ArrayElementCompareFn<T>& CompareFn) {
    if (fLength >= 2) SortBetween(0, fLength - 1, CompareFn);
  }
  template <ArrayElementComparer<T> Compare>
  void Sort(Compare&& CompareFn) {
    if (fLength >= 2) SortBetween(0, fLength - 1, CompareFn);
  }

  void SortBetween(int32_t L, int32_t R, const ArrayElementCompareFn<T>& SCompare) {
    SortPositions(L, R, SCompare);
  }
  template <ArrayElementComparer<T> Compare>
  void SortBetween(int32_t L, int32_t R, Compare&& SCompare) {
    SortPositions(L, R, SCompare);
  }

  // Removing the last element only shortens the array. Otherwise the hole is
  // filled with the last element, or the later elements move down one place
  // (order kept); either way the removed element is released.
  void Delete(int32_t Index, bool FillHoleWithLastElement) {
    CheckIndex(Index);
    const int32_t last = fLength - 1;
    if (Index != last) {
      if (FillHoleWithLastElement) {
        std::swap(Elements[Index], Elements[last]);
      } else {
        std::rotate(Elements.begin() + Index, Elements.begin() + Index + 1,
                    Elements.begin() + last + 1);
      }
    }
    SetArrayLength(last);
  }

  T GetItem(int32_t Index) const { return At(Index); }
  void SetItem(int32_t Index, const T& Element) {
    CheckIndex(Index);
    Elements[Index] = Element;
  }

  int32_t GetArraylength() const { return fLength; }
  int32_t ArrayLength() const { return fLength; }
  int32_t Count() const { return fLength; }

  // Length 0 releases all storage. Growing doubles the capacity until the
  // length fits; shrinking halves it while twice the length stays below it.
  // Slots the length gives up are reset, which releases what they held.
  void SetArrayLength(int32_t Length) {
    // Most calls (an append or removal at the end) keep the capacity; they
    // are handled here, inline, and only capacity changes leave the caller.
    if (Length > 0 && Length <= fCapacity &&
        (Length >= fLength || 2 * static_cast<int64_t>(Length) >= fCapacity)) {
      if (Length == fLength - 1) {
        Elements[Length] = T{};  // not a call to memset for a single slot
      } else if (Length < fLength) {
        std::fill(Elements.begin() + Length, Elements.begin() + fLength, T{});
      }
      fLength = Length;
    } else {
      ChangeCapacityForLength(Length);
    }
  }

  int32_t Capacity() const { return fCapacity; }
  // The storage takes exactly NewCapacity slots; a longer array is cut to it.
  void SetCapacity(int32_t NewCapacity) {
    if (NewCapacity < 0) detail::ArrayRangeError("Array capacity", NewCapacity);
    Resize(NewCapacity);
    fLength = std::min(fLength, fCapacity);
  }

  // Held for the array's users; the array's own operations never raise it.
  const ARRAY_ELEMENT_EVENT<T>& OnElementDeleted() const { return fOnElementDeleted; }
  void SetOnElementDeleted(ARRAY_ELEMENT_EVENT<T> Event) { fOnElementDeleted = std::move(Event); }

 private:
  friend class GDynArrayVIEW<T>;

  void CheckIndex(int32_t Index) const {
    if (Index < 0 || Index >= fLength) detail::ArrayRangeError("Array index", Index);
  }
  const T& At(int32_t Index) const {
    CheckIndex(Index);
    return Elements[Index];
  }

  // SetArrayLength where the capacity may change.
  [[gnu::noinline]] void ChangeCapacityForLength(int32_t Length) {
    if (Length < 0) detail::ArrayRangeError("Array length", Length);
    int32_t capacity = fCapacity;
    if (Length == 0) {
      capacity = 0;
    } else {
      if (capacity == 0) capacity = 1;
      if (capacity < Length) {
        int64_t grown = capacity;
        while (grown < Length) grown *= 2;
        if (grown > INT32_MAX) detail::ArrayRangeError("Array length", Length);
        capacity = static_cast<int32_t>(grown);
      } else if (Length < fLength && 2 * static_cast<int64_t>(Length) < capacity) {
        while (2 * static_cast<int64_t>(Length) < capacity) capacity /= 2;
      }
    }
    Resize(capacity);
    std::fill(Elements.begin() + std::min(Length, fLength),
              Elements.begin() + std::min(fLength, fCapacity), T{});
    fLength = Length;
  }

  // Items are read through the checked element access and swapped with
  // Exchange, so a comparison that breaks the order cannot run off the array.
  template <class Compare>
  void SortPositions(int32_t L, int32_t R, Compare& compare) {
    if (!detail::IsSetCallback(compare))
      throw Exception("No comparison function given for the sort");
    auto compareAt = [&](int32_t i, int32_t j) { return compare(At(i), At(j)); };
    auto exchangeAt = [&](int32_t i, int32_t j) { Exchange(i, j); };
    detail::SortPositionsBetween(L, R, compareAt, exchangeAt);
  }

  void Resize(int32_t NewCapacity) {
    if (NewCapacity == fCapacity) return;
    if (NewCapacity > fCapacity) {
      Elements.resize(static_cast<size_t>(NewCapacity));
    } else {
      // Shrink the allocation itself, so that the memory follows the capacity.
      std::vector<T>(std::make_move_iterator(Elements.begin()),
                     std::make_move_iterator(Elements.begin() + NewCapacity))
          .swap(Elements);
    }
    fCapacity = NewCapacity;
  }

  std::vector<T> Elements;  // always exactly fCapacity long
  ARRAY_ELEMENT_EVENT<T> fOnElementDeleted;
  int32_t fLength = 0;
  int32_t fCapacity = 0;
  std::vector<GDynArrayVIEW<T>*> fViews;  // live views, told when the array goes
};

// Walks the half-open index range [fStartIndex, fEndIndex) of its array, in
// either direction, skipping elements a set filter rejects.
template <class T>
class GDynArrayVIEW final : public IGDynArrayView<T> {
 public:
  GDynArrayVIEW(GDynArray<T>& array, int32_t StartIndex, int32_t EndIndex)
      : fArray(&array), fStartIndex(StartIndex), fEndIndex(EndIndex) {
    fArray->fViews.push_back(this);
  }
  GDynArrayVIEW(const GDynArrayVIEW&) = delete;
  GDynArrayVIEW& operator=(const GDynArrayVIEW&) = delete;
  ~GDynArrayVIEW() override {
    if (fArray) std::erase(fArray->fViews, this);
  }

  bool GetReorderToFillHoles() const override { return fReorderToFillHoles; }
  void SetReorderToFillHoles(bool Value) override { fReorderToFillHoles = Value; }
  ArrayFilterFn<T> GetFilter() const override { return fFilter; }
  void SetFilter(ArrayFilterFn<T> AFilter) override { fFilter = std::move(AFilter); }

  bool Current(T& Element) override {
    const GDynArray<T>& array = Array();
    if (fCursorState != csActive) return false;
    if (fPosition < 0 || fPosition >= array.fLength) CursorLost();
    Element = array.Elements[fPosition];
    return true;
  }

  bool Next(T& Element) override {
    const GDynArray<T>& array = Array();
    for (;;) {
      const int32_t candidate = fCursorState == csActive ? fPosition + 1 : fStartIndex;
      if (candidate >= array.fLength || candidate >= fEndIndex) return Leave();
      if (Land(candidate, Element)) return true;
    }
  }

  bool Prior(T& Element) override {
    const GDynArray<T>& array = Array();
    for (;;) {
      int32_t candidate;
      if (fCursorState == csActive) {
        candidate = fPosition - 1;
        if (candidate < fStartIndex) return Leave();
        if (candidate >= array.fLength) CursorLost();
      } else {
        if (fStartIndex >= array.fLength || fStartIndex >= fEndIndex) return Leave();
        candidate = std::min(fEndIndex - 1, array.fLength - 1);
      }
      if (Land(candidate, Element)) return true;
    }
  }

  // Steps as Next; the element found is returned and removed. With reordering
  // the last element fills the hole and the cursor steps back so that the
  // next step visits it; without, the slot gets NullElement.
  bool Delete(T& Element) override {
    if (!Next(Element)) return false;
    GDynArray<T>& array = Array();
    if (fReorderToFillHoles) {
      array.Delete(fPosition, true);
      --fPosition;
    } else {
      array.Elements[fPosition] = array.NullElement;
    }
    return true;
  }

  void InitialiseCursor() override { fCursorState = csBOF_EOF; }
  GDynArrayVIEW<T>* GetMethod() override { return this; }

 private:
  friend class GDynArray<T>;

  GDynArray<T>& Array() const {
    if (!fArray) throw Exception("The view's container has been freed");
    return *fArray;
  }
  [[noreturn]] static void CursorLost() {
    throw Exception("The element under the view's cursor has been removed");
  }
  bool Leave() {
    fCursorState = csBOF_EOF;
    return false;
  }
  // Puts the cursor on index; true when the filter (if any) accepts the element.
  bool Land(int32_t index, T& Element) {
    fPosition = index;
    fCursorState = csActive;
    const T& element = fArray->Elements[index];
    if (fFilter && !fFilter(element)) return false;
    Element = element;
    return true;
  }

  GDynArray<T>* fArray;  // not owned; null once the array is destroyed
  ArrayFilterFn<T> fFilter;
  TCursorState fCursorState = csBOF_EOF;
  int32_t fStartIndex;
  int32_t fEndIndex;
  int32_t fPosition = 0;
  bool fReorderToFillHoles = true;
};

}  // namespace kov::containers
