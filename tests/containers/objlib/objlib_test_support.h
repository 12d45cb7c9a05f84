#pragma once

// Helpers shared by the object-library tests.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "containers/objlib/objlib_array.h"
#include "containers/objlib/objlib_buckets.h"
#include "containers/objlib/objlib_lists.h"

namespace kov::containers::objlib_test {

// Counts live instances, so tests can see what a container destroyed.
class Tracked : public TObject {
  KOV_OBJLIB_CLASS()
 public:
  Tracked() : Tracked(0) {}
  explicit Tracked(int key, int tag = 0) : key(key), tag(tag) { ++live; }
  ~Tracked() override { --live; }
  int key;
  int tag;
  static inline int live = 0;
};

// A class unrelated to Tracked.
class Other : public TObject {
  KOV_OBJLIB_CLASS()
};

// Orders Tracked objects by key only, so equal keys with different tags show
// where a sort or an insertion put them.
inline TComparison CompareTracked(const TObject* l, const TObject* r) {
  const int a = static_cast<const Tracked*>(l)->key, b = static_cast<const Tracked*>(r)->key;
  return a < b ? cmpLess : (a > b ? cmpGreater : cmpEqual);
}

inline int KeyOf(const TObject* o) { return static_cast<const Tracked*>(o)->key; }
inline int TagOf(const TObject* o) { return static_cast<const Tracked*>(o)->tag; }

// Inserts an object the container will own, keeping it alive only on success.
template <class Container, class T>
T* Put(Container& c, std::unique_ptr<T> obj) {
  T* raw = obj.get();
  c.Insert(raw);
  obj.release();
  return raw;
}

inline std::vector<int> Keys(TOrderedList& list) {
  std::vector<int> out;
  list.ForEachCallMethod([&](TObject* o, int32_t) { out.push_back(KeyOf(o)); }, 0);
  return out;
}

inline std::vector<int> Keys(const TArray& a) {
  std::vector<int> out;
  for (int32_t i = 1; i <= a.Size(); ++i) out.push_back(KeyOf(a.GetObj(i)));
  return out;
}

inline std::vector<int> IntKeys(TOrderedList& list) {
  std::vector<int> out;
  list.ForEachCallMethod(
      [&](TObject* o, int32_t) { out.push_back(static_cast<TIntegerBucket*>(o)->Value()); }, 0);
  return out;
}

}  // namespace kov::containers::objlib_test
