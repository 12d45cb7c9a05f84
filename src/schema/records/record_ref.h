#pragma once

// Counted references to records. Records are shared between sessions'
// threads: the table's cache, every dataset row list, refresh batches,
// duplicates and change lists each hold one reference. A record can only be
// made by MakeRecord, which hands back the first reference, and its count
// can only be changed by TRecordRef, so a record cannot be freed while a
// reference to it is held.
//
// Thread safety: a TRecordRef object is used by one thread at a time; copies
// of it may live on any threads (the count is atomic).

#include <cstddef>
#include <utility>

namespace kov::schema {

class TDataRecord;
class TTableRecordHash;
template <class T>
class TRecordRef;

// Bytes allocated after a record's object, for a record that keeps data
// there (MakeRecordWithRoom).
struct TRecordRoom {
  size_t bytes = 0;
};

// Proof that a record is being made through MakeRecord; record constructors
// take it as their first argument.
class TRecordKey {
  TRecordKey() = default;
  template <class T, class... A>
  friend TRecordRef<T> MakeRecord(A&&... args);
  template <class T, class... A>
  friend TRecordRef<T> MakeRecordWithRoom(TRecordRoom room, A&&... args);
  template <class T, class... A>
  friend TRecordRef<T> MakeRecordAt(void* at, A&&... args);
};

// Requires: T derives from TDataRecord.
template <class T>
class TRecordRef {
 public:
  TRecordRef() = default;
  TRecordRef(std::nullptr_t) {}  // NOLINT: a null reference reads naturally
  TRecordRef(const TRecordRef& other) : p_(other.p_) { Take(); }
  TRecordRef(TRecordRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U>
  TRecordRef(const TRecordRef<U>& other) : p_(other.Get()) {  // NOLINT: upcast
    Take();
  }
  template <class U>
  TRecordRef(TRecordRef<U>&& other) noexcept : p_(other.Release()) {}  // NOLINT: upcast
  ~TRecordRef() { Drop(); }

  TRecordRef& operator=(TRecordRef other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void Reset() { TRecordRef().Swap(*this); }
  void Swap(TRecordRef& other) noexcept { std::swap(p_, other.p_); }

  // A new reference to a record already referenced elsewhere (a record
  // handing out references to itself).
  static TRecordRef Share(T* record) {
    TRecordRef ref;
    ref.p_ = record;
    ref.Take();
    return ref;
  }

  // A second reference to a record only this thread can reach so far (just
  // made, not yet handed to a cache or another thread), counted without a
  // locked write. Handing either reference on publishes the count with it.
  TRecordRef ShareUnshared() const;

  // A reference of a derived type when the record is one.
  template <class U>
  TRecordRef<U> As() const {
    return TRecordRef<U>::Share(dynamic_cast<U*>(p_));
  }
  // This reference handed over whole as one of a derived type the caller
  // knows the record to be: neither checked nor counted again.
  template <class U>
  TRecordRef<U> MoveAs() && {
    return TRecordRef<U>::Adopt(static_cast<U*>(Release()));
  }

 private:
  template <class>
  friend class TRecordRef;
  // The record cache packs its references into its slots as bare
  // addresses, handing each over whole (Release, Adopt).
  friend class TTableRecordHash;
  template <class U, class... A>
  friend TRecordRef<U> MakeRecord(A&&... args);
  template <class U, class... A>
  friend TRecordRef<U> MakeRecordWithRoom(TRecordRoom room, A&&... args);
  template <class U, class... A>
  friend TRecordRef<U> MakeRecordAt(void* at, A&&... args);

  // Hands the pointer over without touching the count.
  T* Release() { return std::exchange(p_, nullptr); }
  // Takes over a reference handed over by Release.
  static TRecordRef Adopt(T* record) {
    TRecordRef ref;
    ref.p_ = record;
    return ref;
  }
  void Take();
  void TakeFirst();
  void Drop();

  T* p_ = nullptr;
};

template <class T, class U>
bool operator==(const TRecordRef<T>& a, const TRecordRef<U>& b) {
  return static_cast<const void*>(a.Get()) == static_cast<const void*>(b.Get());
}

// Makes a record with T(TRecordKey, args...) and answers its first reference.
template <class T, class... A>
TRecordRef<T> MakeRecord(A&&... args) {
  TRecordRef<T> ref;
  ref.p_ = new T(TRecordKey(), std::forward<A>(args)...);
  ref.TakeFirst();
  return ref;
}

// As MakeRecord, with room bytes allocated after the object: T(TRecordKey,
// room, args...), whose class allocates with operator new(size_t,
// TRecordRoom).
template <class T, class... A>
TRecordRef<T> MakeRecordWithRoom(TRecordRoom room, A&&... args) {
  TRecordRef<T> ref;
  ref.p_ = new (room) T(TRecordKey(), room, std::forward<A>(args)...);
  ref.TakeFirst();
  return ref;
}

// As MakeRecord, built in memory the caller took for it (and for any room
// the arguments give it): T(TRecordKey, args...) at at. The caller gives
// that memory back if this raises, and marks how the record is to be freed
// (MakeRecordInSlab, data_record.h).
template <class T, class... A>
TRecordRef<T> MakeRecordAt(void* at, A&&... args) {
  TRecordRef<T> ref;
  ref.p_ = ::new (at) T(TRecordKey(), std::forward<A>(args)...);
  ref.TakeFirst();
  return ref;
}

}  // namespace kov::schema
