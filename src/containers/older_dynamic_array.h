#pragma once

// The older form of the growable array, fixed to one element type: the
// signatures (name and time stamp) of the files a cached table structure
// depends on. It behaves as GDynArray except that it has a single clear,
// which takes a disposal callback (empty allowed), and destroying it clears.

#include <cstdint>
#include <memory>
#include <string>

#include "containers/dynamic_array.h"
#include "platform/callback.h"

namespace kov::containers {

struct TDependentFileSig {
  std::string FileName;
  int32_t TS = 0;  // the file's time stamp as its file-age value
  friend bool operator==(const TDependentFileSig&, const TDependentFileSig&) = default;
};

extern template class GDynArray<TDependentFileSig>;

using _ARRAY_ELEMENT_EVENT = ARRAY_ELEMENT_EVENT<TDependentFileSig>;
using _DynArrayDisposeProc = DynArrayDisposeProc<TDependentFileSig>;
using _ArrayElementCompareFn = ArrayElementCompareFn<TDependentFileSig>;
using _ArrayFilterFn = ArrayFilterFn<TDependentFileSig>;
using _IDynArrayView = IGDynArrayView<TDependentFileSig>;
using _DynArrayVIEW = GDynArrayVIEW<TDependentFileSig>;

// Not thread-safe: one thread at a time.
class _oTDynArray : private GDynArray<TDependentFileSig> {
  using Base = GDynArray<TDependentFileSig>;

 public:
  _oTDynArray() = default;
  ~_oTDynArray() { clear({}); }

  using Base::Add;
  using Base::AddElement;
  using Base::ArrayLength;
  using Base::Capacity;
  using Base::Count;
  using Base::Delete;
  using Base::Exchange;
  using Base::ForEach;
  using Base::GetArraylength;
  using Base::GetItem;
  using Base::GetView;
  using Base::NullElement;
  using Base::OnElementDeleted;
  using Base::SetArrayLength;
  using Base::SetCapacity;
  using Base::SetItem;
  using Base::SetOnElementDeleted;
  using Base::Sort;
  using Base::SortBetween;

  void clear(const _DynArrayDisposeProc& DisposeProc) { Base::clear(DisposeProc); }
};

}  // namespace kov::containers
