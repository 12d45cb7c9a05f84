#pragma once

// Generic chained hash tables over an element type E, a key type K and a key
// handler H (static Equal and HashValue). GHashMap takes the key from the
// caller; GSelfMappingHASHTABLE asks a key provider P for the element's key.
// With the access list on, a table is a bounded least-recently-used cache
// (MaxElements with auto-remove) and its views walk it oldest first.

#include <memory>

#include "containers/hash/hash_core.h"

namespace kov::containers {

// Cursor over a hash table's access list. A new view stands before the first
// element; after the last step returns false the next step starts over from
// the same end.
template <class E>
class IGHashView {
 public:
  virtual ~IGHashView() = default;
  // Steps towards the least recently used end (from the most recent first).
  virtual bool Prior(E& Element) = 0;
  // Steps towards the most recently used end (from the least recent first).
  virtual bool Next(E& Element) = 0;
  virtual void InitialiseCursor() = 0;
};

template <class E, class K, class H>
class GBASEHASHTABLE;

// The table must outlive its views. A view takes no lock. Stepping from an
// element that has left the table raises.
template <class E, class K, class H>
class GHashView final : public IGHashView<E> {
 public:
  using Core = detail::HashTableCore<K, E, H>;
  explicit GHashView(const Core& table) : fHashTable(&table) {}

  bool Prior(E& Element) override { return fHashTable->StepAccessList(fNode, false, Element); }
  bool Next(E& Element) override { return fHashTable->StepAccessList(fNode, true, Element); }
  void InitialiseCursor() override { fNode = IterStartPosition; }

 private:
  IteratorPosition fNode = IterStartPosition;  // IterStartPosition: on no record
  const Core* fHashTable;
};

// Requires: built with isThreadSafe to be shared; then each operation locks. Views never lock.
template <class E, class K, class H>
class GBASEHASHTABLE : protected detail::HashTableCore<K, E, H> {
  using Core = detail::HashTableCore<K, E, H>;

 public:
  using ElementType = E;
  using KeyType = K;
  using Record = RHashTableElementKeyPair<K, E>;

  // AllocatorClass null means DefaultAllocClass. A new table has exactly 128
  // buckets, minimum 128 and no element limit.
  explicit GBASEHASHTABLE(bool UseLastAccessed, CAllocClass AllocatorClass = nullptr,
                          bool isThreadSafe = false)
      : Core(UseLastAccessed, AllocatorClass, isThreadSafe) {}
  virtual ~GBASEHASHTABLE() = default;

  using Core::AutoRemove;
  using Core::AutoRemoveHandleElementKeyFn;
  using Core::Clear;
  using Core::DelayDownSize;
  using Core::Get;
  using Core::GetHashArraySize;
  using Core::GetNumberOfElements;
  using Core::MaxElements;
  using Core::MinimumSize;
  using Core::SetAutoRemove;
  using Core::SetAutoRemoveHandleElementKeyFn;
  using Core::SetDelayDownSize;
  using Core::SetMaxElements;
  using Core::SetMinimumSize;
  using Core::SetThreadSafe;
  using Core::ThreadSafe;

  // A new view, cursor before the first element.
  std::shared_ptr<IGHashView<E>> GetView() const {
    return std::make_shared<GHashView<E, K, H>>(static_cast<const Core&>(*this));
  }

 protected:
  // Hooks for descendants; the table itself never calls them.
  virtual void DisposeKey(K&) {}
  virtual void DisposeElement(E&) {}

  using Core::InternalInsert;
  using Core::RemoveLeastRecentlyUsedElements;
};

// Hash table keyed by a key the caller gives. Adding does not check for an
// equal key: a look-up then finds the record added last.
template <class E, class K, class H>
class GHashMap : public GBASEHASHTABLE<E, K, H> {
 public:
  using GBASEHASHTABLE<E, K, H>::GBASEHASHTABLE;

  // Raises "Cannot add, Maximum nuber of elements Reached" when full and
  // nothing can be evicted.
  void Add(const K& Key, const E& Element, bool AddAsLeastRecentlyUsed = false) {
    this->InternalInsert(Key, Element, AddAsLeastRecentlyUsed);
  }
};

// Hash table whose key is P::GetElementKey of the element.
template <class E, class K, class H, class P>
class GSelfMappingHASHTABLE : public GBASEHASHTABLE<E, K, H> {
 public:
  using GBASEHASHTABLE<E, K, H>::GBASEHASHTABLE;

  void Add(const E& Element, bool AddAsLeastRecentlyUsed = false) {
    this->InternalInsert(P::GetElementKey(Element), Element, AddAsLeastRecentlyUsed);
  }
};

}  // namespace kov::containers
