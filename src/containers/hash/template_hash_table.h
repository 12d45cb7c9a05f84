#pragma once

// The older form of the chained hash table, fixed to one key type, one element
// type and one key handler per instance. Generation A keeps no access list and
// never evicts; generation B always keeps it (auto-remove, views) like the
// generic table. Both add iteration in bucket order through iterator
// positions, with removal at the position.

#include <memory>

#include "containers/handlers.h"
#include "containers/hash/hash_core.h"

namespace kov::containers {

enum class THashGeneration : uint8_t {
  hgA,  // no access list
  hgB,  // access list, auto-remove and view
};

template <class E>
using THashHandleElementFn = GHashHandleElementFn<E>;

template <class K, class E, class H>
class _HashView;

template <class K, class E, class H>
class _IHashView {
 public:
  virtual ~_IHashView() = default;
  virtual bool Prior(E& Element) = 0;
  virtual bool Next(E& Element) = 0;
  virtual void InitialiseCursor() = 0;
  // The view object itself.
  virtual _HashView<K, E, H>* GetMethod() = 0;
};

// Walks the access list as GHashView does; the table must outlive it.
template <class K, class E, class H>
class _HashView final : public _IHashView<K, E, H> {
 public:
  using Core = detail::HashTableCore<K, E, H>;
  explicit _HashView(const Core& table) : fHashTable(&table) {}

  bool Prior(E& Element) override { return fHashTable->StepAccessList(fNode, false, Element); }
  bool Next(E& Element) override { return fHashTable->StepAccessList(fNode, true, Element); }
  void InitialiseCursor() override { fNode = IterStartPosition; }
  _HashView* GetMethod() override { return this; }

 private:
  IteratorPosition fNode = IterStartPosition;
  const Core* fHashTable;
};

// Requires: built with isThreadSafe to be shared; then each operation locks. Views never lock.
template <class K, class E, class H, THashGeneration G>
class _oTHashTable : protected detail::HashTableCore<K, E, H> {
  using Core = detail::HashTableCore<K, E, H>;
  static constexpr bool kAccessList = G == THashGeneration::hgB;

 public:
  using KeyType = K;
  using ElementType = E;

  explicit _oTHashTable(CAllocClass AllocatorClass = nullptr, bool isThreadSafe = false)
      : Core(kAccessList, AllocatorClass, isThreadSafe) {}
  virtual ~_oTHashTable() = default;

  // Inserts and returns the position of the new record. Generation A ignores
  // AddAsLeastRecentlyUsed and never evicts.
  IteratorPosition Add(const K& Key, const E& Element, bool AddAsLeastRecentlyUsed = false) {
    return this->InternalInsertAt(Key, Element, kAccessList && AddAsLeastRecentlyUsed);
  }

  using Core::Clear;
  using Core::DelayDownSize;
  using Core::Get;
  using Core::GetElement;
  using Core::GetHashArraySize;
  using Core::GetKey;
  using Core::IteratorNext;
  using Core::IteratorRemove;
  using Core::MaxElements;
  using Core::MinimumSize;
  using Core::SetDelayDownSize;
  using Core::SetMaxElements;
  using Core::SetMinimumSize;
  using Core::SetThreadSafe;
  using Core::ThreadSafe;

  int32_t GetNumberOfElements() const requires(kAccessList) { return Core::GetNumberOfElements(); }
  bool AutoRemove() const requires(kAccessList) { return Core::AutoRemove(); }
  void SetAutoRemove(bool Value) requires(kAccessList) { Core::SetAutoRemove(Value); }
  void SetAutoRemoveHandleElementKeyFn(THashHandleElementFn<E> Fn) requires(kAccessList) {
    Core::SetAutoRemoveHandleElementKeyFn(std::move(Fn));
  }
  std::shared_ptr<_IHashView<K, E, H>> GetView() const requires(kAccessList) {
    return std::make_shared<_HashView<K, E, H>>(static_cast<const Core&>(*this));
  }

 protected:
  // Hooks for descendants; the table itself never calls them.
  virtual void DisposeKey(K&) {}
  virtual void DisposeElement(E&) {}
};

// Integer-to-integer table of generation B.
class TIntKeyIntValHashTable
    : public _oTHashTable<int32_t, int32_t, TStandardIntegerHandler, THashGeneration::hgB> {
 public:
  using _oTHashTable::_oTHashTable;
  int32_t ElementCount() const { return GetNumberOfElements(); }
};

}  // namespace kov::containers
